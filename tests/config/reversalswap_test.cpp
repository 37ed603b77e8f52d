// The two special moves of the search: the parent-role reversal of a cluster
// and the father exchange of one mother's haploid offspring. Scripted draws
// pin the number of draws of each path; an accepted move leaves cluster tables
// equal to a fresh rebuild, parent numbers without gaps and a log likelihood
// equal to a recount; a refused one leaves every record as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "config/pairscore.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/driver.hpp"
#include "tests/config/fullmovefixture.hpp"
#include "tests/config/pairfixture.hpp"
#include "tests/config/proposaldriver.hpp"

namespace vorpel::testing {
namespace {

// Clusters of the given shapes (fathers x mothers, extra matings), a full-sib
// family of two, a father with two mothers, then unrelated offspring.
std::vector<Triple> shapes(std::mt19937& rng, const std::vector<std::array<int, 3>>& clusters) {
  int next = 1, base = 100;
  std::vector<Triple> rows;
  for (const auto& [nf, nm, links] : clusters) {
    const auto part = clustertriples(rng, nf, nm, links, 3, base, next);
    rows.insert(rows.end(), part.begin(), part.end());
    base += 100;
  }
  rows.push_back({base, base, next++});
  rows.push_back({base, base, next++});
  rows.push_back({base + 50, base + 50, next++});
  rows.push_back({base + 50, base + 51, next++});
  return rows;
}

// The cluster with f fathers and m mothers (0 when none) and its members.
int clusterofshape(int f, int m) {
  const auto& a = annealvariables;
  for (int c = 1; c <= variables.crnumfamily(3); ++c)
    if (a.clustersize(1, c) == f && a.clustersize(2, c) == m && a.clustersizet(c) >= 2) return c;
  return 0;
}
std::vector<int> membersof(int c) {
  std::vector<int> out;
  for (int i = 1; i <= variables.smplsize; ++i)
    if (variables.crindivloc(i, 3) == c) out.push_back(i);
  return out;
}

// The draw of ran2 that picks offspring i.
double pick(int i) {
  return (i - 0.5) / variables.smplsize;
}

// Everything a special move may change.
struct Snapshot {
  std::vector<std::int32_t> loc, dist, sizes, sizet, numfamily, ids;
  std::vector<double> logl;
  std::vector<long long> slots;
  double crl = 0.0;
  std::array<std::int16_t, 2> maxsib{};
  std::array<double, 2> lp{};
  bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(const SearchState& st) {
  const auto& v = variables;
  const auto& a = annealvariables;
  Snapshot s;
  s.loc = v.crindivloc.storage();
  s.dist = v.sibshipsizedist.storage();
  s.sizes = a.clustersize.storage();
  s.sizet = a.clustersizet.storage();
  s.numfamily = v.crnumfamily.storage();
  s.ids = a.indivclusterid.storage();
  s.logl = v.crfamilylogl.storage();
  s.crl = v.crloglikelihood;
  s.maxsib = {st.maxsib(1), st.maxsib(2)};
  // lp(2) receives the proposal's prior term whatever the outcome.
  s.lp = {st.lp[0], 0.0};
  auto put = [&](const auto& table) {
    for (std::int64_t k = 1; k <= v.crnumfamily(3); ++k) {
      s.slots.push_back(-1);
      for (const auto x : table(k).storage()) s.slots.push_back(x);
    }
  };
  put(v.indivcluster);
  put(v.indivcluster1);
  put(v.indivcluster2);
  put(v.indivclustern);
  put(v.indivclusterm);
  put(v.indivclusterf);
  return s;
}

// Parent numbers of each sex are 1..crnumfamily(s) without gaps.
::testing::AssertionResult nogaps() {
  const auto& v = variables;
  for (int s = 1; s <= 2; ++s) {
    std::set<int> used;
    for (int i = 1; i <= v.smplsize; ++i) used.insert(v.crindivloc(i, s));
    if (*used.begin() != 1 || *used.rbegin() != v.crnumfamily(s) || static_cast<int>(used.size()) != v.crnumfamily(s))
      return ::testing::AssertionFailure() << "sex " << s << ": " << used.size() << " numbers up to " << *used.rbegin()
                                           << ", crnumfamily " << v.crnumfamily(s);
  }
  return ::testing::AssertionSuccess();
}

// After an accepted move, as the search does: the cluster index; then the
// cluster tables against a fresh rebuild and the parent numbering.
::testing::AssertionResult tablesafteraccept() {
  setindivclusterindex();
  if (auto r = clustertablesmatch(); !r) return r;
  return nogaps();
}

// sibshipsizedist as the move left it equals a recount, and maxsib holds the
// largest sibships; returns the recounted log likelihood.
double recountandcheckdist(const SearchState& st) {
  const std::vector<std::int32_t> kept = variables.sibshipsizedist.storage();
  const double total = recountlogl();
  EXPECT_EQ(kept, variables.sibshipsizedist.storage());
  if (variables.priortype == 1) {
    EXPECT_EQ(st.maxsib(1), largestsibship(1));
    EXPECT_EQ(st.maxsib(2), largestsibship(2));
  }
  return total;
}

// ---- Parent-role reversal ----

// Draws of the paths that end before the likelihood: one draw for a cluster of
// one offspring or of one father and one mother; two when the trial draw
// exceeds sqrt(1/6) in single precision for two fathers and three mothers;
// three (the tie draw, refused with ptie = 0) when it equals it.
TEST(Reversal, DrawsBeforeTheLikelihood) {
  std::mt19937 rng(28101);
  MoveSample s;
  SearchState st = preparemoves(rng, shapes(rng, {{2, 3, 0}, {3, 3, 1}}), s);
  const int n = variables.smplsize;
  const float gate = std::sqrt(1.0f / 6.0f);
  const int c23 = clusterofshape(2, 3), c11 = clusterofshape(1, 1);
  ASSERT_GT(c23, 0);
  ASSERT_GT(c11, 0);
  struct Case {
    std::vector<double> draws;
    int expected;
  };
  const std::vector<Case> cases{
      {{pick(n), 0.01, 0.5}, 1},
      {{pick(membersof(c11).front()), 0.01, 0.5}, 1},
      {{pick(membersof(c23).front()), std::nextafter(static_cast<double>(gate), 1.0), 0.5}, 2},
      {{pick(membersof(c23).back()), static_cast<double>(gate), 0.5}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const Snapshot before = snapshot(st);
    ran2script(c.draws);
    ran2resetcount();
    std::int32_t accepted = -1;
    reversal(st.lp, 1.0, st.crnumassign, accepted, st.maxsib, 0.0);
    EXPECT_EQ(ran2drawcount(), c.expected);
    EXPECT_EQ(accepted, 0);
    EXPECT_TRUE(before == snapshot(st));
    EXPECT_TRUE(scratchclean());
  }
  ran2unscript();
}

// Three fathers and two mothers in a diploid sample: not scored, so the tie
// draw against ptie decides and crloglikelihood moves by the prior change
// alone. The cluster then has two fathers and three mothers: its highest
// father number is freed (every higher father number drops by one), its
// fathers' offspring take the mothers in order and a new mother, and the
// cluster tables equal a rebuild. Small and large clusters against the sample
// take the two sorts.
class ReversalThreeByTwo : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ReversalThreeByTwo, RenumbersWithoutGaps) {
  const auto [priortype, singles] = GetParam();
  std::mt19937 rng(28111 + priortype * 7 + singles);
  MoveSample s;
  s.priortype = priortype;
  s.singles = singles;
  SearchState st = preparemoves(rng, shapes(rng, {{3, 2, 1}, {2, 2, 0}, {3, 3, 1}}), s);
  auto& v = variables;
  const auto& a = annealvariables;
  const int c = clusterofshape(3, 2);
  ASSERT_GT(c, 0);
  const std::vector<int> members = membersof(c);
  const Config before = currentparents();
  const int nf = v.crnumfamily(1), nm = v.crnumfamily(2);
  std::set<int> fathers, mothers;
  for (const int x : members) {
    fathers.insert(before.father[static_cast<std::size_t>(x)]);
    mothers.insert(before.mother[static_cast<std::size_t>(x)]);
  }
  const int top = *fathers.rbegin();
  const double crl = v.crloglikelihood, lp = st.lp[0];

