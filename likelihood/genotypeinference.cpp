// Posterior genotypes of the parents and offspring of one cluster at one
// locus, the parents' expected allele counts, and the allele frequencies
// made from them.
#include "likelihood/genotypeinference.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "control/sorting.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/errormodel.hpp"

namespace vorpel {

namespace {

// Below this log-likelihood distance from the best a genotype gets no probability.
constexpr double kLogLWindow = 100.0;
// The smallest probability a kept genotype keeps after scaling (single precision).
constexpr double kFloatFloor = 9.99999991097579e-38;
// Genotypes and transmission weights below this are ignored in offspring distributions.
constexpr double kTransmitFloor = 1e-10;
// Stored genotypes at or below this probability have no alleles.
constexpr double kStoreFloor = 1e-5;

// A distribution over the genotype list (or the alleles of a haploid), 1..G;
// slot 0 is not used.
using Dist = FArray<double, 1>;

// A zero distribution over 1..G.
Dist zerodist(std::int32_t G) {
  return farray_of<double, 1>(Bounds(0, G));
}

// What is known of one parent of the structure at the locus.
struct ParentInfo {
  std::int32_t family = 0;   // family number in the configuration
  bool informative = false;  // some offspring typed
  std::int32_t known1 = 0;   // alleles of its own genotype (0 = unknown)
  std::int32_t known2 = 0;
  bool diploidoff = false;  // fathers: has a diploid offspring
  Dist post;                // posterior over the genotype list
};

// The diploid genotypes (a, b), a <= b, in lexical order, 1-based.
struct GenotypeList {
  std::int32_t n = 0;
  FArray<std::int32_t, 1> a, b;
  explicit GenotypeList(std::int32_t alleles) : n(alleles) {
    const std::int32_t G = n * (n + 1) / 2;
    a.allocate(Bounds(0, G));
    b.allocate(Bounds(0, G));
    std::int32_t g = 0;
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = i; j <= n; ++j) {
        ++g;
        a(g) = i;
        b(g) = j;
      }
  }
  std::int32_t size() const { return static_cast<std::int32_t>(a.ubound(1)); }
  std::int32_t index(std::int32_t i, std::int32_t j) const {
    if (i > j) std::swap(i, j);
    return (i - 1) * n - (i - 1) * (i - 2) / 2 + (j - i + 1);
  }
};

// Genotype identifier of individual i (offspring or candidate store) at locus l.
std::int16_t storedgenotype(const FView<std::int16_t>& column, std::int32_t i, std::int32_t l) {
  const auto& v = variables;
  std::int16_t g = 0;
  getgtype(g, column, i, v.obsnumallele(l), v.l23g);
  return g;
}

// Scales P to sum 1 over its kept entries (those that survive the running
// 1e-20 window of the largest); marks the kept entries in kept.
void normalise(Dist& P, FArray<std::uint8_t, 1>& kept) {
  const auto m = static_cast<std::int32_t>(P.ubound(1));
  kept.reallocate(Bounds(0, m));
  double top = 0.0, threshold = kTinyProb;
  FArray<std::uint8_t, 1> candidate = farray_of<std::uint8_t, 1>(Bounds(0, m));
  for (std::int32_t g = 1; g <= m; ++g) {
    if (P(g) > threshold) {
      candidate(g) = 1;
      if (P(g) > top) {
        top = P(g);
        threshold = top * 1e-20;
      }
    }
  }
  const double floor = top * 1e-20;
  double S = 0.0;
  for (std::int32_t g = 1; g <= m; ++g)
    if (candidate(g) != 0 && P(g) >= floor) {
      kept(g) = 1;
      S += P(g);
    }
  if (S > kTinyProb)
    for (std::int32_t g = 1; g <= m; ++g)
      if (kept(g) != 0) P(g) = std::max(P(g) / S, kFloatFloor);
}

// Order of decreasing value of P(1..m).
FArray<std::int32_t, 1> decreasing(const Dist& P) {
  const auto m = static_cast<std::int32_t>(P.ubound(1));
  FArray<double, 1> key = farray_of<double, 1>(m);
  FArray<std::int32_t, 1> order = farray_of<std::int32_t, 1>(m);
  for (std::int32_t g = 1; g <= m; ++g) key(g) = -P(g);
  if (m > 0) indexx(m, view(std::as_const(key)), view(order));
  return order;
}

// The inference of one call: the structure's parents, priors and tables.
class Inference {
 public:
  Inference(std::int32_t l, std::int32_t n, std::int32_t cache, const FView2<std::int32_t>& families,
            const FView2<std::int32_t>& inferred)
      : l_(l), n_(n), list_(n), cacheq_(cache), families_(families), inferred_(inferred) {}

