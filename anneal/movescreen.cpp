// Cheap screens of a proposed move: the selfing change of the moved
// offspring, the trio check of the new candidate parents of a parentage move,
// and the partial full-likelihood screen of moves in large clusters.
#include "anneal/movescreen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "config/fullmoves.hpp"
#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// Genotype id of candidate c of sex s at locus l (0 = untyped).
std::int16_t candidategtype(std::int32_t c, std::int32_t s, std::int32_t l) {
  const auto& v = variables;
  std::int16_t g = 0;
  getgtype(g, v.cndgtype2(l), c + v.numcandidate(1) * (s - 1), v.obsnumallele(l), v.l23g);
  return g;
}

// Whether the offspring genotype o can come from father f and mother m at a
// dominant locus (phenotypes 1 band, 2 none).
bool dominantcompatible(std::int16_t o, std::int16_t f, std::int16_t m) {
  if (o == 1) return !(f == 2 && m == 2);
  return !(f == 1 && variables.ploidy(1) == 1);
}

// Whether the offspring's alleles split into one from each parent at a
// codominant locus; a parent of ploidy 1 carries only its first allele.
bool codominantcompatible(std::int16_t o, std::int16_t f, std::int16_t m) {
  const auto& v = variables;
  const std::int32_t a = v.genotypeid(1, o), b = v.genotypeid(2, o);
  auto carries = [&](std::int16_t g, std::int32_t sex, std::int32_t x) {
    const std::int32_t p = v.genotypeid(1, g), q = v.genotypeid(2, g);
    return x == p || (v.ploidy(sex) == 2 && x == q);
  };
  return (carries(f, 1, a) && carries(m, 2, b)) || (carries(f, 1, b) && carries(m, 2, a));
}

// Whether offspring i with candidate father f and candidate mother m passes
// at every error-free locus with two or more observed alleles.
bool triocompatible(std::int32_t i, std::int32_t f, std::int32_t m) {
  const auto& v = variables;
  auto typed = [](std::int16_t g) { return g > 0; };
  auto test = [&](std::int32_t l, bool dominant) {
    if (v.obsnumallele(l) < 2) return true;
    const std::int16_t go = offspringgtype(i, l);
    const std::int16_t gf = candidategtype(f, 1, l);
    const std::int16_t gm = candidategtype(m, 2, l);
    if (!typed(go) || !typed(gf) || !typed(gm)) return true;
    return dominant ? dominantcompatible(go, gf, gm) : codominantcompatible(go, gf, gm);
  };
  if (v.locuscodomnoerror.allocated())
    for (std::int32_t k = 1; k <= v.locuscodomnoerror(0); ++k)
      if (!test(v.locuscodomnoerror(k), false)) return false;
  if (v.locusdomnoerror.allocated())
    for (std::int32_t k = 1; k <= v.locusdomnoerror(0); ++k)
      if (!test(v.locusdomnoerror(k), true)) return false;
  return true;
}

// The list position of offspring i among the parentage changes of sex s (0 none).
std::int32_t listed(std::int32_t i, std::int32_t s) {
  const auto& a = annealvariables;
  for (std::int32_t k = 1; k <= a.numindivparentage(s); ++k)
    if (a.indivparentage(k, s) == i) return k;
  return 0;
}

}  // namespace

double drawabove(double lower) {
  double u = ran2();
  while (u <= lower) u = ran2();
  return u;
}

std::int32_t pairdivisor(std::int32_t n) {
  if (n <= 2) return 1;
  const double pairs = 0.5 * static_cast<double>(n) * (n - 1);
  return static_cast<std::int32_t>(std::lround(std::pow(pairs, ran2())));
}

void logl_change_self(double& sigma) {
  const auto& v = variables;
  const auto& a = annealvariables;
  sigma = 0.0;
  for (std::int32_t k = 1; k <= a.numindivlocidx(3); ++k) {
    const std::int32_t r = a.indivlocidx(k, 3);
    const std::int32_t i = a.indivloc2(r, 4);
    const bool now = v.crindivloc(i, 1) == v.crindivloc(i, 2);
    const bool later = a.indivloc2(r, 1) == a.indivloc2(r, 2);
    if (now == later) continue;
    sigma += now ? v.indivloglself(i) - v.indivlogl(i) : v.indivlogl(i) - v.indivloglself(i);
  }
}

bool triocheckon() {
  const auto& v = variables;
  const bool errorfree = (v.locuscodomnoerror.allocated() && v.locuscodomnoerror(0) >= 1) ||
                         (v.locusdomnoerror.allocated() && v.locusdomnoerror(0) >= 1);
  return v.numcandidate(1) >= 1 && v.numcandidate(2) >= 1 && v.fulllikelihoodmethodq == 0 && v.numloci23 >= 100 &&
         errorfree;
}

void checktriocompatability(double& result, [[maybe_unused]] std::int32_t n) {
  const auto& v = variables;
  const auto& a = annealvariables;
  result = kImpossibleLogL;
  for (std::int32_t s = 1; s <= 2; ++s) {
    const std::int32_t o = 3 - s;
    for (std::int32_t k = 1; k <= a.numindivparentage(s); ++k) {
      const std::int32_t i = a.indivparentage(k, s);
      // Each offspring once: one listed for both sexes is tested with sex 1.
      if (s == 2 && listed(i, 1) > 0) continue;
      const std::int32_t mine = a.inferparentage(k, s, 2);
      const std::int32_t j = listed(i, o);
      const std::int32_t other = j > 0 ? a.inferparentage(j, o, 2) : std::max(v.inferparent(i, o), v.indivparent(i, o));
      if (mine < 1 || other < 1) continue;
      const std::int32_t f = s == 1 ? mine : other;
      const std::int32_t m = s == 1 ? other : mine;
      if (!triocompatible(i, f, m)) return;
    }
  }
  result = 0.0;
}

bool partialscreenrejects(const ChainState& st, const Attempt& at, double newparentlogl, double newconfigprior) {
  const auto& v = variables;
  auto& a = annealvariables;
  if (v.fulllikelihoodmethodq == 0 || v.anymonogamy != 0 || a.equalconfig != 0) return false;
  // Parent pairs of the mover's cluster and of an existing host cluster.
  auto pairs = [](const FArray<std::int32_t, 1>& np) { return np(1) >= 2 && np(2) >= 2 ? np(1) * np(2) : 0; };
  const std::int32_t hostcsize = at.sizes(4);
  std::int32_t X = pairs(a.nparent1);
  if (hostcsize >= 1) X = std::max(X, pairs(a.nparent2));
  const std::int32_t nmove = a.movingtype == 2 ? 0 : a.numindiv(1) + a.numindiv(2);
  if (!((3 - v.numsex) * X > 30 && 2 * nmove < at.sizes(3) + hostcsize)) return false;
  const double u = ran2();
  const double spread = 1.0 + std::log(st.limits.IterLmt / static_cast<double>(std::max<std::int64_t>(st.TmrItr, 1)));
  double bound = (st.crparentlogl - newparentlogl) + (st.crconfigprior - newconfigprior) +
                 spread * std::log(u) * st.screenfactor * st.temperature;
  std::int32_t limit = a.clustersize(3, at.movercluster);
  if (a.movingtype == 1) {
    if (a.numindiv(2) >= 1) findfamilysizelimit(limit, hostcsize);
    screen(bound, nmove, limit, at.nmovers);
  } else {
    screen2(bound, {at.moverlocal(1), at.moverlocal(2)}, limit);
  }
  return bound >= 0.0;
}

}  // namespace vorpel
