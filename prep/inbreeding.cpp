// Inbreeding coefficient from the heterozygote deficit and selfing rate from
// identity disequilibrium.
#include "prep/inbreeding.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "control/console.hpp"
#include "control/farray.hpp"
#include "control/kernels.hpp"
#include "control/minimisers.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/genotypeprob.hpp"

namespace vorpel {

namespace {

// Largest value inbfunc adds up to: the genotypes are impossible beyond it.
constexpr double kImpossibleSum = 1e300;

// Per-locus counts of initialinbcoe: allele copies, homozygotes, and the
// number of typed individuals.
struct LocusCounts {
  std::int32_t K = 0;  // alleles of the locus
  FArray<double, 1> count{"count"}, hom{"hom"}, q{"q"};
  double N = 0.0;
};

// The two alleles of genotype g of individual i (column of locus l with k
// alleles); false when untyped.
bool alleles(const FView<std::int16_t>& column, std::int32_t i, std::int32_t k, std::int32_t& a, std::int32_t& b) {
  const auto& v = variables;
  std::int16_t g = 0;
  getgtype(g, column, i, k, v.l23g);
  if (g <= 0) return false;
  a = v.genotypeid(1, g);
  b = v.genotypeid(2, g);
  return a > 0 && b > 0;
}

// Copy and homozygote counts of one codominant locus over the typed diploid
// offspring and candidates of diploid sexes; an observed homozygote counts as a
// true one with weight w, the rest spread over the other alleles as a
// heterozygote whose second allele dropped out.
LocusCounts countlocus(std::int32_t l) {
  const auto& v = variables;
  const std::int32_t K = v.obsnumallele(l);
  LocusCounts c;
  c.K = K;
  c.count.allocate(K);
  c.hom.allocate(K);
  const double d = v.droprate(l);
  auto add = [&](std::int32_t a, std::int32_t b) {
    if (a != b) {
      c.count(a) += 1.0;
      c.count(b) += 1.0;
    } else if (d < 1e-4) {
      c.count(a) += 2.0;
      c.hom(a) += 1.0;
    } else {
      const double p = v.obsallelefre(l)(a);
      const double w = p / (p + (1.0 - p) * 2.0 * d / (1.0 + d));
      c.count(a) += 1.0 + w;
      for (std::int32_t x = 1; x <= K; ++x)
        if (x != a) c.count(x) += (1.0 - w) / (K - 1);
      c.hom(a) += w;
    }
  };
  std::int32_t a = 0, b = 0;
  for (std::int32_t i = 1; i <= v.smplsize; ++i)
    if (v.offploid(i) != 1 && alleles(v.indivgtype2(l), i, K, a, b)) add(a, b);
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (v.ploidy(s) == 1) continue;
    const std::int32_t first = (s - 1) * v.numcandidate(1);
    for (std::int32_t i = 1; i <= v.numcandidate(s); ++i)
      if (alleles(v.cndgtype2(l), first + i, K, a, b)) add(a, b);
  }
  double sum = 0.0;
  for (std::int32_t x = 1; x <= K; ++x) sum += c.count(x);
  c.N = sum / 2.0;
  c.q.allocate(K);
  if (c.N > 0.0)
    for (std::int32_t x = 1; x <= K; ++x) c.q(x) = c.count(x) / sum;
  return c;
}

}  // namespace

double inbfunc(double f) {
  const auto& v = variables;
  double sum = 0.0;
  FArray<double, 1> logl{"logl"};
  auto addgroup = [&](std::int32_t n, std::int32_t who) {
    if (n <= 0 || sum >= kImpossibleSum) return;
    logl.reallocate(n);
    singleindivlikelihood(f, n, who, view(logl));
    for (std::int32_t i = 1; i <= n; ++i) {
      if (who == 0 && v.offploid(i) == 1) continue;
      sum -= logl(i);
      if (sum >= kImpossibleSum) return;
    }
  };
  addgroup(v.smplsize, 0);
  for (std::int32_t s = 1; s <= 2; ++s)
    if (v.ploidy(s) != 1) addgroup(v.numcandidate(s), s);
  return sum;
}

