// The memo of locus values while the search runs: a structure scored again
// gets the value the engine gives it, to the bit, with and without the early
// stop, whichever evaluation filled the memo; changed allele frequencies are
// never answered from the memo. The error kernel's pair values kept for the
// session: new structures sharing families with earlier ones get the engine's
// value.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "driverfixture.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel {
namespace {

using testing::SimLocus;

// Multi-allelic loci with and without errors, a codominant two-allele locus
// with errors and an error-free dominant locus.
const std::vector<SimLocus> kLoci{
    {4, 0, 0.0, 0.0}, {5, 0, 0.02, 0.01}, {6, 0, 0.0, 0.01}, {2, 0, 0.0, 0.02}, {2, 1, 0.0, 0.0},
};

double score(double threshold = kImpossibleLogL) {
  double logl = 1.0;
  familylikelihood(logl, threshold, 1, 0, 0);
  return logl;
}

std::uint64_t bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

// A simulated sample of the pedigree rows plus `extra` unrelated offspring,
// prepared as the program prepares its data.
void preparesample(std::mt19937& rng, const std::vector<testing::Triple>& rows, int extra) {
  testing::preparesample(testing::simulate(rng, rows, extra, kLoci, testing::SimOptions{}), kLoci, 2);
  variables.inferparentprt = {};
}

// Sessions are numbered; each test uses numbers of its own.
struct MemoOff {
  ~MemoOff() { likelihoodvar.locusmemoq = 0; }
};

TEST(LocusMemo, AStructureScoredAgainGetsTheEnginesValue) {
  const MemoOff off;
  std::mt19937 rng(53);
  int stopped = 0;
  for (int rep = 0; rep < 6; ++rep) {
    SCOPED_TRACE(rep);
    const auto rows = testing::randomtree(rng, 3 + static_cast<int>(rng() % 3), 3);
    preparesample(rng, rows, 4);
    testing::loadstructure(rows);
    likelihoodvar.locusmemoq = 0;
    const double full = score();
    if (full <= kImpossibleLogL) continue;
    // A threshold the sum crosses before the last locus: the early stop.
    const double bound = 0.5 * full;
    const double partial = score(bound);
    if (bits(partial) != bits(full)) ++stopped;

    // Filled by a full evaluation, replayed with and without the stop.
    likelihoodvar.locusmemoq = 100 + rep;
    EXPECT_EQ(bits(score()), bits(full));
    EXPECT_EQ(bits(score()), bits(full));
    EXPECT_EQ(bits(score(bound)), bits(partial));

    // Filled by an early-stopped evaluation: the full sum needs loci the
    // memo does not hold, and the engine computes them.
    likelihoodvar.locusmemoq = 200 + rep;
    EXPECT_EQ(bits(score(bound)), bits(partial));
    EXPECT_EQ(bits(score(bound)), bits(partial));
    EXPECT_EQ(bits(score()), bits(full));
    EXPECT_EQ(bits(score()), bits(full));
  }
  EXPECT_GT(stopped, 0);
}

TEST(LocusMemo, NewStructuresSharingFamiliesGetTheEnginesValue) {
  const MemoOff off;
  std::mt19937 rng(55);
  const auto rows = testing::randomtree(rng, 6, 4);
  preparesample(rng, rows, 3);
  // The structures of a short search: each moves one offspring of the one
  // before to the family of the next row, so that every structure is new
  // while most of its families were scored before.
  std::vector<std::vector<testing::Triple>> structures{rows};
  for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
    auto next = structures.back();
    next[k].father = next[k + 1].father;
    next[k].mother = next[k + 1].mother;
    structures.push_back(next);
  }
  std::vector<double> plain;
  likelihoodvar.locusmemoq = 0;
  for (const auto& s : structures) {
    testing::loadstructure(s);
    plain.push_back(score());
  }
  likelihoodvar.locusmemoq = 400;
  for (std::size_t k = 0; k < structures.size(); ++k) {
    SCOPED_TRACE(k);
    testing::loadstructure(structures[k]);
    EXPECT_EQ(bits(score()), bits(plain[k]));
  }
}

TEST(LocusMemo, ChangedAlleleFrequenciesAreScoredAfresh) {
  const MemoOff off;
  std::mt19937 rng(54);
  const auto rows = testing::randomtree(rng, 4, 3);
  preparesample(rng, rows, 4);
  testing::loadstructure(rows);
  likelihoodvar.locusmemoq = 300;
  const double before = score();
  ASSERT_GT(before, kImpossibleLogL);
  EXPECT_EQ(bits(score()), bits(before));

  // Moves a little frequency between the first two alleles of every locus.
  auto& f = variables.obsallelefre;
  for (std::int64_t l = f.lbound(1); l <= f.ubound(1); ++l) {
    const double d = 0.25 * f(l)(2);
    f(l)(1) += d;
    f(l)(2) -= d;
  }
  const double memo = score();
  likelihoodvar.locusmemoq = 0;
  const double plain = score();
  EXPECT_NE(bits(plain), bits(before));
  EXPECT_EQ(bits(memo), bits(plain));
}

}  // namespace
}  // namespace vorpel
