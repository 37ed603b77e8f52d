// The destination father and mother of an offspring move, whether the
// mover's family moves as a new mating, and the rules common to every
// destination that may refuse the attempt.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

#include "anneal/proposal.hpp"
#include "config/config.hpp"
#include "control/random.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace offspringmove {

std::int32_t lastparent(std::int32_t s) {
  return variables.numsex == 1 ? variables.crnumfamily(1) : variables.crnumfamily(s);
}

// A proposed new parent is numbered from lastparent(s) + 1 on, so it fails this test, as does 0.
bool existing(std::int32_t s, std::int32_t h) {
  return h >= 1 && h <= lastparent(s);
}

}  // namespace offspringmove

namespace {

using offspringmove::existing;
using offspringmove::lastparent;

// Focal slot 1: local index of a global parent of sex s.
std::int32_t local1(std::int32_t s, std::int32_t g) {
  // A parent not in the mover's cluster gets the index after the last: with local parents 7, 12
  // and 30, parent 12 gives 2 and parent 40 gives 4.
  const auto& a = annealvariables;
  for (std::int32_t c = 1; c <= a.nparent1(s); ++c)
    if (focalparent(1, s, c) == g) return c;
  return a.nparent1(s) + 1;
}
// Focal slot 2: the first member of family f.
std::int32_t first2(std::int32_t f) {
  // familymemberloc2(f) is the position before family f, whereas sibloc1(f) of slot 1 is its last
  // position. Mixing the two conventions shifts the range by one family.
  const auto& a = annealvariables;
  return a.familymember2(a.familymemberloc2(f) + 1);
}
template <class F>
bool anymember2(std::int32_t f, F&& test) {
  const auto& a = annealvariables;
  // The end of the last family is read from the entry one past it, so familymemberloc2 needs one
  // more entry than there are families.
  for (std::int32_t j = a.familymemberloc2(f) + 1; j <= a.familymemberloc2(f + 1); ++j)
    if (test(a.familymember2(j))) return true;
  return false;
}
template <class F>
bool anymember1(std::int32_t f, F&& test) {
  const auto& a = annealvariables;
  for (std::int32_t j = a.sibloc1(f - 1) + 1; j <= a.sibloc1(f); ++j)
    if (test(a.familymember1(j))) return true;
  return false;
}

std::int32_t roundhalf(double u) {
  return u < 0.5 ? 0 : 1;
}

// Distinct known mothers among the families of a focal slot (one per family).
std::int32_t knownmothers(std::int32_t slot) {
  const auto& v = variables;
  const auto& a = annealvariables;
  std::set<std::int32_t> seen;
  const std::int32_t F = slot == 1 ? a.numberfsfamily1 : a.numberfsfamily2;
  for (std::int32_t f = 1; f <= F; ++f) {
    std::int32_t label = 0;
    // Only negative labels count, and the scan of a family stops at its first one. Labels -3, -3
    // and -5 in three of four families give 2 distinct mothers.
    auto known = [&](std::int32_t m) {
      if (v.knownsibship(m, 2) < 0) label = v.knownsibship(m, 2);
      return label != 0;
    };
    if (slot == 1)
      anymember1(f, known);
    else
      anymember2(f, known);
    if (label != 0) seen.insert(label);
  }
  return static_cast<std::int32_t>(seen.size());
}

// findhostfamilyid with the mover's local ids; false when it found no host.
bool findhost(std::int32_t slot, const Attempt& at) {
  FArray<std::int32_t, 1> ids = farray_of<std::int32_t, 1>(3);
  ids(1) = at.moverlocal(0);
  ids(2) = at.moverlocal(1);
  ids(3) = at.moverlocal(2);
  findhostfamilyid(slot, ids);
  // -1 in ids(2) is the sign for no host; otherwise the callers go on with hostfamily and
  // hostfamilyid.
  return ids(2) != -1;
}

// New cluster.
void newcluster() {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t K1 = v.crnumfamily(1), K2 = v.crnumfamily(2);
  a.hostfamily(1) = K1 + 1;
  // With one sex the two parents share one numbering, so the mother must not get the father's
  // number unless the offspring is selfed. With both counts at 20 the pair is 21 and 22; with two
  // sexes and counts 20 and 15 it is 21 and 16.
  if (selfingmodel())
    a.hostfamily(2) = ran2() < v.prbself(a.moveindiv) ? K1 + 1 : K2 + 2;
  else
    a.hostfamily(2) = K2 + 3 - v.numsex;
}

// Own cluster, steps 2 to 8.
Step owncluster(const ChainState& st, Attempt& at) {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  const std::int32_t m1 = a.movefamily(1), m2 = a.movefamily(2);
  auto& h = a.hostfamily;
  auto& hid = a.hostfamilyid;
  const std::int32_t K1 = v.crnumfamily(1);

  if (a.numberfsfamily1 == 1 && selfingmodel()) {
    if (v.anymonogamy == 1) {
      const std::int32_t s = roundhalf(ran2()) + 1;
      const std::int32_t o = 3 - s;
      hid(s) = 1;
      hid(o) = 2;
      // The family switches between selfed and outcrossed: a selfed one keeps its parent in one
      // role and gets a new mate, an outcrossed one becomes the selfed offspring of one of its
      // parents.
      if (m1 == m2) {
        h(s) = a.movefamily(s);
        h(o) = K1 + 1;
      } else {
        h(1) = h(2) = a.movefamily(s);
      }
    } else {
      hid(1) = hid(2) = 1;
      // The value 2.0 forces a new mate on a selfed family and 0.0 forces selfing on a single
      // outcrossed offspring; only a larger outcrossed family draws between the two.
      const double w = m1 == m2 ? 2.0 : (at.fssize == 1 ? 0.0 : ran2());
      const std::int32_t s = roundhalf(ran2()) + 1;
      if (w < 0.5) {
        h(1) = h(2) = a.movefamily(s);
      } else {
        h(s) = a.movefamily(s);
        h(3 - s) = K1 + 1;
      }
    }
  } else if (v.anymonogamy == 1) {
    // One monogamous sex: the mover keeps its parent of the other sex.
    std::int32_t s = 0;
    double w = 2.0;
    if (selfingmodel()) {
      s = roundhalf(ran2()) + 1;
      w = ran2();
    } else {
      s = v.monogamy(1) == 1 ? 1 : 2;
    }
    const std::int32_t o = 3 - s;
    h(o) = a.movefamily(o);
    hid(o) = 1;
    const std::int32_t np = a.nparent1(s);
    // Gives role s to the cluster's first parent of role o. local1 is needed because that
    // individual may have no index in role s yet.
    if (w < 0.1) {
      h(s) = focalparent(1, o, 1);
      hid(s) = local1(s, h(s));
    } else {
      while (true) {
        // Values above np all end as a new parent. With np = 4 the draw gives 1 to 6, so 5 and 6
        // make a new parent a third of the time. The mover's present parent is drawn again, and
        // the loop can end because a new parent is always within reach.
        auto c = static_cast<std::int32_t>(std::floor(ran2() * np * 1.5 + 1));
        const bool capped = c > np + 1;
        if (capped) c = np + 1;
        if (!capped && c == at.moverlocal(s)) continue;
        hid(s) = c;
        if (c == np + 1) {
          h(s) = lastparent(s) + 1;
          break;
        }
        // Two known sibships must not end under one parent. c serves as parent number and as
        // family number here, which relies on a monogamous parent having one family with the same
        // number.
        if (at.moverlabel(s) < 0 && anymember1(c, [&](std::int32_t m) { return v.knownsibship(m, s) < 0; })) continue;
        h(s) = focalparent(1, s, c);
        break;
      }
    }
    if (selfingmodel() && h(1) != h(2)) {
      if (existing(1, h(1)) || existing(2, h(2))) {
        // In one case of five the pair becomes a selfing parent. A new parent gives way to the
        // existing one; between two existing parents the draw decides.
        if (ran2() < 0.2) {
          std::int32_t g = 0;
          if (!existing(1, h(1)))
            g = 1;
          else if (!existing(2, h(2)))
            g = 2;
          else
            g = 2 - roundhalf(ran2());
          h(g) = h(3 - g);
          hid(g) = local1(g, h(g));
        }
      }
      if (h(1) != h(2)) {
        // A monogamous host parent keeps its one mate.
        for (std::int32_t sa = 1; sa <= 2; ++sa) {
          if (v.monogamy(sa) != 1 || !existing(sa, h(sa))) continue;
          // One member per family is enough, as full sibs share both parents. A selfed family does
          // not count as a mate, so only a different outcrossed mate refuses the move.
          for (std::int32_t f = 1; f <= a.numberfsfamily1; ++f) {
            const std::int32_t x = a.familymember1(a.sibloc1(f - 1) + 1);
            const std::int32_t p = v.crindivloc(x, sa), q = v.crindivloc(x, 3 - sa);
            if (p == h(sa) && p != q && q != h(3 - sa)) return Step::refuse;
          }
        }
      }
    }
  } else {
    // General rule: the host parents among the cluster's parents.
    if (v.offploid(i) == 1) {
      // Only the mother of a haploid mover can change, so the cluster must hold another one and
      // the maternal sibships must not be settled.
      if (a.nparent1(2) == 1 || v.sibshipdone(2) == 1) return Step::refuse;
      // Each known maternal sibship takes up one mother: with three mothers and three such
      // sibships none is free for a labelled mover.
      if (v.knownsibship(i, 2) < 0 && knownmothers(1) >= a.nparent1(2)) return Step::refuse;
    }
    if (!findhost(1, at)) return Step::refuse;
    if (!existing(1, h(1))) {
      // Half of the proposals with a new father are turned into the mirror case, the old father
      // with a new mother.
      if (v.haplodiploid == 1 && ran2() < 0.5) {
        h(1) = m1;
        hid(1) = at.moverlocal(1);
        h(2) = v.crnumfamily(2) + 1;
        hid(2) = a.nparent1(2) + 1;
      }
    } else if (existing(2, h(2))) {
      // Both parents are the present ones, so the proposal would change nothing.
      if (h(1) == m1 && h(2) == m2) return Step::refuse;
      if (v.haplodiploid == 1 && v.offploid(i) == 2) {
        // Sometimes turns a change of mother into a change of father by restoring the old mother.
        // The value -1 skips the draw, when the mother is already unchanged or when the father
        // stays and the mover's family is all she has.
        double p = -1.0;
        if (h(1) == m1)
          p = at.fssize >= at.sizes(2) ? -1.0 : 0.25;
        else
          p = h(2) == m2 ? -1.0 : 0.5;
        if (p > 0.0 && ran2() < p) {
          h(2) = m2;
          hid(2) = at.moverlocal(2);
          if (h(1) == m1) {
            // Another existing father; none other leaves the mover where it is.
            const std::int32_t nf = a.nparent1(1);
            if (nf < 2) return Step::refuse;
            // With two fathers, 3 minus the index is the other one (1 gives 2, 2 gives 1); with
            // more, the draw repeats until it leaves the present father.
            std::int32_t c = 3 - at.moverlocal(1);
            if (nf > 2) do
                c = static_cast<std::int32_t>(std::floor(ran2() * nf + 1));
              while (c == at.moverlocal(1));
            hid(1) = c;
            h(1) = focalparent(1, 1, c);
          }
        }
      }
    }
  }

  // A new mate instead of an existing family.
  const auto& lab = at.moverlabel;
  if (existing(1, h(1)) && existing(2, h(2)) && v.offploid(i) == 2 && (lab(1) == 0 || lab(2) == 0)) {
    // With chance coolnow one existing parent is replaced by a new one. A monogamous sex is
    // replaced first; otherwise a labelled role keeps its parent and the unlabelled one is
    // renewed.
    if (ran2() < st.coolnow) {
      std::int32_t s = 0;
      if (v.monogamy(1) == 1)
        s = 1;
      else if (v.monogamy(2) == 1)
        s = 2;
      else if (lab(1) != 0)
        s = 2;
      else if (lab(2) != 0)
        s = 1;
      else
        s = roundhalf(ran2()) + 1;
      h(s) = lastparent(s) + 1;
      hid(s) = a.nparent1(s) + 1;
    }
  }
  // When families move whole through one sex, their parent of that sex must stay. The first test
  // also keeps a 0 from being used as an index.
  if (st.wholesibsex >= 1 && h(st.wholesibsex) != a.movefamily(st.wholesibsex)) return Step::refuse;
  return Step::go;
}

// Joins host family f (focal slot 2).
void joinfamily2(std::int32_t f) {
  const auto& v = variables;
  auto& a = annealvariables;
  // Any member can stand for the family because full sibs share both parents.
  const std::int32_t x = first2(f);
  a.hostfamily(1) = v.crindivloc(x, 1);
  a.hostfamily(2) = v.crindivloc(x, 2);
  a.hostfamilyid(1) = a.familyidx2(f, 1);
  a.hostfamilyid(2) = a.familyidx2(f, 2);
}

// Another existing cluster, steps 9 to 12.
Step othercluster(const ChainState& st, Attempt& at, std::int32_t& newmating) {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  const std::int32_t m1 = a.movefamily(1), m2 = a.movefamily(2);
  auto& h = a.hostfamily;
  auto& hid = a.hostfamilyid;
  const std::int32_t K1 = v.crnumfamily(1);
  const std::int32_t F = a.numberfsfamily2;
  const std::int32_t hostcsize = at.sizes(4), movercsize = at.sizes(3);

  // Without selfing such a cluster is a single full-sib family, so joining family 1 is the only
  // choice.
  if (v.allmonogamy == 1 && !selfingmodel()) {
    joinfamily2(1);
    return Step::go;
  }
  if (v.allmonogamy == 1) {
    auto parentsof = [&](std::int32_t f, std::int32_t& pa, std::int32_t& pb) {
      pa = v.crindivloc(first2(f), 1);
      pb = v.crindivloc(first2(f), 2);
    };
    std::int32_t pa = 0, pb = 0;
    if (F == 1) {
      parentsof(1, pa, pb);
      const double u = ran2();
      // A selfed host family is joined with chance 0.25; otherwise the mover becomes its half-sib
      // through a new mate. For an outcrossed family the alternative is selfing by one of its two
      // parents.
      if (pa == pb) {
        h(1) = pa;
        h(2) = u < 0.25 ? pa : K1 + 1;
      } else if (u < 0.25) {
        joinfamily2(1);
      } else {
        h(1) = h(2) = ran2() < 0.5 ? pa : pb;
      }
    } else if (F == 2) {
      const double u = ran2();
      if (u < 0.25) {
        joinfamily2(1);
      } else if (u < 0.5) {
        joinfamily2(2);
      } else {
        parentsof(1, pa, pb);
        // A selfed family shows only one parent of the couple, so the pair is then read from the
        // other family.
        if (pa == pb) parentsof(2, pa, pb);
        h(1) = h(2) = ran2() < 0.5 ? pa : pb;
      }
    } else {
      // Families 1, 2 and 3 are joined with equal chance.
      joinfamily2(static_cast<std::int32_t>(std::floor(3 * ran2() + 1)));
    }
    return Step::go;
  }
  if (v.anymonogamy == 1) {
    const std::int32_t s = v.monogamy(1) == 1 ? 1 : 2;
    const std::int32_t o = 3 - s;
    const std::int32_t np = a.nparent2(s);
    const double u = ran2();
    const double p = at.drivesex >= 1 ? 0.2 : 0.1;
    if (u < p) {
      const auto c = static_cast<std::int32_t>(std::floor(ran2() * (np + 1) + 1));
      h(s) = c <= np ? focalparent(2, s, c) : lastparent(s) + 1;
      hid(s) = c;
      // Where sex s is monogamous, the cluster hangs together through one shared parent of the
      // other sex, so family 1 can supply it.
      h(o) = v.crindivloc(first2(1), o);
      hid(o) = a.familyidx2(1, o);
      // Small clusters favour moving the whole family. With coolprev 0.5 and sizes 20 and 50, r =
      // 0.4 + 0.25 + 0.1 = 0.75; two clusters of 10 reach 1, and then nothing is drawn.
      const double r = 0.8 * st.coolprev + 5.0 / movercsize + 5.0 / hostcsize;
      newmating = r < 1.0 ? (ran2() < r ? 1 : 0) : 1;
      return Step::go;
    }
    while (true) {
      // Same scheme as in the own cluster: with np = 4 a new parent comes up in a third of the
      // draws. That case skips the label test below, so the loop can end.
      auto c = static_cast<std::int32_t>(std::floor(ran2() * np * 1.5 + 1));
      if (c > np + 1) c = np + 1;
      if (c == np + 1) {
        h(s) = lastparent(s) + 1;
        hid(s) = np + 1;
        h(o) = v.crindivloc(first2(1), o);
        hid(o) = a.familyidx2(1, o);
        return Step::go;
      }
      if (at.moverlabel(s) < 0 && anymember2(c, [&](std::int32_t m) { return v.knownsibship(m, s) < 0; })) continue;
      if (selfingmodel()) {
        // Taking this draw out would shift every later value of ran2 and send the chain down
        // another path.
        if (F > 1) ran2();  // drawn and not used
        const std::int32_t x = first2(c);
        const std::int32_t pa = v.crindivloc(x, 1), pb = v.crindivloc(x, 2);
        // Next to a selfed family the mover becomes a half-sib through a new mate. Next to an
        // outcrossed one it is selfed by one of the pair with chance 0.8 if it is selfed now, 0.2
        // if not, and else joins the family.
        if (pa == pb) {
          h(s) = lastparent(s) + 1;
          h(o) = pb;
        } else if (ran2() < (m1 == m2 ? 0.8 : 0.2)) {
          h(1) = h(2) = ran2() < 0.5 ? pa : pb;
        } else {
          h(1) = pa;
          h(2) = pb;
        }
        hid(1) = local1(1, h(1));
        hid(2) = local1(2, h(2));
      } else {
        h(s) = focalparent(2, s, c);
        hid(s) = c;
        h(o) = v.crindivloc(first2(c), o);
        hid(o) = a.familyidx2(c, o);
      }
      return Step::go;
    }
  }

  // Polygamy.
  if (movercsize + hostcsize >= 3) {
    // With coolprev 0.5, a host of 4 and a mover's cluster of 9, q is the larger of 0.075 and 0.1
    // + 0.05, so 0.15. The threshold below is then 0.875 * 0.15 = 0.13125, or half of that for a
    // labelled mover.
    double q = std::max((1.0 + st.coolprev) * 0.05, 0.5 / (hostcsize + 1) + 0.5 / (movercsize + 1));
    if (at.drivesex >= 1) q *= 0.5;
    double u = ran2();
    if (selfingmodel() && m1 != m2) {
      std::int32_t selfed = 0;
      for (std::int32_t f = 1; f <= F; ++f)
        if (v.crindivloc(first2(f), 1) == v.crindivloc(first2(f), 2)) ++selfed;
      // Selfed host families raise the chance for an outcrossed mover: three of them divide u by
      // 4.
      u /= 1.0 + selfed;
    }
    newmating = (1.0 - 0.25 * st.coolprev) * q > u ? 1 : 0;
    if (v.haplodiploid == 1) {
      // d stays 0 only when the mover's full-sib family is all haploid; a new mate for the mother
      // would mean nothing there, so newmating is cleared.
      std::int32_t d = 1;
      if (v.offploid(i) == 1) {
        d = 0;
        for (std::int32_t j = at.fsfirst; j <= at.fslast; ++j)
          if (v.offploid(a.familymember1(j)) == 2) ++d;
      }
      if (d == 0)
        newmating = 0;
      else if (newmating == 0)
        newmating = ran2() < (at.drivesex >= 1 ? 0.0625 : 0.25) ? 1 : 0;
    }
  }
  if (newmating == 1) {
    std::int32_t g = 0;
    // g is the sex whose parent comes from the host cluster; the mover's family keeps the other. A
    // settled sex keeps its parent, and so does the mother of a haploid mover.
    if (v.sibshipdone(1) == 1) {
      g = 2;
    } else if (v.sibshipdone(2) == 1 || v.offploid(i) == 1) {
      g = 1;
    } else {
      const std::int32_t pa = std::max(v.indivparent(i, 1), v.inferparent(i, 1));
      const std::int32_t pb = std::max(v.indivparent(i, 2), v.inferparent(i, 2));
      const double u = ran2();
      // If just one parent has a candidate, that parent is usually kept and the other replaced.
      if ((pa >= 1) != (pb >= 1) && u < 0.9) {
        g = pa >= 1 ? 2 : 1;
      } else {
        // A larger maternal sib group favours keeping the mother. With sib groups of 4 and 6 and
        // host parents 3 and 2, the father is replaced with chance (6 + 3) / 15 = 0.6.
        const double share = static_cast<double>(at.sizes(2) + a.nparent2(1)) /
                             static_cast<double>(a.nparent2(1) + a.nparent2(2) + at.sizes(1) + at.sizes(2));
        g = ran2() < share ? 1 : 2;
      }
    }
    h(3 - g) = a.movefamily(3 - g);
    // The kept parent comes from the mover's cluster, so in the host's tables it gets the index
    // after the last.
    hid(3 - g) = a.nparent2(3 - g) + 1;
    std::int32_t y = g;
    // With one sex a host parent can serve in either role, so half of the time it is picked from
    // those listed in the other.
    if (v.numsex == 1 && ran2() < 0.5) y = 3 - g;
    const std::int32_t c = a.nparent2(y) >= 2 ? static_cast<std::int32_t>(std::floor(ran2() * a.nparent2(y) + 1)) : 1;
    hid(g) = c;
    h(g) = focalparent(2, y, c);
    return Step::go;
  }
  // As in the own cluster: no mother is free when the known maternal sibships number at least as
  // many as the mothers.
  if (v.offploid(i) == 1 && v.knownsibship(i, 2) < 0 && knownmothers(2) >= a.nparent2(2)) return Step::refuse;
  if (!findhost(2, at)) return Step::refuse;
  // Turns half of the proposals with a new mother into a new father with an existing host mother.
  if (v.haplodiploid == 1 && h(2) > v.crnumfamily(2) && ran2() < 0.5) {
    h(1) = K1 + 1;
    hid(1) = a.nparent2(1) + 1;
    hid(2) = static_cast<std::int32_t>(std::floor(ran2() * a.nparent2(2) + 1));
    h(2) = focalparent(2, 2, hid(2));
  }
  return Step::go;
}

// Rules 13 to 15, common to every destination.
Step commonrules(const Attempt& at) {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  auto& h = a.hostfamily;
  // With one sex the roles of father and mother can be exchanged, so a pair already present in
  // reverse order may be swapped to join that family. Labels are tied to a role, so a labelled
  // mover is left alone.
  if (v.numsex == 1 && h(1) != h(2) && existing(1, h(1)) && existing(2, h(2)) && at.moverlabel(1) == 0 &&
      at.moverlabel(2) == 0) {
    if (at.hostkind != 1) {
      const double u = ran2();
      if (u > 0.5 && at.hostkind == 2)
        for (std::int32_t f = 1; f <= a.numberfsfamily2; ++f) {
          const std::int32_t x = first2(f);
          if (v.crindivloc(x, 1) == h(2) && v.crindivloc(x, 2) == h(1)) {
            std::swap(h(1), h(2));
            a.hostfamilyid(1) = a.familyidx2(f, 1);
            a.hostfamilyid(2) = a.familyidx2(f, 2);
            break;
          }
        }
    } else {
      for (std::int32_t f = 1; f <= a.numberfsfamily1; ++f) {
        const std::int32_t x = a.familymember1(a.sibloc1(f - 1) + 1);
        if (v.crindivloc(x, 1) != h(2) || v.crindivloc(x, 2) != h(1)) continue;
        // The draw is made only once a reverse family without labels on its first member is found,
        // and the search ends at that family whether or not the pair is swapped.
        if (v.knownsibship(x, 1) == 0 && v.knownsibship(x, 2) == 0 && ran2() <= 0.5) {
          std::swap(h(1), h(2));
          a.hostfamilyid(1) = (*a.familyidx1)(f, 1);
          a.hostfamilyid(2) = (*a.familyidx1)(f, 2);
        }
        break;
      }
    }
  }
  if (v.anyknownprntq(1) != 0 || v.anyknownprntq(2) != 0) {
    for (std::int32_t g = 1; g <= 2; ++g) {
      const std::int32_t known = v.indivparent(i, g);
      if (known < 1 || !existing(g, h(g)) || h(g) == a.movefamily(g)) continue;
      // An unknown parent does not clash: with known parent 5 for the mover, a sib-to-be with 0 or
      // 5 passes and one with 8 refuses the move. A new or unchanged host parent needs no check.
      auto clash = [&](std::int32_t m) { return v.indivparent(m, g) >= 1 && v.indivparent(m, g) != known; };
      if (at.hostkind == 1) {
        for (std::int32_t f = 1; f <= a.numberfsfamily1; ++f)
          if (v.crindivloc(a.familymember1(a.sibloc1(f - 1) + 1), g) == h(g) && anymember1(f, clash))
            return Step::refuse;
      } else if (at.hostkind == 2) {
        for (std::int32_t f = 1; f <= a.numberfsfamily2; ++f)
          if (v.crindivloc(first2(f), g) == h(g) && anymember2(f, clash)) return Step::refuse;
      }
    }
  }
  // Has to follow the destination rules, since several of them can set both roles to the same
  // individual.
  if (v.numsex == 1 && v.allowinbreeding == 0 && h(1) == h(2)) return Step::refuse;
  return Step::go;
}

}  // namespace

Step hostparents(const ChainState& st, Attempt& at) {
  auto& a = annealvariables;
  at.newmating = 0;
  // Defaults for the branches that set the parents but not their local indices, such as a new
  // cluster. newmating is cleared for the same reason, as only some branches for another cluster
  // set it.
  a.hostfamilyid(1) = a.hostfamilyid(2) = 1;
  Step step = Step::go;
  if (at.hostkind == 3)
    newcluster();
  else if (at.hostkind == 1)
    step = owncluster(st, at);
  else
    step = othercluster(st, at, at.newmating);
  // The common rules read both host parents, which a refused destination may have left half set.
  if (step == Step::refuse) return step;
  return commonrules(at);
}

}  // namespace vorpel
