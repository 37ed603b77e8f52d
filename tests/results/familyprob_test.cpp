// Cluster and full-sib family probabilities: the archive shares against a
// recount of the records, the likelihood refinements against their
// formulas evaluated with brute-force likelihoods, and the probabilities of
// true and of split families on informative simulated data.
#include "results/familyprob.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "anneal/annealfixture.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/writevar.hpp"
#include "control/text.hpp"
#include "likelihood/driverfixture.hpp"
#include "likelihood/likelihood.hpp"
#include "resultfixture.hpp"

namespace vorpel {
namespace {

// A dioecious (or monoecious) simulated project through the result stage,
// archive holding the truth; the archive is then refilled by each test.
testing::ResultRun project(int numsex) {
  sim::SimParams par;
  par.seed = 21;
  par.families = 6;
  par.famsize = 3.0;
  par.loci = 5;
  par.numsex = numsex;
  if (numsex == 1) par.selfing = 0.3;
  return testing::runresults(par);
}

// The first offspring (1-based) whose true family has at least two members.
int infamily(const testing::LabelConfig& t) {
  for (std::size_t k = 0; k < t.father.size(); ++k)
    for (std::size_t i = 0; i < t.father.size(); ++i)
      if (i != k && t.father[i] == t.father[k] && t.mother[i] == t.mother[k]) return static_cast<int>(k) + 1;
  return 0;
}

// The clusters' and families' probabilities expected by a recount: the record
// at -102 differs from the best (-100) only in offspring k, which leaves its
// cluster and family.
TEST(ArchiveShares, EqualARecountOfTheRecords) {
  const testing::TempDir dir;
  const testing::ResultRun run = project(2);
  auto& v = variables;
  const int n = v.smplsize;
  const int k = infamily(run.truth);
  ASSERT_GT(k, 0);
  const double share = 1.0 / (1.0 + std::exp(-2.0));

  struct Case {
    std::vector<std::pair<testing::LabelConfig, double>> records;
    double affected;
  };
  for (const Case& c : {Case{{{run.truth, -100.0}}, 1.0},
                        Case{{{run.truth, -100.0}, {testing::alternative(run.truth, k), -102.0}}, share}}) {
    testing::fillarchive(c.records);
    FArray<double, 1> prob;
    prob.allocate(v.btnumfamily(3));
    findfamilyprob(prob);
    for (int cl = 1; cl <= v.btnumfamily(3); ++cl) {
      int size = 0;
      for (int i = 1; i <= n; ++i) size += v.btindivloc(i, 3) == cl ? 1 : 0;
      const bool touched = v.btindivloc(k, 3) == cl && size > 1;
      EXPECT_NEAR(prob(cl), touched ? c.affected : 1.0, 1e-12) << cl;
    }
    const FSFamilies fam = bestfsfamilies();
    FArray<double, 1> inc, exc;
    const double W = fsfamilyshares(fam, inc, exc);
    for (int j = 1; j <= fam.count(); ++j) {
      bool touched = false;
      for (int i = 1; i <= fam.size(j); ++i) touched |= fam.member(j, i) == k;
      EXPECT_NEAR(inc(j) / W, touched ? c.affected : 1.0, 1e-12) << j;
      EXPECT_NEAR(exc(j) / W, touched ? c.affected : 1.0, 1e-12) << j;
    }
  }
  archiveconfigremoveall();
}

// A monoecious record that names a family's two parents the other way round
// still holds the family and its cluster.
TEST(ArchiveShares, CountMonoeciousFamiliesWithSwappedParents) {
  const testing::TempDir dir;
  const testing::ResultRun run = project(1);
  auto& v = variables;
  testing::LabelConfig swapped = run.truth;
  for (std::size_t i = 0; i < swapped.father.size(); ++i) std::swap(swapped.father[i], swapped.mother[i]);
  testing::fillarchive({{run.truth, -100.0}, {swapped, -101.0}});
  FArray<double, 1> prob;
  prob.allocate(v.btnumfamily(3));
  findfamilyprob(prob);
  for (int cl = 1; cl <= v.btnumfamily(3); ++cl) EXPECT_NEAR(prob(cl), 1.0, 1e-12) << cl;
  const FSFamilies fam = bestfsfamilies();
  FArray<double, 1> inc, exc;
  const double W = fsfamilyshares(fam, inc, exc);
  for (int j = 1; j <= fam.count(); ++j) {
    EXPECT_NEAR(inc(j) / W, 1.0, 1e-12) << j;
    EXPECT_NEAR(exc(j) / W, 1.0, 1e-12) << j;
  }
  archiveconfigremoveall();
}

// A small archive over eight offspring whose records hold each family of the
// best configuration exactly, with an outsider more (its key counted more
// often than the family has members) or with a member missing (counted less
// often): the inclusive share of a family is the weight of the records in
// which all its members are full sibs, the exclusive share that of the records
// in which they are full sibs of no one else, as a recount of the records'
// families as sets of offspring finds them. In a monoecious sample a family
// is an unordered pair of parents, whichever way a record lists it.
TEST(ArchiveShares, ExclusiveOnlyWhenTheRecordFamilyIsTheBestOne) {
  struct Case {
    int numsex;
    // (parent, parent) of offspring 1..8: the best configuration, then the
    // records after it, each with its log likelihood.
    std::vector<std::pair<std::vector<std::pair<int, int>>, double>> records;
  };
  const std::vector<Case> cases{
      {2,
       {{{{1, 1}, {1, 1}, {1, 1}, {2, 2}, {2, 2}, {3, 2}, {3, 3}, {4, 4}}, -100.0},
        // 6 joins the family {4, 5}.
        {{{1, 1}, {1, 1}, {1, 1}, {2, 2}, {2, 2}, {2, 2}, {3, 3}, {4, 4}}, -100.5},
        // 3 leaves the family {1, 2, 3}.
        {{{1, 1}, {1, 1}, {5, 5}, {2, 2}, {2, 2}, {3, 2}, {3, 3}, {4, 4}}, -101.0},
        // 7 joins {1, 2, 3}, 5 leaves {4, 5}.
        {{{1, 1}, {1, 1}, {1, 1}, {2, 2}, {2, 4}, {3, 2}, {1, 1}, {4, 4}}, -101.5},
        // The best families under other numbers.
        {{{4, 2}, {4, 2}, {4, 2}, {1, 3}, {1, 3}, {2, 3}, {2, 4}, {3, 1}}, -102.0}}},
      {1,
       {{{{1, 2}, {1, 2}, {1, 2}, {3, 4}, {3, 4}, {5, 4}, {5, 6}, {7, 8}}, -100.0},
        // 6 joins the family {4, 5}, its parents listed the other way.
        {{{1, 2}, {1, 2}, {1, 2}, {3, 4}, {3, 4}, {4, 3}, {5, 6}, {7, 8}}, -100.5},
        // 3 leaves {1, 2, 3} to be selfed.
        {{{1, 2}, {1, 2}, {1, 1}, {3, 4}, {3, 4}, {5, 4}, {5, 6}, {7, 8}}, -101.0},
        // 7 joins {1, 2, 3} (listed the other way), 5 leaves {4, 5}.
        {{{1, 2}, {1, 2}, {1, 2}, {3, 4}, {3, 6}, {5, 4}, {2, 1}, {7, 8}}, -101.5},
        // The best families, one member of each listed the other way.
        {{{2, 1}, {1, 2}, {1, 2}, {4, 3}, {3, 4}, {4, 5}, {6, 5}, {8, 7}}, -102.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numsex);
    testing::Sample s;
    s.n = 8;
    s.numsex = c.numsex;
    testing::setsample(s);
    auto& v = variables;
    std::vector<std::pair<testing::LabelConfig, double>> records;
    for (const auto& [parents, logl] : c.records) {
      testing::LabelConfig l;
      for (const auto& [p, q] : parents) {
        l.father.push_back(p);
        l.mother.push_back(q);
        l.cand1.push_back(0);
        l.cand2.push_back(0);
      }
      records.emplace_back(l, logl);
    }
    testing::putlabels(records.front().first);
    for (int i = 1; i <= s.n; ++i)
      for (int j = 1; j <= 3; ++j) v.btindivloc(i, j) = v.crindivloc(i, j);
    testing::fillarchive(records);

    // Recount: each record's families as sets of offspring.
    auto families = [&](const std::vector<std::pair<int, int>>& parents) {
      std::map<std::pair<int, int>, std::set<int>> f;
      for (int i = 1; i <= s.n; ++i) {
        const auto [p, q] = parents[static_cast<std::size_t>(i - 1)];
        f[c.numsex == 1 ? std::pair{std::min(p, q), std::max(p, q)} : std::pair{p, q}].insert(i);
      }
      return f;
    };
    const FSFamilies fam = bestfsfamilies();
    FArray<double, 1> inc, exc;
    const double W = fsfamilyshares(fam, inc, exc);
    ASSERT_EQ(fam.count(), 5);
    double total = 0.0;
    FArray<double, 1> winc = farray_of<double, 1>(5), wexc = farray_of<double, 1>(5);
    winc.fill(0.0);
    wexc.fill(0.0);
    for (const auto& [parents, logl] : c.records) {
      const double w = std::exp(logl + 100.0);
      total += w;
      const auto f = families(parents);
      for (int j = 1; j <= fam.count(); ++j) {
        std::set<int> members;
        for (int i = 1; i <= fam.size(j); ++i) members.insert(fam.member(j, i));
        for (const auto& [key, set] : f) {
          if (!std::includes(set.begin(), set.end(), members.begin(), members.end())) continue;
          winc(j) += w;
          if (set == members) wexc(j) += w;
        }
      }
    }
    EXPECT_NEAR(W, total, 1e-12);
    for (int j = 1; j <= fam.count(); ++j) {
      SCOPED_TRACE(fam.member(j, 1));
      EXPECT_NEAR(inc(j) / W, winc(j) / total, 1e-12);
      EXPECT_NEAR(exc(j) / W, wexc(j) / total, 1e-12);
    }
    archiveconfigremoveall();
  }
}

// ---- Refinements on a small fixture ----

// ln L of a pedigree of (father, mother, offspring) triples from the
// brute-force locus likelihoods plus the structure's prior term.
double oraclelogl(const std::vector<testing::Triple>& rows) {
  testing::loadstructure(rows);
  double prepared = 0.0;
  familylikelihood(prepared, kImpossibleLogL, 1, 0, 0);
  std::map<std::pair<int, int>, int> sizes;
  for (const auto& t : rows) ++sizes[{t.father, t.mother}];
  std::vector<int> list;
  for (const auto& [pair, m] : sizes) list.push_back(m);
  return testing::definedprior(1, list) + testing::oracleloci();
}

struct Fixture {
  const char* name;
  // Best configuration: (father, mother) family numbers of offspring 1..n.
  std::vector<std::pair<int, int>> best;
  bool bothknown = false;
};

class Refinement : public ::testing::TestWithParam<Fixture> {};

// Family 1 of the best configuration is {1, 2} (or every offspring); the
// split test puts offspring 1 apart from the others under a second father,
// the exclusion test joins each outside half sib as a full sib.
TEST_P(Refinement, FactorsFollowTheDocumentedFormulas) {
  const Fixture& fx = GetParam();
  std::mt19937 rng(3);
  const std::vector<testing::SimLocus> loci(3, testing::SimLocus{3, 0, 0.0, 0.0});
  const int n = static_cast<int>(fx.best.size());
  std::vector<testing::Triple> rows;
  for (int i = 1; i <= n; ++i)
    rows.push_back(
        {fx.best[static_cast<std::size_t>(i - 1)].first, fx.best[static_cast<std::size_t>(i - 1)].second, i});
  testing::SimOptions so;
  so.missing = 0.0;
  testing::preparesample(testing::simulate(rng, rows, 0, loci, so), loci);
  auto& v = variables;
  v.btindivloc.reallocate(n, 3);
  for (int i = 1; i <= n; ++i) {
    v.btindivloc(i, 1) = fx.best[static_cast<std::size_t>(i - 1)].first;
    v.btindivloc(i, 2) = fx.best[static_cast<std::size_t>(i - 1)].second;
    v.btindivloc(i, 3) = 1;
  }
  // The family of offspring 1 and the members outside it.
  std::vector<int> family, outside;
  for (int i = 1; i <= n; ++i) (fx.best[static_cast<std::size_t>(i - 1)] == fx.best[0] ? family : outside).push_back(i);
  const int a = static_cast<int>(family.size());
  std::vector<testing::Triple> fs;
  for (int i : family) fs.push_back({1, 1, i});
  const double L = oraclelogl(fs);

  double split = 1.0, exclusion = 1.0;
  if (!fx.bothknown) {
    // Each member apart in turn; of two members the first alone.
    double N = 0.0;
    for (std::size_t b = 0; b < (a == 2 ? 1u : fs.size()); ++b) {
      std::vector<testing::Triple> apart = fs;
      for (std::size_t i = 0; i < apart.size(); ++i)
        if (i != b) apart[i].father = 2;
      N += std::exp(oraclelogl(apart) - L);
    }
    split = 1.0 / (1.0 + N);
    double P = 1.0, d = 0.0;
    for (int o : outside) {
      const auto [fo, mo] = fx.best[static_cast<std::size_t>(o - 1)];
      if (fo != fx.best[0].first && mo != fx.best[0].second) continue;  // unrelated, not monogamous
      std::vector<testing::Triple> half = fs, joined = fs;
      half.push_back(fo == fx.best[0].first ? testing::Triple{1, 2, o} : testing::Triple{2, 1, o});
      joined.push_back({1, 1, o});
      double r = std::exp(oraclelogl(joined) - oraclelogl(half));
      if (r > 1.0) {
        r = 1.0;
        P /= 2.0;
      } else {
        P /= 1.0 + r;
      }
      d += r;
    }
    if (a < n) exclusion = 0.9 * P + 0.1 * (n - a) / (d + n - a);
  }

  const FSFamilies fam = bestfsfamilies();
  settestpedigrees();
  const FArray<double, 1> s = singleoffspringlogl();
  if (fx.bothknown) {
    v.numknownprnt(1) = v.numknownprnt(2) = 1;
    v.indivparent(1, 1) = v.indivparent(1, 2) = 1;
  }
  FArray<double, 1> Ls = farray_of<double, 1>(fam.count());
  Ls.fill(0.0);
  Ls(1) = L;
  ASSERT_EQ(fam.member(1, 1), 1);
  double inc = 1.0, exc = 1.0;
  refinefsfamily(fam, 1, s, Ls, inc, exc);
  EXPECT_NEAR(inc, split, 1e-7);
  EXPECT_NEAR(exc, split * exclusion, 1e-7);
  if (fx.bothknown) {
    EXPECT_EQ(inc, 1.0);
    EXPECT_EQ(exc, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Refinement,
                         ::testing::Values(Fixture{"halfsibandunrelated", {{1, 1}, {1, 1}, {2, 1}, {3, 2}}},
                                           Fixture{"paternalhalfsib", {{1, 1}, {1, 1}, {1, 2}, {3, 3}}},
                                           Fixture{"allinonefamily", {{1, 1}, {1, 1}, {1, 1}}},
                                           Fixture{"bothparentsknown", {{1, 1}, {1, 1}, {2, 1}}, true}),
                         [](const ::testing::TestParamInfo<Fixture>& p) { return std::string(p.param.name); });

// ---- Informative simulated data ----

// Inclusive probability of each full-sib family in ".BestFSFamily", by its
// members' IDs.
std::map<std::string, std::pair<double, double>> fsfamilyfile() {
  std::map<std::string, std::pair<double, double>> out;
  std::istringstream in(testing::readfile(trim(variables.fname) + ".BestFSFamily"));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line))
    out[line.substr(42)] = {std::stod(line.substr(16, 11)), std::stod(line.substr(27, 11))};
  return out;
}

sim::SimParams informative() {
  sim::SimParams par;
  par.seed = 31;
  par.families = 20;
  par.famsize = 4.0;
  par.loci = 15;
  par.alleles = 10;
  par.freq = "equal";
  return par;
}

TEST(FSFamilyProbabilities, TrueFamiliesAreLikely) {
  const testing::TempDir dir;
  testing::runresults(informative());
  int checked = 0;
  for (const auto& [members, p] : fsfamilyfile()) {
    if (members.find(',') == std::string::npos) continue;
    EXPECT_GE(p.first, 0.9) << members;
    ++checked;
  }
  EXPECT_GT(checked, 10);
  archiveconfigremoveall();
}

// A best configuration that splits a true family into two half-sib families
// of one mother: each part is unlikely to be a complete family.
TEST(FSFamilyProbabilities, PartsOfASplitFamilyAreNotExclusive) {
  const testing::TempDir dir;
  const testing::ResultRun run = testing::runresults(informative());
  auto& v = variables;
  const int n = v.smplsize;
  // The largest true family, its second half given a new father.
  std::map<std::pair<int, int>, std::vector<int>> families;
  for (int i = 1; i <= n; ++i)
    families[{run.truth.father[static_cast<std::size_t>(i - 1)], run.truth.mother[static_cast<std::size_t>(i - 1)]}]
        .push_back(i);
  std::vector<int> largest;
  for (const auto& [pair, m] : families)
    if (m.size() > largest.size()) largest = m;
  ASSERT_GE(largest.size(), 4u);
  testing::LabelConfig split = run.truth;
  for (std::size_t i = largest.size() / 2; i < largest.size(); ++i)
    split.father[static_cast<std::size_t>(largest[i] - 1)] = 999999;
  testing::fillarchive({{split, -100.0}});
  const int newfather = v.btnumfamily(1) + 1;
  for (std::size_t i = largest.size() / 2; i < largest.size(); ++i) v.btindivloc(largest[i], 1) = newfather;
  ++v.btnumfamily(1);

  FArray<double, 1> inc, exc;
  inc.allocate(n);
  exc.allocate(n);
  std::array<double, 3> selfing{-1.0, -1.0, -1.0};
  findfsfamilyprob(inc, exc, n, selfing);
  // Families in the order of their lowest offspring: find the two parts.
  std::vector<int> lowest;
  std::map<std::pair<int, int>, int> seen;
  for (int i = 1; i <= n; ++i)
    if (seen.try_emplace({v.btindivloc(i, 1), v.btindivloc(i, 2)}, static_cast<int>(seen.size()) + 1).second)
      lowest.push_back(i);
  int parts = 0;
  for (std::size_t j = 0; j < lowest.size(); ++j) {
    const int f = lowest[j];
    if (std::find(largest.begin(), largest.end(), f) == largest.end()) continue;
    EXPECT_LE(exc(static_cast<int>(j) + 1), 0.2) << f;
    ++parts;
  }
  EXPECT_EQ(parts, 2);
  archiveconfigremoveall();
}

// The clone step runs under raised error rates and leaves the run's rates as
// they were; the assigned parents are left cleared.
TEST(FSFamilyProbabilities, CloneStepRestoresTheErrorRates) {
  const testing::TempDir dir;
  project(2);
  auto& v = variables;
  const int n = v.smplsize;
  for (int l = 1; l <= v.numloci; ++l) {
    v.droprate(l) = 0.01 * l;
    v.othererrorrate(l) = l == 1 ? 0.3 : 0.002;
  }
  const std::vector<double> drop(v.droprate.storage().begin(), v.droprate.storage().end());
  const std::vector<double> other(v.othererrorrate.storage().begin(), v.othererrorrate.storage().end());
  v.allowclone = 1;
  // The clone numbers as the result stage starts them: each offspring its own.
  writevar.cloneconfig.reallocate(n);
  for (int k = 1; k <= n; ++k) writevar.cloneconfig(k) = k;
  FArray<double, 1> inc, exc;
  inc.allocate(n);
  exc.allocate(n);
  std::array<double, 3> selfing{-1.0, -1.0, -1.0};
  findfsfamilyprob(inc, exc, n, selfing);
  EXPECT_EQ(std::vector<double>(v.droprate.storage().begin(), v.droprate.storage().end()), drop);
  EXPECT_EQ(std::vector<double>(v.othererrorrate.storage().begin(), v.othererrorrate.storage().end()), other);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(v.inferparent(i, 1) + v.inferparent(i, 2), 0) << i;
  EXPECT_EQ(selfing[0], -1.0);  // two sexes: the selfing values stay as given
  archiveconfigremoveall();
}

}  // namespace
}  // namespace vorpel