  ran2script({pick(members.front()), 0.01, 0.5});
  ran2resetcount();
  std::int32_t accepted = 0;
  reversal(st.lp, 1.0, st.crnumassign, accepted, st.maxsib, 1.0);
  ran2unscript();
  ASSERT_EQ(accepted, 1);
  EXPECT_EQ(ran2drawcount(), 3);
  EXPECT_EQ(v.crnumfamily(1), nf - 1);
  EXPECT_EQ(v.crnumfamily(2), nm + 1);
  EXPECT_EQ(a.clustersize(1, c), 2);
  EXPECT_EQ(a.clustersize(2, c), 3);
  EXPECT_TRUE(tablesafteraccept());

  // The reversal by definition: old mother -> new father is one-to-one onto the
  // other two old fathers, old father -> new mother onto the old mothers and
  // the new number nm + 1, which the highest old father's offspring take.
  std::map<int, std::set<int>> newfather, newmother;
  for (const int x : members) {
    newfather[before.mother[static_cast<std::size_t>(x)]].insert(v.crindivloc(x, 1));
    newmother[before.father[static_cast<std::size_t>(x)]].insert(v.crindivloc(x, 2));
  }
  std::set<int> fimage, mimage;
  for (const auto& [old, img] : newfather) {
    ASSERT_EQ(img.size(), 1u) << old;
    fimage.insert(*img.begin());
  }
  for (const auto& [old, img] : newmother) {
    ASSERT_EQ(img.size(), 1u) << old;
    mimage.insert(*img.begin());
  }
  std::set<int> keptfathers(fathers);
  keptfathers.erase(top);
  EXPECT_EQ(fimage, keptfathers);
  std::set<int> wantmothers(mothers);
  wantmothers.insert(nm + 1);
  EXPECT_EQ(mimage, wantmothers);
  EXPECT_EQ(*newmother[top].begin(), nm + 1);
  // Outside the cluster: fathers above the freed number drop by one, mothers stay.
  for (int i = 1; i <= v.smplsize; ++i) {
    if (v.crindivloc(i, 3) == c) continue;
    const int f = before.father[static_cast<std::size_t>(i)];
    EXPECT_EQ(v.crindivloc(i, 1), f > top ? f - 1 : f) << i;
    EXPECT_EQ(v.crindivloc(i, 2), before.mother[static_cast<std::size_t>(i)]) << i;
  }
  // The prior alone moved the log likelihood; the recount agrees.
  EXPECT_EQ(st.lp[0], st.lp[1]);
  EXPECT_NEAR(v.crloglikelihood - crl, st.lp[0] - lp, 1e-9);
  const double recount = recountandcheckdist(st);
  EXPECT_NEAR(v.crloglikelihood, recount, 1e-9 * std::fabs(recount));
  EXPECT_TRUE(scratchclean());
}

INSTANTIATE_TEST_SUITE_P(PriorAndSampleSize, ReversalThreeByTwo,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(0, 60)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& p) {
                           return "Prior" + std::to_string(std::get<0>(p.param)) + "Singles" +
                                  std::to_string(std::get<1>(p.param));
                         });

// Scored reversals (three fathers and three mothers or more; every cluster of
// a haplodiploid sample): accepted at a high temperature, the stored cluster
// value is the rescored one and crloglikelihood equals the recount.
class ReversalScored : public ::testing::TestWithParam<int> {};

TEST_P(ReversalScored, MatchesTheRecount) {
  const int haplodiploid = GetParam();
  std::mt19937 rng(28121 + haplodiploid);
  int accepted = 0;
  // Mothers that become haploid fathers are often excluded by the genotypes:
  // more samples in the haplodiploid case.
  const int reps = haplodiploid == 1 ? 10 : 4;
  for (int rep = 0; rep < reps; ++rep) {
    SCOPED_TRACE(rep);
    MoveSample s;
    s.haplodiploid = haplodiploid;
    s.priortype = 1;
    SearchState st = preparemoves(rng, shapes(rng, {{3, 4, 2}, {2, 3, 0}}), s);
    auto& v = variables;
    const int c = clusterofshape(haplodiploid == 1 && rep % 2 == 1 ? 2 : 3, haplodiploid == 1 && rep % 2 == 1 ? 3 : 4);
    ASSERT_GT(c, 0);
    ran2script({pick(membersof(c).front()), 0.01, 0.5});
    std::int32_t ok = 0;
    reversal(st.lp, 1e9, st.crnumassign, ok, st.maxsib, 1.0);
    ran2unscript();
    if (ok == 0) continue;  // an impossible reversed cluster
    ++accepted;
    EXPECT_TRUE(tablesafteraccept());
    Config now = currentparents();
    const std::vector<double> scores = clusterscores(now);
    const int k = now.cluster[static_cast<std::size_t>(membersof(c).front())];
    EXPECT_NEAR(v.crfamilylogl(c), scores[static_cast<std::size_t>(k - 1)], 1e-9 * std::fabs(v.crfamilylogl(c)));
    const double recount = recountandcheckdist(st);
    EXPECT_NEAR(v.crloglikelihood, recount, 1e-9 * std::fabs(recount));
    EXPECT_TRUE(scratchclean());
  }
  EXPECT_GE(accepted, haplodiploid == 1 ? 2 : 3);
}

INSTANTIATE_TEST_SUITE_P(Ploidy, ReversalScored, ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int>& p) {
  return p.param == 1 ? "Haplodiploid" : "Diploid";
});

// The pair-score method with haploid offspring scores the reversal by the
// pair score of the whole configuration: after an accepted reversal
// crloglikelihood equals the pair score plus the prior.
TEST(Reversal, PairScoreMethodMatchesTheRecount) {
  std::mt19937 rng(28171);
  int accepted = 0;
  for (int rep = 0; rep < 6; ++rep) {
    SCOPED_TRACE(rep);
    MoveSample s;
    s.haplodiploid = 1;
    s.priortype = rep % 2;
    SearchState st = preparemoves(rng, shapes(rng, {{2, 3, 0}, {3, 2, 1}}), s);
    auto& v = variables;
    v.fulllikelihoodmethodq = 0;
    TestRng pairs(static_cast<std::uint64_t>(rep) + 1);
    pairmatrices(pairs, 0);
    auto pairtotal = [&] {
      double score = 0.0;
      calculatecrrtpairlogl(vorpel::currentconfig(), score);
      return score + currentprior(st.crnumassign);
    };
    v.crloglikelihood = pairtotal();
    const int c = clusterofshape(rep < 3 ? 2 : 3, rep < 3 ? 3 : 2);
    ASSERT_GT(c, 0);
    ran2script({pick(membersof(c).back()), 0.01, 0.5});
    std::int32_t ok = 0;
    reversal(st.lp, 1e9, st.crnumassign, ok, st.maxsib, 1.0);
    ran2unscript();
    ASSERT_EQ(ok, 1);
    ++accepted;
    EXPECT_TRUE(tablesafteraccept());
    const std::vector<std::int32_t> kept = v.sibshipsizedist.storage();
    const double recount = pairtotal();
    EXPECT_EQ(kept, v.sibshipsizedist.storage());
    EXPECT_NEAR(v.crloglikelihood, recount, 1e-9 * std::fabs(recount));
    EXPECT_TRUE(scratchclean());
  }
}

// Refusals leave every record byte-identical: an assigned candidate among the
// members (before any likelihood), and a father with three mates among the
// members when mothers may have two (after the prior step changed the
// sibship-size counts).
TEST(Reversal, RefusalsLeaveEverythingAsItWas) {
  std::mt19937 rng(28131);
  MoveSample s;
  s.priortype = 1;
  SearchState st = preparemoves(rng, shapes(rng, {{3, 4, 0}, {2, 2, 0}}), s);
  auto& v = variables;
  const int c = clusterofshape(3, 4);
  ASSERT_GT(c, 0);
  const std::vector<int> members = membersof(c);

  v.allcandidate = 1;
  v.inferparent(members.back(), 2) = 1;
  Snapshot before = snapshot(st);
  ran2script({pick(members.front()), 0.01, 0.5});
  ran2resetcount();
  std::int32_t accepted = -1;
  reversal(st.lp, 1e9, st.crnumassign, accepted, st.maxsib, 1.0);
  EXPECT_EQ(accepted, 0);
  EXPECT_EQ(ran2drawcount(), 2);
  EXPECT_TRUE(before == snapshot(st));
  v.inferparent(members.back(), 2) = 0;
  v.allcandidate = 0;

  // The chain of matings gives the third father three mates.
  v.maxmatings(1) = v.smplsize;
  v.maxmatings(2) = 2;
  before = snapshot(st);
  ran2script({pick(members.front()), 0.01, 0.5});
  reversal(st.lp, 1e9, st.crnumassign, accepted, st.maxsib, 1.0);
  ran2unscript();
  EXPECT_EQ(accepted, 0);
  EXPECT_TRUE(before == snapshot(st));
  EXPECT_TRUE(scratchclean());

  // With the limit lifted the same reversal goes through.
  v.maxmatings(2) = 3;
  ran2script({pick(members.front()), 0.01, 0.5});
  reversal(st.lp, 1e9, st.crnumassign, accepted, st.maxsib, 1.0);
  ran2unscript();
  EXPECT_EQ(accepted, 1);
  EXPECT_TRUE(tablesafteraccept());
}

// ---- Father exchange ----

// The haplodiploid families of a cluster: per local mother (focal slot 1) the
// fathers with a family with her and the haploid offspring of each family.
struct MotherFamilies {
  int mother = 0;  // local number
  std::vector<int> fathers;
  std::vector<int> haploids;
};
std::vector<MotherFamilies> motherfamilies(int c) {
  const auto& v = variables;
  const auto& a = annealvariables;
  familybuild0(c, 1);
  std::vector<MotherFamilies> out;
  for (int q = 1; q <= a.nparent1(2); ++q) {
    MotherFamilies mf;
    mf.mother = q;
    const int g = a.parentidx1(a.nparent1(1) + q);
    std::map<int, int> haploid;  // father -> haploid offspring
    for (const int x : membersof(c))
      if (v.crindivloc(x, 2) == g) haploid[v.crindivloc(x, 1)] += v.offploid(x) == 1 ? 1 : 0;
    for (const auto& [f, h] : haploid) {
      mf.fathers.push_back(f);
      mf.haploids.push_back(h);
    }
    out.push_back(mf);
  }
  return out;
}

// One draw for a cluster of one father; two for a mother with one father, or
// whose families hold no haploid offspring.
TEST(SwapDadId, DrawsOfTheRefusedPaths) {
  std::mt19937 rng(28141);
  int withone = 0, nohaploid = 0;
  for (int rep = 0; rep < 6 && (withone == 0 || nohaploid == 0); ++rep) {
    MoveSample s;
    s.haplodiploid = 1;
    SearchState st = preparemoves(rng, shapes(rng, {{3, 4, 1}, {2, 3, 0}, {1, 3, 0}}), s);
    const auto& a = annealvariables;
    const Snapshot before = snapshot(st);
    const int c13 = clusterofshape(1, 3);
    ASSERT_GT(c13, 0);
    ran2script({pick(membersof(c13).front()), 0.5});
    ran2resetcount();
    std::int32_t accepted = -1;
    swapdadid(st.lp, 1.0, st.crnumassign, accepted, st.maxsib);
    EXPECT_EQ(ran2drawcount(), 1);
    EXPECT_EQ(accepted, 0);
    for (int c = 1; c <= variables.crnumfamily(3); ++c) {
      if (a.clustersize(1, c) < 2) continue;
      for (const MotherFamilies& mf : motherfamilies(c)) {
        const bool one = mf.fathers.size() == 1;
        const bool none = std::all_of(mf.haploids.begin(), mf.haploids.end(), [](int h) { return h == 0; });
        if (!one && !none) continue;
        ran2script({pick(membersof(c).front()), (mf.mother - 0.5) / a.nparent1(2), 0.5, 0.5});
        ran2resetcount();
        swapdadid(st.lp, 1.0, st.crnumassign, accepted, st.maxsib);
        EXPECT_EQ(ran2drawcount(), 2);
        EXPECT_EQ(accepted, 0);
        withone += one ? 1 : 0;
        nohaploid += none && !one ? 1 : 0;
      }
    }
    EXPECT_TRUE(before == snapshot(st));
    ran2unscript();
  }
  EXPECT_GE(withone, 1);
  EXPECT_GE(nohaploid, 1);
}

// Tries the exchange for every mother of every cluster with two fathers or
// more: f2 is the last listed father, else the first. Returns accepted; drawn
// receives the number of draws.
std::int32_t tryexchange(SearchState& st, int c, int mother, double T, int& drawn) {
  const auto& a = annealvariables;
  ran2script({pick(membersof(c).front()), (mother - 0.5) / a.nparent1(2), 0.999, 0.001, 0.5, 0.5});
  ran2resetcount();
  std::int32_t accepted = -1;
  swapdadid(st.lp, T, st.crnumassign, accepted, st.maxsib);
  drawn = static_cast<int>(ran2drawcount());
  ran2unscript();
  return accepted;
}

// The largest full-sib family of cluster c recounted.
int largestfamily(int c) {
  std::map<std::pair<int, int>, int> size;
  int most = 0;
  for (const int x : membersof(c))
    most = std::max(most, ++size[{variables.crindivloc(x, 1), variables.crindivloc(x, 2)}]);
  return most;
}

// Accepted exchanges: the haploid offspring of f1's family take f2; the
// tables equal a rebuild (the largest family entry kept as max(old, new));
// crloglikelihood equals the recount, in large clusters (three fathers and
// three mothers) and in small ones alike.
class SwapAccepted : public ::testing::TestWithParam<int> {};

TEST_P(SwapAccepted, MatchesTheRecount) {
  const int priortype = GetParam();
  std::mt19937 rng(28151 + priortype);
  int large = 0, small = 0;
  for (int rep = 0; rep < 8 && (large < 2 || small < 2); ++rep) {
    SCOPED_TRACE(rep);
    MoveSample s;
    s.haplodiploid = 1;
    s.priortype = priortype;
    SearchState st = preparemoves(rng, shapes(rng, {{3, 4, 3}, {2, 3, 1}}), s);
    auto& v = variables;
    auto& a = annealvariables;
    bool done = false;
    for (int c = 1; c <= v.crnumfamily(3) && !done; ++c) {
      const bool full = a.clustersize(1, c) >= 3 && a.clustersize(2, c) >= 3;
      if (a.clustersize(1, c) < 2 || full != (rep % 2 == 0)) continue;
      for (const MotherFamilies& mf : motherfamilies(c)) {
        if (mf.fathers.size() < 2) continue;
        const Config before = currentparents();
        const int oldlargest = a.clustersize(3, c);
        int drawn = 0;
        if (tryexchange(st, c, mf.mother, 1e9, drawn) != 1) continue;
        // Exactly the haploid offspring of one family of this mother changed father.
        std::set<int> from, to;
        for (int i = 1; i <= v.smplsize; ++i) {
          if (v.crindivloc(i, 1) == before.father[static_cast<std::size_t>(i)]) continue;
          EXPECT_EQ(v.offploid(i), 1) << i;
          from.insert(before.father[static_cast<std::size_t>(i)]);
          to.insert(v.crindivloc(i, 1));
        }
        EXPECT_EQ(from.size(), 1u);
        EXPECT_EQ(to.size(), 1u);
        EXPECT_EQ(a.clustersize(3, c), std::max(oldlargest, largestfamily(c)));
        a.clustersize(3, c) = largestfamily(c);
        EXPECT_TRUE(tablesafteraccept());
        const double recount = recountandcheckdist(st);
        EXPECT_NEAR(v.crloglikelihood, recount, 1e-9 * std::fabs(recount));
        ++(full ? large : small);
        EXPECT_TRUE(scratchclean());
        done = true;
        break;
      }
    }
  }
  EXPECT_GE(large, 1);
  EXPECT_GE(small, 1);
}

INSTANTIATE_TEST_SUITE_P(Prior, SwapAccepted, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& p) { return "Prior" + std::to_string(p.param); });

