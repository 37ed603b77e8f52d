// Genotype inference of a cluster against its definition: each parent's
// posterior is its prior times the brute-force likelihood of the cluster with
// that parent's genotype imposed, normalised; an offspring's distribution is
// made from its parents' posteriors and its own observation.
#include "likelihood/genotypeinference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/errormodel.hpp"
#include "tests/likelihood/driverfixture.hpp"
#include "tests/likelihood/selfingfixture.hpp"

namespace vorpel {
namespace {

using testing::SimLocus;
using testing::Triple;

// The result tables of the loaded sample, as the result stage sizes them.
void allocatetables() {
  const auto& v = variables;
  auto& w = writevar;
  const int n = v.smplsize, g = std::max(v.numestgenotype, 1);
  w.estprntgtype.reallocate(2, g, (3 - v.numsex) * n, 2);
  w.estprntgtypeprb.reallocate(g, (3 - v.numsex) * n, 2);
  w.estchildgtypeprb.reallocate(n, g);
  w.estchildgtype.reallocate(n, g, 2);
  w.prntglogl.reallocate(2, 2, 3);
  w.prntglogl.fill(1.0);
}

// Oracle index of parent i of sex s of the loaded structure (as tooracle numbers them).
int oracleindex(int s, int i) {
  const auto& v = variables;
  if (s == 1) return i - 1;
  const int same = v.numsex == 1 ? v.parentjdx(i, 2) : 0;
  if (same > 0) return same - 1;
  int k = v.nparent(1);
  for (int j = 1; j < i; ++j)
    if (v.numsex != 1 || v.parentjdx(j, 2) == 0) ++k;
  return k;
}

// First offspring of parent i of sex s.
int firstoffspring(int s, int i) {
  const auto& v = variables;
  for (int m = 1; m <= v.nparent(3 - s); ++m) {
    const int a = s == 1 ? i : m, b = s == 1 ? m : i;
    if (v.nchild(a, b) > 0) return v.familystructure(a, b)(1);
  }
  return 0;
}

struct Posterior {
  std::vector<std::pair<int, int>> genotype;
  std::vector<double> prob;
  double of(int a, int b) const {
    for (std::size_t k = 0; k < genotype.size(); ++k)
      if (genotype[k] == std::pair<int, int>{std::min(a, b), std::max(a, b)} ||
          (genotype[k].second == 0 && genotype[k].first == a))
        return prob[k];
    return 0.0;
  }
};

// The definition: prior(g) x L(structure | parent's genotype g), normalised.
Posterior oracleposterior(const oracle::Structure& base, int who, int l) {
  const auto& v = variables;
  const int K = v.dominantmarker(l) != 0 ? 2 : v.obsnumallele(l);
  const oracle::Parent& par = base.parents[static_cast<std::size_t>(who)];
  std::vector<double> p;
  for (int a = 1; a <= K; ++a) p.push_back(v.obsallelefre(l)(a));
  Posterior out;
  double sum = 0.0;
  for (const auto& g : oracle::detail::genotypes(K, par.ploidy)) {
    const oracle::Imposed imposed{who, g.a, g.b};
    const double L = oracle::locuslogl(base, l, {}, &imposed);
    const double x = L > -1e299 ? oracle::detail::prior(par, g, p) * std::exp(L) : 0.0;
    out.genotype.push_back({g.a, g.b});
    out.prob.push_back(x);
    sum += x;
  }
  for (double& x : out.prob) x /= sum;
  return out;
}

// Transmission vector of a parent's posterior: each genotype passes either
// allele with one half, a haploid parent its allele.
std::vector<double> transmission(const Posterior& P, int K) {
  std::vector<double> T(static_cast<std::size_t>(K) + 1, 0.0);
  for (std::size_t g = 0; g < P.genotype.size(); ++g) {
    const auto [a, b] = P.genotype[g];
    if (b == 0) {
      T[static_cast<std::size_t>(a)] += P.prob[g];
    } else {
      T[static_cast<std::size_t>(a)] += 0.5 * P.prob[g];
      T[static_cast<std::size_t>(b)] += 0.5 * P.prob[g];
    }
  }
  return T;
}

// The stored tables of locus l (after genotypeinference with counts and
// storing) against the definition: every parent's top estimates, the expected
// allele counts, and each offspring's distribution made from its parents'
// posteriors (a selfed offspring from its one parent's genotypes) weighed by
// its observation. Returns the number of parent estimates compared.
int checkdefinition(int l, const FArray<double, 1>& counts, int trial) {
  const auto& v = variables;
  const int K = v.obsnumallele(l);
  const oracle::Structure base = testing::tooracle(l, testing::preparedcandidate);
  // A candidate that cannot be the parent at an error-free locus leaves nothing to compare.
  if (oracle::locuslogl(base, l) <= kImpossibleLogL) return 0;
  std::vector<Posterior> post(base.parents.size());
  for (std::size_t k = 0; k < base.parents.size(); ++k) post[k] = oracleposterior(base, static_cast<int>(k), l);
  const int E = v.numestgenotype;
  int checked = 0;
  double total = 0.0;
  for (int a = 1; a <= K; ++a) total += counts(a);
  double expected = 0.0;
  for (int s = 1; s <= 2; ++s)
    for (int i = 1; i <= v.nparent(s); ++i) {
      const int first = firstoffspring(s, i);
      const int f = v.indivlocprt(first, s);
      const Posterior& P = post[static_cast<std::size_t>(oracleindex(s, i))];
      bool diploidoffspring = v.haplodiploid == 0 || s == 2;
      for (int m = 1; m <= v.nparent(2) && !diploidoffspring; ++m)
        for (int k = 1; k <= v.nchild(i, m); ++k)
          diploidoffspring = diploidoffspring || v.offploid(v.familystructure(i, m)(k)) == 2;
      if (!diploidoffspring) {
        EXPECT_EQ(writevar.estprntgtypeprb(1, f, s), 0.0f);
        continue;
      }
      // An individual in both roles carries its alleles once.
      if (!(v.numsex == 1 && s == 2 && v.parentjdx(i, 2) > 0)) expected += v.ploidy(s);
      std::vector<double> sorted = P.prob;
      std::sort(sorted.rbegin(), sorted.rend());
      for (int k = 1; k <= std::min<int>(E, static_cast<int>(sorted.size())); ++k) {
        const double stored = writevar.estprntgtypeprb(k, f, s);
        EXPECT_NEAR(stored, sorted[static_cast<std::size_t>(k - 1)], 1e-6)
            << "trial " << trial << " locus " << l << " sex " << s << " parent " << i << " rank " << k;
        if (stored > 1e-5) {
          const int a = writevar.estprntgtype(1, k, f, s), b = writevar.estprntgtype(2, k, f, s);
          EXPECT_NEAR(stored, P.of(a, b == 0 ? a : b), 1e-6);
        }
        ++checked;
      }
    }
  // Each diploid parent carries two expected alleles, a haploid one.
  EXPECT_NEAR(total, expected, 1e-6);

  // Offspring: the product of the parents' transmissions, weighed by the observation.
  for (int i = 1; i <= v.nparent(1); ++i)
    for (int j = 1; j <= v.nparent(2); ++j)
      for (int k = 1; k <= v.nchild(i, j); ++k) {
        const int o = v.familystructure(i, j)(k);
        const oracle::Obs obs = testing::storedobs(o, l, false);
        const auto& Pf = post[static_cast<std::size_t>(oracleindex(1, i))];
        const auto& Pm = post[static_cast<std::size_t>(oracleindex(2, j))];
        const bool selfed = v.numsex == 1 && v.parentjdx(i, 1) == j;
        const auto Tf = transmission(Pf, K), Tm = transmission(Pm, K);
        const bool haploid = v.offploid(o) == 1;
        std::vector<std::pair<std::pair<int, int>, double>> W;
        double sum = 0.0;
        for (int a = 1; a <= K; ++a)
          for (int b = haploid ? a : 1; b <= (haploid ? a : K); ++b) {
            if (!haploid && b < a) continue;
            double x = 0.0;
            if (selfed) {
              // A homozygous parent passes its genotype; a heterozygous one its
              // own genotype with 1/2 and each homozygote of its alleles with 1/4.
              x = Pf.of(a, b) * (a == b ? 1.0 : 0.5);
              if (a == b)
                for (std::size_t g = 0; g < Pf.genotype.size(); ++g) {
                  const auto [c, d] = Pf.genotype[g];
                  if (c != d && (c == a || d == a)) x += 0.25 * Pf.prob[g];
                }
            } else if (haploid) {
              x = Tm[static_cast<std::size_t>(a)];
            } else {
              x = Tm[static_cast<std::size_t>(a)] * Tf[static_cast<std::size_t>(b)] +
                  (a != b ? Tm[static_cast<std::size_t>(b)] * Tf[static_cast<std::size_t>(a)] : 0.0);
            }
            if (!obs.missing())
              x *= haploid ? prbgtophaploid(a, obs.a1, l)
                           : prbgtop(a, b, obs.a1, v.dominantmarker(l) != 0 ? 0 : obs.a2, l);
            W.push_back({{a, b}, x});
            sum += x;
          }
        if (!obs.missing() && v.locuserror(l) == 0 && v.dominantmarker(l) == 0) {
          EXPECT_EQ(writevar.estchildgtypeprb(o, 1), 1.0f);
          continue;
        }
        std::vector<double> sorted;
        for (auto& [g, x] : W) sorted.push_back(x / sum);
        std::sort(sorted.rbegin(), sorted.rend());
        for (int r = 1; r <= std::min<int>(E, static_cast<int>(sorted.size())); ++r)
          EXPECT_NEAR(writevar.estchildgtypeprb(o, r), sorted[static_cast<std::size_t>(r - 1)], 1e-5)
              << "trial " << trial << " locus " << l << " offspring " << o << " rank " << r
              << (selfed ? " selfed" : "");
      }
  return checked;
}

// The call of the allele-frequency update between temperatures: counts only,
// no store, no cache, and no result tables allocated. It must give the counts
// of the result stage's call.
void checkcountsonly(int l, const FArray<double, 1>& counts) {
  const int K = variables.obsnumallele(l);
  WriteVar tables = std::move(writevar);
  writevar = WriteVar{};
  FArray<double, 1> again;
  again.allocate(counts.ubound(1));
  again.fill(-1.0);
  genotypeinference(l, 1, 0, again, K, 0, variables.indivlocprt, variables.inferparentprt);
  for (int a = 1; a <= K; ++a) EXPECT_NEAR(again(a), counts(a), 1e-12) << "locus " << l << " allele " << a;
  writevar = std::move(tables);
}

struct Case {
  const char* name;
  std::vector<SimLocus> loci;
  int haplodiploid = 0;
  bool candidate = false;  // a candidate father behind father label 1
};

// Builds the clusters of rows and checks the posteriors of every locus with
// two or more alleles against the definition; counts the values checked.
void checkeverylocus(const std::vector<Triple>& rows, int trial, int& checked) {
  auto& v = variables;
  ASSERT_EQ(testing::buildandprepare(rows), 0);
  v.indivlocprt = view(v.crindivloc);
  allocatetables();
  FArray<double, 1> counts;
  counts.allocate(std::max(v.maxobsnumallele, 2));
  for (int l = 1; l <= v.numloci; ++l) {
    const int K = v.obsnumallele(l);
    if (K < 2) continue;
    std::int32_t flag = 0;
    preparevariable(flag, v.numberfsfamily, l, 0);
    ASSERT_EQ(flag, 0);
    genotypeinference(l, 1, 1, counts, K, 1, v.indivlocprt, v.inferparentprt);
    checked += checkdefinition(l, counts, trial);
    checkcountsonly(l, counts);
  }
}

class ParentPosterior : public ::testing::TestWithParam<Case> {};

// Random tiny clusters: every stored parent probability and genotype agrees
// with the definition, and each offspring's distribution with its parents'
// definition posteriors.
TEST_P(ParentPosterior, EqualsTheDefinition) {
  const Case& c = GetParam();
  std::mt19937 rng(3401);
  int checked = 0;
  for (int trial = 0; trial < 6; ++trial) {
    const int nparents = 2 + static_cast<int>(rng() % 3);
    const std::vector<Triple> rows = testing::randomtree(rng, nparents, 3);
    testing::SimOptions opt;
    opt.haplodiploid = c.haplodiploid;
    opt.replaced = 0.05;
    opt.missing = 0.15;
    testing::Data d = testing::simulate(rng, rows, 4, c.loci, opt);
    if (c.candidate) {
      testing::Person f{"f1", {}, 2};
      for (const auto& s : c.loci) f.raw.push_back({11, s.dominant != 0 ? 11 : 10 + s.K});
      if (c.haplodiploid != 0)
        for (auto& a : f.raw) a.second = a.first;
      d.fathers.push_back(f);
    }
    testing::preparesample(d, c.loci, 1);
    auto& v = variables;
    // Full-sib counts unscaled and no genotype pruning, as the definition takes them.
    v.fsscaleq = 0;
    v.prec1 = v.prec2 = v.prec3 = 0.0;
    FArray<std::int32_t, 2> inferred;
    inferred.allocate(v.smplsize, 2);
    if (c.candidate)
      for (const Triple& t : rows)
        if (t.father == 1) inferred(t.offspring, 1) = 1;
    v.inferparentprt = view(inferred);
    checkeverylocus(rows, trial, checked);
    v.inferparentprt = {};
  }
  EXPECT_GT(checked, 20);
}

INSTANTIATE_TEST_SUITE_P(Clusters, ParentPosterior,
                         ::testing::Values(Case{"codominant",
                                                {{4, 0, 0.02, 0.02}, {3, 0, 0.0, 0.0}, {2, 0, 0.01, 0.01}}},
                                           Case{"candidate", {{4, 0, 0.02, 0.02}, {3, 0, 0.0, 0.0}}, 0, true},
                                           Case{"dominant", {{2, 1, 0.0, 0.02}, {3, 0, 0.02, 0.02}}},
                                           Case{"haplodiploid", {{4, 0, 0.02, 0.02}, {3, 0, 0.0, 0.01}}, 1}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

struct SelfingCase {
  const char* name;
  std::vector<std::pair<int, int>> pairs;  // (father, mother) over one numbering of individuals
  std::vector<int> sizes;
};

class SelfingPosterior : public ::testing::TestWithParam<SelfingCase> {};

// A monoecious species under the selfing model: selfed families, individuals
// in both roles and selfers with outcrossed families. Every parent prior
// carries the inbreeding coefficient; a selfed offspring's distribution comes
// from its one parent's genotypes.
TEST_P(SelfingPosterior, EqualsTheDefinition) {
  const SelfingCase& c = GetParam();
  const std::vector<testing::MonoLocus> loci{{4, 0, 0.02, 0.01}, {3, 0, 0.0, 0.0}, {2, 1, 0.0, 0.02}};
  int checked = 0;
  for (int trial = 0; trial < 4; ++trial) {
    std::mt19937 rng(3410 + trial);
    testing::Data d;
    const std::vector<Triple> rows = testing::simulatemono(rng, c.pairs, c.sizes, loci, d, 0.05, 0.15);
    testing::preparemono(d, loci, 0.1 + 0.2 * trial);
    auto& v = variables;
    v.prec1 = v.prec2 = v.prec3 = 0.0;
    FArray<std::int32_t, 2> inferred;
    inferred.allocate(v.smplsize, 2);
    v.inferparentprt = view(inferred);
    checkeverylocus(rows, trial, checked);
    v.inferparentprt = {};
  }
  EXPECT_GT(checked, 20);
}

INSTANTIATE_TEST_SUITE_P(Monoecious, SelfingPosterior,
                         ::testing::Values(SelfingCase{"selfed_family", {{1, 1}}, {4}},
                                           SelfingCase{"selfer_with_outcrosses", {{1, 1}, {1, 2}, {3, 1}}, {3, 2, 2}},
                                           SelfingCase{"reversed_couple", {{1, 2}, {2, 1}, {2, 2}}, {2, 2, 2}}),
                         [](const ::testing::TestParamInfo<SelfingCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vorpel

namespace vorpel {
namespace {

// A sample of one locus and the structure of rows loaded and prepared for it.
void loadcluster(const testing::Data& d, const std::vector<SimLocus>& loci, const std::vector<Triple>& rows,
                 FArray<std::int32_t, 2>& inferred) {
  testing::preparesample(d, loci, 1);
  auto& v = variables;
  v.fsscaleq = 0;
  v.prec1 = v.prec2 = v.prec3 = 0.0;
  inferred.allocate(v.smplsize, 2);
  v.inferparentprt = view(inferred);
  ASSERT_EQ(testing::buildandprepare(rows), 0);
  v.indivlocprt = view(v.crindivloc);
  allocatetables();
  std::int32_t flag = 0;
  preparevariable(flag, v.numberfsfamily, 1, 0);
  ASSERT_EQ(flag, 0);
}

testing::Person one(std::string id, std::pair<int, int> g) {
  return testing::Person{std::move(id), {g}, 2};
}

// Six alleles, a full-sib family of two unsampled parents whose offspring show
// only alleles 1 and 2: seven conditioned likelihoods give the posterior over
// all 21 genotypes, and father and mother get the same list with the counts
// of both.
TEST(GenotypeInference, LumpedAllelesAndExchangeableParents) {
  testing::Data d;
  d.dominant = {0};
  d.offspring = {one("a", {11, 12}), one("b", {11, 11}), one("c", {12, 11}), one("x1", {13, 14}), one("x2", {15, 16})};
  FArray<std::int32_t, 2> inferred;
  loadcluster(d, {{6, 0, 0.02, 0.02}}, {{1, 1, 1}, {1, 1, 2}, {1, 1, 3}}, inferred);
  auto& v = variables;
  ASSERT_EQ(v.obsnumallele(1), 6);
  FArray<double, 1> counts;
  counts.allocate(6);
  genotypeinference(1, 1, 1, counts, 6, 1, v.indivlocprt, v.inferparentprt);
  EXPECT_EQ(likelihoodvar.inferg2, 6);  // from -1, seven conditioned calls

  const oracle::Structure base = testing::tooracle(1, testing::preparedcandidate);
  const Posterior P = oracleposterior(base, 0, 1);
  std::vector<double> sorted = P.prob;
  std::sort(sorted.rbegin(), sorted.rend());
  const auto& w = writevar;
  double total = 0.0;
  for (int a = 1; a <= 6; ++a) total += counts(a);
  EXPECT_NEAR(total, 4.0, 1e-9);
  for (int k = 1; k <= v.numestgenotype; ++k) {
    EXPECT_NEAR(w.estprntgtypeprb(k, 1, 1), sorted[static_cast<std::size_t>(k - 1)], 1e-6);
    EXPECT_EQ(w.estprntgtypeprb(k, 1, 2), w.estprntgtypeprb(k, 1, 1));
    EXPECT_EQ(w.estprntgtype(1, k, 1, 2), w.estprntgtype(1, k, 1, 1));
    EXPECT_EQ(w.estprntgtype(2, k, 1, 2), w.estprntgtype(2, k, 1, 1));
  }
  v.inferparentprt = {};
}

// A father whose offspring are all untyped gets the population genotype
// frequencies; a typed candidate at an error-free locus without typed
// offspring gets its own genotype with probability 1.
TEST(GenotypeInference, UninformativeParents) {
  testing::Data d;
  d.dominant = {0};
  d.offspring = {one("a", {11, 12}), one("b", {0, 0}), one("x1", {13, 12}), one("x2", {11, 13})};
  d.mothers = {one("m1", {12, 13})};
  const auto& w = writevar;
  FArray<double, 1> counts;
  counts.allocate(3);
  {
    FArray<std::int32_t, 2> inferred;
    loadcluster(d, {{3, 0, 0.0, 0.0}}, {{1, 1, 1}, {2, 1, 2}}, inferred);
    auto& v = variables;
    genotypeinference(1, 1, 1, counts, 3, 1, v.indivlocprt, v.inferparentprt);
    const int f = v.crindivloc(2, 1);
    std::vector<double> prior;
    for (int a = 1; a <= 3; ++a)
      for (int b = a; b <= 3; ++b) {
        const double pa = v.obsallelefre(1)(a), pb = v.obsallelefre(1)(b);
        prior.push_back(a == b ? pa * pa : 2 * pa * pb);
      }
    double sum = 0.0;
    for (double x : prior) sum += x;
    std::sort(prior.rbegin(), prior.rend());
    for (int k = 1; k <= v.numestgenotype; ++k)
      EXPECT_NEAR(w.estprntgtypeprb(k, f, 1), prior[static_cast<std::size_t>(k - 1)] / sum, 1e-7);
    v.inferparentprt = {};
  }
  {
    FArray<std::int32_t, 2> inferred;
    loadcluster(d, {{3, 0, 0.0, 0.0}}, {{1, 1, 1}, {1, 2, 2}}, inferred);
    auto& v = variables;
    inferred(2, 2) = 1;  // the untyped offspring's mother is the candidate
    genotypeinference(1, 1, 1, counts, 3, 1, v.indivlocprt, v.inferparentprt);
    const int m = v.crindivloc(2, 2);
    EXPECT_EQ(w.estprntgtypeprb(1, m, 2), 1.0f);
    EXPECT_EQ(v.rawallele(1)(w.estprntgtype(1, 1, m, 2)), 12);
    EXPECT_EQ(v.rawallele(1)(w.estprntgtype(2, 1, m, 2)), 13);
    EXPECT_EQ(w.estprntgtypeprb(2, m, 2), 0.0f);
    v.inferparentprt = {};
  }
}

// The new frequencies: one added to every count while the total is below 30.
TEST(AlleleFrequencies, SmallTotalsGetOneMorePerAllele) {
  variables = Variables{};
  auto& v = variables;
  v.obsnumallele.allocate(1);
  v.obsnumallele(1) = 3;
  v.dominantmarker.allocate(1);
  v.numcandidate(1) = v.numcandidate(2) = 0;
  FArray<double, 1> c;
  c.allocate(3);
  c(1) = 10.0, c(2) = 9.9, c(3) = 10.0;
  recomputeallelefre(1, c);
  EXPECT_DOUBLE_EQ(c(1), 11.0 / 32.9);
  EXPECT_DOUBLE_EQ(c(2), 10.9 / 32.9);
  c(1) = 10.0, c(2) = 10.0, c(3) = 10.0;
  recomputeallelefre(1, c);
  EXPECT_DOUBLE_EQ(c(1), 10.0 / 30.0);
}

// At a dominant locus an unassigned candidate showing the band adds its
// expected alleles 2/(1 + p2) and 2 p2/(1 + p2); an assigned one adds nothing.
TEST(AlleleFrequencies, UnassignedDominantCandidates) {
  testing::Data d;
  d.dominant = {1};
  d.offspring = {one("a", {1, 1}), one("b", {2, 2}), one("c", {1, 1})};
  d.fathers = {one("f1", {1, 1}), one("f2", {1, 1})};
  testing::preparesample(d, {{2, 1, 0.0, 0.02}}, 1);
  auto& v = variables;
  v.btinferparent.reallocate(v.smplsize, 2);
  v.btinferparent.fill(0);
  v.btinferparent(1, 1) = 2;
  FArray<double, 1> c;
  c.allocate(2);
  c.fill(0.0);
  const double p1 = v.obsallelefre(1)(1), p2 = v.obsallelefre(1)(2);
  recomputeallelefre(1, c);
  const double x1 = 2 * p1 / (p1 + p1 * p2), x2 = 2 * p1 * p2 / (p1 + p1 * p2);
  EXPECT_NEAR(c(1), (x1 + 1) / (x1 + x2 + 2), 1e-12);
  EXPECT_NEAR(c(2), (x2 + 1) / (x1 + x2 + 2), 1e-12);
}

}  // namespace
}  // namespace vorpel
