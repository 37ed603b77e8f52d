// A sweep over the species modes of the engine: random small structures with
// cycles (two-sex diploid and haplodiploid, monoecious, monoecious with
// selfing) at error-free and error loci of every marker kind, with and
// without a sampled candidate behind a parent, each equal to the brute-force
// likelihood; and relabelling the individuals and reordering
// the offspring leaves every value unchanged, also with the pruning of the
// layered peeling in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "driverfixture.hpp"
#include "selfingfixture.hpp"

namespace vorpel {
namespace {

using testing::MonoLocus;
using testing::Triple;
using Pairs = std::vector<std::pair<int, int>>;

struct Mode {
  std::string name;
  int numsex, haplodiploid, selfing;
};

// A connected random structure: a tree of families over n individuals (two
// sexes: fathers and mothers numbered apart) with two extra families closing
// cycles, and under the selfing model one or two selfed families.
Pairs randomstructure(std::mt19937& rng, const Mode& m, int n) {
  auto uni = [&](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
  Pairs pairs;
  auto has = [&](int a, int b) {
    for (const auto& [x, y] : pairs)
      if ((x == a && y == b) || (m.numsex == 1 && x == b && y == a)) return true;
    return false;
  };
  if (m.numsex == 2) {
    // Fathers 1..nf, mothers 1..nm: each new parent mates with an earlier one of the other sex.
    int nf = 1, nm = 1;
    pairs.push_back({1, 1});
    for (int k = 2; k < n; ++k) {
      if (uni(2) == 0)
        pairs.push_back({++nf, 1 + uni(nm)});
      else
        pairs.push_back({1 + uni(nf), ++nm});
    }
    for (int extra = 0; extra < 2; ++extra) {
      const int a = 1 + uni(nf), b = 1 + uni(nm);
      if (!has(a, b)) pairs.push_back({a, b});
    }
    return pairs;
  }
  for (int k = 2; k <= n; ++k) {
    const int o = 1 + uni(k - 1);
    pairs.push_back(uni(2) == 0 ? std::pair{k, o} : std::pair{o, k});
  }
  for (int extra = 0; extra < 2; ++extra) {
    const int a = 1 + uni(n), b = 1 + uni(n);
    if (a != b && !has(a, b)) pairs.push_back({a, b});
  }
  if (m.selfing == 1)
    for (int s = 0; s <= uni(2); ++s) {
      const int a = 1 + uni(n);
      if (!has(a, a)) pairs.push_back({a, a});
    }
  return pairs;
}

const std::vector<MonoLocus> kSweepLoci{{4, 0, 0.0, 0.0},   {2, 0, 0.0, 0.0},   {2, 1, 0.0, 0.0},
                                        {4, 0, 0.02, 0.01}, {2, 0, 0.02, 0.01}, {2, 1, 0.02, 0.01}};

class ModeSweep : public ::testing::TestWithParam<Mode> {};

TEST_P(ModeSweep, RandomStructuresEqualTheOracleUnderAnyLabelling) {
  const Mode& m = GetParam();
  const auto& v = variables;
  std::mt19937 rng(2026);
  int compared = 0;
  for (int rep = 0; rep < 10; ++rep) {
    SCOPED_TRACE(rep);
    const Pairs pairs = randomstructure(rng, m, 4 + rep % 3);
    std::vector<int> sizes;
    for (std::size_t k = 0; k < pairs.size(); ++k) sizes.push_back(1 + static_cast<int>(rng() % 3));
    testing::Data d;
    // Every other replicate puts a sampled candidate behind individual 1 (father 1 with two sexes).
    const bool withcandidate = rep % 2 == 1;
    testing::Person cand{"c1", {}, 2};
    const auto rows =
        testing::simulatemono(rng, pairs, sizes, kSweepLoci, d, 0.05, 0.05, m.numsex, m.haplodiploid == 1, &cand);
    if (withcandidate) {
      d.fathers.push_back(cand);
      if (m.numsex == 1) d.mothers.push_back(cand);
    }
    const testing::Data unprepared = d;
    testing::preparemono(d, kSweepLoci, 0.2, 3, m.selfing, m.numsex, m.haplodiploid);
    FArray<std::int32_t, 2> inferred;
    inferred.allocate(v.smplsize, 2);
    if (withcandidate) {
      for (const Triple& t : rows) {
        if (t.father == 1) inferred(t.offspring, 1) = 1;
        if (m.numsex == 1 && t.mother == 1) inferred(t.offspring, 2) = 1;
      }
    }
    variables.inferparentprt = view(inferred);
    // No cut-offs: every branch and genotype of the layered peeling is kept.
    auto& vv = variables;
    vv.prec1 = vv.prec2 = vv.prec3 = 0.0;

    // The same structure with the individuals relabelled and the offspring in reverse order.
    int most = 0;
    for (const auto& [a, b] : pairs) most = std::max({most, a, b});
    std::vector<int> label(static_cast<std::size_t>(most) + 1);
    std::iota(label.begin(), label.end(), 0);
    std::shuffle(label.begin() + 1, label.end(), rng);
    std::vector<Triple> relabelled;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      relabelled.push_back(
          {label[static_cast<std::size_t>(it->father)], label[static_cast<std::size_t>(it->mother)], it->offspring});

    std::vector<double> first;
    testing::loadmono(rows);
    if (withcandidate) {
      int assigned = 0;
      for (int p = 1; p <= likelihoodvar.nallparent; ++p) assigned += likelihoodvar.knownprt(p) > 0 ? 1 : 0;
      EXPECT_GE(assigned, 1);
    }
    for (int l = 1; l <= v.numloci; ++l) {
      SCOPED_TRACE(l);
      const double got = testing::monoengine(l);
      first.push_back(got);
      if (v.obsnumallele(l) < 2) continue;
      const double want = testing::monooracle(l);
      if (want <= kImpossibleLogL) {
        EXPECT_LE(got, kImpossibleLogL);
        continue;
      }
      ++compared;
      const MonoLocus& s = kSweepLoci[static_cast<std::size_t>(l - 1)];
      const bool errors = s.drop + s.other > 0.0;
      // Haplodiploid tables at error loci give impossible observations a small
      // floor, and the genotype reduction at dominant error loci keeps its
      // threshold of at least 1e-4 whatever the precision.
      const double tol = !errors ? 1e-9 : (m.haplodiploid == 1 || s.dominant == 1) ? 5e-4 : 1e-5;
      EXPECT_NEAR(got, want, tol);
    }
    auto unchanged = [&](const char* what) {
      for (int l = 1; l <= v.numloci; ++l) {
        const double got = testing::monoengine(l), was = first[static_cast<std::size_t>(l - 1)];
        if (was <= kImpossibleLogL) {
          EXPECT_LE(got, kImpossibleLogL) << what << " " << l;
        } else {
          EXPECT_NEAR(got, was, 1e-9 * std::max(1.0, std::abs(was))) << what << " " << l;
        }
      }
    };
    testing::loadmono(relabelled);
    unchanged("individuals relabelled");

    // The same data with the alleles of every codominant locus renamed: the
    // frequencies follow the names, and no value changes.
    std::mt19937 namerng(static_cast<unsigned>(rep));
    std::vector<std::vector<int>> rename;
    for (const MonoLocus& s : kSweepLoci) {
      std::vector<int> to(static_cast<std::size_t>(s.K) + 1);
      std::iota(to.begin(), to.end(), 0);
      if (s.dominant == 0) std::shuffle(to.begin() + 1, to.end(), namerng);
      rename.push_back(to);
    }
    testing::Data renamed = unprepared;
    testing::preparemono(renamed, kSweepLoci, 0.2, 3, m.selfing, m.numsex, m.haplodiploid, &rename);
    variables.inferparentprt = view(inferred);
    vv.prec1 = vv.prec2 = vv.prec3 = 0.0;
    testing::loadmono(rows);
    unchanged("alleles renamed");
    variables.inferparentprt = {};
  }
  EXPECT_GT(compared, 30);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeSweep,
                         ::testing::Values(Mode{"diploid", 2, 0, 0}, Mode{"haplodiploid", 2, 1, 0},
                                           Mode{"monoecious", 1, 0, 0}, Mode{"monoecious_selfing", 1, 0, 1}),
                         [](const auto& p) { return p.param.name; });

// The sweep with the pruning of a run (likelihood precision 1: relative
// cut-offs of 0.01) on two-sex structures with cycles, whose sons in
// haplodiploid data carry no paternal genes. The same cluster with its
// parents renumbered and its offspring in reverse order, and with the sons of
// every mother moved to another of her mates (the father exchange of the
// search), must keep its value at every locus. The leaves of the peeling are
// summed whole, so a plan of one layer gives one value whichever parent it
// conditions; above that layer the cut-offs prune whole branches, and the
// values may differ within the cut-off.
struct PruningCase {
  std::string name;
  int haplodiploid, fathers, mothers;
};

void PrintTo(const PruningCase& c, std::ostream* os) {
  *os << c.name;
}

class ModeSweepPruning : public ::testing::TestWithParam<PruningCase> {};

TEST_P(ModeSweepPruning, RegroupedAndRelabelledClustersKeepTheirValue) {
  const PruningCase& k = GetParam();
  const std::vector<testing::SimLocus> loci{
      {2, 0, 0.01, 0.01}, {2, 0, 0.0, 0.02}, {4, 0, 0.01, 0.01}, {3, 0, 0.0, 0.0}, {2, 1, 0.01, 0.01}};
  const auto& v = variables;
  std::mt19937 rng(77);
  int onelayer = 0;
  for (int rep = 0; rep < 12; ++rep) {
    SCOPED_TRACE(rep);
    // Father 1 and mother 1 mate with everyone, the other pairs at random.
    std::vector<testing::Triple> rows;
    int o = 0;
    for (int f = 1; f <= k.fathers; ++f)
      for (int m = 1; m <= k.mothers; ++m)
        if (f == 1 || m == 1 || rng() % 3 != 0)
          for (int x = 0; x <= static_cast<int>(rng() % 3); ++x) rows.push_back({f, m, ++o});
    testing::SimOptions opt;
    opt.haplodiploid = k.haplodiploid;
    opt.sons = 0.4;
    opt.missing = 0.05;
    testing::preparesample(testing::simulate(rng, rows, 2, loci, opt), loci, 0);
    ASSERT_GT(v.prec1, 0.0);

    std::vector<int> fl(static_cast<std::size_t>(k.fathers) + 1), ml(static_cast<std::size_t>(k.mothers) + 1);
    std::iota(fl.begin(), fl.end(), 0);
    std::iota(ml.begin(), ml.end(), 0);
    std::shuffle(fl.begin() + 1, fl.end(), rng);
    std::shuffle(ml.begin() + 1, ml.end(), rng);
    std::vector<testing::Triple> relabelled, regrouped = rows;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      relabelled.push_back(
          {fl[static_cast<std::size_t>(it->father)], ml[static_cast<std::size_t>(it->mother)], it->offspring});
    int sons = 0;
    for (testing::Triple& t : regrouped)
      if (v.offploid(t.offspring) == 1) {
        t.father = t.father % k.fathers + 1;
        ++sons;
      }

    // The value at locus l of the rows; layers = the most layers of a plan so far.
    auto value = [&](const std::vector<testing::Triple>& r, int l, int& layers) {
      variables.inferparentprt = {};
      testing::loadstructure(r);
      std::int32_t flag = -1;
      preparevariable(flag, variables.numberfsfamily, 0, 0);
      const double x = testing::enginelocuslogl(l);
      if (likelihoodvar.numlayer != INT_MAX) layers = std::max(layers, likelihoodvar.numlayer);
      return x;
    };
    for (int l = 1; l <= v.numloci; ++l) {
      if (v.obsnumallele(l) < 2) continue;
      SCOPED_TRACE(l);
      int layers = 0;
      const double was = value(rows, l, layers);
      std::vector<std::pair<const char*, double>> now{{"relabelled", value(relabelled, l, layers)}};
      if (sons > 0) now.push_back({"sons regrouped", value(regrouped, l, layers)});
      onelayer += layers == 1 ? 1 : 0;
      for (const auto& [what, got] : now) {
        if (was <= kImpossibleLogL) {
          EXPECT_LE(got, kImpossibleLogL) << what;
          continue;
        }
        EXPECT_NEAR(got, was, layers > 1 ? v.prec1 : 1e-9 * std::max(1.0, std::abs(was))) << what;
      }
    }
  }
  EXPECT_GE(onelayer, 10);
}

INSTANTIATE_TEST_SUITE_P(Clusters, ModeSweepPruning,
                         ::testing::Values(PruningCase{"haplodiploid_two_fathers", 1, 2, 3},
                                           PruningCase{"haplodiploid_three_fathers", 1, 3, 3},
                                           PruningCase{"diploid_two_fathers", 0, 2, 3},
                                           PruningCase{"diploid_three_fathers", 0, 3, 3}),
                         [](const auto& p) { return p.param.name; });

// A block of two fathers by two mothers with one more mother on each father,
// haploid fathers, at error-free two-allele loci: every numbering of the
// fathers and of the mothers gives the brute-force value. Families whose
// offspring allow only two genotypes get tables of two columns; the layered
// peeling must read the third genotype as zero, not as whatever the table
// holds beyond them (which depends on the order of the families).
TEST(ModeSweepNumbering, HaplodiploidBlockEqualsTheOracleUnderEveryParentNumbering) {
  const Pairs shape{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {1, 4}};
  const std::vector<MonoLocus> snps(4, MonoLocus{2, 0, 0.0, 0.0});
  const auto& v = variables;
  std::mt19937 rng(5);
  int checked = 0;
  for (int rep = 0; rep < 6; ++rep) {
    SCOPED_TRACE(rep);
    std::vector<int> sizes;
    for (std::size_t k = 0; k < shape.size(); ++k) sizes.push_back(1 + static_cast<int>(rng() % 3));
    testing::Data d;
    const auto rows = testing::simulatemono(rng, shape, sizes, snps, d, 0.0, 0.1, 2, true);
    testing::preparemono(d, snps, 0.0, 3, 0, 2, 1);
    auto& vv = variables;
    vv.prec1 = vv.prec2 = vv.prec3 = 0.0;
    std::vector<int> fathers{1, 2}, mothers{1, 2, 3, 4};
    do {
      do {
        std::vector<Triple> renumbered;
        for (const Triple& t : rows)
          renumbered.push_back({fathers[static_cast<std::size_t>(t.father - 1)],
                                mothers[static_cast<std::size_t>(t.mother - 1)], t.offspring});
        testing::loadmono(renumbered);
        for (int l = 1; l <= v.numloci; ++l) {
          if (v.obsnumallele(l) < 2) continue;
          SCOPED_TRACE(::testing::Message() << "locus " << l << " fathers " << fathers[0] << fathers[1] << " mothers "
                                            << mothers[0] << mothers[1] << mothers[2] << mothers[3]);
          const double want = testing::monooracle(l), got = testing::monoengine(l);
          if (want <= kImpossibleLogL)
            EXPECT_LE(got, kImpossibleLogL);
          else
            EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::abs(want)));
          ++checked;
        }
      } while (std::next_permutation(mothers.begin(), mothers.end()));
    } while (std::next_permutation(fathers.begin(), fathers.end()));
  }
  EXPECT_GE(checked, 200);
}

// Dense monoecious structures (every pair of individuals mated once, the
// lower number as father) need several layers, so the peeling passes its
// scaling layers; a ring (each individual father of one family and mother of
// the next) is peeled by hand-overs between the roles. With and without a
// selfed family, every locus equals the brute-force value, also on a second
// pass that replays the plan found at the first locus.
TEST(ModeSweepDense, MonoeciousCliquesAndRingsEqualTheOracle) {
  const std::vector<MonoLocus> loci{{2, 0, 0.0, 0.0}, {2, 1, 0.0, 0.0}, {2, 0, 0.02, 0.01}, {3, 0, 0.0, 0.0}};
  const auto& v = variables;
  int compared = 0;
  for (const int selfing : {0, 1})
    for (const int n : {5, 6, -8, 0}) {
      SCOPED_TRACE(::testing::Message() << "individuals " << n << " selfing " << selfing);
      std::mt19937 rng(static_cast<unsigned>(90 + n + selfing));
      Pairs pairs;
      if (n < 0) {
        for (int i = 1; i <= -n; ++i) pairs.push_back({i, i % -n + 1});
      } else if (n == 0) {
        // Two cliques of four joined by one family.
        for (int b : {0, 4})
          for (int i = 1; i < 4; ++i)
            for (int j = i + 1; j <= 4; ++j) pairs.push_back({b + i, b + j});
        pairs.push_back({4, 5});
      } else {
        for (int i = 1; i < n; ++i)
          for (int j = i + 1; j <= n; ++j) pairs.push_back({i, j});
      }
      if (selfing == 1) pairs.push_back({2, 2});
      std::vector<int> sizes;
      for (std::size_t k = 0; k < pairs.size(); ++k) sizes.push_back(1 + static_cast<int>(rng() % 3));
      testing::Data d;
      const auto rows = testing::simulatemono(rng, pairs, sizes, loci, d, 0.02, 0.05);
      testing::preparemono(d, loci, 0.2, 3, selfing);
      auto& vv = variables;
      vv.prec1 = vv.prec2 = vv.prec3 = 0.0;
      testing::loadmono(rows);
      for (int pass = 0; pass < 2; ++pass)
        for (int l = 1; l <= v.numloci; ++l) {
          if (v.obsnumallele(l) < 2) continue;
          SCOPED_TRACE(::testing::Message() << "pass " << pass << " locus " << l);
          const double want = testing::monooracle(l), got = testing::monoengine(l);
          const MonoLocus& s = loci[static_cast<std::size_t>(l - 1)];
          const double tol = s.drop + s.other > 0.0 ? 1e-5 : 1e-9 * std::max(1.0, std::abs(want));
          if (want <= kImpossibleLogL) {
            EXPECT_LE(got, kImpossibleLogL);
          } else {
            EXPECT_NEAR(got, want, tol);
            ++compared;
          }
        }
    }
  EXPECT_GE(compared, 20);
}

}  // namespace
}  // namespace vorpel
