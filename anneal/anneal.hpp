// Annealing search, archive and checkpoints: the search itself, the initial
// configuration, the equality tests of two configurations, the archive of
// good configurations and the choice of the best of several runs.
//
// The routines read and write the module records `variables` and
// `annealvariables`; the configuration under consideration is the one behind
// the views indivlocprt (columns father, mother, cluster[, offspring]),
// inferparentprt (assigned candidate father, mother; 0 = none) and
// loglikelihoodprt, which every caller points first.
//
// Processes: every process runs the same sequence on its own copy of the
// records. setinitconfiglogl(1, ...) calls the collective familylikelihood,
// so every process must call it together; savearchive runs on process 0
// only. Nothing else communicates.
#pragma once

#include <cstdint>
#include <list>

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

// Offers the configuration behind the views with count clusters: mode 1 plain
// duplicate test, mode 2 helped by the cluster tables and the last move
// (numindiv(2), column 4 of indivloc2, moveindiv), mode 3 inserts untested.
void archiveconfigadd(std::int32_t mode, std::int32_t count);
// A new record, not in the archive, of the configuration behind the views.
ConfigRecord newconfig(std::int32_t count);
// Appends to list a new record of the configuration read into
// indivloc1/indivloc2 (cluster labels in column col of indivloc1).
void appendreadconfig(std::list<ConfigRecord>& list, std::int32_t col);
// Relabelling-invariant signature of the configuration behind indivlocprt;
// count is at least its largest label in the row read.
std::int32_t charactervalue(std::int32_t count);
// Unpacks crrtconfig into offtgt and prnttgt (mode 1 everything, mode 2 the
// family columns 1 and 2 and the parents of sexes with candidates); returns
// its logl, also in logl.
double convertconfig(std::int32_t mode, double& logl);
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
