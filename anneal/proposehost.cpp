// One attempt of a move proposal up to its destination cluster: the kind of
// move, the mover, its cluster's local tables, the host cluster, the group
// move, the known-sibship label that binds the move and the refusals by known
// groups.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "anneal/annealloop.hpp"
#include "anneal/proposal.hpp"
#include "config/config.hpp"
#include "control/random.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// Families (their numbers in focal slot 1) of local parent p of sex s.
template <class F>
void familiesof(std::int32_t s, std::int32_t p, F&& f) {
  // lparent1(s) shifts p into the stretch of sex s in locpartner1, whose entry is the position
  // just before the parent's first family. With an entry of 4 and three partners, f gets
  // partner1(5), partner1(6) and partner1(7).
  const auto& a = annealvariables;
  const std::int32_t off = (*a.locpartner1)(a.lparent1(s) + p);
  const auto& part = *a.partner1;
  for (std::int32_t k = off + 1; k <= off + a.numpartner1(p, s); ++k) f(part(k));
}

// sibloc1(f) is the last position of family f in familymember1, so family 1 needs the entry
// sibloc1(0).
std::int32_t familysize(std::int32_t f) {
  const auto& a = annealvariables;
  return a.sibloc1(f) - a.sibloc1(f - 1);
}

// Round half away from zero of a non-negative value.
std::int32_t roundpos(double x) {
  return static_cast<std::int32_t>(std::floor(x + 0.5));
}

// Steps 5 and 6: the mover's local tables and sizes.
void focalcluster(Attempt& at) {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  // The slot 1 tables read below are those of the mover's cluster only after this call, so it has
  // to come first.
  familybuild0(at.movercluster, 1);
  std::int32_t f = 1;
  if (a.numberfsfamily1 == 1) {
    at.moverlocal(0) = at.moverlocal(1) = at.moverlocal(2) = 1;
    at.fssize = at.sizes(1) = at.sizes(2) = familysize(1);
  } else {
    f = a.indivclusterid(i, 3);
    at.moverlocal(0) = f;
    at.moverlocal(1) = a.indivclusterid(i, 1);
    at.moverlocal(2) = a.indivclusterid(i, 2);
    at.fssize = familysize(f);
    for (std::int32_t s = 1; s <= 2; ++s) {
      // With a single parent of this sex the whole cluster is its offspring, so the cluster size
      // replaces the sum over its families.
      if (a.nparent1(s) == 1) {
        at.sizes(s) = a.clustersizet(at.movercluster);
      } else {
        // Size of the mover's sib group through this parent, full sibs included: families of 3 and
        // 2 under one mother give 5.
        std::int32_t sum = 0;
        familiesof(s, at.moverlocal(s), [&](std::int32_t g) { sum += familysize(g); });
        at.sizes(s) = sum;
      }
    }
  }
  at.moverlocal(3) = at.movercluster;
  at.fsfirst = a.sibloc1(f - 1) + 1;
  at.fslast = a.sibloc1(f);
  at.sizes(3) = a.clustersizet(at.movercluster);
  (void)v;
}

// Step 10: the host cluster number.
std::int32_t hostcluster(const ChainState& st, Attempt& at, double u, bool& refuse) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  const std::int32_t K = v.crnumfamily(3);
  std::int32_t h = 0;
  // The draw runs past K and everything beyond is capped to K + 1, a new cluster. In the first
  // form with K = 10 and rate 0, a diploid mover draws from 1 to 11 evenly, while a haploid one
  // draws from 1 to 21 and so gets a new cluster in 11 of 21 cases.
  if (v.allmonogamy == 1 || v.offploid(i) == 1) {
    if (v.fulllikelihoodmethodq != 0)
      h = std::min(K + 1, static_cast<std::int32_t>(std::floor(u * (K * (3 - v.offploid(i) + a.rate) + 1) + 1)));
    else
      h = std::min(K, roundpos(u * (1 + a.rate) * K)) + 1;
    // With both sexes monogamous and no selfing a cluster is one full-sib family, so a move inside
    // it would change nothing.
    if (v.allmonogamy == 1 && !selfingmodel() && h == at.movercluster) refuse = true;
    return h;
  }
  // Doubling u halves the chance to stay for a mover whose inferred father and mother are the same
  // candidate.
  if (selfingmodel() && v.inferparent(i, 1) >= 1 && v.inferparent(i, 1) == v.inferparent(i, 2)) u *= 2.0;
  // The chance to stay grows with the number of full-sib families: 0.05 of staylimit with one
  // family, 0.525 of it with four.
  if ((1.0 - 0.95 / std::sqrt(static_cast<double>(a.numberfsfamily1))) * st.staylimit > u) return at.movercluster;
  // The numbers above K all mean a new cluster, and a large family gets fewer of them. With K =
  // 100, a single offspring gives M = 111, a family of five gives M = 103. The draw can also hit
  // the mover's own cluster, which then counts as staying.
  const std::int32_t M = K + roundpos(std::max(0.1 * K, 2.0) / at.fssize) + 1;
  return std::min(K + 1, static_cast<std::int32_t>(std::floor(ran2() * M + 1)));
}

