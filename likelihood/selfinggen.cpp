// Selfing generations behind the selfing parents of a structure: from the
// homozygote excess among a parent's selfed offspring over all loci, the
// posterior over the number of generations of selfing that produced the
// parent gives its inbreeding coefficient, which the parent's genotype
// priors use. The code counts of large selfed families at two-allele loci are
// kept on the side for the locus genotype maps.
#include <algorithm>
#include <cmath>
#include <vector>

#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/genotypestore.hpp"
#include "likelihood/storage.hpp"

namespace vorpel {

namespace {

// Most generations of selfing considered.
constexpr std::int32_t kMaxGenerations = 50;
// ln 1e-30: the per-generation prior when the selfing rate is below 1e-30.
constexpr double kLogTinyRate = -69.07755278982137;

// Offspring homozygous for one allele (or showing one phenotype) at one
// locus: their number and the chance x that such an offspring is homozygous
// given that its locus is not identical by descent.
struct HomClass {
  std::int32_t n;
  double x;
};

// Families cached for locus2gtype: selfed and of more than 9 members.
void cacheselfedfamilies() {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  lv.ng2selfidx.deallocate();
  lv.ng2self.deallocate();
  const std::int32_t nfs = lv.numfsibship;
  lv.ng2selfidx.allocate(std::max(nfs, 1));
  lv.ng2selfidx.fill(0);
  std::int32_t k = 0;
  for (std::int32_t f = 1; f <= nfs; ++f) {
    const std::int32_t i = lv.clusterfamily(1, f);
    if (lv.clusterfamily(2, f) == v.parentjdx(i, 1) && lv.clusterfamilysize(f) > 9) lv.ng2selfidx(f) = ++k;
  }
  if (k > 0) lv.ng2self.allocate(3, k, v.locus2(0));
}

// Log posterior weight of g generations of selfing (up to a constant).
double generationweight(std::int32_t g, double L0, std::int32_t H, const std::vector<HomClass>& classes) {
  const double Q = std::pow(0.5, g);
  double R = g * L0 + H * std::log(Q);
  for (const HomClass& c : classes) {
    const double y = c.x * Q + 1.0 - Q;
    R += y > 1e-300 ? c.n * std::log(y) : -1e300 * c.n;
  }
  return R;
}

}  // namespace

void selfinggen_est() {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const bool twoallele = v.locus2.allocated() && v.locus2(0) > 0;
  const bool many = v.locus3.allocated() && v.locus3(0) > 0;
  if (twoallele) cacheselfedfamilies();

  const double F = v.inbreeding;
  const double s = 2.0 * F / (1.0 + F);
  const double L0 = s < 1e-30 ? kLogTinyRate : std::log(s);

  std::vector<HomClass> classes;
  FArray<std::int32_t, 1> homcount;  // grows only; alleles 1..maxobsnumallele
  for (std::int32_t i = 1; i <= v.nparent(1); ++i) {
    const std::int32_t m = v.parentjdx(i, 1);
    if (m <= 0 || v.nchild(i, m) <= 0) continue;
    const std::int32_t f = lv.fsibid(i, m);
    const FView<std::int16_t>& kids = v.familystructure(i, m);
    const std::int32_t nk = v.nchild(i, m);
    const std::int32_t cached =
        twoallele && lv.ng2selfidx.allocated() && f <= lv.ng2selfidx.ubound(1) ? lv.ng2selfidx(f) : 0;

    // Homozygote classes and the number of heterozygous offspring over all loci.
    classes.clear();
    std::int32_t H = 0;
    if (many)
      for (std::int32_t q = 1; q <= v.locus3(0); ++q) {
        const std::int32_t l = v.locus3(q);
        const double e = v.droprate(l);
        const auto& p = v.obsallelefre(l);
        engine::sizefill(homcount, v.maxobsnumallele, std::int32_t{0});
        for (std::int32_t k = 1; k <= nk; ++k) {
          std::int32_t a1 = 0, a2 = 0;
          storedalleles(v.indivgtype2(l), kids(k), v.obsnumallele(l), a1, a2);
          if (a1 <= 0) continue;
          if (a1 != a2)
            ++H;
          else
            ++homcount(a1);
        }
        for (std::int32_t a = 1; a <= v.maxobsnumallele; ++a)
          if (homcount(a) > 0) classes.push_back({homcount(a), (1.0 - e) * p(a) + e});
      }
    if (twoallele)
      for (std::int32_t q = 1; q <= v.locus2(0); ++q) {
        const std::int32_t l = v.locus2(q);
        const bool dom = v.dominantmarker(l) != 0;
        const double e = v.droprate(l);
        const auto& p = v.obsallelefre(l);
        std::int32_t count[4] = {0, 0, 0, 0};
        for (std::int32_t k = 1; k <= nk; ++k) ++count[packedcode(v.indivgtype2(l), kids(k))];
        if (dom) count[3] = 0;
        for (std::int32_t c = 1; c <= 2; ++c) {
          if (count[c] <= 0) continue;
          const double x = dom && c == 1 ? (1.0 - e) * p(2) + 1.0 : (1.0 - e) * p(c) + e;
          classes.push_back({count[c], x});
        }
        H += count[3];
        if (cached > 0)
          for (std::int32_t c = 1; c <= 3; ++c) lv.ng2self(c, cached, q) = static_cast<std::int16_t>(count[c]);
      }

    // Posterior over the generations, until the weights fall 10 log units below the best.
    std::vector<double> R;
    double best = 0.0;
    for (std::int32_t g = 1; g <= kMaxGenerations; ++g) {
      const double r = generationweight(g, L0, H, classes);
      R.push_back(r);
      if (g == 1 || r > best) best = r;
      if (r < best - 10.0) break;
    }
    double num = 0.0, den = 0.0;
    for (std::size_t k = 0; k < R.size(); ++k) {
      const double w = std::exp(R[k] - best);
      num += w * (1.0 - std::pow(0.5, static_cast<double>(k)));
      den += w;
    }
    const double coe = num > 1e-300 ? num / den : 0.0;
    lv.prntinbcoe(i, 1) = coe;
    lv.prntinbcoe(m, 2) = coe;
  }
}

}  // namespace vorpel
