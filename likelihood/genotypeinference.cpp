// Posterior genotypes of the parents and offspring of one cluster at one
// locus, the parents' expected allele counts, and the allele frequencies
// made from them.
#include "likelihood/genotypeinference.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// What is known of one parent of the structure at the locus.
struct ParentInfo {
  std::int32_t family = 0;   // family number in the configuration
  bool informative = false;  // some offspring typed
  std::int32_t known1 = 0;   // alleles of its own genotype (0 = unknown)
  std::int32_t known2 = 0;
  bool diploidoff = false;   // fathers: has a diploid offspring
  std::vector<double> post;  // posterior over the genotype list
};

// The diploid genotypes (a, b), a <= b, in lexical order, 1-based.
struct GenotypeList {
  std::int32_t n = 0;
  std::vector<std::int32_t> a, b;
  explicit GenotypeList(std::int32_t alleles) : n(alleles) {
    a.push_back(0);
    b.push_back(0);
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = i; j <= n; ++j) {
        a.push_back(i);
        b.push_back(j);
      }
  }
  std::int32_t size() const { return static_cast<std::int32_t>(a.size()) - 1; }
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
void normalise(std::vector<double>& P, std::vector<std::uint8_t>& kept) {
  const std::size_t m = P.size();
  kept.assign(m, 0);
  double top = 0.0, threshold = kTinyProb;
  std::vector<std::uint8_t> candidate(m, 0);
  for (std::size_t g = 1; g < m; ++g) {
    if (P[g] > threshold) {
      candidate[g] = 1;
      if (P[g] > top) {
        top = P[g];
        threshold = top * 1e-20;
      }
    }
  }
  const double floor = top * 1e-20;
  double S = 0.0;
  for (std::size_t g = 1; g < m; ++g)
    if (candidate[g] != 0 && P[g] >= floor) {
      kept[g] = 1;
      S += P[g];
    }
  if (S > kTinyProb)
    for (std::size_t g = 1; g < m; ++g)
      if (kept[g] != 0) P[g] = std::max(P[g] / S, kFloatFloor);
}

// Order of decreasing value of P(1..m).
std::vector<std::int32_t> decreasing(const std::vector<double>& P) {
  const auto m = static_cast<std::int32_t>(P.size()) - 1;
  std::vector<double> key(static_cast<std::size_t>(m));
  std::vector<std::int32_t> order(static_cast<std::size_t>(m));
  for (std::int32_t g = 1; g <= m; ++g) key[static_cast<std::size_t>(g - 1)] = -P[static_cast<std::size_t>(g)];
  if (m > 0) indexx(m, view(std::span<const double>(key)), view(std::span<std::int32_t>(order)));
  return order;
}

// The inference of one call: the structure's parents, priors and tables.
class Inference {
 public:
  Inference(std::int32_t l, std::int32_t n, std::int32_t cache) : l_(l), n_(n), list_(n), cacheq_(cache) {}

  void run(std::int32_t count, std::int32_t store, FArray<double, 1>& counts);

 private:
  void prepare();
  void priors();
  void posterior(std::int32_t s, std::int32_t p, std::vector<double>& P);
  void informativediploid(std::vector<double>& P);
  void markseen(std::int32_t s, std::int32_t p);
  double conditioned(std::int32_t a, std::int32_t b);
  template <class Put>
  void storeranked(const std::vector<double>& P, bool haploid, bool repeat, Put&& put) const;
  void storeparent(std::int32_t s, std::int32_t f, const std::vector<double>& P, bool haploid);
  void addcounts(const std::vector<double>& P, const std::vector<std::uint8_t>& kept, bool haploid, double w,
                 FArray<double, 1>& counts) const;
  void offspring();
  std::vector<double> transmission(const ParentInfo& par, bool haploid) const;
  std::vector<double> familydistribution(std::int32_t p, std::int32_t q, std::int32_t ploidy) const;
  void storechild(std::int32_t o, const std::vector<double>& W, bool haploid);

  ParentInfo& parent(std::int32_t s, std::int32_t p) {
    return parents_[static_cast<std::size_t>(s - 1)][static_cast<std::size_t>(p)];
  }
  const ParentInfo& parent(std::int32_t s, std::int32_t p) const {
    return parents_[static_cast<std::size_t>(s - 1)][static_cast<std::size_t>(p)];
  }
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
  std::int32_t cachekey_ = 0;
  bool usecache_ = false;
  double F_ = 0.0;
  std::vector<double> p_;       // allele frequencies 1..n
  std::vector<double> gprior_;  // diploid prior over the genotype list
  std::vector<ParentInfo> parents_[2];
  // Alleles seen in the families and own genotype of the parent in hand (1..n).
  std::vector<std::uint8_t> seen_;
  std::vector<std::int32_t> seenorder_;
};