  void run(std::int32_t count, std::int32_t store, FArray<double, 1>& counts);

 private:
  void prepare();
  void priors();
  void posterior(std::int32_t s, std::int32_t p, Dist& P);
  void informativediploid(Dist& P);
  void markseen(std::int32_t s, std::int32_t p);
  double conditioned(std::int32_t a, std::int32_t b);
  template <class Put>
  void storeranked(const Dist& P, bool haploid, bool repeat, Put&& put) const;
  void storeparent(std::int32_t s, std::int32_t f, const Dist& P, bool haploid);
  void addcounts(const Dist& P, const FArray<std::uint8_t, 1>& kept, bool haploid, double w,
                 FArray<double, 1>& counts) const;
  void offspring();
  Dist transmission(const ParentInfo& par, bool haploid) const;
  Dist familydistribution(std::int32_t p, std::int32_t q, std::int32_t ploidy) const;
  void storechild(std::int32_t o, const Dist& W, bool haploid);

  ParentInfo& parent(std::int32_t s, std::int32_t p) { return parents_(s)(p); }
  const ParentInfo& parent(std::int32_t s, std::int32_t p) const { return parents_(s)(p); }
  // The families (i, j) of parent p of sex s: its mates' numbers.
  template <class F>
  void families(std::int32_t s, std::int32_t p, F&& visit) const {
    const auto& v = variables;
    for (std::int32_t m = 1; m <= v.nparent(3 - s); ++m) {
      const std::int32_t i = s == 1 ? p : m, j = s == 1 ? m : p;
      if (v.nchild(i, j) > 0) visit(i, j);
    }
  }

