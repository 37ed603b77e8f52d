// Pedigree configurations: the cluster tables of the current configuration,
// the family structures handed to the likelihood engine, and the focal-cluster
// tables of a proposed move.
//
// Every routine reads and writes the module records `variables` and
// `annealvariables`. None is collective: every process runs the same sequence
// on its own copy of the tables.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

// ---- Cluster tables ----

// Builds slot c for every cluster c of the current configuration (crindivloc,
// crnumfamily(3), clustersize, clustersizet), frees every other slot and
// rebuilds indivclusterindex and empties the focal-slot caches (lastfamilyid).
// Uses indivloc2 as its work table.
void setinitcluster();
// Builds slot k for cluster c from rows(1..n) of table (father, mother,
// cluster, offspring), taking only rows whose cluster column is c, and gives
// the members new local ids in indivclusterid. sizes: the six size entries of
// the cluster; m: its number of members.
void addcluster(const FView2<std::int32_t>& table, std::int32_t k, FView<const std::int32_t> sizes, std::int32_t m,
                std::int32_t n, FView<const std::int32_t> rows, std::int32_t c);
// As addcluster, for members whose local ids in indivclusterid are already
// set (numbered by first appearance in this row order); they stay unchanged.
void addcluster2(const FView2<std::int32_t>& table, std::int32_t k, FView<const std::int32_t> sizes, std::int32_t m,
                 std::int32_t n, FView<const std::int32_t> rows, std::int32_t c);
// Builds slot k for a cluster that is one full-sib family (every parent
// monogamous, two sexes): the offspring of rows(1..n) of table, all with local ids 1.
void addcluster1(const FView2<std::int32_t>& table, std::int32_t k, std::int32_t m, std::int32_t n,
                 FView<const std::int32_t> rows);
// Builds the mating tables of slot k from its member tables; table: the rows
// the slot was built from (addcluster, addcluster2).
void addfamilycluster(const FView2<std::int32_t>& table, FView<const std::int32_t> sizes, std::int32_t k);
// Deletes slot s or, when s < 1, the slot whose first member belongs to
// cluster c in crindivloc; the highest used slot moves into its place. Reads
// crnumfamily(3) and crindivloc: run it before changing them.
void replacecluster(std::int32_t c, std::int32_t s);
// indivclusterindex(cluster of the first member of slot i) = i, i = 1..crnumfamily(3).
void setindivclusterindex();

// ---- Family structure builders ----

// Loads the family structure of the rows indivorder(1..n) of table rows
// (father, mother, cluster, offspring): with start > 0 only the cluster of
// that father number, with start = 0 (or onecluster, two sexes) all rows.
// idcol is always 1 (offspring in column 4). count: offspring of the structure; largest: its largest
// full-sib family. build != 0 also builds nchild and familystructure;
// recordids > 0 with build = 0 writes local ids into indivclusterid.
// reserved is always 0.
void familybuild(const FView2<std::int32_t>& rows, std::int32_t start, std::int32_t n, std::int32_t idcol,
                 std::int32_t& count, std::int32_t& largest, std::int32_t build, std::int32_t recordids,
                 std::int32_t reserved, std::int32_t onecluster);
// Loads the half-sib family of one parent of the given sex (1 father, 2
// mother) with all its mates, from the rows indivorder(1..n) of table rows
// whose column `sex` is parent (every listed row when parent < 1). Two sexes
// only.
void familybuild1(const FView2<std::int32_t>& rows, std::int32_t& count, std::int32_t sex, std::int32_t& largest,
                  std::int32_t build, std::int32_t recordids, std::int32_t n, std::int32_t parent);

// Size entries of cluster c from the structure familybuild has just loaded:
// clustersize(1..6, c) from nparent, largest, numberfsfamily and
// maxnumpartner, clustersizet(c) = count.
void setclustersize(std::int32_t c, std::int32_t count, std::int32_t largest);

// ---- Focal-cluster tables of a move ----

// Loads cluster c from its slot into focal slot s (1 the mover's cluster, 2
// the host cluster; nothing is loaded when the slot holds c already), or, for
// s < 1, into the likelihood structure nparent, nchild, familystructure (member
// lists in familymemtgt).
void familybuild0(std::int32_t c, std::int32_t s);
// Global number of local parent c of sex s of focal slot `slot` (1 the
// mover's cluster, 2 the host cluster), as the slot was last loaded.
std::int32_t focalparent(std::int32_t slot, std::int32_t s, std::int32_t c);
// Completes the move work tables with the families that do not move. mover:
// the mover's local family, local father, local mother and cluster; side 0
// appends the mover's cluster's families to indivloc1, else to indivloc2 and
// adds the members of the families flagged 0 to counter; counts = numindiv.
void addclustermember(const FArray<std::int32_t, 1>& mover, std::int32_t side, std::int32_t& counter,
                      FArray<std::int32_t, 1>& counts);