void Inference::prepare() {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  for (std::int32_t s = 1; s <= 2; ++s)
    parents_[static_cast<std::size_t>(s - 1)].assign(static_cast<std::size_t>(v.nparent(s)) + 1, ParentInfo{});
  const std::int32_t dom = v.dominantmarker(l_) != 0 ? 1 : 0;

  // A.1: family numbers, known genotypes, informative and diploid-offspring flags.
  for (std::int32_t i = 1; i <= v.nparent(1); ++i)
    for (std::int32_t j = 1; j <= v.nparent(2); ++j) {
      if (v.nchild(i, j) <= 0) continue;
      const auto& members = v.familystructure(i, j);
      const std::int32_t first = members(1);
      parent(1, i).family = v.indivlocprt(first, 1);
      parent(2, j).family = v.indivlocprt(first, 2);
      for (std::int32_t k = 1; k <= v.nchild(i, j); ++k) {
        const std::int32_t o = members(k);
        for (std::int32_t s = 1; s <= 2; ++s) {
          ParentInfo& par = parent(s, s == 1 ? i : j);
          if (v.numcandidate(s) <= 0 || par.known1 > 0) continue;
          std::int32_t c = v.inferparentprt(o, s);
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
  p_.assign(static_cast<std::size_t>(n_) + 1, 0.0);
  for (std::int32_t a = 1; a <= n_; ++a) p_[static_cast<std::size_t>(a)] = v.obsallelefre(l_)(a);
  gprior_.assign(static_cast<std::size_t>(list_.size()) + 1, 0.0);
  for (std::int32_t g = 1; g <= list_.size(); ++g) {
    const double pa = p_[static_cast<std::size_t>(list_.a[static_cast<std::size_t>(g)])];
    const double pb = p_[static_cast<std::size_t>(list_.b[static_cast<std::size_t>(g)])];
    gprior_[static_cast<std::size_t>(g)] = list_.a[static_cast<std::size_t>(g)] == list_.b[static_cast<std::size_t>(g)]
                                               ? pa * ((1.0 - F_) * pa + F_)
                                               : 2.0 * pa * pb * (1.0 - F_);
  }
}

double Inference::conditioned(std::int32_t a, std::int32_t b) {
  auto& lv = likelihoodvar;
  // The engine keeps the alleles a parent's families do not show as one
  // pooled allele, code 0: an unobserved allele is imposed as that one.
  auto engineallele = [&](std::int32_t x) {
    return n_ > 2 && (x < 1 || x >= static_cast<std::int32_t>(seen_.size()) || seen_[static_cast<std::size_t>(x)] == 0)
               ? 0
               : x;
  };
  lv.infergtype(1) = engineallele(a);
  lv.infergtype(2) = engineallele(b);
  double x = 0.0;
  familylocuslogl(l_, n_, variables.genotypenum(n_), x);
  return x;
}

// Posterior of an informative diploid parent through the conditioned log
// likelihoods of the pairs of its considered alleles; unobserved alleles share
// one representative.
void Inference::informativediploid(std::vector<double>& P) {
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
      if (seen_[static_cast<std::size_t>(a)] != 0) continue;
      if (representative == 0) {
        representative = a;
        considered.push_back(a);
      } else {
        lumped.push_back(a);
      }
    }
  }

  // 3: the conditioned log likelihoods, or the cache of one-offspring clusters.
  std::vector<double> L(static_cast<std::size_t>((n + 1) * (n + 1)), kImpossibleLogL);
  auto at = [&](std::int32_t a, std::int32_t b) -> double& { return L[static_cast<std::size_t>(a * (n + 1) + b)]; };
  const bool usecache = usecache_ && !dominant;
  const auto m = static_cast<std::int32_t>(considered.size());
  double Lmax = kImpossibleLogL;
  for (std::int32_t i = 1; i <= m; ++i)
    for (std::int32_t j = i; j <= m; ++j) {
      const std::int32_t a = considered[static_cast<std::size_t>(i - 1)];
      const std::int32_t b = considered[static_cast<std::size_t>(j - 1)];
      ++lv.inferg2;
      double x = 0.0;
      if (usecache) {
        const std::int32_t a1 = considered[0];
        if (cache(a1, a1, cachekey_) > 0.5) {
          for (std::int32_t u = 1; u <= m; ++u)
            for (std::int32_t w = u; w <= m; ++w) {
              const std::int32_t c1 = considered[static_cast<std::size_t>(u - 1)];
              const std::int32_t c2 = considered[static_cast<std::size_t>(w - 1)];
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
      std::vector<std::uint8_t> islumped(static_cast<std::size_t>(n) + 1, 0);
      for (const std::int32_t a : lumped) islumped[static_cast<std::size_t>(a)] = 1;
      auto set = [&](std::int32_t a, std::int32_t b, double x) { at(a, b) = at(b, a) = x; };
      for (const std::int32_t b : lumped)
        if (b > r) set(r, b, L00);
      for (std::int32_t a = 1; a <= n; ++a) {
        if (islumped[static_cast<std::size_t>(a)] != 0) {
          set(a, a, at(r, r));
          for (std::int32_t b = a + 1; b <= n; ++b)
            set(a, b, islumped[static_cast<std::size_t>(b)] != 0 ? L00 : at(r, b));
        } else if (a != r) {
          for (std::int32_t b = a + 1; b <= n; ++b)
            if (islumped[static_cast<std::size_t>(b)] != 0) set(a, b, at(a, r));
        }
      }
    }
  }

  // 5: prior times likelihood within the window of the best.
  std::vector<std::uint8_t> skip(static_cast<std::size_t>(n) + 1, 0);
  if (M < -1e250)
    for (const std::int32_t a : lumped) skip[static_cast<std::size_t>(a)] = 1;
  for (std::int32_t g = 1; g <= list_.size(); ++g) {
    const std::int32_t a = list_.a[static_cast<std::size_t>(g)], b = list_.b[static_cast<std::size_t>(g)];
    if (skip[static_cast<std::size_t>(a)] != 0) continue;
    const double x = at(a, b);
    if (x > Lmax - kLogLWindow && x > kImpossibleLogL)
      P[static_cast<std::size_t>(g)] = gprior_[static_cast<std::size_t>(g)] * std::exp(x - Lmax);
  }
}

// The alleles of the typed offspring of parent p of sex s (in both roles of a
// monoecious individual) and of its own genotype, in the order first met.
void Inference::markseen(std::int32_t s, std::int32_t p) {
  const auto& v = variables;
  seen_.assign(static_cast<std::size_t>(n_) + 1, 0);
  seenorder_.clear();
  auto meet = [&](std::int32_t a) {
    if (a < 1 || a > n_ || seen_[static_cast<std::size_t>(a)] != 0) return;
    seen_[static_cast<std::size_t>(a)] = 1;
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

void Inference::posterior(std::int32_t s, std::int32_t p, std::vector<double>& P) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const ParentInfo& par = parent(s, p);
  const bool haploid = v.ploidy(s) == 1;
  const bool dominant = v.dominantmarker(l_) != 0;
  const std::int32_t G = haploid ? n_ : list_.size();
  P.assign(static_cast<std::size_t>(G) + 1, 0.0);
  lv.infergtypeprnt = p;

  if (!par.informative) {
    if (par.known1 <= 0) {
      for (std::int32_t g = 1; g <= G; ++g)
        P[static_cast<std::size_t>(g)] =
            haploid ? p_[static_cast<std::size_t>(g)] : gprior_[static_cast<std::size_t>(g)];
    } else if (v.locuserror(l_) == 0 && !dominant) {
      P[static_cast<std::size_t>(haploid ? par.known1 : list_.index(par.known1, par.known2))] = 1.0;
    } else if (haploid) {
      for (std::int32_t a = 1; a <= n_; ++a)
        P[static_cast<std::size_t>(a)] = prbgtophaploid(a, par.known1, l_) * p_[static_cast<std::size_t>(a)];
    } else {
      const std::int32_t o2 = dominant ? 0 : par.known2;
      for (std::int32_t g = 1; g <= G; ++g)
        P[static_cast<std::size_t>(g)] =
            prbgtop(list_.a[static_cast<std::size_t>(g)], list_.b[static_cast<std::size_t>(g)], par.known1, o2, l_) *
            gprior_[static_cast<std::size_t>(g)];
    }
    return;
  }
  markseen(s, p);
  if (haploid) {
    std::vector<double> L(static_cast<std::size_t>(n_) + 1, kImpossibleLogL);
    double top = kImpossibleLogL;
    for (std::int32_t a = 1; a <= n_; ++a) {
      ++lv.inferg2;
      L[static_cast<std::size_t>(a)] = conditioned(a, a);
      top = std::max(top, L[static_cast<std::size_t>(a)]);
    }
    for (std::int32_t a = 1; a <= n_; ++a)
      if (L[static_cast<std::size_t>(a)] > kImpossibleLogL)
        P[static_cast<std::size_t>(a)] =
            std::exp(L[static_cast<std::size_t>(a)] - top) * p_[static_cast<std::size_t>(a)];
    return;
  }
  informativediploid(P);
}

// The numestgenotype most probable genotypes of P(1..G), in decreasing order,
// each passed to put(k, probability, allele 1, allele 2); ranks beyond G and
// genotypes at or below the storage floor are passed as zeros. A haploid
// genotype g is allele g, its second allele g when repeat is set, else 0.
template <class Put>
void Inference::storeranked(const std::vector<double>& P, bool haploid, bool repeat, Put&& put) const {
  const auto& v = variables;
  const std::int32_t G = static_cast<std::int32_t>(P.size()) - 1;
  const std::vector<std::int32_t> order = decreasing(P);
  for (std::int32_t k = 1; k <= v.numestgenotype; ++k) {
    std::int8_t a1 = 0, a2 = 0;
    float prob = 0.0f;
    if (k <= G) {
      const std::int32_t g = order[static_cast<std::size_t>(k - 1)];
      prob = static_cast<float>(P[static_cast<std::size_t>(g)]);
      if (prob > kStoreFloor) {
        a1 = static_cast<std::int8_t>(haploid ? g : list_.a[static_cast<std::size_t>(g)]);
        a2 = static_cast<std::int8_t>(haploid ? (repeat ? g : 0) : list_.b[static_cast<std::size_t>(g)]);
      }
    }
    put(k, prob, a1, a2);
  }
}

void Inference::storeparent(std::int32_t s, std::int32_t f, const std::vector<double>& P, bool haploid) {
  auto& w = writevar;
  // A haploid parent's genotype is one allele: its second stays 0.
  storeranked(P, haploid, false, [&](std::int32_t k, float prob, std::int8_t a1, std::int8_t a2) {
    w.estprntgtypeprb(k, f, s) = prob;
    w.estprntgtype(1, k, f, s) = a1;
    w.estprntgtype(2, k, f, s) = a2;
  });
}

void Inference::addcounts(const std::vector<double>& P, const std::vector<std::uint8_t>& kept, bool haploid, double w,
                          FArray<double, 1>& counts) const {
  if (haploid) {
    for (std::int32_t a = 1; a <= n_; ++a) counts(a) += P[static_cast<std::size_t>(a)];
    return;
  }
  for (std::int32_t g = 1; g <= list_.size(); ++g) {
    if (kept[static_cast<std::size_t>(g)] == 0) continue;
    counts(list_.a[static_cast<std::size_t>(g)]) += w * P[static_cast<std::size_t>(g)];
    counts(list_.b[static_cast<std::size_t>(g)]) += w * P[static_cast<std::size_t>(g)];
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

  std::vector<double> P;
  std::vector<std::uint8_t> kept;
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
std::vector<double> Inference::transmission(const ParentInfo& par, bool haploid) const {
  std::vector<double> T(static_cast<std::size_t>(n_) + 1, 0.0);
  if (haploid) {
    for (std::int32_t a = 1; a <= n_ && a < static_cast<std::int32_t>(par.post.size()); ++a)
      T[static_cast<std::size_t>(a)] = par.post[static_cast<std::size_t>(a)];
    return T;
  }
  for (std::int32_t g = 1; g < static_cast<std::int32_t>(par.post.size()); ++g) {
    const double x = par.post[static_cast<std::size_t>(g)];
    if (x <= kTinyProb) continue;
    T[static_cast<std::size_t>(list_.a[static_cast<std::size_t>(g)])] += 0.5 * x;
    T[static_cast<std::size_t>(list_.b[static_cast<std::size_t>(g)])] += 0.5 * x;
  }
  return T;
}

// Genotype distribution of an offspring of ploidy `ploidy` of family (p, q):
// over the alleles (haploid) or the genotype list (diploid).
std::vector<double> Inference::familydistribution(std::int32_t p, std::int32_t q, std::int32_t ploidy) const {
  const auto& v = variables;
  const ParentInfo& father = parent(1, p);
  const ParentInfo& mother = parent(2, q);
  if (ploidy == 1) {
    std::vector<double> D(static_cast<std::size_t>(n_) + 1, 0.0);
    for (std::int32_t g = 1; g < static_cast<std::int32_t>(mother.post.size()); ++g) {
      const double x = mother.post[static_cast<std::size_t>(g)];
      if (x < kTransmitFloor) continue;
      D[static_cast<std::size_t>(list_.a[static_cast<std::size_t>(g)])] += 0.5 * x;
      D[static_cast<std::size_t>(list_.b[static_cast<std::size_t>(g)])] += 0.5 * x;
    }
    return D;
  }
  std::vector<double> D(static_cast<std::size_t>(list_.size()) + 1, 0.0);
  if (v.numsex == 1 && v.parentjdx(p, 1) == q) {
    // A selfed offspring: a heterozygous parent passes its own genotype with
    // 1/2 and each homozygote of its alleles with 1/4.
    for (std::int32_t g = 1; g < static_cast<std::int32_t>(father.post.size()); ++g) {
      const double x = father.post[static_cast<std::size_t>(g)];
      if (x < kTransmitFloor) continue;
      const std::int32_t a = list_.a[static_cast<std::size_t>(g)], b = list_.b[static_cast<std::size_t>(g)];
      if (a == b) {
        D[static_cast<std::size_t>(g)] += x;
      } else {
        D[static_cast<std::size_t>(g)] += 0.5 * x;
        D[static_cast<std::size_t>(list_.index(a, a))] += 0.25 * x;
        D[static_cast<std::size_t>(list_.index(b, b))] += 0.25 * x;
      }
    }
    return D;
  }
  const std::vector<double> Tf = transmission(father, v.ploidy(1) == 1);
  const std::vector<double> Tm = transmission(mother, false);
  for (std::int32_t a = 1; a <= n_; ++a) {
    if (Tm[static_cast<std::size_t>(a)] < kTransmitFloor) continue;
    for (std::int32_t b = 1; b <= n_; ++b) {
      if (Tf[static_cast<std::size_t>(b)] < kTransmitFloor) continue;
      D[static_cast<std::size_t>(list_.index(a, b))] +=
          Tm[static_cast<std::size_t>(a)] * Tf[static_cast<std::size_t>(b)];
    }
  }
  return D;
}

void Inference::storechild(std::int32_t o, const std::vector<double>& W, bool haploid) {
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
      std::vector<double> D[2];
      bool built[2] = {false, false};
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
            equal = v.indivparent(x, s) == v.indivparent(o, s) && v.inferparentprt(x, s) == v.inferparentprt(o, s);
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
        auto& Dp = D[static_cast<std::size_t>(ploidy - 1)];
        if (!built[ploidy - 1]) {
          Dp = familydistribution(p, q, ploidy);
          built[ploidy - 1] = true;
        }
        std::vector<double> W = Dp;
        if (g > 0) {
          const std::int32_t o1 = v.genotypeid(1, g), o2 = dominant ? 0 : v.genotypeid(2, g);
          if (ploidy == 1) {
            for (std::int32_t a = 1; a <= n_; ++a)
              W[static_cast<std::size_t>(a)] = prbgtophaploid(a, o1, l_) * Dp[static_cast<std::size_t>(a)];
          } else {
            for (std::int32_t x = 1; x <= list_.size(); ++x)
              W[static_cast<std::size_t>(x)] = Dp[static_cast<std::size_t>(x)] > kTinyProb
                                                   ? prbgtop(list_.a[static_cast<std::size_t>(x)],
                                                             list_.b[static_cast<std::size_t>(x)], o1, o2, l_) *
                                                         Dp[static_cast<std::size_t>(x)]
                                                   : 0.0;
          }
        }
        // 5: scaled to sum 1 and stored.
        double S = 0.0;
        for (std::size_t x = 1; x < W.size(); ++x) S += W[x];
        if (S > 1e-30)
          for (std::size_t x = 1; x < W.size(); ++x) W[x] /= S;
        storechild(o, W, ploidy == 1);
      }
    }
}

}  // namespace

void genotypeinference(std::int32_t l, std::int32_t count, std::int32_t store, FArray<double, 1>& counts,
                       std::int32_t n, std::int32_t cache) {
  Inference inference(l, n, cache);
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
    std::vector<std::uint8_t> assigned(static_cast<std::size_t>(nc) + 1, 0);
    for (std::int32_t k = 1; k <= v.smplsize; ++k)
      for (std::int32_t col = 1; col <= 2; ++col) {
        if (v.numsex == 2 && col != s) continue;
        const std::int32_t c0 = v.btinferparent(k, col);
        if (c0 >= 1 && c0 <= nc) assigned[static_cast<std::size_t>(c0)] = 1;
      }
    const double p1 = v.obsallelefre(l)(1), p2 = v.obsallelefre(l)(2);
    for (std::int32_t cand = 1; cand <= nc; ++cand) {
      if (assigned[static_cast<std::size_t>(cand)] != 0) continue;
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