  std::int32_t l_, n_;
  GenotypeList list_;
  std::int32_t cacheq_;
  const FView2<std::int32_t>& families_;  // offspring's family numbers
  const FView2<std::int32_t>& inferred_;  // offspring's assigned candidates
  std::int32_t cachekey_ = 0;
  bool usecache_ = false;
  double F_ = 0.0;
  FArray<double, 1> p_;       // allele frequencies 1..n
  FArray<double, 1> gprior_;  // diploid prior over the genotype list
  // The parents of each sex, 1..nparent(s).
  FArray<FArray<ParentInfo, 1>, 1> parents_ = farray_of<FArray<ParentInfo, 1>, 1>(2);
  // Alleles seen in the families and own genotype of the parent in hand (1..n).
  FArray<std::uint8_t, 1> seen_;
  std::vector<std::int32_t> seenorder_;
};

void Inference::prepare() {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  for (std::int32_t s = 1; s <= 2; ++s) parents_(s).reallocate(Bounds(0, v.nparent(s)));
  const std::int32_t dom = v.dominantmarker(l_) != 0 ? 1 : 0;

  // A.1: family numbers, known genotypes, informative and diploid-offspring flags.
  for (std::int32_t i = 1; i <= v.nparent(1); ++i)
    for (std::int32_t j = 1; j <= v.nparent(2); ++j) {
      if (v.nchild(i, j) <= 0) continue;
      const auto& members = v.familystructure(i, j);
      const std::int32_t first = members(1);
      parent(1, i).family = families_(first, 1);
      parent(2, j).family = families_(first, 2);
      for (std::int32_t k = 1; k <= v.nchild(i, j); ++k) {
        const std::int32_t o = members(k);
        for (std::int32_t s = 1; s <= 2; ++s) {
          ParentInfo& par = parent(s, s == 1 ? i : j);
          if (v.numcandidate(s) <= 0 || par.known1 > 0) continue;
          std::int32_t c = inferred_(o, s);
          if (c <= 0) c = v.indivparent(o, s);
          if (c <= 0) continue;
          const std::int16_t g = storedgenotype(v.cndgtype2(l_), c + v.numcandidate(1) * (s - 1), l_);
          if (g <= 0) continue;
          const std::int32_t alleles = std::min(v.ploidy(s), 2 - dom);
          par.known1 = v.genotypeid(1, g);
          if (alleles > 1) par.known2 = v.genotypeid(2, g);
        }
        if (storedgenotype(v.indivgtype2(l_), o, l_) > 0) {
          parent(1, i).informative = true;
          parent(2, j).informative = true;
        }
        if (v.offploid(o) == 2) parent(1, i).diploidoff = true;
      }
    }
  if (lv.numchildh == 0)
    for (std::int32_t i = 1; i <= v.nparent(1); ++i) parent(1, i).diploidoff = true;

  // A.2: a monoecious individual is informative in both roles.
  if (v.numsex == 1)
    for (std::int32_t i = 1; i <= v.nparent(1); ++i) {
      const std::int32_t j = v.parentjdx(i, 1);
      if (j <= 0 || j > v.nparent(2)) continue;
      const bool inf = parent(1, i).informative || parent(2, j).informative;
      parent(1, i).informative = parent(2, j).informative = inf;
    }

  // A.3: the one-offspring cache, keyed by the offspring's genotype. A selfed
  // offspring has another likelihood than an outbred one of the same
  // genotype, so a selfing pair does not use it.
  const bool heterozygote3 =
      v.genotypeid.allocated() && v.genotypeid.ubound(2) >= 3 && v.genotypeid(1, 3) == 1 && v.genotypeid(2, 3) == 2;
  usecache_ = cacheq_ == 1 && v.nparent(1) == 1 && v.nparent(2) == 1 && v.ploidy(1) == 2 && v.ploidy(2) == 2 &&
              parent(1, 1).known1 == 0 && parent(2, 1).known1 == 0 && n_ == 2 && v.nchild(1, 1) == 1 && heterozygote3 &&
              !(v.numsex == 1 && v.parentjdx(1, 1) > 0) && writevar.prntglogl.allocated();
  if (usecache_) {
    cachekey_ = storedgenotype(v.indivgtype2(l_), v.familystructure(1, 1)(1), l_);
    usecache_ = cachekey_ >= 1 && cachekey_ <= 3;
  }
}

void Inference::priors() {
  const auto& v = variables;
  F_ = v.inbreeding;
  p_.reallocate(Bounds(0, n_));
  for (std::int32_t a = 1; a <= n_; ++a) p_(a) = v.obsallelefre(l_)(a);
  gprior_.reallocate(Bounds(0, list_.size()));
  for (std::int32_t g = 1; g <= list_.size(); ++g) {
    const double pa = p_(list_.a(g));
    const double pb = p_(list_.b(g));
    gprior_(g) = list_.a(g) == list_.b(g) ? pa * ((1.0 - F_) * pa + F_) : 2.0 * pa * pb * (1.0 - F_);
  }
}

double Inference::conditioned(std::int32_t a, std::int32_t b) {
  auto& lv = likelihoodvar;
  // The engine keeps the alleles a parent's families do not show as one
  // pooled allele, code 0: an unobserved allele is imposed as that one.
  auto engineallele = [&](std::int32_t x) { return n_ > 2 && (x < 1 || x > seen_.ubound(1) || seen_(x) == 0) ? 0 : x; };
  lv.infergtype(1) = engineallele(a);
  lv.infergtype(2) = engineallele(b);
  double x = 0.0;
  familylocuslogl(l_, n_, variables.genotypenum(n_), x);
  return x;
}

// Posterior of an informative diploid parent through the conditioned log
// likelihoods of the pairs of its considered alleles; unobserved alleles share
// one representative.
void Inference::informativediploid(Dist& P) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  auto& cache = writevar.prntglogl;
  const std::int32_t n = n_;
  const bool dominant = v.dominantmarker(l_) != 0;

