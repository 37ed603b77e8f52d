// The simulated trio likelihood (offspring 1, its known parent and a
// candidate, both parents read from the stand-in column cndgtype3) against
// the brute-force locus likelihood of the family, with and without the
// per-replicate locus caches; and the series-2 thresholds of the DELTA
// simulation with the borrowed slots of offspring 1 given back bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "oracle/familylikelihood.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/pairmatrix.hpp"
#include "stagefixture.hpp"

namespace vorpel {
namespace {

// An observed allele pair at one locus: (0, 0) missing.
struct Pair {
  int a = 0, b = 0;
};

// A random observation at locus l for an individual of the given ploidy:
// missing with chance 0.15, dominant loci as phenotypes, alleles in order.
Pair draw(std::mt19937& rng, int l, int ploidy) {
  const auto& v = variables;
  std::uniform_real_distribution<double> u(0.0, 1.0);
  if (u(rng) < 0.15) return {};
  const int K = v.obsnumallele(l);
  auto allele = [&] { return 1 + static_cast<int>(rng() % static_cast<unsigned>(K)); };
  if (v.dominantmarker(l) != 0) {
    const int ph = allele();
    return {ph, ph};
  }
  int a = allele(), b = ploidy == 1 ? a : allele();
  if (a > b) std::swap(a, b);
  return {a, b};
}

std::int16_t idof(const Pair& p) {
  return p.a > 0 ? variables.genotypeid2(p.a, p.b) : 0;
}

oracle::Obs obsof(const Pair& p) {
  return p.a > 0 ? oracle::Obs{p.a, p.b} : oracle::Obs{};
}

// The oracle's trio at locus l: father and mother (either typed or not) and
// the diploid offspring.
double oracletrio(int l, const Pair& father, const Pair& mother, const Pair& off) {
  const auto& v = variables;
  oracle::Structure s;
  for (int sex = 1; sex <= 2; ++sex) {
    oracle::Parent p;
    p.ploidy = v.ploidy(sex);
    const Pair& g = sex == 1 ? father : mother;
    if (g.a > 0) p.candidate = obsof(g);
    s.parents.push_back(p);
  }
  s.families.push_back({0, 1, {{obsof(off), 2}}});
  return oracle::locuslogl(s, l);
}

// Offspring 1 with the given genotypes, and its family loaded with both
// parents standing in cndgtype3.
void loadoffspring(const std::vector<Pair>& off) {
  auto& v = variables;
  v.offploid(1) = 2;
  for (int l = 1; l <= v.numloci; ++l) {
    const Pair& g = off[static_cast<std::size_t>(l)];
    setgtype({static_cast<std::int8_t>(g.a), static_cast<std::int8_t>(g.b)}, v.indivgtype2(l), 1, v.obsnumallele(l),
             v.genotypeid2);
  }
  if (!v.familymemtgt.allocated() || v.familymemtgt.size() < 2) v.familymemtgt.reallocate(2);
  v.familymemtgt(1) = 1;
  v.nparent(1) = v.nparent(2) = 1;
  v.nchild(1, 1) = 1;
  v.familystructure(1, 1) = view(v.familymemtgt, 1, 1);
  v.numberfsfamily = 0;
  v.indivparent(1, 1) = v.indivparent(1, 2) = 0;
  v.inferparentprt = view(v.inferparent);
  v.inferparent(1, 1) = v.inferparent(1, 2) = 1;
}

struct TrioCase {
  const char* name;
  std::vector<std::string> settings;
  double tolerance;  // per locus: error-free loci exact, error loci as the error kernels
};

class Trio : public ::testing::TestWithParam<TrioCase> {};

// Random offspring, known parents and candidates of both sexes: the trio sum
// equals the sum of the oracle's locus values (a candidate untyped at a locus
// leaves the offspring with its known parent there), without caches and with
// them; every locus term in the caches equals the oracle's. Candidates that
// share no allele with the offspring or the known parent share one slot,
// held without their own genotype probability, at error-free loci.
TEST_P(Trio, EqualsTheOracleAtEveryLocus) {
  const TrioCase& c = GetParam();
  testing::TempDir dir;
  std::vector<std::string> settings{"families=6", "famsize=2", "loci=6", "seed=5", "candfathers=1", "candmothers=1"};
  settings.insert(settings.end(), c.settings.begin(), c.settings.end());
  testing::preparestage(settings);
  auto& v = variables;
  auto& sv = simuvariables;
  const int nl = v.numloci;
  if (v.locus2(0) > 0) computegtypefre(0, 0);
  setfamilystruc(v.smplsize, 2);
  sv.cndgtype3.allocate(nl, 2);
  std::mt19937 rng(31);
  int impossible = 0, shared = 0;
  for (int rep = 0; rep < 30; ++rep) {
    SCOPED_TRACE(rep);
    // The offspring takes an allele of its known parent; half the
    // candidates carry its other allele (most random trios are impossible
    // at error-free loci).
    const int S = 1 + rep % 2;
    std::vector<Pair> off(static_cast<std::size_t>(nl) + 1), known(static_cast<std::size_t>(nl) + 1);
    for (int l = 1; l <= nl; ++l) {
      const Pair k = draw(rng, l, v.ploidy(3 - S));
      Pair o = draw(rng, l, 2);
      if (o.a > 0 && k.a > 0 && v.dominantmarker(l) == 0) o = {std::min(k.b, o.b), std::max(k.b, o.b)};
      known[static_cast<std::size_t>(l)] = k;
      off[static_cast<std::size_t>(l)] = o;
      sv.cndgtype3(l, 3 - S) = idof(k);
    }
    loadoffspring(off);
    sv.locuslogl2.reallocate(Bounds(0, 3), std::max(v.locus2(0), 1));
    sv.locuslogl3.reallocate(Bounds(0, v.maxnumgenotype + 2), std::max(v.locus3(0), 1));
    sv.locuslogl2.fill(1.0);
    sv.locuslogl3.fill(1.0);
    for (int cand = 0; cand < 8; ++cand) {
      std::vector<Pair> g(static_cast<std::size_t>(nl) + 1);
      for (int l = 1; l <= nl; ++l) {
        Pair x = draw(rng, l, v.ploidy(S));
        const Pair& o = off[static_cast<std::size_t>(l)];
        if (cand % 2 == 0 && x.a > 0 && o.a > 0 && v.dominantmarker(l) == 0) {
          const int y = o.a == known[static_cast<std::size_t>(l)].b ? o.b : o.a;
          x = v.ploidy(S) == 1 ? Pair{y, y} : Pair{std::min(x.b, y), std::max(x.b, y)};
        }
        g[static_cast<std::size_t>(l)] = x;
        sv.cndgtype3(l, S) = idof(x);
      }
      std::vector<double> want(static_cast<std::size_t>(nl) + 1, 0.0);
      double total = 0.0;
      for (int l = 1; l <= nl; ++l) {
        const auto& x = g[static_cast<std::size_t>(l)];
        const auto& k = known[static_cast<std::size_t>(l)];
        want[static_cast<std::size_t>(l)] =
            oracletrio(l, S == 1 ? x : k, S == 1 ? k : x, off[static_cast<std::size_t>(l)]);
        total += want[static_cast<std::size_t>(l)];
      }
      // No caches: the engine's value at every locus.
      const FArray<double, 2> l2 = sv.locuslogl2, l3 = sv.locuslogl3;
      sv.locuslogl2.deallocate();
      sv.locuslogl3.deallocate();
      double plain = 0.0;
      pairwisefamilylikelihood(plain, kImpossibleLogL, 0, S);
      sv.locuslogl2 = l2;
      sv.locuslogl3 = l3;
      double cached = 0.0;
      pairwisefamilylikelihood(cached, kImpossibleLogL, 0, S);
      if (!(total > kImpossibleLogL) || !std::isfinite(total)) {
        ++impossible;
        EXPECT_LE(plain, 0.5 * kImpossibleLogL);
        EXPECT_LE(cached, 0.5 * kImpossibleLogL);
        continue;
      }
      EXPECT_NEAR(plain, total, nl * c.tolerance);
      EXPECT_NEAR(cached, total, nl * c.tolerance);
      // Each cached locus term (with the candidate's own genotype
      // probability where the slot is shared).
      for (int l = 1; l <= nl; ++l) {
        const int K = v.obsnumallele(l);
        if (K < 2) continue;
        const auto& x = g[static_cast<std::size_t>(l)];
        double term = 0.0;
        if (v.locus2loc(l) > 0) {
          term = sv.locuslogl2(std::min<int>(idof(x), 3), v.locus2loc(l));
        } else {
          const auto& o = off[static_cast<std::size_t>(l)];
          const auto& k = known[static_cast<std::size_t>(l)];
          auto shares = [&](const Pair& y) {
            return y.a > 0 && (x.a == y.a || x.a == y.b || x.b == y.a || x.b == y.b);
          };
          int at = idof(x);
          if (v.locuserror(l) == 0 && x.a > 0 && !shares(o) && !shares(k)) {
            at = v.maxnumgenotype + (x.a == x.b ? 1 : 2);
            double p = 0.0;
            probsinglegtype(0.0, v.ploidy(S), l, {x.a, x.b}, p);
            term = std::log(p);
            ++shared;
          }
          term += sv.locuslogl3(at, v.locus3loc(l));
        }
        EXPECT_NEAR(term, want[static_cast<std::size_t>(l)], c.tolerance) << "locus " << l;
      }
    }
  }
  EXPECT_LT(impossible, 160);
  if (v.locus3(0) > 0 && c.tolerance < 1e-6) {
    EXPECT_GT(shared, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Trio,
                         ::testing::Values(TrioCase{"MultiAllelicErrorFree", {"alleles=6"}, 1e-9},
                                           TrioCase{"TwoAlleleAndDominant", {"alleles=2", "dominant=2"}, 1e-9},
                                           TrioCase{"Haplodiploid", {"alleles=4", "haplodiploid=1"}, 1e-9},
                                           TrioCase{"WithErrors", {"alleles=5", "dropout=0.02", "error=0.01"}, 2e-5}),
                         [](const ::testing::TestParamInfo<TrioCase>& i) { return i.param.name; });

}  // namespace
}  // namespace vorpel