// With the layered peeling's pruning in place, moving sons without paternal
// genes to another father keeps the value of a cluster of two fathers (its
// plan conditions one parent and sums the leaves whole, whichever father the
// new numbering puts first); the exchange rescores the cluster, and the
// running total stays equal to the recount.
TEST(SwapDadId, SmallClustersRescoredUnderPruning) {
  std::mt19937 rng(5046);
  MoveSample s;
  s.haplodiploid = 1;
  s.loci = &errorloci();
  s.pruning = true;
  SearchState st = preparemoves(rng, shapes(rng, {{2, 4, 3}, {2, 3, 2}}), s);
  auto& v = variables;
  const auto& a = annealvariables;
  int accepted = 0;
  for (int c = 1; c <= v.crnumfamily(3); ++c) {
    if (a.clustersize(1, c) != 2) continue;
    for (const MotherFamilies& mf : motherfamilies(c)) {
      if (mf.fathers.size() < 2) continue;
      const double before = v.crfamilylogl(c);
      int drawn = 0;
      if (tryexchange(st, c, mf.mother, 1e9, drawn) != 1) continue;
      ++accepted;
      EXPECT_NEAR(v.crfamilylogl(c), before, 1e-9 * std::fabs(before)) << "cluster " << c;
      const double recount = recountandcheckdist(st);
      EXPECT_NEAR(v.crloglikelihood, recount, 1e-9 * std::fabs(recount)) << "cluster " << c;
      break;
    }
  }
  EXPECT_GE(accepted, 2);
}

