// Log likelihood of a partition of full-sib offspring into clones: the samples
// of a clone share one true genotype, drawn from the family's two parents, and
// each sample is observed through the genotyping-error model.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <vector>

#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "prep/errormodel.hpp"
#include "results/clone.hpp"

namespace vorpel {

namespace {

constexpr double kLargest = DBL_MAX;
constexpr double kLogLargest = 709.782712893384;

using Pair = std::array<std::int32_t, 2>;

// One clone group at one locus: its distinct observed genotypes with their
// multiplicities and its pooled count.
struct LocusGroup {
  std::vector<Pair> obs;
  std::vector<std::int32_t> count;
  std::int32_t m = 1;
  double foreign = -1.0;  // factor when none of its alleles is in the parents; -1 = not computed
};

Pair storedpair(const FView<std::int16_t>& column, std::int32_t i, std::int32_t K) {
  const auto& v = variables;
  std::int16_t g = 0;
  getgtype(g, column, i, K, v.l23g);
  if (g <= 0) return {0, 0};
  return {v.genotypeid(1, g), v.genotypeid(2, g)};
}

// The groups of the partition at locus l; false when a group holds two
// distinct observations at an error-free locus.
bool collectgroups(std::int32_t l, const std::int32_t* members, std::int32_t ngroups, const std::int32_t* bounds,
                   std::vector<LocusGroup>& out) {
  const auto& v = variables;
  const std::int32_t K = v.obsnumallele(l);
  std::vector<LocusGroup> groups;
  std::vector<std::int32_t> size;
  for (std::int32_t k = 1; k <= ngroups; ++k) {
    LocusGroup g;
    for (std::int32_t p = bounds[k - 1] + 1; p <= bounds[k]; ++p) {
      const Pair o = storedpair(v.indivgtype2(l), members[p - 1], K);
      if (o[0] <= 0) continue;
      const auto it = std::find(g.obs.begin(), g.obs.end(), o);
      if (it == g.obs.end()) {
        g.obs.push_back(o);
        g.count.push_back(1);
      } else {
        ++g.count[static_cast<std::size_t>(it - g.obs.begin())];
      }
    }
    if (v.locuserror(l) == 0 && g.obs.size() >= 2) return false;
    size.push_back(bounds[k] - bounds[k - 1]);
    groups.push_back(g);
  }
  // Single-sample groups with the same observation pool into one factor.
  std::vector<LocusGroup> kept;
  std::vector<std::uint8_t> absorbed(groups.size(), 0);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    if (absorbed[k] != 0 || groups[k].obs.empty()) continue;
    LocusGroup g = groups[k];
    if (size[k] == 1)
      for (std::size_t q = k + 1; q < groups.size(); ++q)
        if (absorbed[q] == 0 && size[q] == 1 && groups[q].obs == g.obs) {
          absorbed[q] = 1;
          ++g.m;
        }
    kept.push_back(g);
  }
  std::int32_t pooled = 0;
  for (const auto& g : kept) pooled += g.m > 1 ? 1 : 0;
  out.clear();
  if (pooled > 3) {
    FArray<double, 1> key;
    FArray<std::int32_t, 1> idx;
    const auto n = static_cast<std::int32_t>(kept.size());
    key.allocate(n);
    idx.allocate(n);
    for (std::int32_t k = 1; k <= n; ++k) key(k) = -kept[static_cast<std::size_t>(k - 1)].m;
    indexx(n, key, idx);
    for (std::int32_t k = 1; k <= n; ++k) out.push_back(kept[static_cast<std::size_t>(idx(k) - 1)]);
  } else {
    out = kept;
    std::stable_sort(out.begin(), out.end(), [](const LocusGroup& a, const LocusGroup& b) {
      return (a.m > 1 ? a.m : 0) > (b.m > 1 ? b.m : 0);
    });
  }
  return true;
}

// The relevant alleles of a locus (codes; a lumped allele stands for all
// others through one allele outside the list) with their weights.
struct Alleles {
  std::vector<std::int32_t> code;
  std::vector<double> weight;
  std::vector<double> freq;
  double bound = 0.0;  // B of the error budget, 0 when not in force
};

void addallele(Alleles& a, std::int32_t x, double w) {
  const auto it = std::find(a.code.begin(), a.code.end(), x);
  if (it == a.code.end()) {
    a.code.push_back(x);
    a.weight.push_back(w);
  } else {
    a.weight[static_cast<std::size_t>(it - a.code.begin())] += w;
  }
}

Alleles relevantalleles(std::int32_t l, const std::vector<LocusGroup>& groups, const std::array<Pair, 2>& cand) {
  const auto& v = variables;
  const std::int32_t K = v.obsnumallele(l);
  Alleles a;
  for (const auto& g : groups) {
    std::vector<std::int32_t> seen;
    for (const Pair& o : g.obs)
      for (std::int32_t x : o)
        if (std::find(seen.begin(), seen.end(), x) == seen.end()) seen.push_back(x);
    for (std::int32_t x : seen) addallele(a, x, g.m);
  }
  for (const Pair& c : cand) {
    if (c[0] <= 0) continue;
    addallele(a, c[0], 1.0);
    if (c[1] != c[0] && v.dominantmarker(l) == 0) addallele(a, c[1], 1.0);
  }
  auto h = static_cast<std::int32_t>(a.code.size());
  if (h > 3) {
    FArray<double, 1> key;
    FArray<std::int32_t, 1> idx;
    key.allocate(h);
    idx.allocate(h);
    for (std::int32_t k = 1; k <= h; ++k) key(k) = -a.weight[static_cast<std::size_t>(k - 1)];
    indexx(h, key, idx);
    Alleles s;
    for (std::int32_t k = 1; k <= h; ++k) {
      s.code.push_back(a.code[static_cast<std::size_t>(idx(k) - 1)]);
      s.weight.push_back(a.weight[static_cast<std::size_t>(idx(k) - 1)]);
    }
    a = s;
  }
  if (h >= 5) {
    // Error budget: parental genotypes need enough observed copies of their
    // alleles once k errors would be less likely than e^-69.08.
    const FView<double>& t = v.transrate(l);
    const double r = t(3) / t(1);
    const double k = std::round(69.08 / -std::log(r));
    if (std::round(a.weight[0]) > k) {
      a.bound = 2.0 * k;
      for (double& w : a.weight) w = std::round(w);
    }
  }
  if (h < K) {
    // One allele outside the list represents all of them.
    std::int32_t other = 1;
    while (std::find(a.code.begin(), a.code.end(), other) != a.code.end()) ++other;
    a.code.push_back(other);
    a.weight.push_back(0.0);
    ++h;
  }
  const auto& p = v.obsallelefre(l);
  double sum = 0.0;
  for (std::int32_t k = 1; k < h; ++k) {
    a.freq.push_back(p(a.code[static_cast<std::size_t>(k - 1)]));
    sum += a.freq.back();
  }
  a.freq.push_back(1.0 - sum);
  return a;
}

// A parental genotype over the relevant alleles (positions x <= y; y = 0 for a haploid parent).
struct Parental {
  std::int32_t x = 0, y = 0;
  double prior = 0.0;
};

std::vector<Parental> parentprior(std::int32_t l, const Alleles& a, std::int32_t sex, const Pair& cand) {
  const auto& v = variables;
  const auto h = static_cast<std::int32_t>(a.code.size());
  std::vector<Parental> out;
  auto code = [&](std::int32_t x) { return a.code[static_cast<std::size_t>(x - 1)]; };
  auto freq = [&](std::int32_t x) { return a.freq[static_cast<std::size_t>(x - 1)]; };
  if (v.ploidy(sex) == 1) {
    for (std::int32_t x = 1; x <= h; ++x) {
      double p = freq(x);
      if (cand[0] > 0) p *= prbgtophaploid(cand[0], code(x), l);
      out.push_back({x, 0, p});
    }
    return out;
  }
  for (std::int32_t x = 1; x <= h; ++x)
    for (std::int32_t y = x; y <= h; ++y) {
      double p = freq(x) * freq(y) * (x == y ? 1.0 : 2.0);
      if (cand[0] > 0) {
        const std::int32_t t1 = std::min(code(x), code(y)), t2 = std::max(code(x), code(y));
        p *= prbgtop(t1, t2, cand[0], cand[1], l);
      }
      out.push_back({x, y, p});
    }
  return out;
}

// P(o | true alleles (t1, t2)) of a diploid sample, haploid sample when t2 = 0.
double observe(std::int32_t l, std::int32_t t1, std::int32_t t2, const Pair& o) {
  if (t2 == 0) return prbgtophaploid(o[0], t1, l);
  return prbgtop(std::min(t1, t2), std::max(t1, t2), o[0], o[1], l);
}

// x^c for a whole exponent c >= 1 (most exponents are 1 or small).
double wholepower(double x, std::int32_t c) {
  double r = x;
  for (std::int32_t k = 2; k <= c; ++k) r *= x;
  return r;
}

// Factor of one group given the offspring genotypes (codes) of a parental pair.
double groupfactor(std::int32_t l, const LocusGroup& g, const std::vector<Pair>& offspring, bool haplodom) {
  double sum = 0.0;
  for (const Pair& t : offspring) {
    double prod = 1.0;
    for (std::size_t k = 0; k < g.obs.size(); ++k) {
      const double p = observe(l, t[0], t[1], g.obs[k]);
      const std::int32_t c = g.count[k];
      prod *= haplodom && c >= 2 ? std::pow(p, std::pow(static_cast<double>(c), 0.75)) : wholepower(p, c);
    }
    sum += prod;
  }
  return sum / static_cast<double>(offspring.size());
}

bool carriesany(const LocusGroup& g, const std::vector<Pair>& offspring) {
  for (const Pair& o : g.obs)
    for (std::int32_t x : o)
      for (const Pair& t : offspring)
        if (x == t[0] || x == t[1]) return true;
  return false;
}

// Adds weight x the product of the group factors of one set of offspring
// genotypes to S, unless the product falls below 1e-6 of S on the way.
void addpair(std::int32_t l, std::vector<LocusGroup>& groups, const std::vector<Pair>& offspring, double weight,
             bool haplodom, double& S) {
  double product = kLargest;
  for (auto& g : groups) {
    double f = 0.0;
    if (!carriesany(g, offspring)) {
      if (g.foreign < 0.0) g.foreign = groupfactor(l, g, offspring, haplodom);
      f = g.foreign;
    } else {
      f = groupfactor(l, g, offspring, haplodom);
    }
    if (g.m >= 10 && f < std::exp(-690.776 / g.m)) return;
    if (g.m > 1) f = wholepower(f, g.m);
    product *= f;
    if (product <= 1e-6 * S) return;
  }
  S += weight * product;
}

// S of a locus with diploid offspring.
double diploidsum(std::int32_t l, std::vector<LocusGroup>& groups, const Alleles& a, const std::vector<Parental>& fa,
                  const std::vector<Parental>& mo) {
  const auto& v = variables;
  const bool haplo = v.haplodiploid == 1;
  const bool haplodom = haplo && v.dominantmarker(l) == 1;
  const double B = haplo ? 0.0 : a.bound;
  auto code = [&](std::int32_t x) { return a.code[static_cast<std::size_t>(x - 1)]; };
  auto w = [&](std::int32_t x) { return a.weight[static_cast<std::size_t>(x - 1)]; };
  double S = 0.0;
  std::vector<Pair> off;
  for (std::size_t i1 = 0; i1 < fa.size(); ++i1) {
    const Parental& G1 = fa[i1];
    const std::int32_t b1 = G1.y == 0 ? G1.x : G1.y;
    if (B > 0.0 && w(G1.x) + w(b1) < B) continue;
    for (std::size_t i2 = haplo ? 0 : i1; i2 < mo.size(); ++i2) {
      const Parental& G2 = mo[i2];
      if (B > 0.0 && (w(b1) + w(G2.x) < B || w(G2.x) + w(G2.y) < B)) continue;
      double weight = G1.prior * G2.prior;
      if (!haplo && i2 != i1) weight += fa[i2].prior * mo[i1].prior;
      if (weight <= 0.0) continue;
      const std::array<std::int32_t, 2> fal{code(G1.x), G1.y != 0 ? code(G1.y) : code(G1.x)};
      const std::array<std::int32_t, 2> mal{code(G2.x), code(G2.y)};
      const int nf = fal[0] == fal[1] ? 1 : 2, nm = mal[0] == mal[1] ? 1 : 2;
      off.clear();
      for (int x = 0; x < nf; ++x)
        for (int y = 0; y < nm; ++y)
          off.push_back({fal[static_cast<std::size_t>(x)], mal[static_cast<std::size_t>(y)]});
      addpair(l, groups, off, weight, haplodom, S);
    }
  }
  return S;
}

// S of a locus with haploid offspring: one of the mother's alleles, weighted
// by her prior; summed once (the father's genotype does not enter).
double haploidsum(std::int32_t l, std::vector<LocusGroup>& groups, const Alleles& a, const std::vector<Parental>& mo) {
  auto code = [&](std::int32_t x) { return a.code[static_cast<std::size_t>(x - 1)]; };
  double S = 0.0;
  std::vector<Pair> off;
  for (const Parental& G2 : mo) {
    if (G2.prior <= 0.0) continue;
    off.clear();
    off.push_back({code(G2.x), 0});
    if (G2.y != 0 && G2.y != G2.x) off.push_back({code(G2.y), 0});
    addpair(l, groups, off, G2.prior, false, S);
  }
  return S;
}

Pair candidatepair(std::int32_t l, std::int32_t sex, std::int32_t c) {
  const auto& v = variables;
  if (c <= 0) return {0, 0};
  const std::int32_t index = (sex - 1) * v.numcandidate(1) + c;
  return storedpair(v.cndgtype2(l), index, v.obsnumallele(l));
}

}  // namespace

