// Probability of the observed genotype of one individual drawn from the
// population, and the genotype-frequency block of the two-allele loci.
#include "prep/genotypeprob.hpp"

#include <algorithm>
#include <cmath>

#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/errormodel.hpp"

namespace vorpel {

namespace {

// P(observed diploid genotype g) at locus l for inbreeding coefficient F. At
// loci with errors every true genotype may show g; alleles other than g's are
// pooled into one, since every error code that involves them is the same.
double diploidprob(double F, int l, const std::array<std::int32_t, 2>& g) {
  const auto& v = variables;
  const FView<double>& t = v.transrate(l);
  const FView<double>& fre = v.obsallelefre(l);
  const bool errors = v.locuserror(l) != 0;
  const double G = 1.0 - F;
  if (v.dominantmarker(l) != 0) {
    const double p1 = fre(1), p2 = fre(2);
    if (g[0] != 2) {
      // Phenotype 1: true 1/1 and 1/2, and 2/2 through an error.
      double p = 2.0 * G * p1 * p2 * t(2) + t(1) * (G * p1 + F) * p1;
      if (errors) p += p2 * (G * p2 + F) * t(3);
      return p;
    }
    double p = (G * p2 + F) * p2 * (1.0 - t(3));
    if (errors) p += p1 * (F + G * p1) * (1.0 - t(1)) + 2.0 * G * p1 * p2 * (1.0 - t(2));
    return p;
  }
  const double pa = fre(g[0]);
  if (g[0] == g[1]) {
    // True a/a; a heterozygote carrying a; a genotype without a.
    double p = (pa * G + F) * pa * t(5);
    if (errors) p += 2.0 * G * pa * (1.0 - pa) * t(2) + (1.0 - pa) * (F + G * (1.0 - pa)) * t(4);
    return p;
  }
  const double pb = fre(g[1]);
  const double A = 1.0 - pa - pb;
  // True a/b; a homozygote of a or b; a heterozygote sharing one allele; none shared.
  double p = 2.0 * G * pa * pb * t(1);
  if (errors)
    p += ((pa * pa + pb * pb) * G + F * (1.0 - A)) * t(6) + 2.0 * A * (1.0 - A) * G * t(3) + (F + G * A) * A * t(7);
  return p;
}

}  // namespace

void probsinglegtype(double F, int ploidy, int l, const std::array<std::int32_t, 2>& g, double& out) {
  auto& v = variables;
  if (v.obsnumallele(l) < 2 || g[0] < 1) {
    out = 1.0;
    return;
  }
  if (ploidy != 2) {
    const double p = v.obsallelefre(l)(g[0]);
    out = v.transratehaploid(1, l) * p + (1.0 - p) * v.transratehaploid(2, l);
    return;
  }
  const bool dominant = v.dominantmarker(l) != 0;
  if (!dominant && g[1] < 1) {
    // Only one allele typed: nothing is known of the genotype.
    out = 1.0;
    return;
  }

  // Two-allele loci keep their diploid results for the current F, one entry
  // per genotype class (1/1, 2/2, heterozygote); 1.0 marks an entry not
  // computed since the last reset.
  const int pos = v.locus2logl.allocated() && v.locus2loc.allocated() ? v.locus2loc(l) : 0;
  if (pos <= 0) {
    out = diploidprob(F, l, g);
    return;
  }
  if (!(std::abs(F - v.locus2loglf) <= 1e-10)) {
    v.locus2logl.fill(1.0);
    v.locus2loglf = F;
  }
  const int cls = dominant ? (g[0] == 2 ? 2 : 1) : (g[0] == g[1] ? g[0] : 3);
  double& entry = v.locus2logl(cls, pos);
  if (entry >= 0.0 && entry < 1.0) {
    out = entry;
    return;
  }
  out = diploidprob(F, l, g);
  entry = out;
}

void computegtypefre(int a, int b) {
  auto& v = variables;
  auto& t = v.locus2gtypefre;
  if (!t.allocated() || t.lbound(2) != 0 || t.ubound(2) != b - a) {
    // Rows stay as the set-up made them: the diploid rows, then two more
    // (six with candidates) for haploid fathers.
    const std::int64_t rows =
        t.allocated() ? t.ubound(1) : v.l2lb(2) + (v.haplodiploid == 1 ? (v.allcandidate > 0 ? 6 : 2) : 0);
    t.reallocate(rows, Bounds(0, b - a));
  }
  v.l2lb(1) = a;
  if (a < 1 || b < a) return;

  const double F = v.inbreeding;
  const int R = v.l2lb(2);
  for (int k = a; k <= b; ++k) {
    const int l = v.locus2(k);
    const int c = k - a;
    const double p = v.obsallelefre(l)(1);
    const double q = 1.0 - p;
    double g11 = (F + (1.0 - F) * p) * p;
    const double g12 = 2.0 * p * q * (1.0 - F);
    double g22 = (F + (1.0 - F) * q) * q;
    if (F < -kTinyProb) {
      // Negative inbreeding cannot make a homozygote less than impossible.
      g11 = std::max(0.0, g11);
      g22 = std::max(0.0, g22);
    }
    t(1, c) = g11;
    t(2, c) = g12;
    t(3, c) = g22;
    if (v.haplodiploid == 1) {
      t(R + 1, c) = p;
      t(R + 2, c) = q;
    }
    if (v.allcandidate > 0) {
      // P(true t and observed i) for true 1/1, 1/2, 2/2 and observed 1/1,
      // 1/2 (phenotype 2 at a dominant locus) and 2/2 (codominant only).
      const bool dominant = v.dominantmarker(l) != 0;
      const double truep[4] = {0.0, g11, g12, g22};
      const int truea[4][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 2}};
      const int seen[4][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 2}};
      const int nobs = dominant ? 2 : 3;
      for (int i = 1; i <= nobs; ++i) {
        const int o1 = dominant ? i : seen[i][0];
        const int o2 = dominant ? i : seen[i][1];
        for (int tt = 1; tt <= 3; ++tt) t(3 * i + tt, c) = truep[tt] * prbgtop(truea[tt][0], truea[tt][1], o1, o2, l);
      }
      if (v.haplodiploid == 1) {
        t(R + 3, c) = p * prbgtophaploid(1, 1, l);
        t(R + 4, c) = q * prbgtophaploid(2, 1, l);
        t(R + 5, c) = p * prbgtophaploid(1, 2, l);
        t(R + 6, c) = q * prbgtophaploid(2, 2, l);
      }
    }
  }
}

}  // namespace vorpel

