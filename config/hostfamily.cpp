// Host family of a sibship move: the destination father and mother drawn among
// the parents of the mover's cluster (focal slot 1) or of another existing
// cluster (focal slot 2), or new ones.
//
// Every process draws the same host from the shared stream: each decision
// below takes its ran2 draws in a fixed order and number, retries included.
#include <cassert>
#include <cmath>
#include <cstdint>

#include "config/config.hpp"
#include "control/random.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// At most this many tries; the 100th try is not run.
constexpr std::int32_t kMaxTries = 100;

// ⌊n·u + 1⌋: a value uniform over 1..n.
std::int32_t uniformof(std::int32_t n, double u) {
  return static_cast<std::int32_t>(std::floor(static_cast<double>(n) * u + 1.0));
}

// ⌊x + 0.5⌋ for x >= 0: a draw rounded to the nearest integer, halves up.
std::int32_t roundhalfup(double x) {
  return static_cast<std::int32_t>(std::floor(x + 0.5));
}

// Parents per sex of focal slot `slot`, with np(0) = 0.
struct SlotParents {
  std::int32_t slot;
  std::int32_t n[3];
  std::int32_t operator()(std::int32_t s) const { return n[s]; }
};

SlotParents slotparents(std::int32_t slot) {
  const auto& a = annealvariables;
  const auto& np = slot == 1 ? a.nparent1 : a.nparent2;
  return {slot, {0, np(1), np(2)}};
}

// Local id of global parent g among the parents of sex s of the focal slot:
// the first position holding g, np(s) + 1 when there is none.
std::int32_t localof(const SlotParents& np, std::int32_t s, std::int32_t g) {
  for (std::int32_t j = 1; j <= np(s); ++j)
    if (focalparent(np.slot, s, j) == g) return j;
  return np(s) + 1;
}

// Member `j` of focal slot 1 in family order.
std::int32_t member1(std::int32_t j) {
  return annealvariables.familymember1(j);
}
std::int32_t nmembers1() {
  const auto& a = annealvariables;
  return a.sibloc1(a.numberfsfamily1);
}

// Local father and mother of full-sib family f of the focal slot.
std::int32_t familyparent(std::int32_t slot, std::int32_t f, std::int32_t s) {
  const auto& a = annealvariables;
  return slot == 1 ? (*a.familyidx1)(f, s) : a.familyidx2(f, s);
}
std::int32_t numfamilies(std::int32_t slot) {
  const auto& a = annealvariables;
  return slot == 1 ? a.numberfsfamily1 : a.numberfsfamily2;
}
// Members first..last of family f of the focal slot, as positions in its member list.
void familyrange(std::int32_t slot, std::int32_t f, std::int32_t& first, std::int32_t& last) {
  const auto& a = annealvariables;
  if (slot == 1) {
    first = a.sibloc1(f - 1) + 1;
    last = a.sibloc1(f);
  } else {
    first = a.familymemberloc2(f) + 1;
    last = a.familymemberloc2(f) + a.numfamilymember2(f);
  }
}
std::int32_t memberof(std::int32_t slot, std::int32_t j) {
  const auto& a = annealvariables;
  return slot == 1 ? a.familymember1(j) : a.familymember2(j);
}

// Whether focal slot `slot` holds the family of father g and mother h (global numbers).
bool familyexists(std::int32_t slot, const SlotParents& np, std::int32_t g, std::int32_t h) {
  for (std::int32_t f = 1; f <= numfamilies(slot); ++f)
    if (focalparent(np.slot, 1, familyparent(slot, f, 1)) == g &&
        focalparent(np.slot, 2, familyparent(slot, f, 2)) == h)
      return true;
  return false;
}

// Step 1 of slot 1: whether the mover's parent of each sex is pinned by its
// known-sibship label, and whether the labels leave no move at all.
struct Pins {
  bool pinned[3] = {false, false, false};
  bool deadend = false;
};

