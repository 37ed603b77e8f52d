// Parent genotype priors at a locus: the population prior of each genotype a
// parent may carry, times the probability of what was observed of the
// candidate standing behind it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "control/kernels.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"
#include "likelihood/storage.hpp"
#include "prep/errormodel.hpp"

namespace vorpel {

namespace {

// Inbreeding coefficient of parent i of sex s.
double parentf(std::int32_t i, std::int32_t s) {
  const auto& v = variables;
  // Under the selfing model each parent has its own coefficient; otherwise all parents share one
  // value.
  return selfingmodel() ? likelihoodvar.prntinbcoe(i, s) : v.inbreeding;
}

// Frequencies of the parent's list entries a(1..n); a final pooled entry 0
// takes the rest of the mass.
void listfrequencies(std::int32_t locus, const std::int8_t* a, std::int32_t n, FArray<double, 1>& p) {
  const auto& fre = variables.obsallelefre(locus);
  // The list is reused from parent to parent and only grows, so elements above n may be left from
  // a longer list; read p(1..n) alone.
  engine::sizefill(p, n, 0.0);
  double* const q = p.data();  // q[1..n]
  double sum = 0.0;
  for (std::int32_t k = 1; k <= n; ++k) {
    // The pooled entry is recognised only in last place. With frequencies 0.2 and 0.3 before it,
    // it gets 0.5.
    if (k == n && a[k - 1] == 0) {
      q[k] = n == 1 ? 1.0 : 1.0 - sum;
      break;
    }
    q[k] = fre(a[k - 1]);
    sum += q[k];
  }
}

// Homozygote weight of the inbred form; a value that is not a number is held at 1e-6.
double homozygote(double F, double pk) {
  // With F = 0.1 and pk = 0.2, x is 0.28 and the weight 0.056; F = 0 gives pk squared. A negative
  // F can push x below zero, which the floor catches. The floor applies before the multiplication
  // by pk, so the weight itself may be smaller than 1e-6.
  const double x = F + (1.0 - F) * pk;
  return (x >= 1e-6 ? x : 1e-6) * pk;
}

// Diploid weights over the list (frequencies p[1..n]): the inbred form (inbred = true) or Hardy-Weinberg.
void diploidprior(double* w, const double* p, std::int32_t n, double F, bool inbred) {
  // Weights are stored as 1/1, 1/2, ..., 1/n, 2/2, and so on, n(n+1)/2 in all. The loops that
  // later multiply in observation factors walk the same order and must stay in step with it.
  std::int32_t at = 0;
  for (std::int32_t k = 1; k <= n; ++k)
    for (std::int32_t l = k; l <= n; ++l) {
      const double pk = p[k], pl = p[l];
      if (k == l)
        w[at++] = inbred ? homozygote(F, pk) : pk * pk;
      else
        w[at++] = 2.0 * (inbred ? 1.0 - F : 1.0) * pk * pl;
    }
}

// Parent i of sex s: its weight block, allele list and coefficient, with the
// list's frequencies in p. A parent with nothing observed (list entry -1) gets
// the single weight 1 and w = nullptr.
struct ParentBlock {
  // n counts list entries, not weights: a diploid parent with n = 3 has 6 weights.
  std::int32_t par = 0, n = 0;
  double* w = nullptr;
  const std::int8_t* a = nullptr;
  double F = 0.0;
};
// The pointers lead straight into the shared tables, so callers write their weights in place. They
// hold only while crrtgenotypefre is not reallocated, which is why setgtypefre sizes it
// beforehand.
ParentBlock parentblock(std::int32_t locus, std::int32_t s, std::int32_t i, FArray<double, 1>& p) {
  auto& lv = likelihoodvar;
  ParentBlock b;
  b.par = lv.npstartloc1(s) + i;
  b.w = &lv.crrtgenotypefre(lv.hsprobloc(b.par) + 1);
  b.a = &lv.allelehs(lv.allelehsloc(b.par) + 1);
  b.n = lv.allelehsnum(b.par);
  // This return leaves p as the previous parent filled it; callers must test w and skip the
  // parent.
  if (b.a[0] < 0) {
    b.w[0] = 1.0;
    b.w = nullptr;
    return b;
  }
  b.F = parentf(i, s);
  listfrequencies(locus, b.a, b.n, p);
  return b;
}

// Nothing is computed here: each parent's weights are copied from a row group of locus2gtypefre
// chosen by its observed genotype.
void twoallelepath(std::int32_t locus) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t c = v.locus2loc(locus) - v.l2lb(1);
  const auto& t = v.locus2gtypefre;
  for (std::int32_t s = 1; s <= 2; ++s) {
    for (std::int32_t i = 1; i <= v.nparent(s); ++i) {
      const std::int32_t p = lv.npstartloc1(s) + i;
      const std::int32_t at = lv.hsprobloc(p);
      if (v.ploidy(s) == 2) {
        std::int32_t row = 0;
        // Row 0 serves an unobserved parent. For a codominant marker, 1/1, 1/2 and 2/2 give rows
        // 3, 6 and 9; otherwise the first allele alone decides, giving 3 or 6. The three weights
        // follow the chosen row.
        if (lv.allprntgtypemissingq != 1 && lv.prntgtype(1, p) != 0)
          row = 3 * (lv.prntgtype(1, p) + (lv.crrtmarkercodomq == 1 ? lv.prntgtype(2, p) - 1 : 0));
        for (std::int32_t k = 1; k <= 3; ++k) lv.crrtgenotypefre(at + k) = t(row + k, c);
      } else {
        const std::int32_t a = lv.prntgtype(1, p);
        // Haploid rows start after l2lb(2), two per case: offset 0 when unobserved, 2 for allele
        // 1, 4 for allele 2.
        const std::int32_t row = v.l2lb(2) + (a > 0 ? 2 * a : 0);
        for (std::int32_t k = 1; k <= 2; ++k) lv.crrtgenotypefre(at + k) = t(row + k, c);
      }
    }
  }
}

void multiallelepath(std::int32_t locus) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const auto& f = v.obsallelefre(locus);
  const bool errors = v.locuserror(locus) == 1;
  // The error class picks the column of the error tables and is read only when the locus has
  // errors.
  const std::int32_t m = errors ? v.markererror3(locus) : 0;
  FArray<double, 1> p;
  for (std::int32_t s = 1; s <= 2; ++s) {
    for (std::int32_t i = 1; i <= v.nparent(s); ++i) {
      const ParentBlock b = parentblock(locus, s, i, p);
      if (b.w == nullptr) continue;
      const std::int32_t par = b.par, n = b.n;
      double* w = b.w;
      const std::int8_t* a = b.a;
      const double F = b.F;
      const std::int32_t a1 = lv.prntgtype(1, par), a2 = lv.prntgtype(2, par);
      if (v.ploidy(s) == 1) {
        if (a1 <= 0)
          for (std::int32_t k = 1; k <= n; ++k) w[k - 1] = p(k);
        else if (!errors)
          w[0] = f(a1);
        else
          for (std::int32_t k = 1; k <= n; ++k) w[k - 1] = p(k) * prbgtophaploid(a[k - 1], a1, locus);
      } else if (a1 <= 0) {
        diploidprior(w, p.data(), n, F, v.allowinbreeding == 1);
      } else if (!errors) {
        // The list holds the candidate's own alleles only.
        if (a1 == a2) {
          w[0] = homozygote(F, f(a1));
        } else {
          // The slots are a1/a1, a1/a2 and a2/a2, and without errors only the heterozygote fits.
          // With F = 0.1 and frequencies 0.2 and 0.3 it weighs 0.108.
          w[0] = 0.0;
          w[1] = 2.0 * (1.0 - F) * f(a1) * f(a2);
          w[2] = 0.0;
        }
      } else {
        // The prior must be in place first, as the loop below multiplies each weight by the
        // probability of the observation.
        diploidprior(w, p.data(), n, F, true);
        std::int32_t at = 0;
        for (std::int32_t k = 1; k <= n; ++k)
          for (std::int32_t l = k; l <= n; ++l) {
            if (a1 != a2) {
              // Against an observed heterozygote, a listed heterozygote is indexed by its matching
              // alleles, 0 to 2, while a matching homozygote gets 3. This keeps it apart from a
              // heterozygote sharing one allele.
              const std::int32_t mk = (a[k - 1] == a1 || a[k - 1] == a2) ? 1 : 0;
              const std::int32_t ml = (a[l - 1] == a1 || a[l - 1] == a2) ? 1 : 0;
              w[at++] *= v.prbgtophet(k == l ? 3 * mk : mk + ml, m);
            } else {
              // Against an observed homozygote the index is the number of copies of its allele:
              // for 2/2 observed, 2/2 gives 2, 2/3 gives 1 and 3/3 gives 0. The pooled entry 0
              // never matches.
              const std::int32_t dk = a[k - 1] == a1 ? 1 : 0, dl = a[l - 1] == a1 ? 1 : 0;
              w[at++] *= v.prbgtophom(k == l ? 2 * dk : dk + dl, m);
            }
          }
      }
    }
    if (s == 1 && lv.genotypefreshortcut == 1) {
      // One full-sib family without candidates: the mother's list is the
      // father's; the error-free kernel reads the father's block alone.
      if (errors) {
        const std::int32_t n = numgenotypes(lv.allelehsnum(1));
        for (std::int32_t k = 1; k <= n; ++k)
          lv.crrtgenotypefre(lv.hsprobloc(2) + k) = lv.crrtgenotypefre(lv.hsprobloc(1) + k);
      }
      return;
    }
  }
}

