// Pairwise score of configurations and moves against the oracle that sums
// the class term of every offspring pair and every (offspring, candidate) pair.
#include "config/pairscore.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/driver.hpp"
#include "tests/config/pairfixture.hpp"
#include "tests/oracle/pairscore.hpp"

namespace vorpel::testing {
namespace {

// Agreement of a score change with the oracle's: within 1e-9 of the summed
// magnitudes, and the same verdict on impossible pairs (beyond +-1e30 or not).
::testing::AssertionResult agrees(double got, double want, double magnitude) {
  // The tolerance grows with the summed magnitudes because the change is a small difference of
  // large sums; the added 1e-9 covers a magnitude near 0. An impossible pair can make the
  // tolerance huge, so the two values must also fall on the same side of both limits.
  const bool ok = std::abs(got - want) <= 1e-9 * magnitude + 1e-9 && (got < -1e30) == (want < -1e30) &&
                  (got > 1e30) == (want > 1e30);
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "routine " << got << ", oracle " << want << " (magnitude " << magnitude
                                       << ")";
}

// Sets up a run of n offspring of the given kind with a random pedigree.
void pairrun(DataKind kind, int n, TestRng& rng, bool haploids, int nimpossible) {
  // The order matters: the pedigree is loaded into the run just set up, and pairmatrices then
  // reads its size, sexes and ploidies.
  setuprun(kind, n);
  ParentLabels p = randompedigree(kind, n, rng);
  // Makes every offspring diploid but leaves the filler at index 0 as it is.
  if (!haploids)
    for (auto& x : p.ploidy) x = x == 0 ? 0 : 2;
  loadconfiguration(p);
  pairmatrices(rng, nimpossible);
}

double wholescore() {
  double score = 0.0;
  // The qualified name picks the program's own currentconfig; the fixture function of that name in
  // this namespace returns the oracle's form.
  calculatecrrtpairlogl(vorpel::currentconfig(), score);
  return score;
}

TEST(FindSibType, ClassesOfBothSpecies) {
  struct Case {
    DataKind kind;
    // Each array holds two parent pairs in a row: {1, 2, 1, 3} is offspring (1, 2) and (1, 3).
    // Pair k of ref is compared with pair k of other and gives want[k].
    std::array<int, 4> ref, other;
    std::array<int, 2> want;
  };
  // The first case compares (1, 2) with (1, 2), full sibs (7), and (1, 3) with (1, 2), half sibs
  // (8). In haplodiploid data a shared mother gives 10 and a shared father 8. In monoecious data
  // (1, 2) and (2, 1) are full sibs, as the roles don't matter, and classes 1 to 6 involve a
  // selfed offspring: 1 for the same selfed parent, 2 for different ones, 3 and 5 for selfed
  // against outbred with a shared parent, 4 and 6 without.
  const Case cases[] = {
      {DataKind::polygamous, {1, 2, 1, 3}, {1, 2, 1, 2}, {7, 8}},
      {DataKind::polygamous, {1, 2, 4, 2}, {3, 2, 5, 5}, {8, 9}},
      {DataKind::haplodiploid, {1, 2, 1, 2}, {3, 2, 1, 4}, {10, 8}},
      {DataKind::monoecious, {1, 2, 3, 3}, {2, 1, 3, 4}, {7, 3}},
      {DataKind::monoecious, {3, 3, 1, 2}, {3, 3, 2, 2}, {1, 5}},
      {DataKind::monoecious, {3, 3, 1, 2}, {4, 4, 3, 3}, {2, 6}},
      {DataKind::monoecious, {3, 3, 1, 2}, {1, 2, 2, 4}, {4, 8}},
      {DataKind::monoecious, {1, 2, 1, 2}, {5, 6, 3, 1}, {9, 8}},
  };
  for (const auto& c : cases) {
    setuprun(c.kind, 10);
    std::array<int, 2> got{};
    findsibtype(2, view(std::span<std::int32_t>(got.data(), static_cast<std::size_t>(2))),
                view(std::span<const std::int32_t>(c.ref.data(), static_cast<std::size_t>(4))),
                view(std::span<const std::int32_t>(c.other.data(), static_cast<std::size_t>(4))), 1);
    EXPECT_EQ(got, c.want) << kindname(c.kind) << " " << c.ref[0] << c.ref[1] << c.ref[2] << c.ref[3];
    // Asking for each pair alone has to give the class it got in the batch of two.
    if (c.kind == DataKind::monoecious)
      for (int k = 0; k < 2; ++k) {
        std::int32_t one = 0;
        findsibtype(1, view(std::span<std::int32_t>(&one, static_cast<std::size_t>(1))),
                    view(std::span<const std::int32_t>(&c.ref[2 * k], static_cast<std::size_t>(2))),
                    view(std::span<const std::int32_t>(&c.other[2 * k], static_cast<std::size_t>(2))), 1);
        EXPECT_EQ(one, c.want[k]);
      }
    // The marks in this work array must be cleared after each call, or they would leak into the
    // next comparison.
    for (int i = 1; i <= annealvariables.selectedprntidxq2.ubound(1); ++i)
      ASSERT_EQ(annealvariables.selectedprntidxq2(i), 0);
  }
}

TEST(CalculateOffPairLogL, SelfedOffspringIsAlwaysTheFirstIndex) {
  TestRng rng(3);
  pairrun(DataKind::monoecious, 12, rng, true, 0);
  const auto& v = variables;
  const std::int32_t small[] = {2}, large[] = {5, 7, 9};
  // Runs the short list first and then second, so the result can't depend on which list is longer.
  for (const auto& [s1, l1, s2, l2] : {std::tuple{1, small, 3, large}, std::tuple{3, large, 1, small}}) {
    const FView<const std::int32_t> list1 = view(std::span<const std::int32_t>(l1, static_cast<std::size_t>(s1)));
    const FView<const std::int32_t> list2 = view(std::span<const std::int32_t>(l2, static_cast<std::size_t>(s2)));
    double want3 = 0.0, want5 = 0.0, want7 = 0.0;
    for (int a = 1; a <= s1; ++a)
      for (int b = 1; b <= s2; ++b) {
        // In class 3 list 1 is selfed and leads the index; in class 5 list 2 is selfed, so the
        // indices swap. Full-sib values are symmetric and need no such care.
        want3 += v.prbselfoutpair(list1(a), list2(b));
        want5 += v.prbselfoutpair(list2(b), list1(a));
        want7 += v.prbfspair(list1(a), list2(b));
      }
    double got3 = 0.0, got5 = 0.0, got7 = 0.0;
    calculateoffpairlogl(got3, s1, list1, s2, list2, kSelfedOut);
    calculateoffpairlogl(got5, s1, list1, s2, list2, kOutSelfed);
    calculateoffpairlogl(got7, s1, list1, s2, list2, kFullSib);
    EXPECT_NEAR(got3, want3, 1e-9 * std::abs(want3));
    EXPECT_NEAR(got5, want5, 1e-9 * std::abs(want5));
    EXPECT_NEAR(got7, want7, 1e-9 * std::abs(want7));
  }
}

TEST(SetSumSibPrb, RowSumsLeaveImpossiblePartnersOutAndCountThem) {
  TestRng rng(5);
  pairrun(DataKind::polygamous, 9, rng, true, 0);
  // Offspring 2 gets two impossible partners, 7 and 4 one each. The sums are built afterwards
  // because marking a pair discards them.
  impossiblepair(2, 7);
  impossiblepair(2, 4);
  setsumsibprb();
  const auto& v = variables;
  for (int i = 1; i <= 9; ++i) {
    double sum = 0.0;
    int bad = 0;
    for (int j = 1; j <= 9; ++j)
      if (j != i) {
        if (v.prbfspair(i, j) < -1e30f)
          ++bad;
        else
          sum += v.prbfspair(i, j);
      }
    EXPECT_EQ(v.numimpossiblefs(i), bad);
    // The log values are negative, so an ordinary row sum is negative too. A row with an
    // impossible partner stores the sum with its sign turned, so a positive value flags it, as for
    // offspring 7 below.
    EXPECT_NEAR(v.prbpairsum(i), bad > 0 ? -sum : sum, 1e-9 * std::abs(sum));
  }
  EXPECT_EQ(v.numimpossiblefs(2), 2);
  EXPECT_GT(v.prbpairsum(7), 0.0);
}

// The whole-configuration score of every data kind, with and without
// candidates and known parents, against the oracle; reduceerracct.
TEST(CalculateCrrtPairLogL, MatchesOracleForEveryKind) {
  for (const DataKind kind : kAllKinds)
    for (int cand = 0; cand <= 2; ++cand)
      for (int rep = 0; rep < 4; ++rep) {
        TestRng rng(100 + 10 * rep + cand);
        // The last repetition adds impossible pairs, so both verdicts of agrees are exercised.
        pairrun(kind, 30, rng, true, rep == 3 ? 2 : 0);
        if (cand > 0) paircandidates(rng, 7, cand == 2);
        const oracle::PairConfig c = currentconfig();
        const double want = oracle::pairscore(c);
        const double score = wholescore();
        EXPECT_TRUE(agrees(score, want, oracle::pairscoremagnitude(c))) << kindname(kind) << " cand " << cand;
        // A second call must give the identical number, so nothing may pile up from the first.
        EXPECT_EQ(wholescore(), score);
        double term = 7.0;
        // Under the pairwise method the change goes into crloglikelihood, which the whole score
        // has set before, and the term argument keeps its 7.
        reduceerracct(term, -12.5);
        EXPECT_EQ(variables.crloglikelihood, score - 12.5);
        EXPECT_EQ(term, 7.0);
      }
}

TEST(CalculateCrrtPairLogL, SingletonsAndHaploidBrothers) {
  TestRng rng(8);
  setuprun(DataKind::haplodiploid, 6);
  ParentLabels p;
  for (int i = 1; i <= 6; ++i) {
    p.father.push_back(i);
    p.mother.push_back(i);
    p.ploidy.push_back(2);
  }
  loadconfiguration(p);
  pairmatrices(rng, 0);
  double singles = 0.0;
  for (int i = 1; i <= 6; ++i) singles += variables.indivlogl(i);
  // Six unrelated offspring form 15 pairs, each scoring the sum of its two single values. Each
  // offspring is in 5 of them, which gives 5 times the sum of singles.
  EXPECT_NEAR(wholescore(), 5 * singles, 1e-9 * std::abs(singles));
  // Two haploid sons of one mother with different fathers score as full sibs.
  p.ploidy = {0, 1, 1, 2, 2, 2, 2};
  // Offspring 2 now shares mother 1 with offspring 1 and father 3 with offspring 3. Being haploid
  // it takes nothing from the father, so the pair (2, 3) still counts as unrelated.
  p.mother[2] = 1;
  p.father[2] = 3;
  loadconfiguration(p);
  pairmatrices(rng, 0);
  const double want = oracle::pairscore(currentconfig());
  EXPECT_NEAR(wholescore(), want, 1e-9 * std::abs(want));
  // pairmatrices has drawn new values, so the old sum of singles no longer holds.
  singles = 0.0;
  for (int i = 1; i <= 6; ++i) singles += variables.indivlogl(i);
  // Against six singletons just the pair (1, 2) differs: its two single values leave the total and
  // its full-sib value enters.
  EXPECT_NEAR(want - variables.prbfspair(1, 2), 5 * singles - variables.indivlogl(1) - variables.indivlogl(2),
              1e-9 * std::abs(want));
}

TEST(ReduceErrAcct, CandidateTermOfTheFullLikelihoodMethod) {
  for (const DataKind kind : {DataKind::polygamous, DataKind::monoecious}) {
    TestRng rng(21);
    pairrun(kind, 20, rng, true, 0);
    paircandidates(rng, 6, true);
    auto& v = variables;
    // Switches reduceerracct to its other path: the values of free candidates go into the term,
    // and crloglikelihood stays at -5.
    v.fulllikelihoodmethodq = 1;
    v.crloglikelihood = -5.0;
    double want = 0.0;
    for (int c = 1; c <= 6; ++c) {
      if (kind == DataKind::polygamous) {
        // With two sexes the lists hold different individuals, so each sex adds its own candidates
        // that are neither assigned nor known.
        for (int s = 1; s <= 2; ++s)
          if (annealvariables.unassignedcnd(c, s) > 0 && v.knownprntq(c, s) <= 0) want += v.candidatelogl(c, s);
      } else if (annealvariables.unassignedcnd(c, 1) + annealvariables.unassignedcnd(c, 2) == 2 &&
                 v.knownprntq(c, 1) + v.knownprntq(c, 2) <= 0) {
        // In one-sex data a candidate is one individual in both columns. It counts once, and just
        // when it is free in both roles: flags 1 + 1 = 2.
        want += v.candidatelogl(c, 1);
      }
    }
    double term = 0.0;
    reduceerracct(term, 3.0);
    EXPECT_NEAR(term, want, 1e-12 * std::abs(want));
    // Guards against a draw that leaves no free candidate, where the comparison would be 0 with 0.
    EXPECT_NE(want, 0.0);
    EXPECT_EQ(v.crloglikelihood, -5.0);
  }
}

// Random proposals of every kind: the change the chosen routine gives equals
// the oracle's difference of the two configurations.
struct MoveCase {
  DataKind kind;
  bool haploids;
  int candidates;  // 0 none, 1 candidates, 2 with known parents
  int impossible;
};

class PairMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(PairMoves, ScoreChangeMatchesOracle) {
  const MoveCase mc = GetParam();
  TestRng rng(static_cast<std::uint64_t>(mc.kind) * 31 + static_cast<std::uint64_t>(mc.candidates) * 7 + 1);
  pairrun(mc.kind, 34, rng, mc.haploids, mc.impossible);
  if (mc.candidates > 0) paircandidates(rng, 8, mc.candidates == 2);
  int scored = 0, monogamous = 0, parentage = 0;
  for (int iter = 0; iter < 1200; ++iter) {
    oracle::PairConfig prop;
    const oracle::PairConfig cur = currentconfig();
    bool sibship = true, mono = false;
    if (mc.candidates > 0 && rng.chance(0.2)) {
      // A refused draw is skipped without being counted; the totals at the end check that enough
      // proposals remain.
      if (!randomparentagemove(rng, prop)) continue;
      sibship = false;
      ++parentage;
    } else {
      MoveSpec move;
      if (!randommove(rng.uniform(1, 3), rng, move)) continue;
      // The tables must be filled and completed before proposedconfig reads them, and writechanges
      // then needs both configurations.
      FilledMove filled = fillmove(move);
      completemove(move, filled);
      prop = proposedconfig();
      // With haploids in the sample, half of the moves leave out the implied candidate changes;
      // the score must be the same either way. Other samples get the full list.
      writechanges(cur, prop, variables.smplsizedh(1) == 0 || rng.chance(0.5));
      mono = monogamymove(move);
      monogamous += mono ? 1 : 0;
    }
    const double got = scoremove(sibship, mono);
    // The oracle scores both configurations from scratch, so the routine's shortcuts are checked
    // against sums that share none of them.
    const double want = oracle::pairscore(prop) - oracle::pairscore(cur);
    const double mag = oracle::pairscoremagnitude(prop) + oracle::pairscoremagnitude(cur);
    ASSERT_TRUE(agrees(got, want, mag)) << kindname(mc.kind) << " iteration " << iter;
    ++scored;
    // Accepting about one proposal in ten lets the configuration wander, so later moves start from
    // states that the first pedigree didn't have.
    if (rng.chance(0.1)) acceptproposal(prop, rng);
  }
  EXPECT_GT(scored, 600);
  if (mc.kind == DataKind::allmonogamous) {
    // In this kind each sibship move has to qualify for the monogamous routine; one that didn't
    // would make the count fall short.
    EXPECT_EQ(monogamous, scored - parentage);
  }
  if (mc.candidates > 0) {
    EXPECT_GT(parentage, 20);
  }
}

// The last entry is haplodiploid without haploids: smplsizedh(1) is 0, so scoremove leaves the
// routine for haploids and takes the general ones. Its name needs the word Diploid to show that.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PairMoves,
    ::testing::Values(MoveCase{DataKind::polygamous, true, 0, 2}, MoveCase{DataKind::polygamous, true, 2, 0},
                      MoveCase{DataKind::monofathers, true, 0, 2}, MoveCase{DataKind::monofathers, true, 1, 0},
                      MoveCase{DataKind::monomothers, true, 2, 1}, MoveCase{DataKind::allmonogamous, true, 0, 3},
                      MoveCase{DataKind::allmonogamous, true, 2, 0}, MoveCase{DataKind::monoecious, true, 0, 2},
                      MoveCase{DataKind::monoecious, true, 2, 0}, MoveCase{DataKind::haplodiploid, true, 0, 1},
                      MoveCase{DataKind::haplodiploid, true, 2, 0}, MoveCase{DataKind::haplodiploid, false, 2, 1}),
    [](const ::testing::TestParamInfo<MoveCase>& p) {
      return std::string(kindname(p.param.kind)) + (p.param.haploids ? "" : "Diploid") + "Cand" +
             std::to_string(p.param.candidates) + "Imp" + std::to_string(p.param.impossible);
    });

}  // namespace
}  // namespace vorpel::testing