  // 1, 2: considered alleles in the order first met, then the representative.
  std::vector<std::int32_t> considered;
  std::int32_t representative = 0;
  std::vector<std::int32_t> lumped;
  if (dominant) {
    considered = {1, 2};
  } else {
    considered = seenorder_;
    for (std::int32_t a = 1; a <= n; ++a) {
      if (seen_(a) != 0) continue;
      if (representative == 0) {
        representative = a;
        considered.push_back(a);
      } else {
        lumped.push_back(a);
      }
    }
  }

  // 3: the conditioned log likelihoods, or the cache of one-offspring clusters.
  FArray<double, 2> L = farray_of<double, 2>(Bounds(0, n), Bounds(0, n));
  L.fill(kImpossibleLogL);
  auto at = [&](std::int32_t a, std::int32_t b) -> double& { return L(b, a); };
  const auto pick = view(std::span<const std::int32_t>(considered));
  const bool usecache = usecache_ && !dominant;
  const auto m = static_cast<std::int32_t>(considered.size());
  double Lmax = kImpossibleLogL;
  for (std::int32_t i = 1; i <= m; ++i)
    for (std::int32_t j = i; j <= m; ++j) {
      const std::int32_t a = pick(i);
      const std::int32_t b = pick(j);
      ++lv.inferg2;
      double x = 0.0;
      if (usecache) {
        const std::int32_t a1 = pick(1);
        if (cache(a1, a1, cachekey_) > 0.5) {
          for (std::int32_t u = 1; u <= m; ++u)
            for (std::int32_t w = u; w <= m; ++w) {
              const std::int32_t c1 = pick(u);
              const std::int32_t c2 = pick(w);
              const double y = conditioned(c1, c2);
              cache(c1, c2, cachekey_) = y;
              cache(c2, c1, cachekey_) = y;
            }
        }
        x = cache(a, b, cachekey_);
        lv.infergtype(1) = a;
        lv.infergtype(2) = b;
      } else {
        x = conditioned(a, b);
      }
      at(a, b) = at(b, a) = x;
      Lmax = std::max(Lmax, x);
    }

  // 4: completion of the genotypes holding lumped alleles.
  double M = kImpossibleLogL;
  if (representative > 0) {
    const std::int32_t r = representative;
    for (const std::int32_t a : considered) M = std::max(M, at(a, r));
    double L00 = kImpossibleLogL;
    if (!lumped.empty()) {
      ++lv.inferg2;
      L00 = conditioned(r, lumped.front());
      Lmax = std::max(Lmax, L00);
      M = std::max(M, L00);
    }
    if (M > -1e250) {
      FArray<std::uint8_t, 1> islumped = farray_of<std::uint8_t, 1>(Bounds(0, n));
      for (const std::int32_t a : lumped) islumped(a) = 1;
      auto set = [&](std::int32_t a, std::int32_t b, double x) { at(a, b) = at(b, a) = x; };
      for (const std::int32_t b : lumped)
        if (b > r) set(r, b, L00);
      for (std::int32_t a = 1; a <= n; ++a) {
        if (islumped(a) != 0) {
          set(a, a, at(r, r));
          for (std::int32_t b = a + 1; b <= n; ++b) set(a, b, islumped(b) != 0 ? L00 : at(r, b));
        } else if (a != r) {
          for (std::int32_t b = a + 1; b <= n; ++b)
            if (islumped(b) != 0) set(a, b, at(a, r));
        }
      }
    }
  }

  // 5: prior times likelihood within the window of the best.
  FArray<std::uint8_t, 1> skip = farray_of<std::uint8_t, 1>(Bounds(0, n));
  if (M < -1e250)
    for (const std::int32_t a : lumped) skip(a) = 1;
  for (std::int32_t g = 1; g <= list_.size(); ++g) {
    const std::int32_t a = list_.a(g), b = list_.b(g);
    if (skip(a) != 0) continue;
    const double x = at(a, b);
    if (x > Lmax - kLogLWindow && x > kImpossibleLogL) P(g) = gprior_(g) * std::exp(x - Lmax);
  }
}

