// The memo of locus values while the search runs: a structure scored again
// gets the value the engine gives it, to the bit, with and without the early
// stop, whichever evaluation filled the memo; changed allele frequencies are
// never answered from the memo, nor are structures whose known parents
// changed since they were scored (the result stage spreads the known parents
// over the best configuration's families, then restores them as read). The
// error kernel's pair values kept for the session: new structures sharing
// families with earlier ones get the engine's value.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "driverfixture.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/knownrelations.hpp"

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

TEST(LocusMemo, ChangedErrorRatesAreScoredAfresh) {
  // The error-rate estimation scores one structure under many rates in one
  // session: neither the structure's locus values nor the error kernel's
  // pair values kept under the earlier rates may answer.
  const MemoOff off;
  std::mt19937 rng(58);
  const auto rows = testing::randomtree(rng, 4, 3);
  const auto data = testing::simulate(rng, rows, 4, kLoci, testing::SimOptions{});
  auto doubled = kLoci;
  for (auto& l : doubled) l.other *= 2.0;
  auto prepare = [&](const std::vector<SimLocus>& loci) {
    testing::preparesample(data, loci, 2);
    variables.inferparentprt = {};
    testing::loadstructure(rows);
    likelihoodvar.locusmemoq = 310;
  };
  prepare(kLoci);
  const double before = score();
  ASSERT_GT(before, kImpossibleLogL);
  prepare(doubled);
  const double memo = score();
  likelihoodvar.locusmemoq = 0;
  const double plain = score();
  EXPECT_NE(bits(plain), bits(before));
  EXPECT_EQ(bits(memo), bits(plain));
}

// Known parents set on the members of a loaded structure (a candidate number
// within its sex, -1 none), as the result stage sets them for its test
// families; their summaries follow as the data preparation makes them.
struct Known {
  int father = -1;
  int mother = -1;
};

TEST(LocusMemo, AStructureWhoseKnownParentsChangedIsScoredAfresh) {
  const MemoOff off;
  std::mt19937 rng(57);
  // A haplodiploid sample of daughters, the true parents listed as candidates
  // (father 1 and mother 1 of the first family are candidates 1 of their sex).
  const std::vector<SimLocus> loci{{4, 0, 0.0, 0.0}, {3, 0, 0.01, 0.001}, {3, 0, 0.0, 0.0}};
  const std::vector<testing::Triple> rows{{1, 1, 1}, {1, 1, 2}, {2, 2, 3}};
  testing::SimOptions o;
  o.haplodiploid = 1;
  o.sons = 0.0;
  o.missing = 0.0;
  o.candidates = true;
  testing::preparesample(testing::simulate(rng, rows, 2, loci, o), loci, 2);
  variables.inferparentprt = {};
  auto& v = variables;

  // The known parents the structure's members carry, in the order the memo
  // sees them: spread over the family, then as read (the mother alone), none,
  // the father alone, and spread again.
  const std::vector<Known> states{{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
  const std::vector<std::vector<testing::Triple>> structures{{{1, 1, 1}}, {{1, 1, 1}, {1, 1, 2}}};
  int session = 500;
  for (const auto& s : structures) {
    SCOPED_TRACE(s.size());
    testing::loadstructure(s);
    auto setknown = [&](const Known& k) {
      for (const auto& t : s) {
        v.indivparent(t.offspring, 1) = k.father;
        v.indivparent(t.offspring, 2) = k.mother;
      }
      setknownrelations();
    };
    // Without the memo: the prior term plus the brute-force loci, with the
    // known candidates behind the parents.
    std::vector<double> plain;
    likelihoodvar.locusmemoq = 0;
    for (const Known& k : states) {
      setknown(k);
      plain.push_back(score());
      auto candidate = [&](int sex, int) { return std::max(sex == 1 ? k.father : k.mother, 0); };
      double want = testing::definedprior(2, {static_cast<int>(s.size())});
      for (int l = 1; l <= v.numloci; ++l)
        if (v.obsnumallele(l) >= 2) want += oracle::locuslogl(testing::tooracle(l, candidate), l);
      EXPECT_NEAR(plain.back(), want, 2e-5) << "father " << k.father << " mother " << k.mother;
    }
    EXPECT_NE(bits(plain[0]), bits(plain[1]));
    EXPECT_NE(bits(plain[1]), bits(plain[2]));

    // With the memo, whichever known parents it scored the structure with first.
    likelihoodvar.locusmemoq = ++session;
    for (std::size_t k = 0; k < states.size(); ++k) {
      SCOPED_TRACE(k);
      setknown(states[k]);
      EXPECT_EQ(bits(score()), bits(plain[k]));
    }
    setknown({-1, -1});
  }
}

}  // namespace
}  // namespace vorpel
