// Configuration prior: the prior term of one sex (candidates assigned,
// offspring with a sampled parent, an assignment penalty, selfing and the
// Ewens sibship-size term), the whole prior of a configuration, the counts it
// needs, and the candidate term of the unassigned candidates.
#include "config/prior.hpp"

#include <algorithm>
#include <cmath>

#include "config/configwork.hpp"
#include "control/errorstop.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// A pair of values (sex 1, sex 2) as an array indexed by sex.
FArray<std::int32_t, 1> bysex(const std::array<std::int32_t, 2>& pair) {
  FArray<std::int32_t, 1> a = farray_of<std::int32_t, 1>(2);
  a(1) = pair[0];
  a(2) = pair[1];
  return a;
}

// Ewens sampling term of sex s over family sizes 1..maxsize of sibshipsizedist.
double ewenterm(std::int32_t s, std::int32_t maxsize) {
  const auto& v = variables;
  double sum = 0.0;
  for (std::int32_t z = 1; z <= maxsize; ++z) {
    const std::int32_t d = v.sibshipsizedist(z, s);
    if (d > 0) sum += d * (v.logewentheta(s) - v.logk(z)) - v.factorial(d);
  }
  return v.ewenpriorfac(s) * (v.logewenconst(s) + sum);
}

// The selfing model: a monoecious species that allows inbreeding.

}  // namespace

double priorvalue(std::int32_t s, std::array<std::int32_t, 2> counts, std::int32_t nfam, std::int32_t maxsize,
                  std::int32_t nselfed) {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  const std::int32_t ncand = v.numcandidate(s);
  const auto [b, c] = counts;
  double p = 0.0;
  if (ncand >= 1) {
    // Each parent is one of the b assigned candidates, a known candidate or
    // an unsampled parent.
    const double a = v.factorial(ncand - b) - v.factorial(ncand) + b * v.logprior(1, s) +
                     (nfam - v.numknownprnt(s) - b) * v.logprior(2, s);
    // Offspring with a known or assigned parent: a weighted binomial.
    const std::int32_t total = s == 1 ? v.smplsizedh(2) : n;
    const std::int32_t m = v.numknownprnt(s + 2) + c;
    const double bterm = v.prntweight(s) * (v.factorial(total) - v.factorial(total - m) - v.factorial(m) +
                                            m * v.prntlogprb(1, s) + (total - m) * v.prntlogprb(2, s));
    // A penalty growing with the number of assigned offspring, heavier under
    // the pair-score method.
    double cterm = 0.0;
    if (c > 0) {
      const double w = v.fulllikelihoodmethodq != 0 ? 0.1 : 0.5;
      cterm = w * (v.logk(ncand) + v.logk(n)) * v.prntlogprb(1, s) * v.logk(c + 1);
    }
    p = a + bterm + cterm;
  }
  if (selfingmodel()) {
    p *= 0.5;
    if (s == 1)
      p += 0.125 * (nselfed * std::log(1.0 - 0.999999 / n) + v.factorial(n) - v.factorial(nselfed) -
                    v.factorial(n - nselfed) - (n - nselfed) * v.logk(n));
  }
  if (v.priortype != 0 && maxsize > 0 && s <= v.numsex && !(s == 1 && v.smplsizedh(2) == 0)) p += ewenterm(s, maxsize);
  return p;
}

void configurationprior(const ConfigView& c, FArray<std::int32_t, 1>& counts, double& prior,
                        std::array<std::int32_t, 2> maxhalf, std::array<std::int32_t, 2> numfamily) {
  const auto& v = variables;
  const auto& loc = c.indivloc;
  const std::int32_t n = v.smplsize;
  if (v.priortype == 1) sibshipsize(c, numfamily, 1);

  // Parents per sex: one shared numbering in a monoecious species.
  FArray<std::int32_t, 1> g = farray_of<std::int32_t, 1>(2);
  for (std::int32_t i = 1; i <= n; ++i) {
    g(1) = std::max(g(1), loc(i, 1));
    g(2) = std::max(g(2), loc(i, 2));
  }
  if (v.numsex == 1) g(1) = g(2) = std::max(g(1), g(2));

  std::int32_t nselfed = 0;
  if (selfingmodel())
    for (std::int32_t i = 1; i <= n; ++i)
      if (loc(i, 1) == loc(i, 2)) ++nselfed;

  findassignment(c, counts);
  prior = 0.0;
  const FArray<std::int32_t, 1> half = bysex(maxhalf);
  for (std::int32_t s = 1; s <= 2; ++s) prior += priorvalue(s, {counts(s), counts(s + 2)}, g(s), half(s), nselfed);
}

void findassignment(const ConfigView& config, FArray<std::int32_t, 1>& counts) {
  const auto& v = variables;
  auto& marks = annealvariables.selectedprntq;
  auto& noted = variables.kdxtgt;
  counts.fill(0);
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (v.numcandidate(s) < 1) continue;
    std::int32_t k = 0;
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      const std::int32_t c = config.inferparent(i, s);
      if (c <= 0) continue;
      ++counts(s + 2);
      if (marks(c) == 0) {
        marks(c) = 1;
        ++counts(s);
        noted(++k) = c;
      }
    }
    for (std::int32_t j = 1; j <= k; ++j) {
      marks(noted(j)) = 0;
      noted(j) = 0;
    }
  }
  configwork::checkallscratchclear("FindAssignment");
}