// The alleles of the typed offspring of parent p of sex s (in both roles of a
// monoecious individual) and of its own genotype, in the order first met.
void Inference::markseen(std::int32_t s, std::int32_t p) {
  const auto& v = variables;
  seen_.reallocate(Bounds(0, n_));
  seenorder_.clear();
  auto meet = [&](std::int32_t a) {
    if (a < 1 || a > n_ || seen_(a) != 0) return;
    seen_(a) = 1;
    seenorder_.push_back(a);
  };
  // A haploid son carries nothing of his father.
  auto offspringalleles = [&](std::int32_t i, std::int32_t j) {
    const auto& members = v.familystructure(i, j);
    for (std::int32_t k = 1; k <= v.nchild(i, j); ++k) {
      if (s == 1 && v.offploid(members(k)) == 1) continue;
      const std::int16_t g = storedgenotype(v.indivgtype2(l_), members(k), l_);
      if (g <= 0) continue;
      meet(v.genotypeid(1, g));
      meet(v.genotypeid(2, g));
    }
  };
  families(s, p, offspringalleles);
  const std::int32_t other = v.numsex == 1 ? v.parentjdx(p, s) : 0;
  const bool both = other > 0 && other <= v.nparent(3 - s);
  if (both) families(3 - s, other, offspringalleles);
  meet(parent(s, p).known1);
  meet(parent(s, p).known2);
  if (both) {
    meet(parent(3 - s, other).known1);
    meet(parent(3 - s, other).known2);
  }
}

void Inference::posterior(std::int32_t s, std::int32_t p, Dist& P) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const ParentInfo& par = parent(s, p);
  const bool haploid = v.ploidy(s) == 1;
  const bool dominant = v.dominantmarker(l_) != 0;
  const std::int32_t G = haploid ? n_ : list_.size();
  P = zerodist(G);
  lv.infergtypeprnt = p;

  if (!par.informative) {
    if (par.known1 <= 0) {
      for (std::int32_t g = 1; g <= G; ++g) P(g) = haploid ? p_(g) : gprior_(g);
    } else if (v.locuserror(l_) == 0 && !dominant) {
      P(haploid ? par.known1 : list_.index(par.known1, par.known2)) = 1.0;
    } else if (haploid) {
      for (std::int32_t a = 1; a <= n_; ++a) P(a) = prbgtophaploid(a, par.known1, l_) * p_(a);
    } else {
      const std::int32_t o2 = dominant ? 0 : par.known2;
      for (std::int32_t g = 1; g <= G; ++g) P(g) = prbgtop(list_.a(g), list_.b(g), par.known1, o2, l_) * gprior_(g);
    }
    return;
  }
  markseen(s, p);
  if (haploid) {
    FArray<double, 1> L = farray_of<double, 1>(Bounds(0, n_));
    L.fill(kImpossibleLogL);
    double top = kImpossibleLogL;
    for (std::int32_t a = 1; a <= n_; ++a) {
      ++lv.inferg2;
      L(a) = conditioned(a, a);
      top = std::max(top, L(a));
    }
    for (std::int32_t a = 1; a <= n_; ++a)
      if (L(a) > kImpossibleLogL) P(a) = std::exp(L(a) - top) * p_(a);
    return;
  }
  informativediploid(P);
}

// The numestgenotype most probable genotypes of P(1..G), in decreasing order,
// each passed to put(k, probability, allele 1, allele 2); ranks beyond G and
// genotypes at or below the storage floor are passed as zeros. A haploid
// genotype g is allele g, its second allele g when repeat is set, else 0.
template <class Put>
void Inference::storeranked(const Dist& P, bool haploid, bool repeat, Put&& put) const {
  const auto& v = variables;
  const auto G = static_cast<std::int32_t>(P.ubound(1));
  const FArray<std::int32_t, 1> order = decreasing(P);
  for (std::int32_t k = 1; k <= v.numestgenotype; ++k) {
    std::int8_t a1 = 0, a2 = 0;
    float prob = 0.0f;
    if (k <= G) {
      const std::int32_t g = order(k);
      prob = static_cast<float>(P(g));
      if (prob > kStoreFloor) {
        a1 = static_cast<std::int8_t>(haploid ? g : list_.a(g));
        a2 = static_cast<std::int8_t>(haploid ? (repeat ? g : 0) : list_.b(g));
      }
    }
    put(k, prob, a1, a2);
  }
}

