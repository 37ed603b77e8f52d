// Pair genotype probabilities under the nine identity states, and the
// probability of what was observed for a pair at one locus.
#include "prep/dyadprob.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

#include "control/kernels.hpp"
#include "control/shared_data/dyadprbvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/errormodel.hpp"
#include "prep/genotypeprob.hpp"

namespace vorpel {

namespace {

// Probability of a true Y that carries allele u and takes its other allele at
// random: how often Y shows u together with an allele drawn from afr.
double withallele(int u, int y1, int y2, const FArray<double, 1>& afr) {
  double t = 0.0;
  if (y1 == u) t += afr(y2);
  if (y2 == u && y1 != y2) t += afr(y1);
  return t;
}

}  // namespace

double prbgdyad(int x1, int x2, int y1, int y2, const IdentityCoef& delta) {
  const FArray<double, 1>& afr = dyadprbvariables.afr;
  const double pa = afr(x1);
  const double pb = afr(x2);
  const bool xhom = x1 == x2;

  if (y2 <= 0) {
    // Haploid Y: only the states in which Y's one allele is identical to both
    // of X's (1), to neither while X is inbred (2), to one of X's (8) or to
    // none (9) carry weight.
    const double pc = afr(y1);
    if (xhom) {
      if (y1 == x1) return delta(1) * pa + (delta(2) + delta(8)) * pa * pa + delta(9) * pa * pa * pa;
      return (delta(2) + delta(9) * pa) * pa * pc;
    }
    if (y1 == x1 || y1 == x2) return (delta(8) + 2.0 * delta(9) * pc) * pa * pb;
    return 2.0 * delta(9) * pa * pb * pc;
  }

  const double pc = afr(y1);
  const double pd = afr(y2);
  const bool yhom = y1 == y2;
  // Outbred (Hardy-Weinberg) probabilities of X and of Y.
  const double hwx = xhom ? pa * pa : 2.0 * pa * pb;
  const double hwy = yhom ? pc * pc : 2.0 * pc * pd;

  double p = 0.0;
  if (xhom && yhom) {
    if (x1 == y1) p += delta(1) * pa;
    p += delta(2) * pa * pc;
  }
  if (xhom) {
    // 3: Y carries X's allele by descent and one allele at random; 4: Y outbred.
    p += delta(3) * pa * withallele(x1, y1, y2, afr);
    p += delta(4) * pa * hwy;
  }
  if (yhom) {
    p += delta(5) * pc * withallele(y1, x1, x2, afr);
    p += delta(6) * pc * hwx;
  }
  // 7: the same genotype by descent.
  if ((x1 == y1 && x2 == y2) || (x1 == y2 && x2 == y1)) p += delta(7) * hwx;
  // 8: one of X's two alleles, chosen with probability 1/2, passes to Y.
  if (delta(8) != 0.0) {
    const double t = withallele(x1, y1, y2, afr) + withallele(x2, y1, y2, afr);
    p += delta(8) * hwx * 0.5 * t;
  }
  p += delta(9) * hwx * hwy;
  return p;
}

}  // namespace vorpel

