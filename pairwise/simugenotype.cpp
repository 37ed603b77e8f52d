// Simulated genotypes with the data's allele frequencies, error rates and
// missing shares, and the tables that make the draws cheap.
#include <algorithm>
#include <cmath>

#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/random.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/genotypeprob.hpp"

namespace vorpel {

namespace {

// Below this a rate or share counts as zero.
constexpr double kNoRate = 1e-10;

double logsingle(int ploidy, int l, int a, int b) {
  double p = 0.0;
  probsinglegtype(0.0, ploidy, l, {a, b}, p);
  return logx(p);
}

// Position 1..n of the first running sum reaching x (the last when none does).
int firstreaching(const FArray<float, 1>& cum, int n, float x) {
  // The sums must not decrease. For sums 0.2, 0.5, 0.9 and x = 0.6, the middle one is too small
  // and position 3 is returned.
  int lo = 1, hi = n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (cum(mid) >= x)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// A locus of the list drawn uniformly (equal rates) or by its rate.
int picklocus(const FArray<std::int32_t, 1>& loci, const FArray<float, 1>& cum, bool equal) {
  const int n = loci(0);
  const float u = ran1();
  // Entry 0 of a locus list holds its length. With n = 4 and u = 0.6, 0.6 * 4 + 1 = 3.4 picks
  // entry 3; the min keeps a draw at or near 1 inside the list.
  if (equal) return loci(std::min(n, static_cast<int>(u * n + 1)));
  return loci(firstreaching(cum, n, u * cum(n)));
}

void sortpair(FArray<std::int8_t, 2>& g, int l) {
  if (g(1, l) > g(2, l)) std::swap(g(1, l), g(2, l));
}

}  // namespace

// Builds the tables that simugenotype reads, so it has to run first, and again if frequencies,
// rates or genotypes change.
void inisimuvariables() {
  const auto& v = variables;
  auto& sv = simuvariables;
  const int nl = v.numloci;
  const int n2 = v.locus2(0), n3 = v.locus3(0);
  const int ncand = v.numcandidate(1) + v.numcandidate(2);
  const double total = v.smplsize + v.allcandidate;
  const int hd = v.haplodiploid;

  FArray<float, 1> missing{"missing"};
  missing.allocate(std::max(nl, 1));
  missing.fill(0.0f);
  sv.cumulativeallelefre2.reallocate(2, std::max(n2, 1));
  // The genotype code table exists only when no locus has more than two alleles, the same
  // condition under which simugenotype reads it.
  const bool codes = v.maxobsnumallele <= 2;
  if (codes) sv.cumgtypefre.reallocate(3, std::max(n2, 1));
  sv.locfre3.reallocate(Bounds(0, std::max(n3, 0)));
  int nalleles3 = 0;
  for (int k = 1; k <= n3; ++k) nalleles3 += v.obsnumallele(v.locus3(k));
  sv.cumallelefre3.reallocate(std::max(nalleles3, 1));
  sv.droperrorloci.reallocate(Bounds(0, nl));
  sv.othererrorloci.reallocate(Bounds(0, nl));
  sv.cumdroprate.reallocate(std::max(nl, 1));
  sv.cumotherrate.reallocate(std::max(nl, 1));
  sv.droperrorloci(0) = sv.othererrorloci(0) = 0;

  int k3 = 0;
  // The running sums of the multiallelic loci lie end to end. Loci with 3 and 5 alleles give
  // offsets 0, 3, 8, so allele 2 of the second is entry 5.
  sv.locfre3(0) = 0;
  for (int l = 1; l <= nl; ++l) {
    const int K = v.obsnumallele(l);
    int nmiss = 0;
    if (K == 2) {
      const int k = v.locus2loc(l);
      const auto& p = v.obsallelefre(l);
      // The order is 1/1, 1/2, 2/2: frequencies 0.6 and 0.4 give 0.36 and 0.84, and a draw above
      // that is 2/2. The code table below has a different order.
      sv.cumulativeallelefre2(1, k) = static_cast<float>(p(1) * p(1));
      sv.cumulativeallelefre2(2, k) = static_cast<float>(1.0 - p(2) * p(2));
      FArray<double, 1> count{"count"};  // count(c): offspring and candidates of code c = 0..3
      count.allocate(Bounds(0, 3));
      for (int i = 1; i <= v.smplsize; ++i) {
        std::int16_t g = 0;
        getgtype(g, v.indivgtype2(l), i, K, v.l23g);
        nmiss += g <= 0 ? 1 : 0;
        // Haploid offspring count towards the missing share but not towards the diploid genotype
        // codes.
        if (v.offploid(i) == 2) count(std::clamp<int>(g, 0, 3)) += 1.0;
      }
      for (int c = 1; c <= ncand; ++c) {
        std::int16_t g = 0;
        getgtype(g, v.cndgtype2(l), c, K, v.l23g);
        nmiss += g <= 0 ? 1 : 0;
        // Candidates of sex 1 come first in the joint list; under haplodiploidy they are haploid
        // and stay out of the code counts.
        const bool haploidfather = hd == 1 && c <= v.numcandidate(1);
        if (!haploidfather) count(std::clamp<int>(g, 0, 3)) += 1.0;
      }
      if (codes) {
        // The divisor includes code 0, so the sums stop short of 1 by the missing share. Counts of
        // 10 missing, 30, 20 and 40 give 0.3, 0.5 and 0.9, and a draw above 0.9 means missing.
        const double all = count(0) + count(1) + count(2) + count(3);
        double run = 0.0;
        for (int c = 1; c <= 3; ++c) {
          run += count(c);
          sv.cumgtypefre(c, k) = static_cast<float>(all > 1e-30 ? run / all : run);
        }
      }
    } else if (K > 2) {
      ++k3;
      const auto& p = v.obsallelefre(l);
      const int base = sv.locfre3(k3 - 1);
      double run = 0.0;
      for (int a = 1; a <= K; ++a) {
        run += p(a);
        sv.cumallelefre3(base + a) = static_cast<float>(run);
      }
      // The last sum is raised above any draw, so rounding cannot carry the search past the locus
      // into the next one's entries.
      sv.cumallelefre3(base + K) = 2.0f;
      sv.locfre3(k3) = base + K;
      for (int i = 1; i <= v.smplsize; ++i) nmiss += v.indivgtype2(l)(i) < 1 ? 1 : 0;
      for (int c = 1; c <= ncand; ++c) nmiss += v.cndgtype2(l)(c) < 1 ? 1 : 0;
    }
    if (K >= 2 && total > 0) missing(l) = static_cast<float>(nmiss / total);
    if (v.droprate(l) > kNoRate) {
      // Entry 0 is the list length and the last running sum is the total rate, later used as the
      // Poisson mean.
      const int m = ++sv.droperrorloci(0);
      sv.droperrorloci(m) = l;
      sv.cumdroprate(m) = static_cast<float>(v.droprate(l)) + (m > 1 ? sv.cumdroprate(m - 1) : 0.0f);
    }
    if (v.othererrorrate(l) > kNoRate) {
      const int m = ++sv.othererrorloci(0);
      sv.othererrorloci(m) = l;
      sv.cumotherrate(m) = static_cast<float>(v.othererrorrate(l)) + (m > 1 ? sv.cumotherrate(m - 1) : 0.0f);
    }
  }
  auto equalrates = [&](const FArray<std::int32_t, 1>& loci, const FArray<double, 1>& rate) {
    // Comparing with the first rate is enough; an empty or one-locus list counts as equal.
    for (int m = 2; m <= loci(0); ++m)
      if (std::fabs(rate(loci(m)) - rate(loci(1))) > 1e-9) return 0;
    return 1;
  };
  sv.lociflag(1) = equalrates(sv.droperrorloci, v.droprate);
  sv.lociflag(2) = equalrates(sv.othererrorloci, v.othererrorrate);

  // Single-genotype log probabilities for each ploidy in use.
  const int plo = hd == 1 ? 1 : 2;
  sv.indiv1locus2logl.reallocate(3, std::max(n2, 1), Bounds(plo, 2));
  // Entries not set below stay impossible, among them the heterozygote of a dominant locus.
  sv.indiv1locus2logl.fill(kImpossibleLogL);
  sv.indiv1locus3logl.reallocate(std::max(n3, 1), Bounds(plo, 2));
  // k3 restarts so that this pass numbers the multiallelic loci as the first pass did.
  k3 = 0;
  for (int l = 1; l <= nl; ++l) {
    const int K = v.obsnumallele(l);
    if (K == 2) {
      const int k = v.locus2loc(l);
      sv.indiv1locus2logl(1, k, 2) = logsingle(2, l, 1, 1);
      sv.indiv1locus2logl(2, k, 2) = logsingle(2, l, 2, 2);
      if (v.dominantmarker(l) != 1) sv.indiv1locus2logl(3, k, 2) = logsingle(2, l, 1, 2);
      if (hd == 1)
        for (int a = 1; a <= 2; ++a) sv.indiv1locus2logl(a, k, 1) = logsingle(1, l, a, a);
    } else if (K > 2) {
      ++k3;
      auto& t2 = sv.indiv1locus3logl(k3, 2);
      t2.reallocate(numgenotypes(K));
      for (int a = 1; a <= K; ++a)
        for (int b = a; b <= K; ++b) t2(gtypeindex(a, b, K)) = logsingle(2, l, a, b);
      if (hd == 1) {
        auto& t1 = sv.indiv1locus3logl(k3, 1);
        t1.reallocate(K);
        for (int a = 1; a <= K; ++a) t1(a) = logsingle(1, l, a, a);
      }
    }
  }

  // The loci with missing genotypes and their running shares.
  sv.missingloci.reallocate(Bounds(0, nl));
  sv.missingrate.reallocate(std::max(nl, 1));
  int m = 0;
  for (int l = 1; l <= nl; ++l)
    if (missing(l) > kNoRate) {
      ++m;
      sv.missingloci(m) = l;
      // These are running sums as well, so a locus is later hit in proportion to its missing
      // share.
      sv.missingrate(m) = missing(l) + (m > 1 ? sv.missingrate(m - 1) : 0.0f);
    }
  sv.missingloci(0) = m;
}

// Mode 1 draws a genotype and returns it without errors; mode 3 draws one and then applies errors
// and missing loci; another mode applies them to the genotype passed in g. logl is added to only
// on the biallelic path, so elsewhere it comes back unchanged.
void simugenotype(std::int32_t mode, std::int32_t ploidy, FArray<std::int8_t, 2>& g, double& logl) {
  const auto& v = variables;
  const auto& sv = simuvariables;
  const int nl = v.numloci;
  auto set = [&](int l, int a, int b) {
    g(1, l) = static_cast<std::int8_t>(a);
    g(2, l) = static_cast<std::int8_t>(b);
  };

  // All loci biallelic: observed codes drawn directly, errors included.
  if (mode == 3 && ploidy == 2 && v.maxobsnumallele <= 2) {
    for (int l = 1; l <= nl; ++l) {
      if (v.obsnumallele(l) < 2) {
        set(l, 1, 1);
        continue;
      }
      const int k = v.locus2loc(l);
      const float u = ran1();
      int c = 1;
      while (c <= 3 && sv.cumgtypefre(c, k) < u) ++c;
      // A draw beyond the third sum is a missing genotype and adds nothing to logl.
      if (c > 3) {
        set(l, 0, 0);
        continue;
      }
      // The codes stand for 1/1, 2/2 and 1/2, in the order of cumgtypefre.
      if (c == 1) set(l, 1, 1);
      if (c == 2) set(l, 2, 2);
      if (c == 3) set(l, 1, 2);
      logl += sv.indiv1locus2logl(c, k, 2);
    }
    return;
  }

  if (mode == 1 || mode == 3) {
    int k3 = 0;
    for (int l = 1; l <= nl; ++l) {
      const int K = v.obsnumallele(l);
      if (K > 2) {
        ++k3;
        const int base = sv.locfre3(k3 - 1);
        for (int h = 1; h <= ploidy; ++h) {
          const float u = ran1();
          int a = 1;
          // Both searches return the first allele whose running sum reaches u; the halving search
          // merely saves steps at loci with many alleles.
          if (K > 4) {
            int lo = 1, hi = K;
            while (lo < hi) {
              const int mid = (lo + hi) / 2;
              if (sv.cumallelefre3(base + mid) >= u)
                hi = mid;
              else
                lo = mid + 1;
            }
            a = lo;
          } else {
            while (sv.cumallelefre3(base + a) < u) ++a;
          }
          g(h, l) = static_cast<std::int8_t>(a);
        }
        if (ploidy == 2) sortpair(g, l);
      } else if (K == 2) {
        const int k = v.locus2loc(l);
        const float u = ran1();
        if (ploidy == 2) {
          if (u <= sv.cumulativeallelefre2(1, k))
            set(l, 1, 1);
          else if (u <= sv.cumulativeallelefre2(2, k))
            set(l, 1, 2);
          else
            set(l, 2, 2);
        } else {
          // A haploid draw fills slot 1; the copy into slot 2 comes after the return of mode 1.
          g(1, l) = static_cast<std::int8_t>(static_cast<float>(v.obsallelefre(l)(1)) >= u ? 1 : 2);
        }
      } else {
        set(l, 1, 1);
      }
    }
    if (mode == 1) return;
  }

  // Allelic dropout: a heterozygote at the hit locus shows one allele.
  if (ploidy == 2 && sv.droperrorloci(0) > 0) {
    // The number of events is drawn once for the whole genotype, with the summed rates as mean,
    // instead of one draw per locus.
    const int e = static_cast<int>(std::lround(poidev(sv.cumdroprate(sv.droperrorloci(0)))));
    for (int x = 1; x <= e; ++x) {
      const int l = picklocus(sv.droperrorloci, sv.cumdroprate, sv.lociflag(1) == 1);
      const int k = static_cast<int>(std::lround(ran1()));
      // k = 0 copies allele 1 over allele 2, and k = 1 the reverse. A homozygote, including one
      // made by an earlier hit, is left as it is.
      if (g(1, l) != g(2, l)) g(2 - k, l) = g(k + 1, l);
    }
  }
  if (ploidy == 1)
    for (int l = 1; l <= nl; ++l) g(2, l) = g(1, l);
  // Other errors: an allele read as a random allele of the locus.
  if (sv.othererrorloci(0) > 0) {
    // The mean grows with ploidy because the rate applies to each allele copy.
    const int e = static_cast<int>(std::lround(poidev(ploidy * sv.cumotherrate(sv.othererrorloci(0)))));
    for (int x = 1; x <= e; ++x) {
      const int l = picklocus(sv.othererrorloci, sv.cumotherrate, sv.lociflag(2) == 1);
      const int pos = ploidy == 1 ? 1 : 1 + static_cast<int>(std::lround(ran1()));
      const int K = std::max(v.obsnumallele(l), 1);
      // The new allele is uniform over 1 to K and may equal the old one.
      g(pos, l) = static_cast<std::int8_t>(std::min(K, static_cast<int>(ran1() * K + 1)));
      if (ploidy == 1)
        g(2, l) = g(1, l);
      else
        sortpair(g, l);
    }
  }
  // Dominant loci show the dominant phenotype for a heterozygote.
  if (ploidy == 2)
    for (int l = 1; l <= nl; ++l)
      if (v.dominantmarker(l) == 1 && v.obsnumallele(l) == 2 && g(1, l) != g(2, l)) set(l, 1, 1);
  // Missing loci.
  const int m = sv.missingloci(0);
  // Missing loci come last, since an error applied afterwards could put an allele back into a 0/0
  // genotype. Repeated hits on a locus have no further effect.
  if (m > 0) {
    const float sum = sv.missingrate(m);
    const int e = static_cast<int>(std::lround(poidev(sum)));
    for (int x = 1; x <= e; ++x) {
      const int l = sv.missingloci(firstreaching(sv.missingrate, m, ran1() * sum));
      set(l, 0, 0);
    }
  }
}

}  // namespace vorpel