void Inference::storeparent(std::int32_t s, std::int32_t f, const Dist& P, bool haploid) {
  auto& w = writevar;
  // A haploid parent's genotype is one allele: its second stays 0.
  storeranked(P, haploid, false, [&](std::int32_t k, float prob, std::int8_t a1, std::int8_t a2) {
    w.estprntgtypeprb(k, f, s) = prob;
    w.estprntgtype(1, k, f, s) = a1;
    w.estprntgtype(2, k, f, s) = a2;
  });
}

void Inference::addcounts(const Dist& P, const FArray<std::uint8_t, 1>& kept, bool haploid, double w,
                          FArray<double, 1>& counts) const {
  if (haploid) {
    for (std::int32_t a = 1; a <= n_; ++a) counts(a) += P(a);
    return;
  }
  for (std::int32_t g = 1; g <= list_.size(); ++g) {
    if (kept(g) == 0) continue;
    counts(list_.a(g)) += w * P(g);
    counts(list_.b(g)) += w * P(g);
  }
}

void Inference::run(std::int32_t count, std::int32_t store, FArray<double, 1>& counts) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  lv.inferg2 = -1;
  prepare();
  priors();
  if (count != 0)
    for (std::int32_t a = 1; a <= n_; ++a) counts(a) = 0.0;

  // Father and mother of a single full-sib family are exchangeable when
  // nothing tells them apart.
  const bool exchangeable = lv.numfsibship == 1 && v.haplodiploid == 0 && !selfingmodel() && v.nparent(1) >= 1 &&
                            v.nparent(2) >= 1 && parent(1, 1).known1 == parent(2, 1).known1 &&
                            parent(1, 1).known2 == parent(2, 1).known2;

  Dist P;
  FArray<std::uint8_t, 1> kept;
  for (std::int32_t s = 1; s <= 2; ++s) {
    lv.infergtypesex = s;
    const bool haploid = v.ploidy(s) == 1;
    for (std::int32_t p = 1; p <= v.nparent(s); ++p) {
      posterior(s, p, P);
      normalise(P, kept);
      ParentInfo& par = parent(s, p);
      const bool nodiploid = s == 1 && !par.diploidoff;
      if (store != 0) {
        storeparent(s, par.family, P, haploid);
        if (nodiploid)
          for (std::int32_t k = 1; k <= v.numestgenotype; ++k) writevar.estprntgtypeprb(k, par.family, s) = 0.0f;
      }
      const bool twice = exchangeable && s == 1 && p == 1;
      const bool alsofather = v.numsex == 1 && s == 2 && v.parentjdx(p, 2) > 0;
      if (count != 0 && !nodiploid && !alsofather) addcounts(P, kept, haploid, twice ? 2.0 : 1.0, counts);
      par.post = P;
      if (twice) {
        ParentInfo& mother = parent(2, 1);
        if (store != 0) storeparent(2, mother.family, P, false);
        mother.post = P;
        break;
      }
    }
    if (exchangeable) break;
  }
  if (store != 0) offspring();
}

// Allele transmission vector T(1..n) of a parent from its posterior.
Dist Inference::transmission(const ParentInfo& par, bool haploid) const {
  Dist T = zerodist(n_);
  if (haploid) {
    for (std::int32_t a = 1; a <= n_ && a <= par.post.ubound(1); ++a) T(a) = par.post(a);
    return T;
  }
  for (std::int32_t g = 1; g <= par.post.ubound(1); ++g) {
    const double x = par.post(g);
    if (x <= kTinyProb) continue;
    T(list_.a(g)) += 0.5 * x;
    T(list_.b(g)) += 0.5 * x;
  }
  return T;
}