namespace vorpel::testing {
namespace {

// A configuration of single full-sib families of the given sizes (the rest
// singletons), and a move of `nmove` members of family `from` into family
// `to` (0: a new family).
struct FamilyMove {
  std::vector<int> sizes;
  // Families count from 1, so from = 1 means sizes[0], which leaves 0 free for a new family.
  int from, to, nmove;
};

void loadfamilies(DataKind kind, int n, const std::vector<int>& sizes, TestRng& rng,
                  std::vector<std::vector<int>>& fam) {
  setuprun(kind, n);
  ParentLabels p;
  // Entry 0 stays empty, so that fam[f] is family f.
  fam.assign(sizes.size() + 1, {});
  int i = 0;
  for (std::size_t f = 0; f < sizes.size(); ++f)
    for (int k = 0; k < sizes[f]; ++k) {
      ++i;
      fam[f + 1].push_back(i);
      p.father.push_back(static_cast<int>(f) + 1);
      p.mother.push_back(static_cast<int>(f) + 1);
      p.ploidy.push_back(2);
    }
  // Each remaining offspring gets labels of its own, far above the small family labels, so it
  // can't join one by accident.
  for (++i; i <= n; ++i) {
    p.father.push_back(1000 + i);
    p.mother.push_back(1000 + i);
    p.ploidy.push_back(2);
  }
  loadconfiguration(p);
  pairmatrices(rng, 0);
}

// The monogamous score of a move (acc zero on entry) as new - old.
double monogamyscore(double thr, FArray<double, 1>& acc) {
  acc.reallocate(2);
  acc.fill(0.0);
  // The routine adds to acc, old score in acc(1) and new in acc(2), so it needs the zeros above on
  // each call.
  calculatepairloglmonogamy(acc, thr);
  return acc(2) - acc(1);
}

MoveSpec familymove(const std::vector<std::vector<int>>& fam, const FamilyMove& m) {
  const auto& v = variables;
  MoveSpec move;
  move.mover = fam[static_cast<std::size_t>(m.from)][0];
  // Takes the first nmove members, the mover being the first. The last member therefore stays
  // behind unless the whole family moves.
  move.movers.assign(fam[static_cast<std::size_t>(m.from)].begin(),
                     fam[static_cast<std::size_t>(m.from)].begin() + m.nmove);
  if (m.to > 0) {
    const int h = fam[static_cast<std::size_t>(m.to)][0];
    move.hostkind = 2;
    // Reads the host's numbers from the loaded configuration instead of reusing the labels given
    // to it, which need not be the same.
    move.host1 = v.crindivloc(h, 1);
    move.host2 = v.crindivloc(h, 2);
    move.hostcluster = v.crindivloc(h, 3);
  } else {
    move.hostkind = 3;
    // A new family takes the number after the last one in use, for each sex and for the cluster.
    move.host1 = v.crnumfamily(1) + 1;
    move.host2 = v.crnumfamily(2) + 1;
    move.hostcluster = v.crnumfamily(3) + 1;
  }
  return move;
}

// Every state and mode of the monogamous score, with an impossible pair of a
// mover inside K or H, against the oracle; early stops lead to rejection, and
// the stop of polygamous samples never rejects what the full sums accept.
TEST(CalculatePairLogLMonogamy, StatesModesImpossiblePairsAndEarlyStops) {
  const int n = 40;
  struct Case {
    DataKind kind;
    FamilyMove m;
    int impossible;  // 0 none, 1 mover with a member of K, 2 mover with a member of H
  };
  // K is what stays of the old family, X the movers and H the host. With n = 40 a set is large
  // above 20: {25, 5} moving 2 leaves K = 23, {26, 5} moving 22 has X = 22, and {3, 25} has H =
  // 25. {10, 2} moving 3 gives K = 7 and H = 2, where none is large.
  const Case cases[] = {
      {DataKind::allmonogamous, {{25, 5}, 1, 2, 2}, 1},   // state 1: K > n/2
      {DataKind::allmonogamous, {{26, 5}, 1, 2, 22}, 2},  // state 2: X > n/2
      {DataKind::allmonogamous, {{3, 25}, 1, 2, 1}, 2},   // state 3: H > n/2, one mover
      {DataKind::allmonogamous, {{25, 5}, 1, 2, 1}, 1},   // one mover, K by complement
      {DataKind::allmonogamous, {{10, 2}, 1, 2, 3}, 1},   // state 0, mode 1
      {DataKind::allmonogamous, {{10, 15}, 1, 2, 3}, 2},  // state 0, mode 2
      {DataKind::allmonogamous, {{6, 4}, 1, 2, 6}, 0},    // K empty
      {DataKind::allmonogamous, {{8, 4}, 1, 0, 3}, 1},    // a new family
      {DataKind::monofathers, {{25, 5}, 1, 2, 3}, 1},     // complement of K
      {DataKind::monofathers, {{10, 6}, 1, 2, 4}, 2},     // direct sums
      {DataKind::monofathers, {{10, 6}, 1, 0, 4}, 0},     // a new family
  };
  for (const auto& c : cases)
    for (int rep = 0; rep < 3; ++rep) {
      TestRng rng(static_cast<std::uint64_t>(rep) * 13 + 5);
      std::vector<std::vector<int>> fam;
      loadfamilies(c.kind, n, c.m.sizes, rng, fam);
      const MoveSpec move = familymove(fam, c.m);
      // The first repetition has no impossible pair. The size check makes sure that the last
      // member really stays in K, since it would otherwise be a mover itself.
      if (rep > 0 && c.impossible == 1 && c.m.nmove < static_cast<int>(fam[1].size()))
        impossiblepair(move.movers[0], fam[1].back());
      if (rep > 0 && c.impossible == 2 && c.m.to > 0) impossiblepair(move.movers[0], fam[2].back());
      const oracle::PairConfig cur = currentconfig();
      FilledMove filled = fillmove(move);
      completemove(move, filled);
      ASSERT_TRUE(monogamymove(move));
      const oracle::PairConfig prop = proposedconfig();
      const double want = oracle::pairscore(prop) - oracle::pairscore(cur);
      const double mag = oracle::pairscoremagnitude(prop) + oracle::pairscoremagnitude(cur);
      FArray<double, 1> acc;
      // With the impossible value as threshold no early stop applies, so this is the full change
      // that the stopped runs are compared with.
      const double full = monogamyscore(kImpossibleLogL, acc);
      EXPECT_TRUE(agrees(full, want, mag)) << kindname(c.kind) << " sizes " << c.m.sizes[0] << "/" << c.m.sizes[1]
                                           << " movers " << c.m.nmove << " rep " << rep;
      for (const double delta : {-2000.0, -60.0, -1.0, 1.0, 60.0, 2000.0}) {
        // Thresholds lie on both sides of the full change, at small and large distance. Around an
        // impossible result such a shift would be lost in rounding, so delta itself serves as the
        // threshold.
        const double thr = std::abs(full) < 1e30 ? full + delta : delta;
        const double got = monogamyscore(thr, acc);
        // A differing value means that the sum was cut short, and then it has to be below the
        // threshold, so that the caller rejects the move.
        if (got != full) {
          EXPECT_LT(got, thr) << "an early stop that the caller would accept";
        }
        // Fully monogamous samples are left out: there a stop may also reject a move that the full
        // sum would accept.
        if (c.kind != DataKind::allmonogamous && full >= thr) {
          EXPECT_GE(got, thr) << "a stop rejected a good move";
        }
      }
    }
}

TEST(CalculatePairLogLMonogamy, OneAndTwoThreadsAgreeBitForBit) {
  TestRng rng(77);
  std::vector<std::vector<int>> fam;
  loadfamilies(DataKind::allmonogamous, 200, {60, 80}, rng, fam);
  variables.fulllikelihoodmethodq = 1;  // mode 2: both sides by full double loops
  // Moving 20 of the 60 leaves K = 40 and H = 80, so the loops cover 20 * 40 = 800 old pairs and
  // 20 * 80 = 1600 new ones, work that two threads can divide.
  const MoveSpec move = familymove(fam, {{60, 80}, 1, 2, 20});
  FilledMove filled = fillmove(move);
  completemove(move, filled);
  FArray<double, 1> one, two;
  annealvariables.pairthreads = 1;
  monogamyscore(kImpossibleLogL, one);
  annealvariables.pairthreads = 2;
  monogamyscore(kImpossibleLogL, two);
  // Compared exactly, without tolerance: rounding depends on the order of addition, so the way the
  // sums are combined must not depend on the number of threads.
  EXPECT_EQ(one(1), two(1));
  EXPECT_EQ(one(2), two(2));
}

}  // namespace
}  // namespace vorpel::testing