// Step 14: the mover's known group of sex s.
std::int32_t knowngroup(const ChainState& st, const Attempt& at, std::int32_t s) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  if (s == st.wholesibsex) return at.fssize;
  // No half-sibs through this parent lie outside the family, so the stored size is used instead of
  // a count. The temporary labels of groupmove do not depend on that stored size, since groupmove
  // requires the family to be smaller than both sib groups.
  if (at.sizes(s) == at.fssize) return v.knownsibshipsize(s, i);
  std::int32_t k = 0;
  for (std::int32_t j = at.fsfirst; j <= at.fslast; ++j)
    if (v.knownsibship(a.familymember1(j), s) == at.moverlabel(s)) ++k;
  return k;
}

}  // namespace

Step kindmoverhost(ChainState& st, Attempt& at) {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;

  // Kind of move.
  a.movingtype = 1;
  // Nothing is drawn when offspring moves are certain. Otherwise psibmove 0.8 with rate 0.4 gives
  // them the chance 0.8 + 0.5 * 0.4 * 0.2 = 0.84.
  if (st.psibmove < 1.0) {
    const double u = ran2();
    if (!(u < st.psibmove + 0.5 * a.rate * (1.0 - st.psibmove))) a.movingtype = 2;
  }
  if (a.movingtype == 2) {
    if (st.pfathermove < 1e-300)
      at.parentsex = 2;
    else if (st.pfathermove > 1.0)
      at.parentsex = 1;
    else
      at.parentsex = st.pfathermove > ran2() ? 1 : 2;
  }

  // Mover: offspring whose moves were rarely accepted lately are picked less often.
  std::int32_t i = 0;
  // Rejection sampling: a candidate with counts 25 and 100 is kept with chance 0.5. One whose
  // first count is 0 is never kept, so the loop needs some offspring with a positive first count,
  // and the second count must not be 0.
  while (true) {
    i = static_cast<std::int32_t>(std::floor(ran2() * n + 1));
    const double u2 = ran2();
    if (std::sqrt(static_cast<double>(st.moverstats(1, i)) / st.moverstats(2, i)) > u2) break;
  }
  a.moveindiv = i;
  a.movefamily(1) = v.crindivloc(i, 1);
  a.movefamily(2) = v.crindivloc(i, 2);
  at.movercluster = v.crindivloc(i, 3);

  // A haploid offspring can only change its mother, and a parent already fixed in indivparent is
  // not up for a move. Refusing here saves building the cluster tables.
  if (a.movingtype == 2) {
    if (v.offploid(i) == 1) at.parentsex = 2;
    if (v.indivparent(i, at.parentsex) > 0) return Step::refuse;
  }

  focalcluster(at);
  // A group move of an earlier attempt leaves its temporary labels in knownsibship; they must go
  // before groupmove and the binding label below read that table.
  if (st.groupflag >= 1) resetknownsib(st.groupflag);
  at.groupmovesex = 0;

  if (a.movingtype == 2) {
    at.hostkind = 0;
    at.sizes(4) = 0;
    return Step::go;
  }

  at.moverpos = 1;
  for (std::int32_t j = at.fsfirst; j <= at.fslast; ++j)
    if (a.familymember1(j) == i) at.moverpos = j - at.fsfirst + 1;

  const double u = ran2();
  bool refuse = false;
  const std::int32_t h = hostcluster(st, at, u, refuse);
  if (refuse) return Step::refuse;
  const std::int32_t K = v.crnumfamily(3);
  a.hostfamily(3) = h;
  // 1 is the mover's own cluster, 2 another existing one, 3 a new one; the destination rules in
  // hostparents branch on this.
  at.hostkind = h == at.movercluster ? 1 : (h > K ? 3 : 2);

  if (at.hostkind == 2) {
    // Refuses a host below a hundredth of the mover's cluster: from a cluster of 250, hosts of 1
    // or 2 offspring are refused and one of 3 passes.
    if (100 * a.clustersizet(h) < at.sizes(3)) return Step::refuse;
    // With many clusters the destination is often the cluster of one of the
    // offspring the pairwise stage found related to the mover.
    const auto& lists = v.paircluster;
    if (K >= 51 && lists.allocated()) {
      const double q = 0.99 * st.coolprev - 1.0 / K;
      if (q > 0.01 && lists(i).allocated()) {
        const auto& list = lists(i);
        if (q > ran2()) {
          const auto L = static_cast<std::int32_t>(list.size());
          const auto j = static_cast<std::int32_t>(std::floor(ran2() * L + 1));
          // An empty list gives j = 1 against L = 0, so the cluster drawn before stays the host.
          // It also stays when the partner already shares the mover's cluster, which keeps
          // hostkind 2 true.
          if (j <= L) {
            const std::int32_t c = v.crindivloc(list(j), 3);
            if (c != at.movercluster) {
              a.hostfamily(3) = c;
              at.partnerhost = true;
            }
          }
        }
      }
    }
  }

  // Has to run before the labels are read below, because it may give the mover a temporary one.
  if (at.hostkind == 1) groupmove(st, at);

  // The label that binds the move.
  at.moverlabel(1) = v.knownsibship(i, 1);
  at.moverlabel(2) = v.knownsibship(i, 2);
  if (at.moverlabel(1) == 0 && at.moverlabel(2) == 0)
    at.drivesex = 0;
  else if (at.moverlabel(2) == 0)
    at.drivesex = 1;
  else if (at.moverlabel(1) == 0)
    at.drivesex = 2;
  else
    at.drivesex = ran2() < 0.5 ? 1 : 2;

  // Known groups and the refusals they make.
  at.sizes(5) = at.sizes(6) = 0;
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (at.moverlabel(s) == 0) continue;
    // Other cases leave the group size at 0, which the refusals below read as no group. For a new
    // cluster it matters only when the mover's family is the whole cluster.
    const bool wanted = (at.hostkind == 1 && !selfingmodel() && v.monogamy(s) == 1) ||
                        (at.hostkind == 3 && at.fssize >= at.sizes(3)) || (at.hostkind == 2 && v.monogamy(s) == 1);
    if (wanted) at.sizes(4 + s) = knowngroup(st, at, s);
  }
  const std::int32_t csize = at.sizes(3);
  // If a known group of a monogamous sex fills the cluster, or the mover is alone in it, there is
  // nothing to rearrange. Under selfing the attempt goes on, since the two parents can still
  // become one or split.
  if (at.hostkind == 1) {
    if ((v.monogamy(1) == 1 && at.sizes(5) == csize) || (v.monogamy(2) == 1 && at.sizes(6) == csize)) {
      if (!selfingmodel()) return Step::refuse;
    } else if (!selfingmodel() && csize == 1) {
      return Step::refuse;
    }
  } else if (at.hostkind == 3) {
    // A lone mover, or a known group that is the whole cluster, would only rebuild the same
    // cluster under another number.
    if (csize == 1 || csize == at.sizes(5) || csize == at.sizes(6)) return Step::refuse;
  } else if (v.anymonogamy == 1) {
    std::int32_t g = 0;
    if (v.monogamy(1) == 1 && at.sizes(6) > 0 && at.moverlabel(2) < 0) g = 2;
    if (v.monogamy(2) == 1 && at.sizes(5) > 0 && at.moverlabel(1) < 0) g = 1;
    // Scans all offspring because the host cluster's slot 2 tables are not built until the
    // refusals are passed.
    if (g > 0)
      for (std::int32_t m = 1; m <= n; ++m)
        if (v.crindivloc(m, 3) == a.hostfamily(3) && v.indivparent(m, g) >= 1) return Step::refuse;
  }

  if (at.hostkind == 2) {
    // Reads hostfamily(3) and not h, as the partner list may have replaced the host cluster.
    familybuild0(a.hostfamily(3), 2);
    at.sizes(4) = a.clustersizet(a.hostfamily(3));
  } else {
    at.sizes(4) = 0;
  }
  return Step::go;
}