Pins pinsof(const SlotParents& np) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  const std::int32_t nm = nmembers1();
  std::int32_t ks[3] = {0, v.knownsibship(i, 1), v.knownsibship(i, 2)};
  Pins p;
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (ks[s] == 0 || np(s) > 1) continue;
    bool all = v.sibshipdone(s) != 0;
    if (!all) {
      all = true;
      for (std::int32_t j = 1; j <= nm && all; ++j) all = v.knownsibship(member1(j), s) == ks[s];
    }
    p.pinned[s] = all;
  }
  // A label that some member of the cluster does not share binds nothing.
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (ks[s] == 0) break;
    if (v.sibshipdone(s) != 0) continue;
    for (std::int32_t j = 1; j <= nm; ++j) {
      const std::int32_t l = v.knownsibship(member1(j), s);
      if ((ks[s] > 0 && l != ks[s]) || (ks[s] < 0 && l >= 0)) {
        ks[s] = 0;
        break;
      }
    }
  }
  const bool selfing = selfingmodel();
  p.deadend = ks[1] != 0 && (selfing ? ks[1] < 0 && ks[2] < 0 : ks[2] != 0);
  return p;
}

// Step 3: local host parents of a diploid mover, written into hostfamily.
void drawdiploid(std::int32_t slot, const SlotParents& np, const Pins& pins, const FArray<std::int32_t, 1>& moverids) {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  for (std::int32_t s = 1; s <= 2; ++s) {
    const std::int32_t cur = slot == 1 ? moverids(s + 1) : np(s) + 1;
    std::int32_t h = 0;
    if (v.sibshipdone(s) != 0) {
      a.hostfamily(s) = cur;
      continue;
    }
    if (pins.pinned[s]) {
      h = 1;
    } else {
      // A new parent with probability 0.1·np(s)/(np(1) + np(2)), compared in a
      // form that keeps the decimal threshold exact.
      const double u = ran2();
      if (10.0 * u * static_cast<double>(np(1) + np(2)) < static_cast<double>(np(s)))
        h = np(s) + 1;
      else
        h = uniformof(np(s), u);
    }
    // A labelled mover keeps its parent with probability 0.125.
    if (h != cur && v.knownsibship(i, s) != 0 && ran2() <= 0.125) h = cur;
    a.hostfamily(s) = h;
  }
  if (slot != 1) return;
  if (a.hostfamily(1) <= np(1) && a.hostfamily(2) <= np(2) && v.sibshipdone(1) == 0 && v.sibshipdone(2) == 0 &&
      np(1) > 3 && np(2) > 3) {
    // Large clusters: only one parent changes.
    const double u = ran2();
    if (u * static_cast<double>(np(1) + np(2)) < static_cast<double>(np(1))) {
      a.hostfamily(2) = moverids(3);
      a.hostfamily(1) = uniformof(np(1), ran2());
    } else {
      a.hostfamily(1) = moverids(2);
      a.hostfamily(2) = uniformof(np(2), ran2());
    }
  }
}

// Steps 4 and 6: local host parents of a haploid mover (an existing mother and
// one of her mates). Returns false when the try must be repeated.
bool drawhaploid(std::int32_t slot, const SlotParents& np, const FArray<std::int32_t, 1>& moverids) {
  const auto& v = variables;
  auto& a = annealvariables;
  auto& kdx = variables.kdxtgt;
  const std::int32_t mother = uniformof(np(2), ran2());
  std::int32_t nk = 0;
  for (std::int32_t f = 1; f <= numfamilies(slot); ++f)
    if (familyparent(slot, f, 2) == mother) kdx(++nk) = familyparent(slot, f, 1);
  assert(nk >= 1 && "an existing mother has a family");
  a.hostfamily(2) = mother;
  a.hostfamily(1) = kdx(uniformof(nk, ran2()));
  if (slot == 1 && mother == moverids(3)) return false;
  if (np(1) <= 1) return true;
  // The father of her first family with a haploid member, else the drawn one
  // when he is one of her mates.
  bool drawnmate = false;
  for (std::int32_t f = 1; f <= numfamilies(slot); ++f) {
    if (familyparent(slot, f, 2) != mother) continue;
    std::int32_t first = 0, last = 0;
    familyrange(slot, f, first, last);
    for (std::int32_t j = first; j <= last; ++j)
      if (v.offploid(memberof(slot, j)) == 1) {
        a.hostfamily(1) = familyparent(slot, f, 1);
        return true;
      }
    if (familyparent(slot, f, 1) == a.hostfamily(1)) drawnmate = true;
  }
  return drawnmate;
}

