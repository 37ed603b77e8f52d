// Pair genotype probabilities under the nine identity states.
#include "control/shared_data/dyadprbvariables.hpp"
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
