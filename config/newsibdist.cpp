// Sibship-size counts of a proposed move: the families the move touches
// leave the count of their size before the move and enter the count of their
// size after it. The net changes go into sibshipsizedist and, as a change
// list, into sibsize, so that the search can score the change of the
// sibship-size prior and undo the update by adding each listed change back.
// No draws; every process calls it with the same state.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "config/checkwork.hpp"
#include "config/config.hpp"
#include "control/errorstop.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

using checkwork::Marks;

// Side tables: individuals of the joint table, fathers met, marked parents
// of each role, member counts per parent, and list positions per size.
struct SibWork {
  Marks joint, met, father, mother, count, size;
  std::vector<std::int32_t> parents;
  std::vector<std::int32_t> rows;
  // The change list: (1) a family size, (2) its change, per listed size.
  FArray<std::int32_t, 2> changes{"size changes"};
  std::int32_t nchanges = 0;
  void ensure(std::int64_t n) {
    for (Marks* m : {&joint, &met, &father, &mother, &count, &size}) m->ensure(n);
    if (!changes.allocated() || changes.ubound(2) < n) changes.reallocate(2, n);
  }
  void clear() {
    for (Marks* m : {&joint, &met, &father, &mother, &count, &size}) m->clear();
    nchanges = 0;
  }
};

SibWork& sibwork() {
  static SibWork w;
  return w;
}

struct ClearSibWork {
  SibWork& w;
  ~ClearSibWork() { w.clear(); }
};

// Adds `change` families of size `n` to the change list being built.
void addchange(SibWork& w, std::int32_t n, std::int32_t change) {
  const std::int32_t j = w.size.get(n);
  if (j == 0) {
    ++w.nchanges;
    w.changes(1, w.nchanges) = n;
    w.changes(2, w.nchanges) = change;
    w.size.set(n, w.nchanges);
  } else {
    w.changes(2, j) += change;
  }
}

// Writes the change list of sex s, raises its bound and applies it.
void applychanges(SibWork& w, std::int32_t s, FArray<std::int16_t, 1>& lengths, FArray<std::int16_t, 1>& bounds) {
  auto& v = variables;
  std::int32_t bound = bounds(s);
  for (std::int32_t j = 1; j <= w.nchanges; ++j) {
    const std::int32_t n = w.changes(1, j);
    const std::int32_t change = w.changes(2, j);
    v.sibsize(1, j, s) = static_cast<std::int16_t>(n);
    v.sibsize(2, j, s) = static_cast<std::int16_t>(change);
    bound = std::max(bound, n);
    v.sibshipsizedist(n, s) -= change;
  }
  lengths(s) = static_cast<std::int16_t>(w.nchanges);
  bounds(s + 2) = static_cast<std::int16_t>(bound);
  w.nchanges = 0;
  w.size.clear();
}

// Appends to the joint table the members of full-sib family f of focal slot
// `slot` not in it yet, with the family's father and mother numbers.
void appendfamily(SibWork& w, std::int32_t slot, std::int32_t f, std::int32_t& n) {
  auto& a = annealvariables;
  std::int32_t g = 0, h = 0, first = 0, last = 0;
  if (slot == 1) {
    g = focalparent(1, 1, (*a.familyidx1)(f, 1));
    h = focalparent(1, 2, (*a.familyidx1)(f, 2));
    first = a.sibloc1(f - 1) + 1;
    last = a.sibloc1(f);
  } else {
    g = focalparent(2, 1, a.familyidx2(f, 1));
    h = focalparent(2, 2, a.familyidx2(f, 2));
    first = a.familymemberloc2(f) + 1;
    last = a.familymemberloc2(f) + a.numfamilymember2(f);
  }
  for (std::int32_t j = first; j <= last; ++j) {
    const std::int32_t x = slot == 1 ? a.familymember1(j) : a.familymember2(j);
    if (w.joint.get(x) != 0) continue;
    w.joint.set(x, 1);
    ++n;
    a.indivloc2(n, 1) = g;
    a.indivloc2(n, 2) = h;
    a.indivloc2(n, 3) = 0;
    a.indivloc2(n, 4) = x;
  }
}

// A haploid mover taking a new father whose other haploid sons in the moved
// table stand in families outside it: those families join the joint table
// (host cluster first, then the mover's cluster with its current father).
void appendhaploidfamilies(SibWork& w, std::int32_t hostkind, std::int32_t& n) {
  auto& v = variables;
  auto& a = annealvariables;
  const auto& t2 = a.indivloc2;
  for (std::int32_t r = 1; r <= n; ++r) w.joint.set(t2(r, 4), 1);
  std::vector<std::int32_t> fathers;
  for (std::int32_t k = 1; k <= a.numindivlocidx(3); ++k) {
    const std::int32_t r = a.indivlocidx(k, 3);
    const std::int32_t i = t2(r, 4);
    if (v.offploid(i) != 1 || v.crindivloc(i, 1) == t2(r, 1)) continue;
    const std::int32_t f = t2(r, 1);
    if (w.met.get(f) != 0) continue;
    w.met.set(f, 1);
    fathers.push_back(f);
    bool sons = false;
    for (std::int32_t k2 = 1; k2 <= a.numindivlocidx(2) && !sons; ++k2) {
      const std::int32_t r2 = a.indivlocidx(k2, 2);
      sons = v.offploid(t2(r2, 4)) == 1 && t2(r2, 1) == f;
    }
    if (!sons) continue;
    if (hostkind == 2)
      for (std::int32_t fam = 1; fam <= a.numberfsfamily2; ++fam)
        if (w.met.get(focalparent(2, 1, a.familyidx2(fam, 1))) != 0) appendfamily(w, 2, fam, n);
    for (std::int32_t fam = 1; fam <= a.numberfsfamily1; ++fam) {
      const std::int32_t g = focalparent(1, 1, (*a.familyidx1)(fam, 1));
      if (w.met.get(g) != 0 || g == a.movefamily(1)) appendfamily(w, 1, fam, n);
    }
  }
}

