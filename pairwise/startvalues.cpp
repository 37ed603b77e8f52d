// Starting temperature of the search and the parentage prior update.
#include <algorithm>
#include <cmath>

#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "pairwise/pairwise.hpp"

namespace vorpel {

namespace {

// Rounded to the nearest integer, halves away from zero.
double nint(double x) {
  return std::round(x);
}

// The threshold level of sex s from one threshold table: the 75% threshold
// under the full-likelihood methods; under the pairwise score the 95%
// threshold plus the number of the levels 80-90% lying within 0.001 of it.
double thresholdlevel(const FArray<double, 2>& t, int s) {
  if (variables.fulllikelihoodmethodq == 1) return t(s, 5);
  double a = t(s, 1);
  for (int l = 2; l <= 5; ++l)
    if (std::fabs(t(s, l) - t(s, 1)) < 0.001) a += 1.0;
  return a;
}

}  // namespace

double starttemperature(double d1, double w1, double d2, double w2, double d) {
  const auto& v = variables;
  double t0 = 0.0;
  if (w1 > kTinyProb && w2 > kTinyProb)
    t0 = 0.9 * d1 / w1 + 0.1 * d2 / w2;
  else if (w1 > kTinyProb)
    t0 = d1 / w1;
  else if (w2 > kTinyProb)
    t0 = d2 / w2;
  else
    t0 = v.numloci23;
  if (t0 < kTinyProb) t0 = v.numloci23;
  // Selfing model: harmonic mean with the mean selfed-outbred difference; a
  // difference of zero would make the temperature zero, so it is left out then.
  if (d > kTinyProb) t0 = 2.0 / (1.0 / d + 1.0 / t0);
  return t0 / std::pow(static_cast<double>(v.smplsize), static_cast<double>(0.1f));
}

void updatelogprior() {
  auto& v = variables;
  const auto& sv = simuvariables;
  const int m = v.numloci23;
  const int n = v.smplsize;
  const int dom = v.numdommarkers;
  const int a = v.locus2.allocated() ? v.locus2(0) : 0;
  const bool pairscore = v.fulllikelihoodmethodq == 0;

  // Locus information and error level (no loci: neither).
  double L = 0.0;
  double E = 0.0;
  if (m > 0) {
    L = nint(static_cast<double>(dom) * std::min(dom, 120) / m);
    if (pairscore) L += nint(static_cast<double>(a - dom) * 30.0 / m);
    double e = 0.0;
    for (int l = 1; l <= v.numloci; ++l)
      if (v.obsnumallele(l) > 1) e += v.othererrorrate(l) / v.obsnumallele(l);
    E = m * std::pow(e / m, 6);
  }

  for (int s = 1; s <= 2; ++s) {
    const int N = v.numcandidate(s);
    if (N <= 0) continue;
    const double p = v.propprntsampled(s);
    const double as = thresholdlevel(sv.threshold, s);
    const double bs = thresholdlevel(sv.thresholdh, s);
    double T = 0.0;
    if (v.smplsizedh(1) > 0) T += v.smplsizedh(1) * bs;
    if (v.smplsizedh(2) > 0) T += v.smplsizedh(2) * as;
    const double info = m > 0 ? L * std::log(1.0 + L) / (2.0 * m) : 0.0;
    const float ex = std::exp(static_cast<float>(0.25 * (m - L)));
    double X = T * (1.0 + info) / (1.0 + 0.05 * static_cast<double>(ex));
    if (pairscore) X *= 1.5;
    X = X / (1.0 + 4.0 * p / (1.0 + p)) / n;
    const double y = X < 20.0 ? std::exp(X) : std::exp(20.0);
    // p = 0 with candidates would divide by zero: the share is floored.
    double q = std::exp(v.logprior(1, s)) / y / (1.0 + N * static_cast<double>(n) * E / std::max(p, 1e-9));
    // A share of 1 or more (negative thresholds) would leave no log for 1 - q.
    q = std::min(q, 1.0 - 1e-9);
    v.logprior(1, s) = std::log(q);
    v.logprior(2, s) = std::log(1.0 - q);
  }
}

void writemidresult6(double t0) {
  const auto& v = variables;
  if (v.threadid != 0) return;
  // Written whole or not at all: while it exists a later start skips the stage.
  fio::RecordWriter out(trim(v.midfilename(5)), fio::RecordWriter::Mode::staged);
  out.put("ES18.8", t0);
  out.put("ES18.8", v.logprior(1, 1)).put("ES18.8", v.logprior(2, 1));
  out.put("ES18.8", v.logprior(1, 2)).put("ES18.8", v.logprior(2, 2));
  out.endrecord();
  out.finish("PairwiseInference");
}

}  // namespace vorpel