// A worse proposal refused by the Metropolis draw after the tentative change
// leaves crindivloc, sibshipsizedist, maxsib, the focal family sizes and
// everything else as they were.
TEST(SwapDadId, RefusalRestoresEverything) {
  std::mt19937 rng(28161);
  int refused = 0;
  for (int rep = 0; rep < 6 && refused < 3; ++rep) {
    MoveSample s;
    s.haplodiploid = 1;
    s.priortype = 1;
    SearchState st = preparemoves(rng, shapes(rng, {{3, 4, 3}, {2, 3, 1}}), s);
    const auto& a = annealvariables;
    for (int c = 1; c <= variables.crnumfamily(3); ++c) {
      if (a.clustersize(1, c) < 2) continue;
      for (const MotherFamilies& mf : motherfamilies(c)) {
        if (mf.fathers.size() < 2) continue;
        familybuild0(c, 1);
        const std::vector<std::int32_t> focal = a.numfamilymember1.storage();
        const Snapshot before = snapshot(st);
        int drawn = 0;
        // A current prior term 50 units above the proposal's makes every
        // exchange worse; at a temperature near zero the draw refuses it.
        st.lp[0] += 50.0;
        const std::int32_t accepted = tryexchange(st, c, mf.mother, 1e-12, drawn);
        st.lp[0] -= 50.0;
        EXPECT_EQ(accepted, 0);
        EXPECT_TRUE(before == snapshot(st));
        EXPECT_EQ(focal, a.numfamilymember1.storage());
        EXPECT_TRUE(scratchclean());
        refused += drawn >= 4 ? 1 : 0;
      }
      if (refused >= 3) break;
    }
  }
  EXPECT_GE(refused, 3);
}

}  // namespace
}  // namespace vorpel::testing
