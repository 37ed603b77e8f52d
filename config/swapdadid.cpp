// Father exchange: within one cluster, the haploid offspring of a mother's
// full-sib family with a first father move to her family with a second
// father. Haploid offspring carry no paternal genes, so the move mostly
// changes family sizes and with them the prior; it makes its own Metropolis
// test and, when accepted, rebuilds the cluster's slot.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "config/prior.hpp"
#include "control/kernels.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel {

namespace {

// A proposal at most this much worse than the current state is accepted without a draw.
constexpr double kWorseSlack = 1e-8;

// Offspring total of local father j of focal slot 1 over all his families.
std::int32_t fathertotal(std::int32_t j) {
  const auto& a = annealvariables;
  std::int32_t t = 0;
  for (std::int32_t k = 1; k <= a.numpartner1(j, 1); ++k)
    t += a.numfamilymember1((*a.partner1)((*a.locpartner1)(j) + k));
  return t;
}

}  // namespace

void swapdadid(std::array<double, 2>& lp, double T, const FArray<std::int32_t, 1>& crnumassign, std::int32_t& accepted,
               FArray<std::int16_t, 1>& maxsib) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  accepted = 0;

  // 1. The cluster of a random individual (two fathers at least) and one of its mothers.
  const std::int32_t pick = static_cast<std::int32_t>(ran2() * n + 1);
  const std::int32_t c = v.crindivloc(pick, 3);
  if (a.clustersize(1, c) <= 1) return;
  familybuild0(c, 1);
  a.lastfamilyid(1) = 0;
  const std::int32_t mother = static_cast<std::int32_t>(ran2() * a.nparent1(2) + 1);

  // 2. The fathers with a family with that mother; f1 the first whose family
  // holds haploid offspring, w their number.
  const auto& idx = *a.familyidx1;
  std::int32_t mates = 0;
  for (std::int32_t j = 1; j <= a.nparent1(1); ++j) mates += a.numpartner1(j, 1);
  FArray<std::int32_t, 2> listed{"swap fathers"};  // (father, his family with the mother) per listed father
  listed.allocate(mates, 2);
  std::int32_t nlisted = 0;
  std::int32_t f1 = 0, F1 = 0, w = 0;
  for (std::int32_t j = 1; j <= a.nparent1(1); ++j)
    for (std::int32_t k = 1; k <= a.numpartner1(j, 1); ++k) {
      const std::int32_t f = (*a.partner1)((*a.locpartner1)(j) + k);
      if (idx(f, 2) != mother) continue;
      ++nlisted;
      listed(nlisted, 1) = j;
      listed(nlisted, 2) = f;
      if (f1 == 0) {
        std::int32_t haploid = 0;
        for (std::int32_t q = 1; q <= a.numfamilymember1(f); ++q)
          if (v.offploid(a.familymember1(a.sibloc1(f - 1) + q)) == 1) ++haploid;
        if (haploid > 0) {
          f1 = j;
          F1 = f;
          w = haploid;
        }
      }
      break;
    }

  // 3. A second father drawn among the listed ones until he differs from f1.
  if (nlisted < 2 || f1 == 0) return;
  std::int32_t pos = 0;
  do {
    pos = static_cast<std::int32_t>(ran2() * nlisted + 1);
  } while (listed(pos, 1) == f1);
  const std::int32_t f2 = listed(pos, 1);
  const std::int32_t F2 = listed(pos, 2);
  // A family of haploid offspring only would be emptied, leaving its father
  // without offspring; such a configuration is outside the search's rules and
  // is never changed.
  if (w >= a.numfamilymember1(F1)) return;

  // 4. Family sizes (and the paternal sibship-size counts) after the move.
  auto& dist = v.sibshipsizedist;
  const std::int16_t maxsib1 = maxsib(1);
  std::int32_t s = a.clustersize(3, c);
  std::array<std::int32_t, 2> before{0, 0}, after{0, 0};
  const std::array<std::int32_t, 2> who{f1, f2};
  const std::array<std::int32_t, 2> fam{F1, F2};
  for (std::size_t e = 0; e < 2; ++e) {
    const std::int32_t change = e == 0 ? -w : w;
    if (v.priortype == 1) {
      before[e] = fathertotal(who[e]);
      after[e] = before[e] + change;
      --dist(before[e], 1);
      ++dist(after[e], 1);
      maxsib(1) = std::max({maxsib(1), static_cast<std::int16_t>(before[e]), static_cast<std::int16_t>(after[e])});
    }
    a.numfamilymember1(fam[e]) += change;
    s = std::max(s, a.numfamilymember1(fam[e]));
  }

  // 5. Prior of the proposal.
  lp[1] = 0.0;
  for (std::int32_t j = 1; j <= 2; ++j)
    if (v.numcandidate(j) > 0 || v.priortype == 1)
      lp[1] +=
          priorvalue(j, {crnumassign(j), crnumassign(j + 2)}, v.crnumfamily(j), v.priortype == 1 ? maxsib(j) : 0, 0);

  // 6. The haploid members of F1 take the father of F2.
  const std::int32_t newfather = v.crindivloc(a.familymember1(a.sibloc1(F2 - 1) + 1), 1);
  std::int32_t moved = 0;
  const std::int32_t size1 = a.numfamilymember1(F1) + w;
  for (std::int32_t q = 1; q <= size1 && moved < w; ++q) {
    const std::int32_t x = a.familymember1(a.sibloc1(F1 - 1) + q);
    if (v.offploid(x) != 1) continue;
    ++moved;
    a.indivloc3(moved, 1) = x;
    a.indivloc3(moved, 2) = v.crindivloc(x, 1);
    v.crindivloc(x, 1) = newfather;
  }

  // 7. Rows of the cluster after the change, in slot order.
  const auto& slot = v.indivcluster(v.indivclusterindex(c));
  const std::int32_t m = a.clustersizet(c);
  for (std::int32_t k = 1; k <= m; ++k) {
    const std::int32_t x = slot(k);
    a.indivloc2(k, 1) = v.crindivloc(x, 1);
    a.indivloc2(k, 2) = v.crindivloc(x, 2);
    a.indivloc2(k, 3) = c;
    a.indivloc2(k, 4) = x;
  }

  // 8. Scores: the prior, and in the full-likelihood methods the cluster,
  // recomputed whatever its size: the pruning of the layered peeling makes
  // its value depend on how the offspring are grouped into families, so the
  // old value would leave a stale cluster total even where the sons carry no
  // paternal genes.
  double old = lp[0];
  double now = lp[1];
  double L = 0.0, Lnew = 0.0;
  if (v.fulllikelihoodmethodq == 1) {
    L = v.crfamilylogl(c);
    v.inferparentprt = view(v.inferparent);
    v.indivorder = view(v.number1tgt);
    std::int32_t count = 0, largest = 0;
    familybuild(view(a.indivloc2), 0, m, 1, count, largest, 1, 0, 0, 0);
    familylikelihood(Lnew, kImpossibleLogL, 1, 0, count);
    old += L;
    now += Lnew;
  }

  // 9-10. Metropolis test; a refusal undoes every tentative change.
  bool accept = now >= old - kWorseSlack;
  if (!accept) {
    const double u = ran2();
    accept = u <= kTinyProb || std::log(u) * T + old <= now;
  }
  if (!accept) {
    for (std::int32_t k = 1; k <= moved; ++k) v.crindivloc(a.indivloc3(k, 1), 1) = a.indivloc3(k, 2);
    for (std::size_t e = 0; e < 2; ++e) {
      if (v.priortype == 1) {
        --dist(after[e], 1);
        ++dist(before[e], 1);
      }
      a.numfamilymember1(fam[e]) -= e == 0 ? -w : w;
    }
    if (v.priortype == 1) maxsib(1) = maxsib1;
    return;
  }

  // 11. The change stands: bookkeeping and the cluster's slot rebuilt.
  a.lastfamilyid.fill(0);
  v.crloglikelihood += now - old;
  a.clustersize(3, c) = s;
  if (v.fulllikelihoodmethodq == 1) v.crfamilylogl(c) = Lnew;
  lp[0] = lp[1];
  replacecluster(c, 0);
  addcluster(view(a.indivloc2), v.crnumfamily(3), column(std::as_const(a.clustersize), c, 6), a.clustersizet(c), m,
             view(std::as_const(v.number1tgt)), c);
  accepted = 1;
}

}  // namespace vorpel