void initialinbcoe(double& f) {
  const auto& v = variables;
  if (v.alldommarkers == 1 || v.numloci <= 0) {
    f = 0.0;
    return;
  }
  if (v.displayq == 1) screenline("Estimating initial inbreeding coefficient...");

  // Pooled heterozygote deficit over the codominant loci; a locus nobody is
  // typed at tells nothing and is left out.
  std::vector<LocusCounts> loci;
  double X = 0.0, Y = 0.0;
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    if (v.dominantmarker(l) == 1 || v.obsnumallele(l) < 2) continue;
    LocusCounts c = countlocus(l);
    if (c.N <= 0.0) continue;
    double hom = 0.0, q2 = 0.0;
    for (std::int32_t a = 1; a <= c.K; ++a) {
      hom += c.hom(a);
      q2 += c.q(a) * c.q(a);
    }
    X += hom - c.N * q2;
    Y += c.N * (1.0 - q2);
    loci.push_back(std::move(c));
  }
  if (Y <= kTinyProb) {
    f = 0.0;
    return;
  }

  // Expected homozygotes identical by descent and the frequencies they leave,
  // until the coefficient settles.
  double G = X / Y;
  std::int32_t ticks = 0;
  for (std::int32_t iter = 1; iter <= 10000; ++iter) {
    double total = 0.0;
    for (auto& c : loci) {
      if (v.displayq == 1) writeprogress(ticks, 1000000);
      FArray<double, 1> m{"m"};
      m.allocate(c.K);
      double rest = 0.0, msum = 0.0;
      for (std::int32_t a = 1; a <= c.K; ++a) {
        if (c.hom(a) > 0.0) m(a) = c.hom(a) * G / (c.q(a) * (1.0 - G) + G);
        rest += c.count(a) - m(a);
        msum += m(a);
      }
      for (std::int32_t a = 1; a <= c.K; ++a) c.q(a) = (c.count(a) - m(a)) / rest;
      total += msum / c.N;
    }
    const double next = total / static_cast<double>(loci.size());
    const double change = std::abs(next - G);
    if (change <= 0.001 * std::abs(next) || change <= 1e-20) {
      f = next;
      break;
    }
    G = next;
  }
  if (v.displayq == 1 && ticks > 999999) screenline(v.igui == 1 ? "" : "\r  ");

  // Genotypes impossible under the estimate: the best value of the likelihood itself.
  if (inbfunc(f) >= kImpossibleSum) {
    double xmin = 0.0;
    const double fmin = brent(-f, 0.0, f, inbfunc, 0.001, xmin);
    if (fmin >= kImpossibleSum) {
      f = 0.0;
      return;
    }
    f = xmin;
  }
  if (std::isnan(f))
    f = -0.99;
  else
    f = std::min(0.99, std::max(-0.99, f));
}

double identity() {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  FArray<double, 1> h{"h"};
  h.allocate(n);
  std::vector<std::int32_t> usable;
  std::vector<double> H, T;
  // Heterozygosity of every offspring at the usable loci.
  FArray<std::uint8_t, 1> het{"het"};
  het.allocate(n);
  std::vector<FArray<std::uint8_t, 1>> hets;
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    const std::int32_t K = v.obsnumallele(l);
    if (v.dominantmarker(l) == 1 || K < 2) continue;
    std::int32_t typed = 0, heterozygous = 0, a = 0, b = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
      het(k) = 0;
      if (!alleles(v.indivgtype2(l), k, K, a, b)) continue;
      ++typed;
      if (a != b) {
        ++heterozygous;
        het(k) = 1;
      }
    }
    if (heterozygous == 0 || heterozygous == typed) continue;
    usable.push_back(l);
    H.push_back(heterozygous);
    T.push_back(typed);
    hets.push_back(het);
    for (std::int32_t k = 1; k <= n; ++k) h(k) += het(k);
  }
  if (usable.size() < 2) return -1.0;

  double Hsum = 0.0, Tsum = 0.0;
  for (std::size_t j = 0; j < usable.size(); ++j) {
    Hsum += H[j];
    Tsum += T[j];
  }
  const double dn = n;
  double Bw = kTinyProb, Bb = kTinyProb, C = 0.0, D = 0.0;
  for (std::size_t j = 0; j < usable.size(); ++j) {
    for (std::int32_t k = 1; k <= n; ++k) {
      if (hets[j](k) == 0) continue;
      const double hk = h(k);
      Bw += hk - 1.0;
      Bb += Hsum - H[j] - hk + 1.0;
    }
    C += Tsum - dn;
    D += dn * (Tsum - T[j] + 1.0) - Tsum;
  }
  // Too few typed offspring to compare pairs between individuals: no excess.
  if (C <= 0.0) return 0.0;
  const double J = (Bw * D) / (Bb * C) - 1.0;
  if (!(J > 0.0)) return 0.0;
  return (5.0 * J + 1.0 - std::sqrt(9.0 * J * J + 10.0 * J + 1.0)) / (2.0 * J);
}

}  // namespace vorpel
