// Log likelihood of a partition of full-sib offspring into clones: the samples
// of a clone share one true genotype, drawn from the family's two parents, and
// each sample is observed through the genotyping-error model.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <span>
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
  // Filled once the relevant alleles are known: the cache column of each
  // distinct observation, the relevant positions of the alleles observed, and
  // per true genotype the product over the observations (-1 = not computed).
  std::vector<std::int32_t> column;
  std::vector<std::int32_t> seen;
  FArray<double, 1> product;
};

Pair storedpair(const FView<std::int16_t>& column, std::int32_t i, std::int32_t K) {
  const auto& v = variables;
  std::int16_t g = 0;
  getgtype(g, column, i, K, v.l23g);
  if (g <= 0) return {0, 0};
  return {v.genotypeid(1, g), v.genotypeid(2, g)};
}

// The groups of the partition at locus l, in the order of their factors
// (out points into store(1..ngroups), whose vectors are reused from locus to
// locus); false when a group holds two distinct observations at an
// error-free locus.
bool collectgroups(std::int32_t l, const std::int32_t* members, std::int32_t ngroups, const std::int32_t* bounds,
                   FArray<LocusGroup, 1>& store, std::vector<LocusGroup*>& out) {
  const auto& v = variables;
  const std::int32_t K = v.obsnumallele(l);
  for (std::int32_t k = 1; k <= ngroups; ++k) {
    LocusGroup& g = store(k);
    g.obs.clear();
    g.count.clear();
    g.m = 1;
    g.foreign = -1.0;
    for (std::int32_t p = bounds[k - 1] + 1; p <= bounds[k]; ++p) {
      const Pair o = storedpair(v.indivgtype2(l), members[p - 1], K);
      if (o[0] <= 0) continue;
      const auto it = std::find(g.obs.begin(), g.obs.end(), o);
      if (it == g.obs.end()) {
        g.obs.push_back(o);
        g.count.push_back(1);
      } else {
        ++*std::next(g.count.begin(), it - g.obs.begin());
      }
    }
    if (v.locuserror(l) == 0 && g.obs.size() >= 2) return false;
  }
  // Single-sample groups with the same observation pool into one factor
  // (an absorbed group is marked by m = 0).
  auto single = [&](std::int32_t k) { return bounds[k] - bounds[k - 1] == 1; };
  out.clear();
  for (std::int32_t k = 1; k <= ngroups; ++k) {
    LocusGroup& g = store(k);
    if (g.m == 0 || g.obs.empty()) continue;
    if (single(k))
      for (std::int32_t q = k + 1; q <= ngroups; ++q) {
        LocusGroup& o = store(q);
        if (o.m != 0 && single(q) && o.obs == g.obs) {
          o.m = 0;
          ++g.m;
        }
      }
    out.push_back(&g);
  }
  std::int32_t pooled = 0;
  for (const LocusGroup* g : out) pooled += g->m > 1 ? 1 : 0;
  if (pooled > 3) {
    FArray<double, 1> key;
    FArray<std::int32_t, 1> idx;
    const auto n = static_cast<std::int32_t>(out.size());
    key.allocate(n);
    idx.allocate(n);
    const std::vector<LocusGroup*> kept = out;
    const auto group = view(std::span<LocusGroup* const>(kept));
    for (std::int32_t k = 1; k <= n; ++k) key(k) = -group(k)->m;
    indexx(n, key, idx);
    out.clear();
    for (std::int32_t k = 1; k <= n; ++k) out.push_back(group(idx(k)));
  } else {
    std::stable_sort(out.begin(), out.end(), [](const LocusGroup* a, const LocusGroup* b) {
      return (a->m > 1 ? a->m : 0) > (b->m > 1 ? b->m : 0);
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
    *std::next(a.weight.begin(), it - a.code.begin()) += w;
  }
}

Alleles relevantalleles(std::int32_t l, const std::vector<LocusGroup*>& groups, const std::array<Pair, 2>& cand) {
  const auto& v = variables;
  const std::int32_t K = v.obsnumallele(l);
  Alleles a;
  for (const LocusGroup* g : groups) {
    std::vector<std::int32_t> seen;
    for (const Pair& o : g->obs)
      for (std::int32_t x : o)
        if (std::find(seen.begin(), seen.end(), x) == seen.end()) seen.push_back(x);
    for (std::int32_t x : seen) addallele(a, x, g->m);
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
    const auto code = view(std::span<const std::int32_t>(a.code));
    const auto weight = view(std::span<const double>(a.weight));
    for (std::int32_t k = 1; k <= h; ++k) key(k) = -weight(k);
    indexx(h, key, idx);
    Alleles s;
    for (std::int32_t k = 1; k <= h; ++k) {
      s.code.push_back(code(idx(k)));
      s.weight.push_back(weight(idx(k)));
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
  const auto code = view(std::span<const std::int32_t>(a.code));
  double sum = 0.0;
  for (std::int32_t k = 1; k < h; ++k) {
    a.freq.push_back(p(code(k)));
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
  const auto code = view(std::span<const std::int32_t>(a.code));
  const auto freq = view(std::span<const double>(a.freq));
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

// The observation probabilities of one locus: P(o | t) for every true
// genotype t over the relevant alleles and every distinct observation o of
// the partition, each computed once when first needed (-1 = not computed).
// True genotypes are pairs of relevant positions in either order; a haploid
// sample's genotype is its position alone (second position 0).
struct ObsCache {
  std::int32_t l = 0;
  bool haploid = false;
  std::int32_t h = 0;
  FArray<std::int32_t, 1> code;  // allele code of each relevant position 1..h
  std::vector<Pair> obs;
  FArray<double, 2> prob;  // (observation column 1..obs.size(), true genotype 1..h * h)
};

// The number (1..h * h) of true genotype t among the pairs of relevant positions.
std::int32_t trueindex(const ObsCache& c, const Pair& t) {
  const std::int32_t y = t[1] == 0 ? t[0] : t[1];
  return (std::min(t[0], y) - 1) * c.h + std::max(t[0], y);
}

// Sets up the cache of locus l and gives every group the cache columns of its
// observations, the positions of the alleles it carries and an empty product
// cache.
void setobscache(std::int32_t l, const Alleles& a, bool haploid, const std::vector<LocusGroup*>& groups, ObsCache& c) {
  c.l = l;
  c.haploid = haploid;
  c.h = static_cast<std::int32_t>(a.code.size());
  c.code.reallocate(c.h);
  c.code.fill(0);
  const auto code = view(std::span<const std::int32_t>(a.code));
  for (std::int32_t x = 1; x <= c.h; ++x) c.code(x) = code(x);
  c.obs.clear();
  // The relevant position of each allele code (0: none).
  FArray<std::int32_t, 1> position;
  position.allocate(Bounds(0, variables.obsnumallele(l)));
  position.fill(0);
  for (std::int32_t x = 1; x <= c.h; ++x) position(c.code(x)) = x;
  const std::int32_t cells = c.h * c.h;
  for (LocusGroup* g : groups) {
    g->column.clear();
    g->seen.clear();
    for (const Pair& o : g->obs) {
      const auto it = std::find(c.obs.begin(), c.obs.end(), o);
      g->column.push_back(static_cast<std::int32_t>(it - c.obs.begin()) + 1);
      if (it == c.obs.end()) c.obs.push_back(o);
      for (std::int32_t x : o) {
        const std::int32_t p = position(x);
        if (std::find(g->seen.begin(), g->seen.end(), p) == g->seen.end()) g->seen.push_back(p);
      }
    }
    if (!g->product.allocated() || g->product.size(1) != cells) g->product.reallocate(cells);
    g->product.fill(-1.0);
  }
  c.prob.reallocate(static_cast<std::int32_t>(c.obs.size()), cells);
  c.prob.fill(-1.0);
}

double obsprob(ObsCache& c, const Pair& t, std::int32_t column) {
  double& p = c.prob(column, trueindex(c, t));
  if (p < -0.5) {
    const std::int32_t t1 = c.code(t[0]);
    const std::int32_t t2 = t[1] == 0 ? 0 : c.code(t[1]);
    p = observe(c.l, t1, t2, view(std::span<const Pair>(c.obs))(column));
  }
  return p;
}

// Factor of one group given the offspring genotypes (relevant positions) of a
// parental pair.
double groupfactor(ObsCache& c, LocusGroup& g, const std::vector<Pair>& offspring, bool haplodom) {
  double sum = 0.0;
  for (const Pair& t : offspring) {
    double& prod = g.product(trueindex(c, t));
    if (prod < -0.5) {
      prod = 1.0;
      for (std::size_t k = 0; k < g.obs.size(); ++k) {
        const double p = obsprob(c, t, g.column[k]);
        const std::int32_t n = g.count[k];
        prod *= haplodom && n >= 2 ? std::pow(p, std::pow(static_cast<double>(n), 0.75)) : wholepower(p, n);
      }
    }
    sum += prod;
  }
  return sum / static_cast<double>(offspring.size());
}

bool carriesany(const LocusGroup& g, const std::vector<Pair>& offspring) {
  for (std::int32_t x : g.seen)
    for (const Pair& t : offspring)
      if (x == t[0] || x == t[1]) return true;
  return false;
}

// Adds weight x the product of the group factors of one set of offspring
// genotypes to S, unless the product falls below 1e-6 of S on the way.
void addpair(ObsCache& c, const std::vector<LocusGroup*>& groups, const std::vector<Pair>& offspring, double weight,
             bool haplodom, double& S) {
  double product = kLargest;
  for (LocusGroup* gp : groups) {
    LocusGroup& g = *gp;
    double f = 0.0;
    if (!carriesany(g, offspring)) {
      if (g.foreign < 0.0) g.foreign = groupfactor(c, g, offspring, haplodom);
      f = g.foreign;
    } else {
      f = groupfactor(c, g, offspring, haplodom);
    }
    if (g.m >= 10 && f < std::exp(-690.776 / g.m)) return;
    if (g.m > 1) f = wholepower(f, g.m);
    product *= f;
    if (product <= 1e-6 * S) return;
  }
  S += weight * product;
}

// S of a locus with diploid offspring.
double diploidsum(ObsCache& c, const std::vector<LocusGroup*>& groups, const Alleles& a,
                  const std::vector<Parental>& fa, const std::vector<Parental>& mo) {
  const auto& v = variables;
  const bool haplo = v.haplodiploid == 1;
  const bool haplodom = haplo && v.dominantmarker(c.l) == 1;
  const double B = haplo ? 0.0 : a.bound;
  const auto w = view(std::span<const double>(a.weight));
  double S = 0.0;
  std::vector<Pair> off;
  for (std::size_t i1 = 0; i1 < fa.size(); ++i1) {
    const Parental& G1 = fa[i1];
    const std::int32_t b1 = G1.y == 0 ? G1.x : G1.y;
    if (B > 0.0 && w(G1.x) + w(b1) < B) continue;
    for (std::size_t i2 = haplo ? 0 : i1; i2 < mo.size(); ++i2) {
      const Parental& G2 = mo[i2];
      const std::int32_t b2 = G2.y == 0 ? G2.x : G2.y;
      if (B > 0.0 && (w(b1) + w(G2.x) < B || w(G2.x) + w(b2) < B)) continue;
      double weight = G1.prior * G2.prior;
      if (!haplo && i2 != i1) weight += fa[i2].prior * mo[i1].prior;
      if (weight <= 0.0) continue;
      // The offspring genotypes: each distinct allele of the father with each of the mother.
      const int nf = G1.x == b1 ? 1 : 2, nm = G2.x == b2 ? 1 : 2;
      off.clear();
      for (int x = 1; x <= nf; ++x)
        for (int y = 1; y <= nm; ++y) off.push_back({x == 1 ? G1.x : b1, y == 1 ? G2.x : b2});
      addpair(c, groups, off, weight, haplodom, S);
    }
  }
  return S;
}

// S of a locus with haploid offspring: one of the mother's alleles, weighted
// by her prior; summed once (the father's genotype does not enter).
double haploidsum(ObsCache& c, const std::vector<LocusGroup*>& groups, const std::vector<Parental>& mo) {
  double S = 0.0;
  std::vector<Pair> off;
  for (const Parental& G2 : mo) {
    if (G2.prior <= 0.0) continue;
    off.clear();
    off.push_back({G2.x, 0});
    if (G2.y != 0 && G2.y != G2.x) off.push_back({G2.y, 0});
    addpair(c, groups, off, G2.prior, false, S);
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
  FArray<LocusGroup, 1> store = farray_of<LocusGroup, 1>(ngroups);
  std::vector<LocusGroup*> groups;
  ObsCache cache;
  for (std::int32_t q = 1; q <= v.numloci; ++q) {
    const std::int32_t l = v.locusorder(q);
    if (v.obsnumallele(l) < 2) continue;
    if (!collectgroups(l, members, ngroups, bounds, store, groups)) {
      logl = kImpossibleLogL;
      return;
    }
    if (groups.empty()) continue;
    const std::array<Pair, 2> cand{candidatepair(l, 1, parents[0]), candidatepair(l, 2, parents[1])};
    const Alleles a = relevantalleles(l, groups, cand);
    const auto fa = parentprior(l, a, 1, cand[0]);
    const auto mo = parentprior(l, a, 2, cand[1]);
    setobscache(l, a, haploidoff, groups, cache);
    const double S = haploidoff ? haploidsum(cache, groups, mo) : diploidsum(cache, groups, a, fa, mo);
    logl += S <= kTinyProb ? kImpossibleLogL : std::log(S) - kLogLargest;
    if (logl <= threshold) return;
  }
}

}  // namespace vorpel