void fsconfiglog(std::int32_t n, const std::int32_t* members, const std::array<std::int32_t, 2>& parents,
                 std::int32_t ngroups, const std::int32_t* bounds, double& logl, double threshold) {
  const auto& v = variables;
  logl = 0.0;
  if (v.numloci < 1 || n < 1) return;
  const bool haploidoff = v.offploid(members[0]) == 1;
  std::vector<LocusGroup> groups;
  for (std::int32_t q = 1; q <= v.numloci; ++q) {
    const std::int32_t l = v.locusorder(q);
    if (v.obsnumallele(l) < 2) continue;
    if (!collectgroups(l, members, ngroups, bounds, groups)) {
      logl = kImpossibleLogL;
      return;
    }
    if (groups.empty()) continue;
    const std::array<Pair, 2> cand{candidatepair(l, 1, parents[0]), candidatepair(l, 2, parents[1])};
    const Alleles a = relevantalleles(l, groups, cand);
    const auto fa = parentprior(l, a, 1, cand[0]);
    const auto mo = parentprior(l, a, 2, cand[1]);
    const double S = haploidoff ? haploidsum(l, groups, a, mo) : diploidsum(l, groups, a, fa, mo);
    logl += S <= kTinyProb ? kImpossibleLogL : std::log(S) - kLogLargest;
    if (logl <= threshold) return;
  }
}

}  // namespace vorpel