namespace vorpel {

namespace {

// Observation table of one member: P(observed (o1, o2) | true (i, j)) for every
// true pooled genotype. At a dominant locus o1 is the phenotype.
void observationtable(int o1, int o2, int k, int l, FArray<double, 1>& table) {
  const auto& v = variables;
  const FView<double>& t = v.transrate(l);
  const bool dominant = v.dominantmarker(l) != 0;
  for (int i = 1; i <= k; ++i) {
    for (int j = i; j <= k; ++j) {
      double p;
      if (dominant) {
        p = t(configgtop(i, j, o1, 0));
        if (o1 == 2) p = 1.0 - p;
      } else {
        p = t(configgtop(i, j, o1, o2));
      }
      table(gtypeindex(i, j, k)) = p;
    }
  }
}

// Pools the alleles of the pair, fills `afr` and the observation tables, and
// keeps the set-up for calls that only change the relationship.
void setuppair(int x1, int x2, int y1, int y2, int l) {
  auto& d = dyadprbvariables;
  const auto& v = variables;
  const int n = v.obsnumallele(l);
  const FView<double>& fre = v.obsallelefre(l);
  int gx1 = x1, gx2 = x2, gy1 = y1, gy2 = y2;
  int k;
  if (n <= 2) {
    k = 2;
    d.afr(1) = fre(1);
    d.afr(2) = fre(2);
  } else {
    // The alleles seen in the pair, in order of first appearance; every other
    // allele of the locus goes into one further allele.
    int seen[4];
    int m = 0;
    auto pooled = [&](int a) {
      for (int i = 0; i < m; ++i)
        if (seen[i] == a) return i + 1;
      seen[m++] = a;
      return m;
    };
    gx1 = pooled(x1);
    gx2 = pooled(x2);
    gy1 = pooled(y1);
    if (y2 > 0) gy2 = pooled(y2);
    double sum = 0.0;
    for (int i = 1; i <= m; ++i) {
      d.afr(i) = fre(seen[i - 1]);
      sum += d.afr(i);
    }
    k = m;
    if (m < n) {
      k = m + 1;
      // Rounding of frequencies that add up to one must not leave a negative rest.
      d.afr(k) = std::max(0.0, 1.0 - sum);
    }
  }
  d.numpooled = k;
  d.xgtype(1) = gx1;
  d.xgtype(2) = gx2;
  d.ygtype(1) = gy1;
  d.ygtype(2) = y2 > 0 ? gy2 : 0;

  observationtable(gx1, gx2, k, l, d.xobsprb);
  if (y2 > 0) {
    observationtable(gy1, gy2, k, l, d.yobsprb);
  } else {
    // A haploid allele is misread as each given other allele with probability e/n.
    const double e = v.othererrorrate(l);
    const double h = e / static_cast<double>(n);
    for (int i = 1; i <= k; ++i) d.yobsprb(i) = i == gy1 ? h + (1.0 - e) : h;
  }
}

}  // namespace

double prbpdyad(int x1, int x2, int y1, int y2, const IdentityCoef& delta, int l, int reuse) {
  assert(reuse != 0 || (x1 >= 1 && x2 >= 1 && y1 >= 1 && y2 >= 0));
  if (reuse == 0) setuppair(x1, x2, y1, y2, l);
  const auto& d = dyadprbvariables;
  const FArray<double, 1>& afr = d.afr;
  const FArray<double, 1>& xo = d.xobsprb;
  const FArray<double, 1>& yo = d.yobsprb;
  const int k = d.numpooled;
  double p = 0.0;

  if (d.ygtype(2) <= 0) {
    // Haploid second member; yo(i) = P(observed | true allele i).
    if (delta(8) >= 0.999999) {
      // Parent and haploid offspring: the offspring carries one of the parent's
      // two alleles, each with probability 1/2.
      for (int i = 1; i <= k; ++i) {
        double s = afr(i) * yo(i) * xo(gtypeindex(i, i, k));
        for (int j = i + 1; j <= k; ++j) s += afr(j) * (yo(i) + yo(j)) * xo(gtypeindex(i, j, k));
        p += afr(i) * s;
      }
      return p;
    }
    for (int i = 1; i <= k; ++i) {
      for (int j = i; j <= k; ++j) {
        const double ox = xo(gtypeindex(i, j, k));
        if (ox == 0.0) continue;
        double s = 0.0;
        for (int y = 1; y <= k; ++y) s += yo(y) * prbgdyad(i, j, y, 0, delta);
        p += ox * s;
      }
    }
    return p;
  }

  if (delta(8) > 0.999999) {
    // Parent and offspring: the offspring takes one of X's alleles at random
    // and one allele from the population.
    for (int i = 1; i <= k; ++i) {
      for (int j = i; j <= k; ++j) {
        const double ox = xo(gtypeindex(i, j, k));
        if (ox == 0.0) continue;
        double si = 0.0, sj = 0.0;
        for (int v = 1; v <= k; ++v) {
          si += afr(v) * yo(gtypeindex(i, v, k));
          sj += afr(v) * yo(gtypeindex(j, v, k));
        }
        const double hw = i == j ? afr(i) * afr(i) : 2.0 * afr(i) * afr(j);
        p += ox * hw * 0.5 * (si + sj);
      }
    }
    return p;
  }

  if (delta(7) + delta(8) + delta(9) > 0.999999) {
    // No inbreeding: equal true genotypes need only the outbred states.
    for (int i = 1; i <= k; ++i) {
      for (int j = i; j <= k; ++j) {
        const int g = gtypeindex(i, j, k);
        const double pa = afr(i), pb = afr(j);
        double same;
        if (i == j)
          same = (delta(7) + delta(8) * pa + delta(9) * pa * pa) * pa * pa;
        else
          same = (2.0 * delta(7) + (pa + pb) * delta(8) + 4.0 * pa * pb * delta(9)) * pa * pb;
        p += xo(g) * yo(g) * same;
      }
    }
    // Clones share their true genotype: unequal true genotypes have no weight.
    if (delta(7) > 0.999999) return p;
    for (int i = 1; i <= k; ++i) {
      for (int j = i; j <= k; ++j) {
        const double ox = xo(gtypeindex(i, j, k));
        if (ox == 0.0) continue;
        for (int a = 1; a <= k; ++a) {
          for (int b = a; b <= k; ++b) {
            if (a == i && b == j) continue;
            const double oy = yo(gtypeindex(a, b, k));
            if (oy != 0.0) p += ox * oy * prbgdyad(i, j, a, b, delta);
          }
        }
      }
    }
    return p;
  }

  for (int i = 1; i <= k; ++i) {
    for (int j = i; j <= k; ++j) {
      const double ox = xo(gtypeindex(i, j, k));
      if (ox == 0.0) continue;
      for (int a = 1; a <= k; ++a) {
        for (int b = a; b <= k; ++b) {
          const double oy = yo(gtypeindex(a, b, k));
          if (oy != 0.0) p += ox * oy * prbgdyad(i, j, a, b, delta);
        }
      }
    }
  }
  return p;
}

void compute_dyad_locus_logl(int ploidyY, int l, const std::array<std::int32_t, 2>& gx,
                             const std::array<std::int32_t, 2>& gy, const IdentityCoef& delta, double& out, int reuse) {
  // A haploid second member is passed with no second allele.
  out = prbpdyad(gx[0], gx[1], gy[0], (ploidyY - 1) * gy[1], delta, l, reuse);
}

}  // namespace vorpel
