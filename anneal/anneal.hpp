// Annealing search, archive and checkpoints: the search itself, the initial
// configuration, the equality tests of two configurations, the archive of
// good configurations and the choice of the best of several runs.
//
// The routines read and write the module records `variables` and
// `annealvariables`; the archive routines take the configuration they work on
// as an argument (ConfigView).
//
// Processes: every process runs the same sequence on its own copy of the
// records. setinitconfiglogl(1, ...) calls the collective familylikelihood,
// so every process must call it together; savearchive runs on process 0
// only. Nothing else communicates.
#pragma once

#include <cstdint>
#include <list>

#include "config/configview.hpp"
#include "control/farray.hpp"

namespace vorpel {

struct ConfigRecord;

// One simulated-annealing chain, in lockstep on every process.
void anneal(int& flag, int phase);

// ---- Initial configuration ----

// Families from the known sibships and parents: crindivloc columns 1 and 2,
// crnumfamily(1..2), inferparent; numassign(1..4) = the assignment counts.
void firstconfig(FArray<std::int32_t, 1>& numassign);
// Clusters of the configuration in crindivloc (column 3, crnumfamily(3),
// clustersizet, clustersize); mode 1 also scores every cluster into
// crfamilylogl, raising likelihoodprecision while a cluster stays impossible,
// and, under the sibship-size prior, raises maxhalfsib(1..2) to the largest
// half-sib families. Collective with mode 1 when parallelq = 1.
void setinitconfiglogl(std::int32_t mode, FArray<std::int16_t, 1>& maxhalfsib);
// Stops the run because the initial configuration is impossible: kind 1 the
// cluster of the loaded family structure, kind 2 the whole configuration.
[[noreturn]] void invalidconfig(std::int32_t kind);

// ---- Equality of configurations (flags: 0 same, 1 different) ----

// Whether the n members (offspring numbers in members) are grouped alike by
// the family columns chkidx1..chkidx2, given as columns 1..w of a (the
// configuration under test) and b (the other one).
void noneqtcluster(FView2<std::int32_t> a, FView2<std::int32_t> b, std::int32_t n, FView<const std::int32_t> members,
                   std::int32_t& flag);
// Whether offspring 1..n are selfed (column 1 = column 2) in a exactly when in b.
void noneqtselfing(FView2<std::int32_t> a, FView2<std::int32_t> b, std::int32_t n, std::int32_t& flag);
// Whether offspring 1..n have the same unordered pair of candidates in a and b.
void diffinferprnt(FView2<std::int32_t> a, FView2<std::int32_t> b, std::int32_t n, std::int32_t& flag);
// flag = 1 when the current configuration equals the best one of the run, else 0.
void equalconfigtest(std::int32_t& flag);

// ---- Configuration archive (annealvariables.configarchive, decreasing logl) ----

// Offers configuration c with count clusters: mode 1 plain duplicate test,
// mode 2 helped by the cluster tables and the last move (numindiv(2), column 4
// of indivloc2, moveindiv), mode 3 inserts untested. A record compared with c
// is unpacked into offtgt and prnttgt.
void archiveconfigadd(const ConfigView& c, std::int32_t mode, std::int32_t count);
// A new record, not in the archive, of configuration c.
ConfigRecord newconfig(const ConfigView& c, std::int32_t count);
// Appends to list a new record of the configuration c read from a file
// (cluster labels in column col of its family table).
void appendreadconfig(std::list<ConfigRecord>& list, const ConfigView& c, std::int32_t col);
// Relabelling-invariant signature of configuration c; count is at least its
// largest label in the row read.
std::int32_t charactervalue(const ConfigView& c, std::int32_t count);
// Unpacks record r into the caller's tables out.indivloc and out.inferparent
// (mode 1 everything, mode 2 the family columns 1 and 2 and the parents of
// sexes with candidates); returns its logl, also in out.logl.
double convertconfig(const ConfigRecord& r, std::int32_t mode, ConfigView& out);
// Drops every record whose logl is below minloglikelihood.
void archiveconfigremove();
// Frees every record; the archive is empty afterwards.
void archiveconfigremoveall();
// Number of records in the archive.
std::int32_t archivesize();

// ---- Runs ----

// Copies the archive file to its copy of run k. Process 0 only.
void savearchive(int k);
// Chooses the run whose archive starts best, reloads its archive when it is
// not the last run, and takes the best configuration from the archive's
// first record. All processes.
void selectrun(int flag);

}  // namespace vorpel