// Genotype distribution of an offspring of ploidy `ploidy` of family (p, q):
// over the alleles (haploid) or the genotype list (diploid).
Dist Inference::familydistribution(std::int32_t p, std::int32_t q, std::int32_t ploidy) const {
  const auto& v = variables;
  const ParentInfo& father = parent(1, p);
  const ParentInfo& mother = parent(2, q);
  if (ploidy == 1) {
    Dist D = zerodist(n_);
    for (std::int32_t g = 1; g <= mother.post.ubound(1); ++g) {
      const double x = mother.post(g);
      if (x < kTransmitFloor) continue;
      D(list_.a(g)) += 0.5 * x;
      D(list_.b(g)) += 0.5 * x;
    }
    return D;
  }
  Dist D = zerodist(list_.size());
  if (v.numsex == 1 && v.parentjdx(p, 1) == q) {
    // A selfed offspring: a heterozygous parent passes its own genotype with
    // 1/2 and each homozygote of its alleles with 1/4.
    for (std::int32_t g = 1; g <= father.post.ubound(1); ++g) {
      const double x = father.post(g);
      if (x < kTransmitFloor) continue;
      const std::int32_t a = list_.a(g), b = list_.b(g);
      if (a == b) {
        D(g) += x;
      } else {
        D(g) += 0.5 * x;
        D(list_.index(a, a)) += 0.25 * x;
        D(list_.index(b, b)) += 0.25 * x;
      }
    }
    return D;
  }
  const Dist Tf = transmission(father, v.ploidy(1) == 1);
  const Dist Tm = transmission(mother, false);
  for (std::int32_t a = 1; a <= n_; ++a) {
    if (Tm(a) < kTransmitFloor) continue;
    for (std::int32_t b = 1; b <= n_; ++b) {
      if (Tf(b) < kTransmitFloor) continue;
      D(list_.index(a, b)) += Tm(a) * Tf(b);
    }
  }
  return D;
}

void Inference::storechild(std::int32_t o, const Dist& W, bool haploid) {
  auto& w = writevar;
  // A haploid offspring's genotype is written as its allele twice.
  storeranked(W, haploid, true, [&](std::int32_t k, float prob, std::int8_t a1, std::int8_t a2) {
    w.estchildgtypeprb(o, k) = prob;
    w.estchildgtype(o, k, 1) = a1;
    w.estchildgtype(o, k, 2) = a2;
  });
}

// F: the most probable genotypes of every offspring of the structure.
void Inference::offspring() {
  const auto& v = variables;
  auto& w = writevar;
  const bool errorfreecodominant = v.locuserror(l_) == 0 && v.dominantmarker(l_) == 0;
  const bool dominant = v.dominantmarker(l_) != 0;
  for (std::int32_t p = 1; p <= v.nparent(1); ++p)
    for (std::int32_t q = 1; q <= v.nparent(2); ++q) {
      const std::int32_t size = v.nchild(p, q);
      if (size <= 0) continue;
      const auto& members = v.familystructure(p, q);
      // The distributions of a haploid (1) and a diploid (2) offspring.
      FArray<Dist, 1> D = farray_of<Dist, 1>(2);
      FArray<std::uint8_t, 1> built = farray_of<std::uint8_t, 1>(2);
      for (std::int32_t k = 1; k <= size; ++k) {
        const std::int32_t o = members(k);
        const std::int16_t g = storedgenotype(v.indivgtype2(l_), o, l_);
        const std::int32_t ploidy = v.offploid(o) == 1 ? 1 : 2;

        // 1: an identical earlier sibling gives its result.
        std::int32_t same = 0;
        for (std::int32_t e = 1; e < k && same == 0; ++e) {
          const std::int32_t x = members(e);
          bool equal = v.offploid(x) == v.offploid(o) && storedgenotype(v.indivgtype2(l_), x, l_) == g;
          for (std::int32_t s = 1; s <= 2 && equal; ++s)
            equal = v.indivparent(x, s) == v.indivparent(o, s) && inferred_(x, s) == inferred_(o, s);
          if (equal) same = x;
        }
        if (same > 0) {
          for (std::int32_t r = 1; r <= v.numestgenotype; ++r) {
            w.estchildgtypeprb(o, r) = w.estchildgtypeprb(same, r);
            w.estchildgtype(o, r, 1) = w.estchildgtype(same, r, 1);
            w.estchildgtype(o, r, 2) = w.estchildgtype(same, r, 2);
          }
          continue;
        }
        // 2: a typed offspring at an error-free codominant locus is what it shows.
        if (g > 0 && errorfreecodominant) {
          for (std::int32_t r = 1; r <= v.numestgenotype; ++r) {
            w.estchildgtypeprb(o, r) = r == 1 ? 1.0f : 0.0f;
            w.estchildgtype(o, r, 1) = r == 1 ? v.genotypeid(1, g) : std::int8_t{0};
            w.estchildgtype(o, r, 2) = r == 1 ? v.genotypeid(2, g) : std::int8_t{0};
          }
          continue;
        }
        // 3, 4: the family distribution weighed by the observation.
        auto& Dp = D(ploidy);
        if (built(ploidy) == 0) {
          Dp = familydistribution(p, q, ploidy);
          built(ploidy) = 1;
        }
        Dist W = Dp;
        if (g > 0) {
          const std::int32_t o1 = v.genotypeid(1, g), o2 = dominant ? 0 : v.genotypeid(2, g);
          if (ploidy == 1) {
            for (std::int32_t a = 1; a <= n_; ++a) W(a) = prbgtophaploid(a, o1, l_) * Dp(a);
          } else {
            for (std::int32_t x = 1; x <= list_.size(); ++x)
              W(x) = Dp(x) > kTinyProb ? prbgtop(list_.a(x), list_.b(x), o1, o2, l_) * Dp(x) : 0.0;
          }
        }
        // 5: scaled to sum 1 and stored.
        double S = 0.0;
        const auto G = static_cast<std::int32_t>(W.ubound(1));
        for (std::int32_t x = 1; x <= G; ++x) S += W(x);
        if (S > 1e-30)
          for (std::int32_t x = 1; x <= G; ++x) W(x) /= S;
        storechild(o, W, ploidy == 1);
      }
    }
}

}  // namespace

