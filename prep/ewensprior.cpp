// Parent-sampling weights and the Ewens sibship-size prior.
#include "prep/ewensprior.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "control/kernels.hpp"
#include "control/minimisers.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// Constants of the empirical prior formulas that are single-precision numbers,
// widened to double.
constexpr double k015 = static_cast<double>(0.15f);
constexpr double k02 = static_cast<double>(0.2f);
constexpr double k001 = static_cast<double>(0.01f);
constexpr double k06 = static_cast<double>(0.6f);
constexpr double k065 = static_cast<double>(0.65f);

}  // namespace

double ewenfunc(double theta, int sex) {
  const auto& v = variables;
  double expected = 0.0;
  for (int i = 1; i <= v.smplsize; ++i) expected += theta / (static_cast<double>(i - 1) + theta);
  const double d = expected - v.ewenmeannumprnt(sex);
  return d * d;
}

void setewenprior() {
  auto& v = variables;
  const int n = v.smplsize;
  const double dn = static_cast<double>(n);

  // Shares of sampled parents: clamped for the log probabilities; a share that
  // is not a number counts as the smallest one, and as none in the weight.
  double p[3], c[3];
  for (int s = 1; s <= 2; ++s) {
    const double share = v.propprntsampled(s);
    p[s] = std::isnan(share) ? 0.0 : share;
    c[s] = std::isnan(share) ? 0.001 : std::clamp(share, 0.001, 0.999);
  }

  // Weight of assigning sampled candidates: grows with the share of loci with
  // more than two alleles, shrinks with the sample size.
  int f2 = 0, f3 = 0;
  for (int l = 1; l <= v.numloci; ++l) {
    if (v.obsnumallele(l) >= 2) ++f2;
    if (v.obsnumallele(l) >= 3) ++f3;
  }
  const double ratio = f2 > 0 ? static_cast<double>(f3) / static_cast<double>(f2) : 0.0;
  const double r = (ratio * ratio * 0.5 + 0.02) / static_cast<double>(std::sqrt(static_cast<float>(n)));
  if (v.numsex == 2) {
    for (int s = 1; s <= 2; ++s) {
      v.prntweight(s) = p[s] * p[s] * p[s] * r;
      v.prntlogprb(1, s) = std::log(c[s]);
      v.prntlogprb(2, s) = std::log(1.0 - c[s]);
    }
  } else {
    const double pm = (p[1] + p[2]) / 2.0;
    const double cm = (c[1] + c[2]) / 2.0;
    for (int s = 1; s <= 2; ++s) {
      v.prntweight(s) = r * pm * pm * pm;
      v.prntlogprb(1, s) = std::log(cm);
      v.prntlogprb(2, s) = std::log(1.0 - cm);
    }
  }

  if (v.priortype <= 0) return;

  if (v.priortype <= 3) {
    // Mean sibship sizes given by the user: the prior weighs more with a
    // stronger prior type and with a larger share of dominant-marker alleles.
    double D = 0.0, C = 0.0;
    for (int l = 1; l <= v.numloci; ++l) {
      const int a = v.obsnumallele(l);
      if (a <= 1) continue;
      if (v.dominantmarker(l) != 0)
        D += a - 1;
      else
        C += a;
    }
    const double frac = D + C > 0.0 ? D / (D + C) : 0.0;
    const double k = v.fulllikelihoodmethodq != 0 ? 1.0 : 1.5;
    const double F = std::pow(k * frac + 2.0, v.priortype - 1);
    double fac = std::sqrt(dn) * (0.128 * (0.125 * F)) / static_cast<double>(3 - v.numsex);
    if (v.fulllikelihoodmethodq == 0) fac *= 1.5;
    v.ewenpriorfac(1) = fac;
    v.ewenpriorfac(2) = fac;
    // Expected number of distinct parents of each sex.
    for (int s = 1; s <= 2; ++s) {
      const double mean = std::isnan(v.ewenmeannumprnt(s)) ? 1.0 : std::max(1.0, v.ewenmeannumprnt(s));
      v.ewenmeannumprnt(s) = dn / mean;
    }
  } else {
    // Automatic prior from the effective size Ne and the sex ratio R >= 1
    // (a ratio that is not a number counts as even).
    const double Ne = v.ewenmeannumprnt(1);
    double R = v.ewenmeannumprnt(2);
    if (std::isnan(R))
      R = 1.0;
    else if (1.0 / R > R)
      R = 1.0 / R;
    const double q = dn / Ne;
    const double L = std::log(q);
    const double E2 = std::exp(-5.0 / q);
    const double E3 = std::exp(-q);
    const double G = std::log(1.0 / R);
    double f;
    if (v.numsex == 1)
      f = (k02 * std::exp(-10.0 * q) + (0.65 - k015 * L)) - 10.0 * E2;
    else if (v.haplodiploid == 0)
      f = k001 * (1.0 - E3) * G + ((k02 * std::exp(-10.0 * q) + (0.5 - k015 * L)) - 10.0 * E2);
    else
      f = k001 * (1.0 - E3) * G + ((k06 * std::exp(-22.0 * q) + (0.7 - k015 * L)) - 10.0 * E2);
    // A sample far larger than Ne leaves no useful prior; neither does an Ne
    // that is not a number.
    if (!(f > kTinyProb)) {
      v.priortype = 0;
      v.fsscaleq = 0;
      return;
    }
    v.ewenpriorfac(1) = f;
    v.ewenpriorfac(2) = f;
    const double g = std::exp(-1.0 / Ne);
    const double h = std::exp(-0.01 / q);
    double m = (1.0 - h) * 0.2 + (dn - (1.003 - g) * 70.0);
    if (v.numsex == 1) m = k065 * std::exp(-7.5 * q) + (m - 0.05 * std::log(Ne) / std::exp(40.0 / Ne));
    if (m >= dn)
      m = dn - 0.05;
    else if (m < 1.0)
      m = 1.0;
    v.ewenmeannumprnt(1) = m;
    v.ewenmeannumprnt(2) = m;
  }

  if (v.priortype > 1) v.priortype = 1;

  const int N = (3 - v.numsex) * n;
  assert(!v.sibsize.allocated() && "the sibship-size change list is allocated once");
  v.sibsize.allocate(2, N, v.numsex);

  // Fit theta of each sex so that the expected number of distinct parents is
  // the target.
  for (int s = 1; s <= 2; ++s) {
    double theta = 0.0;
    brent(
        0.01, 1.0, 100000.0, [s](double t) { return ewenfunc(t, s); }, 0.001, theta);
    v.logewentheta(s) = std::log(theta);
    double sum = 0.0;
    for (int i = 0; i <= N - 1; ++i) sum += std::log(static_cast<double>(i) + theta);
    v.logewenconst(s) = v.factorial(N) - sum;
  }
  // numchild is left at the last sex fitted, until the likelihood stages set it.
  v.numchild = 2;
}

void scaleewenprior() {
  auto& v = variables;
  // Dominant loci carry less information: the sibship-size prior weighs less.
  if (v.priortype > 0 && v.numloci23 > 0) {
    const double f = 1.0 - 0.8 * static_cast<double>(v.numdommarkers) / static_cast<double>(v.numloci23);
    v.ewenpriorfac(1) *= f;
    v.ewenpriorfac(2) *= f;
  }
}

}  // namespace vorpel