// Step 10 (a): under the selfing model the host may become one selfing
// individual. With slot 1 the overwritten slot's local id is recomputed; with
// slot 2 it is recomputed against the host cluster's parents too, so that no
// caller reads the id of the replaced parent.
void selfinghost(std::int32_t slot, const SlotParents& np) {
  const auto& v = variables;
  auto& a = annealvariables;
  auto& host = a.hostfamily;
  if (v.allowinbreeding != 1 || host(1) == host(2)) return;
  if (ran2() >= v.prbself(a.moveindiv)) return;
  const std::int32_t newnum = v.crnumfamily(1);
  std::int32_t k = 0;
  if (host(1) > newnum)
    k = host(1) < host(2) ? 1 : 2;
  else if (host(2) > newnum)
    k = 1;
  else if (a.movefamily(1) == host(1))
    k = 2;
  else if (a.movefamily(1) == host(2))
    k = 1;
  else
    k = roundhalfup(ran2()) + 1;
  host(3 - k) = host(k);
  if (slot == 1)
    findnewhostfamilyid(3 - k, 3 - k);
  else
    a.hostfamilyid(3 - k) = localof(np, 3 - k, host(3 - k));
}

// The global number of a local parent of sex `sex` of focal slot 1 drawn by
// rounding: j = 1 + ⌊u·(np(sex) - 1) + 0.5⌋.
std::int32_t roundedparent(std::int32_t sex, double u) {
  const auto& a = annealvariables;
  const std::int32_t j = 1 + roundhalfup(u * static_cast<double>(a.nparent1(sex) - 1));
  return focalparent(1, sex, j);
}

// Step 10 (b), slot 1: selfer, borrowed parent and reverse-family changes of
// a monoecious host.
void monoeciousslot1() {
  const auto& v = variables;
  auto& a = annealvariables;
  auto& host = a.hostfamily;
  const auto& mf = a.movefamily;
  const std::int32_t i = a.moveindiv;
  auto isnew = [&](std::int32_t s) { return host(s) > v.crnumfamily(s); };
  const double u = ran2();
  if (u < 0.2) {
    bool selfer = false;
    if (v.allowinbreeding == 1 && host(1) != host(2) && ran2() < v.prbself(i)) {
      selfer = true;
      std::int32_t k = 0;
      if (host(1) == mf(1) || host(1) == mf(2)) {
        k = 2;
      } else if (host(2) == mf(1) || host(2) == mf(2)) {
        k = 1;
      } else {
        k = roundhalfup(ran2()) + 1;
      }
      host(k) = host(3 - k);
      findnewhostfamilyid(k, k);
    }
    if (!selfer) {
      // One slot takes a local parent of the other role.
      std::int32_t k = 0;
      if (isnew(1)) {
        k = 2;
      } else if (isnew(2)) {
        k = 1;
      } else {
        k = roundhalfup(ran2()) + 1;
      }
      host(k) = roundedparent(3 - k, ran2());
      findnewhostfamilyid(k, k);
    }
  } else if (u < 0.5 && mf(1) == mf(2) && !isnew(1) && !isnew(2)) {
    // A selfed mover: the host becomes one of its two host parents selfing.
    const std::int32_t m = roundhalfup(ran2());
    host(2 - m) = host(m + 1);
    findnewhostfamilyid(2 - m, 2 - m);
  }
  if (isnew(1) || isnew(2) || host(1) == host(2)) return;
  if (v.indivparent(i, 1) > 0 || v.indivparent(i, 2) > 0) return;
  if (ran2() >= 0.5) return;
  // The reverse family: a father numbered host(2) mated with a mother numbered host(1).
  const SlotParents np = slotparents(1);
  if (familyexists(1, np, host(2), host(1))) {
    std::swap(host(1), host(2));
    findnewhostfamilyid(1, 2);
  }
}

