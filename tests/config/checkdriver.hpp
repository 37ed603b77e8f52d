// Test driver of the proposal check and the sibship-size counts, standing in
// for the search: known and excluded relationships of the fixtures, proposals
// written directly as move tables, a snapshot of everything the check must
// leave as it found it, the whole proposal pipeline in the search's order, and
// the recount of the sibship-size counts.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "control/farray.hpp"
#include "tests/config/driver.hpp"
#include "tests/config/proposaldriver.hpp"

namespace vorpel::testing {

// No known sibship labels, conflict lists, excluded relationships or
// candidates that are offspring or of both sexes (after setupcandidates).
void setuprelations();
// Known-sibship label l of offspring i for sex s.
void setlabel(int i, int s, int l);
// Candidate father c1 and candidate mother c2 are one individual.
void setcandidateinothersex(int c1, int c2);
// Offspring o is candidate c of sex s.
void setoffspringcandidate(int o, int s, int c);
// Offspring i's parent of sex s is the sampled offspring o: i carries the
// candidate of sex s that is o (made so when there is none yet).
void setsampledparent(int i, int s, int o);
// Offspring i and j may not share a parent of sex s.
void setexcludedsibs(int i, int j, int s);
// Conflict list of offspring i for sex s: n > 0 the listed offspring, n < 0
// every offspring but the listed ones.
void setconflict(int i, int s, int n, std::vector<int> list);
// Excluded candidates of sex s of offspring i: n > 0 the listed ones, n < 0
// all but the listed ones, n = numcandidate(s) all.
void setexcludedparents(int i, int s, int n, std::vector<int> list);
// What the search derives from the relationships and assignments: the
// candidate summaries, the label marks' range and the sampled-parent lists.
void deriverelations();

// A proposal written directly: rows (father, mother, offspring, index list;
// list 1 rows go to the kept table), candidate entries (offspring, old, new).
struct ProposalTables {
  int movingtype = 1;
  int hostkind = 1;
  std::array<int, 3> host = {0, 0, 0};
  std::vector<std::array<int, 4>> rows;
  std::vector<ProposalEntry> fathers, mothers;
  int knownsibsex = 0;
  int wholesex = 0;
};
// Writes the proposal into the move records (mover: the first moved row's
// offspring, or the first entry's for a parentage move; focal slot 1 loaded).
void writeproposal(const ProposalTables& p);

// Everything the check reads and must return as found.
struct Snapshot {
  std::vector<std::int32_t> crindivloc, inferparent, inferparent2, poassign, indivloc1, indivloc2, lists, entries;
  std::vector<std::int32_t> clustersize, lastfamilyid, numindiv;
};
Snapshot snapshot();
// The first difference between two snapshots ("" none), with the scratch arrays.
std::string snapshotchange(const Snapshot& before, const Snapshot& after);

struct CheckOutcome {
  int flag = -1;
  int equalconfig = -1;
  std::int64_t draws = 0;
  bool unchanged = false;
  std::string change;
};
// Derives the relationships, writes the proposal, calls checkconfiguration on
// scripted draws and compares the snapshots.
CheckOutcome checkproposal(const ProposalTables& p, std::vector<double> draws = {});

// Sibship-size counts of the current configuration by recount (both roles
// of an individual counted together when monoecious), into sibshipsizedist;
// allocates sibsize.
void countsibships();
// sibshipsizedist equals a recount of the configuration with the move
// tables' rows applied (rows 1..numindiv(w) of each table, as given).
::testing::AssertionResult sibshipsmatch(const std::vector<std::array<int, 3>>& proposedrows);
// The rows (offspring, father, mother) of both move tables.
std::vector<std::array<int, 3>> tablerows();
// Undoes newsibdist by adding each listed change back.
void undosibdist(const FArray<std::int16_t, 1>& lengths);

// Kinds of the pipeline runs.
enum class PipelineKind {
  knownrelations,    // dioecious, labels, known and excluded parents, conflict lists, candidates
  monoeciousself,    // selfing allowed
  monoeciousnoself,  // selfing forbidden
  haplodiploid,
  allmonogamous,
  matinglimit,           // polygamous with maxmatings 2
  monoeciousmonogamous,  // one sex, every parent monogamous, selfing allowed
};
const char* pipelinename(PipelineKind kind);
// A random valid configuration of n offspring of the kind with its run state
// (free lists, sibship counts, whole-sample sex).
struct PipelineRun {
  PipelineKind kind;
  FreeLists free;
  std::int8_t wholesex = 0;
  std::int16_t bounds[5] = {0, 0, 0, 0, 0};
};
void pipelineconfiguration(PipelineRun& run, int n, TestRng& rng);
// One proposal as the search makes it: the focal loads, findhostfamilyid,
// the move filler, parentageassign, checkconfiguration and newsibdist; an
// accepted one (flag 1) is applied (with probability `apply`) by the
// reference appliers, else the counts are undone. Returns the stage reached:
// 0 no move, 1 no host, 2 no candidates, 3 refused, 4 accepted.
struct PipelineStep {
  int stage = 0;
  bool applied = false;
  MoveSpec move;
  std::string error;  // a broken expectation of the driver's checks
};
PipelineStep pipelineproposal(PipelineRun& run, TestRng& rng, double apply, bool checks);
// The constraints the check enforces, by recount over the configuration.
::testing::AssertionResult constraintshold(const PipelineRun& run);

}  // namespace vorpel::testing
