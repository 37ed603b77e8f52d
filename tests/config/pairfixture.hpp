// Fixtures of the pairwise-score tests: random pair matrices and single
// values with the properties of real ones, candidate parents with consistent
// assignments and known parents, and proposals (sibship moves from the move
// filler, parentage moves) with their candidate changes and the proposed
// configuration the oracle scores.
#pragma once

#include <cstdint>

#include "tests/config/driver.hpp"
#include "tests/oracle/pairscore.hpp"

namespace vorpel::testing {

// Random symmetric pair matrices (zero diagonal), full-sib values at most
// min(u(i), u(j)), nimpossible full-sib pairs set to the impossible mark,
// single values, and smplsizedh from offploid; pairwiseoptionq = 1.
void pairmatrices(TestRng& rng, int nimpossible);
// Sets the full-sib pair (i, j) impossible.
void impossiblepair(int i, int j);
// nc candidates of each sex (one list for both roles in one-sex data):
// values, parent-level assignments (distinct candidates), and known parents
// of some assigned parents when `known`.
void paircandidates(TestRng& rng, int nc, bool known);

// The current configuration as the oracle reads it.
oracle::PairConfig currentconfig();
// The proposed configuration of the filled sibship move: parents from the
// work rows, candidates carried by the parents, known parents passed to
// their families.
oracle::PairConfig proposedconfig();
// Writes the candidate changes between two configurations into the proposal
// records; with `derivable` false, leaves out the changes the known parents of
// the touched families imply (to or from none), which the haploid-diploid
// score derives itself.
void writechanges(const oracle::PairConfig& cur, const oracle::PairConfig& prop, bool derivable);
// A random parentage move: a parent without known offspring takes another
// candidate (or none). Writes the move records; false when none was found.
bool randomparentagemove(TestRng& rng, oracle::PairConfig& prop);
// Accepts a proposal: applies its parents and candidates.
void acceptproposal(const oracle::PairConfig& prop, TestRng& rng);

// Whether the search scores this sibship move with the monogamous routine.
bool monogamymove(const MoveSpec& move);
// The score change of the filled move by the routine the search would choose,
// with the selfing change the search adds under the pairwise-score method.
double scoremove(bool sibship, bool monogamous);

}  // namespace vorpel::testing