// Appends to work table `which` (1 indivloc1, 2 indivloc2) the families of focal
// slot 1 flagged 0 in selectedfamily, and resets negative flags to 0.
void addclustermember2(std::int32_t which, FArray<std::int32_t, 1>& counts);

// ---- Move proposals ----

// Draws the host father and mother of a sibship move among the parents of
// focal slot `slot` (1 the mover's cluster, 2 another existing cluster) or new
// ones: global numbers in hostfamily(1:2), local ids in hostfamilyid(1:2).
// moverids: the mover's local family, father and mother in focal slot 1; on
// failure (its labels leave no move, or 99 tries found no host) moverids(2) =
// -1. Draws from ran2 in a fixed order; every process calls it alike.
void findhostfamilyid(std::int32_t slot, FArray<std::int32_t, 1>& moverids);
// hostfamilyid(k) for k = first..last: the local id of hostfamily(k) among the
// parents of sex k of focal slot 1, nparent1(k) + 1 when it is not one of them.
void findnewhostfamilyid(std::int32_t first, std::int32_t last);

// Proposes the candidate-parent changes of the move set up in the move
// description and work tables (a parentage move: a new candidate for one parent
// of the mover; a sibship move: the candidates follow the new parents) into
// numindivparentage, indivparentage and inferparentage. groupsize(1:4):
// offspring of the mover's father and mother, members of its cluster and of
// the host cluster; crnumassign(1:4) the current assignment counts; hostkind
// 0 parentage move, 1 own, 2 other, 3 new cluster; localid(0:2) the mover's
// local family, father and mother; cndchange(1:3) old and new candidate (out)
// and the sex (in) of a parentage move; freecnd(0:cndlistlen, 1:2) the
// free-candidate lists (element 0: count, or -1 when stale and rebuilt here);
// knownsibsex the sex of the label holding the moving group together (0 none);
// numfreecnd(0:2) free-candidate counts. assignok = 1 when a proposal stands.
// Draws from ran2 in a fixed order; every process calls it alike.
void parentageassign(const FArray<std::int32_t, 1>& groupsize, const FArray<std::int32_t, 1>& crnumassign,
                     std::int32_t hostkind, const FArray<std::int32_t, 1>& localid, FArray<std::int32_t, 1>& cndchange,
                     std::int32_t cndlistlen, FArray<std::int32_t, 2>& freecnd, std::int32_t knownsibsex,
                     const FArray<std::int32_t, 1>& numfreecnd, std::int32_t& assignok);

// Decides whether the proposal in the move tables and the candidate changes
// may be scored: flag = 1 valid, 0 refused. knownsibsex: the sex of the known
// sibship moving with the mover (0 none); hostkind 0 parentage move, 1 own,
// 2 other, 3 new cluster; wholesex: the sex whose one label holds the whole
// sample (2 both, 0 neither). An identical proposal is kept with probability
// rate (one ran2 draw): then equalconfig = 1, lastfamilyid(1) = 0 and the
// host cluster's clustersize rows 1/2 and 5/6 are exchanged. Nothing else of
// the configuration or the scratch arrays changes. Every process calls it alike.
void checkconfiguration(std::int32_t& flag, std::int32_t knownsibsex, std::int32_t hostkind, std::int8_t wholesex);

// Brings sibshipsizedist up to date for the proposed move and writes the
// change list (sibsize(1, j, s) size, sibsize(2, j, s) families before minus
// after) with its lengths(1:2); bounds(3:4) become bounds(1:2) raised to
// every listed size. The kept rows are appended to indivloc2 after its
// numindiv(2) rows. clustersizes(1:2): members of the mover's and of the host
// cluster (0 none), read when every parent is monogamous. A parentage move
// only copies the bounds. No draws.
void newsibdist(FArray<std::int16_t, 1>& lengths, FArray<std::int16_t, 1>& bounds, std::int32_t hostkind,
                const FArray<std::int32_t, 1>& clustersizes);
// The largest size z <= top with sibshipsizedist(z, s) != 0; 0 when none.
std::int32_t largestsibsize(std::int32_t top, std::int32_t s);

}  // namespace vorpel