void groupmove(ChainState& st, Attempt& at) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  if (v.knownsibship(i, 1) != 0 || v.knownsibship(i, 2) != 0) return;
  // The mover needs half-sibs through both parents; otherwise one sib group is just its full-sib
  // family.
  if (!(at.fssize < at.sizes(1) && at.fssize < at.sizes(2))) return;
  for (std::int32_t j = at.fsfirst; j <= at.fslast; ++j) {
    const std::int32_t m = a.familymember1(j);
    if (v.knownsibship(m, 1) != 0 || v.knownsibship(m, 2) != 0) return;
  }
  const double u = ran2();
  // 0.05, 0.2 and 1.1 as single-precision constants in double precision.
  const double c = v.numsex == 2 ? static_cast<double>(0.05f) : static_cast<double>(0.2f);
  // With two sexes, rate 0 and knownsibfrac 0.1 the chance is 0.05 * 1.0 = 0.05; it shrinks as
  // knownsibfrac grows.
  if (!((c + 0.5 * a.rate) * (static_cast<double>(1.1f) - st.knownsibfrac) > u)) return;

  const std::int32_t sex = ran2() < 0.5 ? 1 : 2;
  a.setknownsibindiv(0, 1) = a.setknownsibindiv(0, 2) = 0;

  // Genotype filter.
  std::int32_t mode = 0;
  std::int32_t locus = 0;
  std::int16_t g0 = 0;
  std::int8_t allele = 0;
  const double u2 = ran2();
  // u2 decides both whether to filter and how. With lociperallele 0.15 the filter applies below
  // 0.80: mode 1 up to 0.25, mode 2 up to 0.75, mode 3 for the rest. findlocus needs a mover typed
  // at an offered locus, hence the second test.
  if (0.95 - st.lociperallele > u2 && typedatofferedlocus(i)) {
    std::int32_t member = 0;
    findlocus(at.movercluster, 0, member, g0, locus);
    if (v.dominantmarker(locus) != 0 || u2 < 0.25) {
      mode = 1;
    } else if (u2 < 0.75) {
      mode = 2;
    } else {
      mode = 3;
      allele = v.genotypeid(ran2() < 0.5 ? 1 : 2, g0);
    }
  }

  // The group parent in each role it has in the mover's cluster.
  FArray<std::int32_t, 1> local = farray_of<std::int32_t, 1>(2);
  local(sex) = at.moverlocal(sex);
  // With one sex the same individual can be a father in some families and a mother in others, so
  // its offspring in the other role are gathered too. A role it lacks is skipped through the 0
  // index.
  if (v.numsex == 1) {
    const std::int32_t o = 3 - sex;
    const std::int32_t global = a.movefamily(sex);
    for (std::int32_t q = 1; q <= a.nparent1(o); ++q)
      if (focalparent(1, o, q) == global) local(o) = q;
  }

  const std::int32_t label = static_cast<std::int32_t>(a.knownsibshipq.ubound(1));
  std::int16_t second = 0;
  auto passes = [&](std::int32_t m) {
    if (mode == 0) return true;
    const std::int16_t g = offspringgtype(m, locus);
    if (g <= 0) return false;
    if (mode == 1) return g == g0;
    if (mode == 3) return v.genotypeid(1, g) == allele || v.genotypeid(2, g) == allele;
    if (g == g0) return true;
    // Mode 2 admits the mover's genotype and one more, fixed by the first member that differs but
    // shares an allele. For a mover 1/2, a first half-sib 2/3 is taken and a later 1/3 is refused,
    // so the visiting order matters.
    if (second == 0) {
      bool share = false;
      for (int x = 1; x <= 2; ++x)
        for (int y = 1; y <= 2; ++y) share = share || v.genotypeid(x, g) == v.genotypeid(y, g0);
      if (share) second = g;
      return share;
    }
    return g == second;
  };
  FArray<std::int32_t, 1> count = farray_of<std::int32_t, 1>(2);
  for (std::int32_t s = 1; s <= 2; ++s) {
    const std::int32_t p = local(s);
    if (p == 0) continue;
    familiesof(s, p, [&](std::int32_t f) {
      for (std::int32_t j = a.sibloc1(f - 1) + 1; j <= a.sibloc1(f); ++j) {
        const std::int32_t m = a.familymember1(j);
        // The label test comes first, so a member of a known sibship keeps its label and cannot
        // set the second genotype.
        if (v.knownsibship(m, s) != 0 || !passes(m)) continue;
        v.knownsibship(m, s) = label;
        a.setknownsibindiv(++count(s), s) = m;
      }
    });
  }
  // Entry 0 of each column holds the number of members listed after it.
  a.setknownsibindiv(0, 1) = count(1);
  a.setknownsibindiv(0, 2) = count(2);
  at.groupmovesex = sex;
  // Tells the next attempt that temporary labels are in place and must be reset.
  st.groupflag = sex;
}

}  // namespace vorpel