// The rows of the joint table whose families the move touches.
void rowlist(SibWork& w, std::int32_t n) {
  auto& v = variables;
  auto& a = annealvariables;
  const auto& t2 = a.indivloc2;
  w.rows.clear();
  const std::int32_t listed = a.numindivlocidx(1) + a.numindivlocidx(2) + a.numindivlocidx(3);
  if (n == listed) {
    for (std::int32_t r = 1; r <= n; ++r) w.rows.push_back(r);
    return;
  }
  const bool mono = v.numsex == 1;
  for (std::int32_t list = 2; list <= 3; ++list)
    for (std::int32_t k = 1; k <= a.numindivlocidx(list); ++k) {
      const std::int32_t i = t2(a.indivlocidx(k, list), 4);
      for (std::int32_t s = 1; s <= 2; ++s) {
        const std::int32_t p = v.crindivloc(i, s);
        if (mono || s == 1) w.father.set(p, 1);
        if (mono || s == 2) w.mother.set(p, 1);
      }
    }
  for (std::int32_t r = 1; r <= n; ++r) {
    const std::int32_t i = t2(r, 4);
    if (w.father.get(v.crindivloc(i, 1)) != 0 || w.mother.get(v.crindivloc(i, 2)) != 0) w.rows.push_back(r);
  }
}

// Member counts of the parents of sex s (both columns when monoecious) of
// the listed rows, before (crindivloc) or after (the joint table) the move;
// each parent with c members adds `sign` families of size c.
void countfamilies(SibWork& w, std::int32_t s, bool before, std::int32_t sign) {
  const auto& v = variables;
  const auto& t2 = annealvariables.indivloc2;
  const std::int32_t lo = v.numsex == 1 ? 1 : s, hi = v.numsex == 1 ? 2 : s;
  w.parents.clear();
  for (const std::int32_t r : w.rows) {
    const std::int32_t i = t2(r, 4);
    for (std::int32_t col = lo; col <= hi; ++col) {
      const std::int32_t p = before ? v.crindivloc(i, col) : t2(r, col);
      const std::int32_t c = w.count.get(p);
      if (c == 0) w.parents.push_back(p);
      w.count.set(p, c + 1);
    }
  }
  for (const std::int32_t p : w.parents) addchange(w, w.count.get(p), sign);
  w.count.clear();
}

}  // namespace

void newsibdist(FArray<std::int16_t, 1>& lengths, FArray<std::int16_t, 1>& bounds, std::int32_t hostkind,
                const FArray<std::int32_t, 1>& clustersizes) {
  auto& v = variables;
  auto& a = annealvariables;
  if (a.movingtype >= 2) {
    bounds(3) = bounds(1);
    bounds(4) = bounds(2);
    return;
  }
  SibWork& w = sibwork();
  const ClearSibWork guard{w};
  onoutofmemory(
      [&] {
        // The row list and the side tables grow here.
        w.ensure(4 * static_cast<std::int64_t>(v.smplsize) + 8);
        w.rows.reserve(static_cast<std::size_t>(v.smplsize));
      },
      [] { stopquietly("Allocation would exceed memory limit"); });

  // The joint table: the kept rows after the moved ones (column 3 not copied).
  const std::int32_t n2 = a.numindiv(2), n1 = a.numindiv(1);
  for (std::int32_t r = 1; r <= n1; ++r) {
    a.indivloc2(n2 + r, 1) = a.indivloc1(r, 1);
    a.indivloc2(n2 + r, 2) = a.indivloc1(r, 2);
    a.indivloc2(n2 + r, 4) = a.indivloc1(r, 4);
  }
  std::int32_t n = n2 + n1;

  if (v.numsex == 2 && v.allmonogamy != 0) {
    // Every full-sib family is a whole cluster: the clusters before and after.
    addchange(w, clustersizes(1), 1);
    if (clustersizes(2) >= 1) addchange(w, clustersizes(2), 1);
    addchange(w, n2, -1);
    if (n1 >= 1) addchange(w, n1, -1);
    applychanges(w, 1, lengths, bounds);
    lengths(2) = lengths(1);
    bounds(4) = bounds(3);
    for (std::int32_t j = 1; j <= lengths(1); ++j) {
      v.sibsize(1, j, 2) = v.sibsize(1, j, 1);
      v.sibsize(2, j, 2) = v.sibsize(2, j, 1);
      const std::int32_t size = v.sibsize(1, j, 1);
      v.sibshipsizedist(size, 2) = v.sibshipsizedist(size, 1);
    }
    return;
  }

  if ((hostkind == 1 || hostkind == 2) && v.smplsizedh(1) > 0 && a.numindivlocidx(2) > 0)
    appendhaploidfamilies(w, hostkind, n);
  rowlist(w, n);
  for (std::int32_t s = 1; s <= v.numsex; ++s) {
    countfamilies(w, s, true, 1);
    countfamilies(w, s, false, -1);
    applychanges(w, s, lengths, bounds);
  }
  if (v.numsex == 1) bounds(4) = bounds(2);
}

std::int32_t largestsibsize(std::int32_t top, std::int32_t s) {
  const auto& d = variables.sibshipsizedist;
  for (auto z = std::min<std::int64_t>(top, d.ubound(1)); z >= 1; --z)
    if (d(z, s) != 0) return static_cast<std::int32_t>(z);
  return 0;
}

}  // namespace vorpel
