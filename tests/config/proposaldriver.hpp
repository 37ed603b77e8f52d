// Test driver of the move proposals, standing in for the search's proposal
// stage: candidate-parent fixtures (assignments, known parents, best-candidate
// lists, selfing probabilities), the calls of findhostfamilyid and
// parentageassign as the search makes them, the bookkeeping after an accepted
// candidate change, and recount checks of the candidate tables.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "control/farray.hpp"
#include "tests/config/driver.hpp"

namespace vorpel::testing {

// The name of a data kind as the label of a parameterised test.
inline std::string kindlabel(const ::testing::TestParamInfo<DataKind>& p) {
  return kindname(p.param);
}

// Allocates the candidate tables for nc1 fathers' and nc2 mothers' candidates
// (monoecious: one list, nc1 = nc2): no assignment, no known parent, no
// known sibship, empty best-candidate lists, prbself 0.5.
void setupcandidates(int nc1, int nc2);
// Gives candidate c to parent number p of sex s: every offspring whose parent
// of role s is p (monoecious: of either role, in that role) carries it,
// haploid offspring excepted for fathers.
void assigncandidate(int p, int s, int c);
// Makes candidate c the known parent of sex s of offspring i.
void setknownparent(int i, int s, int c);
// Recomputes what the search derives from the assignments and known parents:
// inferparent2, knownprntq, numknownprnt, anyknownprntq, unassignedcnd,
// smplsizedh.
void derivecandidates();
// Best-candidate list of offspring i and sex s: the candidates with their
// cumulative shares (the last one is stored as 1.00000001) and the list weight.
void setbestlist(int i, int s, const std::vector<int>& cands, const std::vector<double>& shares, float weight);

// A random configuration of n offspring of the given kind with candidates
// (12 per sex, so that best-candidate lists are used): about half the parents
// carry a distinct candidate, some families have known parents (then their
// parent stands behind that candidate: indivparent holds it, inferparent is
// empty) or known-sibship labels, and every offspring
// has a random best-candidate list per sex.
// With `valid`, the pedigree also keeps the rules a proposal check enforces:
// no selfed offspring when the species does not self (allowinbreeding 0 is
// then set), haploid sons with the father of a diploid maternal sib or one
// father of their own per mother, and known parents stored as negative
// sibship labels as the data preparation stores them.
// With `monogamous` every family gets a couple of its own (a one-sex species
// then keeps every parent monogamous: allmonogamy and monogamy are set).
void randomcandidateconfiguration(DataKind kind, int n, TestRng& rng, bool valid = false, bool selfing = true,
                                  bool monogamous = false);

// The proposal's entries of sex s as (offspring, old candidate, new candidate).
using ProposalEntry = std::array<int, 3>;
std::vector<ProposalEntry> entriesof(int s);

// Free-candidate lists and counts as the search keeps them for one run.
struct FreeLists {
  std::int32_t len = 0;
  FArray<std::int32_t, 2> freecnd{"freecnd"};
  FArray<std::int32_t, 1> numfreecnd{"numfreecnd"};
};
// Fresh lists (both stale) and counts of a run start.
void startfreelists(FreeLists& f);

// A parentage move of the parent of sex s of offspring `mover`: sets the move
// description, loads focal slot 1 and calls parentageassign. Returns assignok.
int proposeparentage(int mover, int s, FreeLists& f, FArray<std::int32_t, 1>& cndchange);
// A sibship move filled by the move filler: parentageassign for it.
int proposesibship(const MoveSpec& move, int knownsibsex, FreeLists& f);
// The current assignment counts (findassignment).
FArray<std::int32_t, 1> assignmentcounts();
// The search's bookkeeping after an accepted proposal: inferparent,
// inferparent2, unassignedcnd, the free counts, stale free lists.
void applyproposal(FreeLists& f);

// Recount checks of an applied configuration: one candidate per parent and
// sex, no candidate for two parents, known parents kept, no haploid with a
// candidate father, unassignedcnd, the free counts and every list that is not
// stale exact.
::testing::AssertionResult candidatesconsistent(const FreeLists& f);
// The shared scratch arrays are all zero and the logical marks false.
::testing::AssertionResult scratchclean();

}  // namespace vorpel::testing