void genotypeinference(std::int32_t l, std::int32_t count, std::int32_t store, FArray<double, 1>& counts,
                       std::int32_t n, std::int32_t cache, const FView2<std::int32_t>& families,
                       const FView2<std::int32_t>& inferred) {
  Inference inference(l, n, cache, families, inferred);
  inference.run(count, store, counts);
}

void recomputeallelefre(std::int32_t l, FArray<double, 1>& c) {
  const auto& v = variables;
  const std::int32_t n = v.obsnumallele(l);
  const bool dominant = v.dominantmarker(l) != 0;
  const std::int32_t sexes = v.numsex == 1 ? 1 : 2;
  for (std::int32_t s = 1; s <= sexes; ++s) {
    const std::int32_t nc = v.numcandidate(s);
    if (nc <= 0) continue;
    // Candidates assigned to some offspring; a monoecious candidate may be
    // assigned in either parent column.
    FArray<std::uint8_t, 1> assigned = farray_of<std::uint8_t, 1>(Bounds(0, nc));
    for (std::int32_t k = 1; k <= v.smplsize; ++k)
      for (std::int32_t col = 1; col <= 2; ++col) {
        if (v.numsex == 2 && col != s) continue;
        const std::int32_t c0 = v.btinferparent(k, col);
        if (c0 >= 1 && c0 <= nc) assigned(c0) = 1;
      }
    const double p1 = v.obsallelefre(l)(1), p2 = v.obsallelefre(l)(2);
    for (std::int32_t cand = 1; cand <= nc; ++cand) {
      if (assigned(cand) != 0) continue;
      std::int16_t g = 0;
      getgtype(g, v.cndgtype2(l), cand + v.numcandidate(1) * (s - 1), n, v.l23g);
      if (g <= 0) continue;
      if (!dominant || v.ploidy(s) == 1) {
        for (std::int32_t k = 1; k <= v.ploidy(s); ++k) {
          const std::int32_t a = v.genotypeid(k, g);
          if (a > 0) c(a) += 1.0;
        }
      } else if (v.genotypeid(1, g) == 1) {
        const double d = p1 + p1 * p2;
        c(1) += 2.0 * p1 / d;
        c(2) += 2.0 * p1 * p2 / d;
      } else {
        c(2) += 2.0;
      }
    }
  }
  double T = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) T += c(i);
  const double a = T < 30.0 ? 1.0 : 0.0;
  for (std::int32_t i = 1; i <= n; ++i) c(i) = (c(i) + a) / (T + n * a);
}

}  // namespace vorpel