// Step 11, slot 1: steers the changing parent towards a local parent whose
// offspring carry one of the mover's best candidates.
void bestcandidateredirect(const SlotParents& np, const FArray<std::int32_t, 1>& moverids) {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  if (a.hostfamilyid(1) > np(1) || a.hostfamilyid(2) > np(2)) return;
  std::int32_t sc = 0;
  if (a.hostfamilyid(1) == moverids(2))
    sc = 2;
  else if (a.hostfamilyid(2) == moverids(3))
    sc = 1;
  else
    return;
  if (v.numsex != 2 && a.hostfamily(1) == a.hostfamily(2)) return;
  if (v.numcandidate(sc) <= 9) return;
  const std::int32_t nb = v.numbestcnd(sc, i);
  const std::int32_t base = 5 * (sc - 1);
  const std::int32_t c = v.inferparent2(i, sc);
  const std::int32_t o = v.inferparent2(i, 3 - sc);
  const double g = 80.0 / (std::log(static_cast<double>(np(sc))) + 80.0);
  auto admissible = [&](std::int32_t j) {
    const std::int32_t b = v.bestcnd(base + j, i);
    return b != c && (v.numsex != 1 || b != o);
  };
  std::int32_t target = 0;
  if (nb <= 0) return;
  if (nb == 1) {
    if (!admissible(1)) return;
    if (ran2() > g) target = v.bestcnd(base + 1, i);
  } else {
    const std::int32_t b1 = v.bestcnd(base + 1, i), b2 = v.bestcnd(base + 2, i);
    if (nb == 2 && v.numsex == 1 && c != o && ((c == b1 && o == b2) || (c == b2 && o == b1))) return;
    if (ran2() <= g) return;
    // Redraw until an admissible slot qualifies; with none the search would
    // never end, so then there is no redirect.
    bool any = false;
    for (std::int32_t j = 1; j <= nb; ++j) any = any || admissible(j);
    if (!any) return;
    while (target == 0) {
      const double u2 = ran2();
      for (std::int32_t j = 1; j <= nb; ++j)
        if (u2 <= v.prbbestcnd(base + j, i) && admissible(j)) {
          target = v.bestcnd(base + j, i);
          break;
        }
    }
  }
  if (target == 0) return;
  for (std::int32_t f = 1; f <= a.numberfsfamily1; ++f) {
    const std::int32_t p = (*a.familyidx1)(f, sc);
    if (p == moverids(sc + 1)) continue;
    if (v.inferparent2(member1(a.sibloc1(f - 1) + 1), sc) != target) continue;
    a.hostfamilyid(sc) = p;
    a.hostfamily(sc) = a.parentidx1(np(sc - 1) + p);
    return;
  }
}

// Step 10 (c), slot 2: two existing, different host parents whose reverse
// family (father = the host mother, mother = the host father) is in the host cluster.
bool reversehost(const SlotParents& np) {
  const auto& v = variables;
  const auto& host = annealvariables.hostfamily;
  return host(1) <= v.crnumfamily(1) && host(2) <= v.crnumfamily(2) && host(1) != host(2) &&
         familyexists(2, np, host(2), host(1));
}

// Step 12: the roles of a monoecious host may be exchanged. True when they were.
bool roleswap(std::int32_t slot, const SlotParents& np) {
  const auto& v = variables;
  auto& a = annealvariables;
  auto& host = a.hostfamily;
  const std::int32_t i = a.moveindiv;
  if (v.numsex != 1 || host(1) == host(2)) return false;
  const bool onelabel = (v.knownsibship(i, 1) != 0) != (v.knownsibship(i, 2) != 0);
  if (ran2() >= (onelabel ? 0.5 : 0.1)) return false;
  if (slot == 1 && ran2() < 0.2) {
    host(1) = a.movefamily(2);
    host(2) = a.movefamily(1);
  } else {
    std::swap(host(1), host(2));
  }
  for (std::int32_t s = 1; s <= 2; ++s)
    a.hostfamilyid(s) = host(s) > v.crnumfamily(1) ? np(s) + 1 : localof(np, s, host(s));
  return true;
}

