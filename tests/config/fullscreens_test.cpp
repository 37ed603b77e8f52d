// The rescoring of every cluster and the full-likelihood move screens against
// their definitions: each cluster's value equals the cluster scored alone (and
// the brute-force oracle), and a screen that takes no early exit returns the
// margin plus the touched clusters' values before the move minus their values
// after it, each configuration rescored from scratch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"
#include "tests/config/driver.hpp"
#include "tests/config/fullmovefixture.hpp"
#include "tests/config/proposaldriver.hpp"

namespace vorpel::testing {
namespace {

// Three linked clusters of several fathers and mothers, a small one and
// unrelated offspring.
std::vector<Triple> sampletriples(std::mt19937& rng) {
  int next = 1;
  std::vector<Triple> rows;
  for (const auto& [nf, nm, links, base] :
       std::vector<std::array<int, 4>>{{3, 4, 2, 100}, {3, 3, 1, 200}, {2, 2, 0, 300}}) {
    const auto part = clustertriples(rng, nf, nm, links, 3, base, next);
    rows.insert(rows.end(), part.begin(), part.end());
  }
  rows.push_back({400, 400, next++});
  rows.push_back({400, 401, next++});
  return rows;
}

// ---- Rescoring of every cluster ----

TEST(UpdateFamilyLogl, EachClusterScoredAloneInClusterNumberOrder) {
  std::mt19937 rng(28001);
  int trees = 0;
  for (int rep = 0; rep < 4; ++rep) {
    SCOPED_TRACE(rep);
    MoveSample s;
    s.priortype = 1 + rep % 2;
    s.haplodiploid = rep == 3 ? 1 : 0;
    preparemoves(rng, sampletriples(rng), s);
    auto& v = variables;
    const int n = v.smplsize;
    const int N = v.crnumfamily(3);
    // Cluster numbers reversed, so that cluster order differs from offspring order.
    FArray<std::int32_t, 2> rows{"rows"};
    rows.allocate(n, 3);
    for (int i = 1; i <= n; ++i) {
      rows(i, 1) = v.crindivloc(i, 1);
      rows(i, 2) = v.crindivloc(i, 2);
      rows(i, 3) = N + 1 - v.crindivloc(i, 3);
    }
    const FArray<std::int32_t, 2> before = rows;
    v.indivlocprt = view(rows);
    v.inferparentprt = view(v.inferparent);
    v.indivorder = view(v.number1tgt);
    FArray<double, 1> logl{"logl"};
    logl.allocate(N);
    updatefamilylogl({view(rows), view(v.inferparent), 0.0}, view(logl), N);
    EXPECT_EQ(&v.indivlocprt(1, 1), &rows(1, 1));
    EXPECT_EQ(v.indivlocprt.ubound(1), n);
    EXPECT_EQ(&v.indivorder(1), &v.number1tgt(1));
    EXPECT_EQ(v.indivorder.size(), 3 * n);
    EXPECT_EQ(rows.storage(), before.storage());

    for (int c = 1; c <= N; ++c) {
      SCOPED_TRACE(c);
      std::vector<Triple> members;
      for (int i = 1; i <= n; ++i)
        if (rows(i, 3) == c) members.push_back({rows(i, 1), rows(i, 2), i});
      const int m = static_cast<int>(members.size());
      // The cluster alone, loaded by the structure loader of the engine tests.
      variables.inferparentprt = view(v.inferparent);
      loadstructure(members);
      double alone = 1.0;
      familylikelihood(alone, kImpossibleLogL, 0, 0, m);
      EXPECT_NEAR(logl(c), alone, 1e-9 * std::fabs(alone));
      if (m == 1) {
        EXPECT_NEAR(logl(c), v.indivlogl(members[0].offspring) + definedprior(s.priortype, {1}), 1e-9);
      } else if (m >= 3 && s.haplodiploid == 0 && likelihoodvar.numfsibship == v.nparent(1) + v.nparent(2) - 1) {
        // A cluster without loops of matings is computed exactly: the oracle's sum.
        ++trees;
        const double want = definedprior(s.priortype,
                                         [] {
                                           std::vector<int> sizes;
                                           for (int f = 1; f <= likelihoodvar.numfsibship; ++f)
                                             sizes.push_back(likelihoodvar.clusterfamilysize(f));
                                           return sizes;
                                         }()) +
                            oracleloci();
        if (want > kImpossibleLogL) {
          EXPECT_NEAR(logl(c), want, 2e-5);
        }
      }
    }
    EXPECT_TRUE(scratchclean());
  }
  EXPECT_GE(trees, 2);
}

// ---- Full-likelihood move screens ----

// The proposed configuration of the filled move: the current one with the
// parents of the work rows.
Config proposedparents() {
  const auto& a = annealvariables;
  Config p = currentparents();
  for (int w = 1; w <= 2; ++w) {
    const auto& t = *a.indivloc12(w);
    for (int r = 1; r <= a.numindiv(w); ++r) {
      p.father[static_cast<std::size_t>(t(r, 4))] = t(r, 1);
      p.mother[static_cast<std::size_t>(t(r, 4))] = t(r, 2);
    }
  }
  return p;
}

// The offspring in the work rows.
std::set<int> rowoffspring() {
  const auto& a = annealvariables;
  std::set<int> s;
  for (int w = 1; w <= 2; ++w)
    for (int r = 1; r <= a.numindiv(w); ++r) s.insert((*a.indivloc12(w))(r, 4));
  return s;
}

// Sum of the values of the clusters of c holding the rows' offspring, or
// false when such a cluster also holds offspring outside the rows.
bool touchedsum(const Config& c, const std::vector<double>& scores, const std::set<int>& rows, double& sum) {
  std::set<int> touched;
  for (const int i : rows) touched.insert(c.cluster[static_cast<std::size_t>(i)]);
  for (int i = 1; i < static_cast<int>(c.cluster.size()); ++i)
    if (touched.count(c.cluster[static_cast<std::size_t>(i)]) != 0 && rows.count(i) == 0) return false;
  sum = 0.0;
  for (const int k : touched) sum += scores[static_cast<std::size_t>(k - 1)];
  return true;
}

// A random sibship move completed as the search's scoring stage leaves it,
// with the family-size limit the search hands to the screen.
struct ScreenCase {
  MoveSpec move;
  std::int32_t n = 0;
  std::int32_t limit = 0;
};
bool randomscreencase(TestRng& rng, ScreenCase& sc) {
  const auto& v = variables;
  const auto& a = annealvariables;
  if (!randommove(1 + static_cast<int>(rng.next() % 3), rng, sc.move)) return false;
  FilledMove filled = fillmove(sc.move);
  completemove(sc.move, filled);
  sc.n = a.numindiv(1) + a.numindiv(2);
  sc.limit = a.clustersize(3, v.crindivloc(sc.move.mover, 3));
  if (a.numindiv(2) >= 1) findfamilysizelimit(sc.limit, sc.move.hostkind == 2 ? a.clustersizet(a.hostfamily(3)) : 0);
  return true;
}

class ScreenDefinition : public ::testing::TestWithParam<bool> {};

// Without an early exit the screen's value is the margin plus the touched
// clusters' values before the move minus their values after it; a changed
// stored value of the mover's cluster shows in the result exactly when it is
// usable. With error-free loci the proposed configuration is screened first
// (and an impossible one ends the screen); with error loci the current one.
TEST_P(ScreenDefinition, MarginPlusOldMinusNew) {
  const bool errorfree = GetParam();
  std::mt19937 rng(errorfree ? 28011 : 28013);
  TestRng moves(errorfree ? 5 : 6);
  int compared = 0, sentinels = 0, impossible = 0;
  for (int rep = 0; rep < 3; ++rep) {
    MoveSample s;
    s.priortype = 1;
    s.loci = errorfree ? &errorfreeloci() : &errorloci();
    preparemoves(rng, sampletriples(rng), s);
    auto& v = variables;
    auto& a = annealvariables;
    Config current = currentparents();
    const std::vector<double> oldscores = clusterscores(current);
    for (int k = 0; k < 40; ++k) {
      SCOPED_TRACE(::testing::Message() << "rep " << rep << " move " << k);
      ScreenCase sc;
      if (!randomscreencase(moves, sc)) continue;
      const std::set<int> rows = rowoffspring();
      Config proposed = proposedparents();
      const std::vector<double> newscores = clusterscores(proposed);
      double sumold = 0.0, sumnew = 0.0;
      if (!touchedsum(current, oldscores, rows, sumold) || !touchedsum(proposed, newscores, rows, sumnew)) continue;
      const bool possible = std::all_of(newscores.begin(), newscores.end(), [](double x) { return x > -1e299; });
      if (!possible) {
        double r = 0.0;
        screen(r, sc.n, sc.limit, a.numindivlocidx(3));
        EXPECT_EQ(a.istart, 2);
        EXPECT_GE(r, 1e200);
        ++impossible;
        continue;
      }
      const double m = -1e6;
      double r = m;
      screen(r, sc.n, sc.limit, a.numindivlocidx(3));
      EXPECT_EQ(a.istart, errorfree ? 2 : 1);
      EXPECT_NEAR(r - m, sumold - sumnew, 1e-9 * (std::fabs(sumold) + std::fabs(sumnew)));
      EXPECT_TRUE(scratchclean());
      ++compared;

      // A sentinel in the stored value of the mover's cluster.
      const int c0 = v.crindivloc(sc.move.mover, 3);
      const bool usable = a.numindiv(1) + a.numindivlocidx(3) == a.clustersizet(c0);
      const double stored = v.crfamilylogl(c0);
      v.crfamilylogl(c0) = stored - 1000.0;
      double r2 = m;
      screen(r2, sc.n, sc.limit, a.numindivlocidx(3));
      v.crfamilylogl(c0) = stored;
      EXPECT_NEAR(r2 - r, usable ? -1000.0 : 0.0, 1e-6);
      sentinels += usable ? 1 : 0;
    }
  }
  EXPECT_GE(compared, 20);
  EXPECT_GE(sentinels, 3);
  if (errorfree) {
    EXPECT_GE(impossible, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Loci, ScreenDefinition, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "ErrorFree" : "WithErrors"; });

// The current configuration first and a large margin: the first pass ends
// after the first current cluster (r stays positive), the second after the
// first proposed cluster, summed only until it falls below r - 1e-4.
TEST(Screen, LargeMarginEndsEachPassAfterOneCluster) {
  std::mt19937 rng(28021);
  TestRng moves(7);
  int checked = 0;
  for (int rep = 0; rep < 3; ++rep) {
    MoveSample s;
    s.priortype = 1;
    s.loci = &errorloci();
    preparemoves(rng, sampletriples(rng), s);
    const auto& a = annealvariables;
    Config current = currentparents();
    const std::vector<double> oldscores = clusterscores(current);
    for (int k = 0; k < 20; ++k) {
      SCOPED_TRACE(::testing::Message() << "rep " << rep << " move " << k);
      ScreenCase sc;
      if (!randomscreencase(moves, sc)) continue;
      const std::set<int> rows = rowoffspring();
      Config proposed = proposedparents();
      const std::vector<double> newscores = clusterscores(proposed);
      double sumold = 0.0, sumnew = 0.0;
      if (!touchedsum(current, oldscores, rows, sumold) || !touchedsum(proposed, newscores, rows, sumnew)) continue;
      // The seed of both passes: the first row in row order.
      const bool forward = a.numindiv(1) < a.numindiv(2);
      const int first = forward ? (a.numindiv(1) > 0 ? a.indivloc1(1, 4) : a.indivloc2(1, 4))
                                : (a.numindiv(2) > 0 ? a.indivloc2(a.numindiv(2), 4) : a.indivloc1(a.numindiv(1), 4));
      const double w1 = oldscores[static_cast<std::size_t>(current.cluster[static_cast<std::size_t>(first)] - 1)];
      const double n1 = newscores[static_cast<std::size_t>(proposed.cluster[static_cast<std::size_t>(first)] - 1)];
      const double m = 1e6;
      double r = m;
      screen(r, sc.n, sc.limit, a.numindivlocidx(3));
      EXPECT_EQ(a.istart, 1);
      EXPECT_GT(r, 0.0);
      EXPECT_GE(r, m + w1 - 1e-6);
      EXPECT_LE(r, m + w1 - n1 + 1e-6);
      EXPECT_TRUE(scratchclean());
      ++checked;
    }
  }
  EXPECT_GE(checked, 10);
}

// The parentage screen leaves the margin unchanged when there is no
// candidate change or the mover has none.
TEST(Screen2, MarginUnchangedWithoutTheMoversEntry) {
  std::mt19937 rng(28031);
  MoveSample s;
  s.loci = &errorloci();
  preparemoves(rng, sampletriples(rng), s);
  auto& a = annealvariables;
  a.moveindiv = 2;
  familybuild0(variables.crindivloc(2, 3), 1);
  double r = -3.25;
  a.numindivparentage.fill(0);
  screen2(r, {a.indivclusterid(2, 1), a.indivclusterid(2, 2)}, 3);
  EXPECT_EQ(r, -3.25);
  a.indivparentage.reallocate(4, 2);
  a.inferparentage.reallocate(4, 2, 2);
  a.inferparentage.fill(0);
  a.numindivparentage(1) = 1;
  a.indivparentage(1, 1) = 3;
  a.numindivparentage(2) = 1;
  a.indivparentage(1, 2) = 4;
  screen2(r, {a.indivclusterid(2, 1), a.indivclusterid(2, 2)}, 3);
  EXPECT_EQ(r, -3.25);
  EXPECT_EQ(variables.inferparent(3, 1), 0);
}

// A parentage move of a cluster of one father and three mothers: the
// mover's paternal half-sib families are the whole cluster, so the screen
// returns the margin plus the cluster's value with the current candidates
// minus its value with the proposed ones, and leaves the proposed ones set.
TEST(Screen2, MarginPlusCurrentMinusProposedCandidates) {
  std::mt19937 rng(28032);
  int checked = 0;
  for (int rep = 0; rep < 3; ++rep) {
    SCOPED_TRACE(rep);
    MoveSample s;
    s.loci = &errorloci();
    s.candidates = 2;
    int next = 1;
    preparemoves(rng, clustertriples(rng, 1, 3, 0, 3, 100, next), s);
    auto& v = variables;
    auto& a = annealvariables;
    const int c = v.crindivloc(1, 3);
    std::vector<int> members;
    for (int i = 1; i <= v.smplsize; ++i)
      if (v.crindivloc(i, 3) == c) members.push_back(i);
    ASSERT_EQ(static_cast<int>(members.size()), next - 1);
    const int m = static_cast<int>(members.size());
    // The candidate behind the father goes from `from` to `to` (0 none).
    for (const auto& [from, to] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 0}}) {
      SCOPED_TRACE(::testing::Message() << from << " -> " << to);
      a.numindivparentage.fill(0);
      a.indivparentage.reallocate(m, 2);
      a.inferparentage.reallocate(m, 2, 2);
      a.numindivparentage(1) = m;
      for (int k = 1; k <= m; ++k) {
        a.indivparentage(k, 1) = members[static_cast<std::size_t>(k - 1)];
        a.inferparentage(k, 1, 1) = from;
        a.inferparentage(k, 1, 2) = to;
      }
      auto valuewith = [&](int cand) {
        for (const int x : members) v.inferparent(x, 1) = cand;
        Config cur = currentparents();
        return clusterscores(cur)[static_cast<std::size_t>(c - 1)];
      };
      const double before = valuewith(from), after = valuewith(to);
      // A candidate changes the value against an unsampled father.
      if (from == 0 || to == 0) {
        EXPECT_GT(std::fabs(before - after), 1e-6);
      }
      for (const int x : members) v.inferparent(x, 1) = from;
      a.moveindiv = members.back();
      a.lastfamilyid.fill(0);
      familybuild0(c, 1);
      const double margin = -1e6;
      double r = margin;
      screen2(r, {a.indivclusterid(a.moveindiv, 1), a.indivclusterid(a.moveindiv, 2)}, a.clustersize(3, c));
      EXPECT_NEAR(r - margin, before - after, 1e-9 * (std::fabs(before) + std::fabs(after)));
      for (const int x : members) EXPECT_EQ(v.inferparent(x, 1), to);
      ++checked;
    }
  }
  EXPECT_EQ(checked, 9);
}

// ---- Family-size limit ----

struct LimitCase {
  const char* name;
  int numsex;
  int monogamousfathers;
  int limit;                                     // on entry
  int hostsize;                                  // host cluster members (0: no existing host)
  int hostlargest;                               // the host cluster's largest full-sib family
  std::vector<std::array<int, 2>> host, movers;  // rows of lists 2 and 3 as (father, mother)
  int expected;
};

class FamilySizeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FamilySizeLimit, LargestFamilyOfTheListedRows) {
  const LimitCase& c = GetParam();
  const int n = 10;
  setuprun(c.numsex == 1 ? DataKind::monoecious : (c.monogamousfathers ? DataKind::monofathers : DataKind::polygamous),
           n);
  auto& a = annealvariables;
  a.hostfamily(3) = 2;
  a.clustersize(3, 2) = c.hostlargest;
  a.numindivlocidx.fill(0);
  int row = 0;
  for (int list = 2; list <= 3; ++list)
    for (const auto& [f, m] : list == 2 ? c.host : c.movers) {
      ++row;
      a.indivloc2(row, 1) = f;
      a.indivloc2(row, 2) = m;
      a.indivlocidx(++a.numindivlocidx(list), list) = row;
    }
  std::int32_t limit = c.limit;
  findfamilysizelimit(limit, c.hostsize);
  EXPECT_EQ(limit, c.expected);
  EXPECT_TRUE(scratchclean());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FamilySizeLimit,
    ::testing::Values(
        // Already at least the number of listed rows: only the host's largest family counts.
        LimitCase{"LimitCoversTheRows", 2, 0, 3, 0, 5, {{1, 1}}, {{1, 1}, {1, 1}}, 3},
        LimitCase{"HostLargestRaisesIt", 2, 0, 1, 4, 4, {{1, 1}}, {{2, 2}}, 4},
        // Two listed offspring sharing father and mother in a cluster of single families.
        LimitCase{"TwoFullSibs", 2, 0, 1, 0, 1, {}, {{3, 2}, {3, 2}}, 2},
        LimitCase{"HalfSibsAreNoFamily", 2, 0, 1, 0, 1, {{3, 1}}, {{3, 2}, {4, 2}}, 1},
        LimitCase{"LongestRunOverBothLists", 2, 0, 1, 0, 1, {{5, 6}, {5, 6}, {1, 6}}, {{5, 6}, {1, 2}}, 3},
        // A monogamous sex: offspring of one father form one family.
        LimitCase{"MonogamousFathersCountPerFather", 2, 1, 1, 0, 1, {{2, 1}, {2, 3}}, {{2, 4}, {1, 1}}, 3},
        // One sex: key factor K = 2n + min(n, 100) = 30, so (21, 1) and (1, 2)
        // stay apart (with K = 20 both keys would be 41).
        LimitCase{"OneSexKeysKeepLargeNumbersApart", 1, 0, 0, 0, 1, {{21, 1}}, {{1, 2}}, 1},
        LimitCase{"OneSexFullSibs", 1, 0, 0, 0, 1, {{21, 1}}, {{21, 1}, {1, 2}}, 2}),
    [](const ::testing::TestParamInfo<LimitCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorpel::testing