void sibshipsize(const ConfigView& c, std::array<std::int32_t, 2> numfamily, std::int32_t mode) {
  auto& v = variables;
  const auto& loc = c.indivloc;
  const std::int32_t n = v.smplsize;
  const bool haploids = v.smplsizedh(1) != 0;
  onoutofmemory(
      [&] {
        for (std::int32_t s = 1; s <= v.numsex; ++s) {
          if (s == 2 && v.allmonogamy == 1 && (mode == 1 || (mode == 2 && !haploids))) {
            // Both sexes monogamous: the mothers' sizes are the fathers'.
            for (auto z = v.sibshipsizedist.lbound(1); z <= v.sibshipsizedist.ubound(1); ++z)
              v.sibshipsizedist(z, 2) = v.sibshipsizedist(z, 1);
            break;
          }
          FArray<std::int32_t, 1> size{"sibshipsize"};
          size.allocate(Bounds(1, bysex(numfamily)(s) + (s == 1 ? v.smplsizedh(1) : 0)));
          size.fill(0);
          // Haploid sons have no father: in the result summaries only the
          // diploid offspring count for the fathers.
          const bool diploidonly = s == 1 && haploids && mode != 1;
          if (!(diploidonly && v.smplsizedh(2) == 0))
            for (std::int32_t i = 1; i <= n; ++i)
              if (!diploidonly || v.offploid(i) == 2) ++size(loc(i, s));
          if (v.numsex == 1)
            for (std::int32_t i = 1; i <= n; ++i) ++size(loc(i, 2));
          for (auto z = v.sibshipsizedist.lbound(1); z <= v.sibshipsizedist.ubound(1); ++z) v.sibshipsizedist(z, s) = 0;
          for (std::int64_t e = 1; e <= size.ubound(1); ++e) ++v.sibshipsizedist(size(e), s);
        }
      },
      [] { stopquietly("Allocation would exceed memory limit"); });
}

double newewenprior(std::array<std::int32_t, 2> maxhalf) {
  const auto& v = variables;
  double sum = 0.0;
  const FArray<std::int32_t, 1> half = bysex(maxhalf);
  for (std::int32_t s = v.smplsizedh(2) >= 1 ? 1 : 2; s <= v.numsex; ++s) sum += ewenterm(s, half(s));
  return sum;
}

void halfsibsize(std::array<std::int16_t, 2>& largest, FArray<std::int16_t, 1>& running) {
  const auto& v = variables;
  const std::int32_t nf = v.nparent(1), nm = v.nparent(2);
  auto rowsum = [&](std::int32_t i) {
    std::int16_t t = 0;
    for (std::int32_t j = 1; j <= nm; ++j) t = static_cast<std::int16_t>(t + v.nchild(i, j));
    return t;
  };
  auto colsum = [&](std::int32_t j) {
    std::int16_t t = 0;
    for (std::int32_t i = 1; i <= nf; ++i) t = static_cast<std::int16_t>(t + v.nchild(i, j));
    return t;
  };
  largest = {0, 0};
  if (v.numsex == 2) {
    for (std::int32_t i = 1; i <= nf; ++i) largest[0] = std::max(largest[0], rowsum(i));
    for (std::int32_t j = 1; j <= nm; ++j) largest[1] = std::max(largest[1], colsum(j));
  } else {
    // A parent's offspring as father and, when it is also a mother, as mother.
    std::int16_t most = 0;
    for (std::int32_t i = 1; i <= nf; ++i) {
      std::int16_t t = rowsum(i);
      const std::int32_t j = v.parentjdx(i, 1);
      if (j >= 1) t = static_cast<std::int16_t>(t + colsum(j));
      most = std::max(most, t);
    }
    for (std::int32_t j = 1; j <= nm; ++j)
      if (v.parentjdx(j, 2) == 0) most = std::max(most, colsum(j));
    largest = {most, most};
  }
  running(1) = std::max(running(1), largest[0]);
  running(2) = std::max(running(2), largest[1]);
}

void computeparentlogl(const ConfigView& config, double& term) {
  const auto& v = variables;
  auto& marks = annealvariables.selectedprntq;
  term = 0.0;
  if (v.allcandidate <= 0) return;
  const bool onesex = v.numsex == 1;
  for (std::int32_t s = 1; s <= (onesex ? 1 : 2); ++s) {
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      for (std::int32_t col = s; col <= (onesex ? 2 : s); ++col) {
        const std::int32_t c = config.inferparent(i, col);
        if (c > 0) marks(c) = 1;
      }
    }
    for (std::int32_t c = 1; c <= v.numcandidate(s); ++c) {
      if (marks(c) != 0) {
        marks(c) = 0;
        continue;
      }
      const bool known = onesex ? v.knownprntq(c, 1) >= 1 || v.knownprntq(c, 2) >= 1 : v.knownprntq(c, s) >= 1;
      if (!known) term += v.candidatelogl(c, s);
    }
  }
  configwork::checkallscratchclear("ComputeParentLogl");
}

}  // namespace vorpel