// Step 13: whether the host parents would give the mover's known parent a
// family in which another known parent stands (a reason to retry).
bool knownparentclash(std::int32_t slot, const SlotParents& np) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  if (a.hostfamily(1) > v.crnumfamily(1) || a.hostfamily(2) > v.crnumfamily(2)) return false;
  for (std::int32_t s = 1; s <= 2; ++s) {
    const std::int32_t ip = v.indivparent(i, s);
    if (ip <= 0) continue;
    const std::int32_t t1 = v.numsex == 2 ? s : 1;
    const std::int32_t t2 = v.numsex == 2 ? s : 2;
    for (std::int32_t t = t1; t <= t2; ++t) {
      if (v.anyknownprntq(t) == 0) continue;
      const std::int32_t g = a.hostfamily(s);
      auto clash = [&](std::int32_t sl, std::int32_t f) {
        std::int32_t first = 0, last = 0;
        familyrange(sl, f, first, last);
        for (std::int32_t j = first; j <= last; ++j) {
          const std::int32_t k = v.indivparent(memberof(sl, j), t);
          if (k > 0 && k != ip) return true;
        }
        return false;
      };
      if (slot == 1) {
        const std::int32_t p = v.numsex == 2 ? a.hostfamilyid(s) : localof(np, t, g);
        if (p > np(t)) continue;
        const auto& loc = *a.locpartner1;
        const auto& part = *a.partner1;
        const std::int32_t off = loc(a.lparent1(t) + p);
        if (v.numsex == 2 && v.inferparent(member1(a.sibloc1(part(off + 1) - 1) + 1), t) > 0) continue;
        for (std::int32_t e = off + 1; e <= off + a.numpartner1(p, t); ++e)
          if (clash(1, part(e))) return true;
      } else {
        for (std::int32_t f = 1; f <= a.numberfsfamily2; ++f) {
          const std::int32_t x = a.familymember2(a.familymemberloc2(f) + 1);
          if (v.crindivloc(x, t) != g) continue;
          if (v.numsex == 2 && v.inferparent(x, t) > 0) break;
          if (clash(2, f)) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

void findnewhostfamilyid(std::int32_t first, std::int32_t last) {
  auto& a = annealvariables;
  const SlotParents np = slotparents(1);
  for (std::int32_t k = first; k <= last; ++k) a.hostfamilyid(k) = localof(np, k, a.hostfamily(k));
}

void findhostfamilyid(std::int32_t slot, FArray<std::int32_t, 1>& moverids) {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  const SlotParents np = slotparents(slot);
  Pins pins;
  if (slot == 1) {
    pins = pinsof(np);
    if (pins.deadend) {
      moverids(2) = -1;
      return;
    }
  }
  auto& host = a.hostfamily;
  for (std::int32_t tries = 1; tries < kMaxTries; ++tries) {
    // Steps 3 to 7: local host parents.
    if (v.offploid(i) == 2) {
      drawdiploid(slot, np, pins, moverids);
      if (slot == 1 && host(1) == moverids(2) && host(2) == moverids(3)) continue;
    } else {
      if (!drawhaploid(slot, np, moverids)) continue;
    }
    if (host(1) > np(1) && host(2) > np(2)) continue;

    // Step 8: local ids to global numbers.
    for (std::int32_t s = 1; s <= 2; ++s) {
      a.hostfamilyid(s) = host(s);
      host(s) = host(s) > np(s) ? v.crnumfamily(s) + 1 : focalparent(np.slot, s, host(s));
    }
    if (slot == 1 && host(1) == a.movefamily(1) && host(2) == a.movefamily(2)) continue;

    // Step 10: monoecious hosts.
    if (v.numsex == 1) {
      selfinghost(slot, np);
      if (slot == 1) {
        monoeciousslot1();
      } else if (reversehost(np)) {
        continue;
      }
    }

    if (slot == 1) bestcandidateredirect(np, moverids);
    // A role swap on slot 2 can make the host the reverse of a family of the
    // host cluster, which step (c) above refuses: refused here too.
    if (roleswap(slot, np) && slot == 2 && reversehost(np)) continue;
    if (knownparentclash(slot, np)) continue;
    return;
  }
  moverids(2) = -1;
}

}  // namespace vorpel