namespace vorpel {

void singleindivlikelihood(double F, int n, int who, FView<double> out) {
  const auto& v = variables;
  if (std::isnan(F) || F < 0.0) F = 0.0;
  for (int i = 1; i <= n; ++i) out(i) = 0.0;
  if (n <= 0) return;

  // Haploid offspring of a haplodiploid species carry their own ploidy; every
  // other individual has the ploidy of its group.
  const bool ownploidy = who == 0 && v.haplodiploid == 1 && v.smplsizedh(1) != 0;
  const int groupploidy = who > 0 ? v.ploidy(who) : 2;
  const int first = who > 0 ? (who - 1) * v.numcandidate(1) : 0;

  // Log probability of each genotype id and ploidy (1 haploid, 2 diploid),
  // computed once per locus: seen(g, p) = l marks a value of locus l.
  FArray<double, 2> logp;
  FArray<std::int32_t, 2> seen;
  logp.allocate(Bounds(0, v.maxnumgenotype), 2);
  seen.allocate(Bounds(0, v.maxnumgenotype), 2);

  for (int l = 1; l <= v.numloci; ++l) {
    const int k = v.obsnumallele(l);
    if (k < 2) continue;
    const FView<std::int16_t>& locuscolumn = who == 0 ? v.indivgtype2(l) : v.cndgtype2(l);
    for (int i = 1; i <= n; ++i) {
      std::int16_t g = 0;
      getgtype(g, locuscolumn, first + i, k, v.l23g);
      if (g <= 0) continue;
      const int ploidy = ownploidy ? v.offploid(i) : groupploidy;
      const int pi = ploidy == 2 ? 2 : 1;
      if (seen(g, pi) != l) {
        double p = 0.0;
        probsinglegtype(F, ploidy, l, {v.genotypeid(1, g), v.genotypeid(2, g)}, p);
        logp(g, pi) = logx(p);
        seen(g, pi) = l;
      }
      out(i) += logp(g, pi);
    }
  }
}

void singleindivlikelihood(double F, int n, int who, FArray<double, 1>& out) {
  if (n <= 0) return;
  singleindivlikelihood(F, n, who, view(out, 1, n));
}

void singleparentlikelihood(double F) {
  auto& v = variables;
  if (std::isnan(F) || F < 0.0) F = 0.0;
  for (int s = 1; s <= 2; ++s) {
    const int nc = v.numcandidate(s);
    if (nc <= 0) continue;
    singleindivlikelihood(F, nc, s, column(v.candidatelogl, s, nc));
    double sum = 0.0;
    for (int c = 1; c <= nc; ++c) sum += v.candidatelogl(c, s);
    v.sumcndlogl(s) = sum;
  }
}

}  // namespace vorpel