// One parent's genotype is fixed to the hypothesis in infergtype and gets weight 1, while the
// others get the population prior. Observations then scale both kinds.
void inferencepath(std::int32_t locus, double& logl) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  FArray<double, 1> p;
  for (std::int32_t s = 1; s <= 2; ++s) {
    for (std::int32_t i = 1; i <= v.nparent(s); ++i) {
      const ParentBlock b = parentblock(locus, s, i, p);
      if (b.w == nullptr) continue;
      const std::int32_t par = b.par, n = b.n;
      double* w = b.w;
      const std::int8_t* a = b.a;
      const double F = b.F;
      const bool diploid = v.ploidy(s) == 2;
      const std::int32_t slots = diploid ? numgenotypes(n) : n;
      if (s == lv.infergtypesex && i == lv.infergtypeprnt) {
        const std::int32_t g1 = lv.infergtype(1), g2 = lv.infergtype(2);
        std::fill(w, w + std::max(slots, 0), 0.0);
        if (diploid) {
          bool found = false;
          std::int32_t at = 0;
          for (std::int32_t k = 1; k <= n && !found; ++k)
            for (std::int32_t l = k; l <= n && !found; ++l, ++at) {
              // The hypothesised alleles may come in either order. A genotype absent from the list
              // leaves every weight at zero.
              const bool hit =
                  g1 == g2 ? (k == l && a[k - 1] == g1)
                           : (k < l && ((a[k - 1] == g1 && a[l - 1] == g2) || (a[k - 1] == g2 && a[l - 1] == g1)));
              if (hit) {
                w[at] = 1.0;
                found = true;
              }
            }
        } else {
          for (std::int32_t k = 1; k <= n; ++k) w[k - 1] = a[k - 1] == g1 ? 1.0 : 0.0;
        }
        // This test comes before the observation factor, so it detects only a hypothesis missing
        // from the list. The return leaves later parents' blocks unfilled, so the caller must look
        // at logl before using them.
        bool possible = false;
        for (std::int32_t k = 0; k < slots; ++k) possible = possible || w[k] > kTinyProb;
        if (!possible) {
          logl = kImpossibleLogL;
          return;
        }
      } else if (diploid) {
        diploidprior(w, p.data(), n, F, true);
      } else {
        for (std::int32_t k = 1; k <= n; ++k) w[k - 1] = p(k);
      }
      const std::int32_t o1 = lv.prntgtype(1, par);
      if (o1 > 0) {
        // When the marker is not codominant, the second observed allele is passed as 0.
        const std::int32_t o2 = lv.crrtmarkercodomq == 1 ? lv.prntgtype(2, par) : 0;
        std::int32_t at = 0;
        if (diploid) {
          for (std::int32_t k = 1; k <= n; ++k)
            for (std::int32_t l = k; l <= n; ++l) w[at++] *= prbgtop(a[k - 1], a[l - 1], o1, o2, locus);
        } else {
          for (std::int32_t k = 1; k <= n; ++k) w[k - 1] *= prbgtophaploid(a[k - 1], o1, locus);
        }
      }
      if (v.numsex == 1 && s == lv.infergtypesex && i == lv.infergtypeprnt) {
        // The copy follows the observation factor, so the copied weights include it.
        const std::int32_t q = v.parentjdx(i, s);
        if (q > 0) {
          const std::int32_t other = lv.npstartloc1(3 - s) + q;
          for (std::int32_t k = 0; k < slots; ++k) lv.crrtgenotypefre(lv.hsprobloc(other) + 1 + k) = w[k];
        }
      }
    }
  }
}

}  // namespace

// The offset stored one past the last parent is the total number of weights. logl is changed only
// on the inference path.
void setgtypefre(std::int32_t locus, std::int32_t nallele, double& logl) {
  auto& lv = likelihoodvar;
  const std::int32_t N = lv.hsprobloc(lv.nallparent + 1);
  auto& w = lv.crrtgenotypefre;
  // A table is kept while it holds between N and 10 N elements: for N = 100, size 1000 stays and
  // 1001 is replaced. Reallocation drops the old weights.
  if (!w.allocated() || static_cast<std::int64_t>(w.size()) < N || static_cast<std::int64_t>(w.size()) > 10 * N) {
    w.deallocate();
    w.allocate(std::max(N, 1));
  }
  // Inference takes precedence over the allele count, because the other two paths ignore the
  // hypothesised genotype.
  if (lv.infergtypesex != 0)
    inferencepath(locus, logl);
  else if (nallele <= 2)
    twoallelepath(locus);
  else
    multiallelepath(locus);
}

}  // namespace vorpel
