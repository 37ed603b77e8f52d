// Focal-cluster tables of a move: the mover's cluster (focal slot 1) and the
// host cluster (focal slot 2) loaded from their cluster slots, the likelihood
// structure of one cluster loaded from its slot (slot 0), and the completion
// of the move work tables with the families that do not move.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

using configwork::growrows;
using configwork::growto;

// Debug builds: a cache hit of focal slot 1 must still see the cluster's slot.
void checkfocalhit([[maybe_unused]] std::int32_t c) {
#ifndef NDEBUG
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t k = v.indivclusterindex(c);
  assert(v.indivclusteridx(k) > 0 && v.crindivloc(v.indivclusteridx(k), 3) == c &&
         "focal slot 1 holds a cluster whose slot changed: lastfamilyid must be reset");
  assert(a.numberfsfamily1 == a.clustersize(4, c));
  const std::int32_t nf = a.nparent1(1);
  // Local parents are numbered fathers first, then mothers, so j past nf is mother j - nf. A
  // single-family cluster uses the fixed one-family tables, where each parent has exactly one
  // partner, hence the constant width of 1.
  for (std::int32_t j = 1; j <= nf + a.nparent1(2); ++j) {
    const std::int32_t s = j <= nf ? 1 : 2;
    const std::int32_t width = a.numberfsfamily1 == 1 ? 1 : (*a.locpartner1)(j + 1) - (*a.locpartner1)(j);
    assert(a.numpartner1(s == 1 ? j : j - nf, s) == width && "focal slot 1 partner counts were overwritten");
  }
  // focalslot1 is 0 after a one-family load, because the views then point at the fixed tables and
  // there is no slot to compare with.
  if (a.focalslot1 > 0) {
    assert(a.focalslot1 == k && "focal slot 1 views another cluster slot");
    assert(a.partner1 == &v.indivclusterm(k) && a.locpartner1 == &v.indivclustern(k) &&
           a.familyidx1 == &v.indivclusterf(k));
  }
#endif
}

// Fathers, mothers and full-sib families of cluster c, and the members of its slot k.
std::array<std::int32_t, 4> countsof(std::int32_t c, std::int32_t k) {
  const auto& a = annealvariables;
  return {a.clustersize(1, c), a.clustersize(2, c), a.clustersize(4, c),
          static_cast<std::int32_t>(variables.indivcluster(k).size(1))};
}

// Slot 1: the mover's cluster c from cluster slot k.
void loadfocal1(std::int32_t c, std::int32_t k) {
  auto& v = variables;
  auto& a = annealvariables;
  const auto& members = v.indivcluster(k);
  const auto [nf, nm, nfam, m] = countsof(c, k);

  a.numberfsfamily1 = nfam;
  // One father and one mother need no growing of the parent tables: only entries 1 and 2 are
  // written. The counts are set to 1 directly.
  if (nf + nm <= 2) {
    a.nparent1(1) = 1;
    a.nparent1(2) = 1;
    a.numfamilymember1(1) = m;
  } else {
    a.nparent1(1) = nf;
    a.nparent1(2) = nm;
    growto(a.parentchd, 1, nf + nm);
    growto(a.parentidx1, 1, nf + nm);
    growto(a.numfamilymember1, 1, nfam);
    growrows(a.numpartner1, std::max(nf, nm), 2);
    // Only the half-sib path below counts up from zero. The general path starts each family at 1
    // for its representative and so needs no clearing here.
    if (nf == 1 || nm == 1)
      for (std::int32_t f = 1; f <= nfam; ++f) a.numfamilymember1(f) = 0;
  }
  // Offsets of each sex in the joint parent arrays: father p sits at p, mother q at nparent1(1) +
  // q. focalparent relies on this layout.
  a.lparent1(1) = 0;
  a.lparent1(2) = a.nparent1(1);
  // sibloc1 holds running end positions, so family f owns familymember1 entries sibloc1(f - 1) + 1
  // to sibloc1(f). Sizes 3 and 2 give 0, 3, 5, and family 2 owns entries 4 and 5. Entry 0 must be
  // 0 for family 1 to work.
  growto(a.sibloc1, 0, nfam);
  a.sibloc1(0) = 0;
  if (!a.familymember1.allocated() || a.familymember1.size(1) != m) {
    a.familymember1.deallocate();
    a.familymember1.allocate(m);
  }

  // Returning early keeps focalslot1 at 0 and the views off the cluster slot. Any member can
  // supply the two parent numbers, since all share both parents.
  if (nfam == 1) {
    // One full-sib family: the fixed one-family mating tables.
    a.sibloc1(1) = static_cast<std::int16_t>(m);
    for (std::int32_t j = 1; j <= m; ++j) a.familymember1(j) = members(j);
    a.focalslot1 = 0;
    a.familyidx1 = &a.familyidx1tgt;
    a.locpartner1 = &a.locpartner1tgt;
    a.partner1 = &a.partner1tgt;
    a.numpartner1(1, 1) = 1;
    a.numpartner1(1, 2) = 1;
    const std::int32_t x = members(1);
    a.parentchd(1) = x;
    a.parentchd(2) = x;
    a.parentidx1(1) = v.crindivloc(x, 1);
    a.parentidx1(2) = v.crindivloc(x, 2);
    return;
  }

  // Several families: the views read the slot's mating tables.
  a.focalslot1 = k;
  // These are pointers into the slot, not copies: a later change to the slot's tables shows
  // through them, while the member lists and counts loaded here stay as they were.
  a.locpartner1 = &v.indivclustern(k);
  a.partner1 = &v.indivclusterm(k);
  a.familyidx1 = &v.indivclusterf(k);
  const auto& loc = *a.locpartner1;
  // The location table holds offsets, so a difference of neighbours is a partner count: offsets 0,
  // 2, 3 for two fathers mean 2 partners and 1. The mothers' offsets follow the fathers' in the
  // same table.
  for (std::int32_t p = 1; p <= nf; ++p) a.numpartner1(p, 1) = loc(p + 1) - loc(p);
  for (std::int32_t q = 1; q <= nm; ++q) a.numpartner1(q, 2) = loc(nf + q + 1) - loc(nf + q);

  if (nf == 1 || nm == 1) {
    // Half-sib cluster: a member's family is its local id in the sex with several parents.
    const std::int32_t col = nf == 1 ? 2 : 1;
    // A stable counting sort: count per family, turn counts into offsets, then place. Members 7,
    // 9, 12 in families 2, 1, 2 give sibloc1 = 0, 1, 3 and the list 9, 7, 12.
    for (std::int32_t j = 1; j <= m; ++j) ++a.numfamilymember1(a.indivclusterid(members(j), col));
    for (std::int32_t f = 1; f <= nfam; ++f) {
      a.sibloc1(f) = static_cast<std::int16_t>(a.sibloc1(f - 1) + a.numfamilymember1(f));
      // Cleared to serve as the fill cursor of the next loop, which brings it back to the family
      // size.
      a.numfamilymember1(f) = 0;
    }
    for (std::int32_t j = 1; j <= m; ++j) {
      const std::int32_t f = a.indivclusterid(members(j), col);
      a.familymember1(a.sibloc1(f - 1) + ++a.numfamilymember1(f)) = members(j);
    }
    const std::int32_t x = members(1);
    // The lone parent's place in the joint arrays: entry 1 for a single father, entry nf + 1 for a
    // single mother, after all the fathers.
    const std::int32_t single = nf == 1 ? 1 : nf + 1;
    a.parentchd(single) = x;
    a.parentidx1(single) = v.crindivloc(x, nf == 1 ? 1 : 2);
    for (std::int32_t j = 1; j <= nfam; ++j) {
      const std::int32_t first = a.familymember1(a.sibloc1(j - 1) + 1);
      // Each remaining parent has exactly one family, with the same local number, so that family's
      // first member supplies the parent's global number.
      const std::int32_t joint = nf == 1 ? nf + j : j;
      a.parentchd(joint) = first;
      a.parentidx1(joint) = v.crindivloc(first, col);
    }
    return;
  }

  // General cluster: each family starts with its representative, then the
  // other members in slot order.
  const auto& reps = v.indivcluster1(k);
  const auto& others = v.indivcluster2(k);
  const std::int32_t nothers = static_cast<std::int32_t>(others.size(1));
  for (std::int32_t f = 1; f <= nfam; ++f) a.numfamilymember1(f) = 1;
  for (std::int32_t j = 1; j <= nothers; ++j) ++a.numfamilymember1(a.indivclusterid(others(j), 3));
  for (std::int32_t f = 1; f <= nfam; ++f) {
    a.sibloc1(f) = static_cast<std::int16_t>(a.sibloc1(f - 1) + a.numfamilymember1(f));
    a.familymember1(a.sibloc1(f - 1) + 1) = reps(f);
    // The cursor restarts at 1, not 0, because the representative already fills the family's first
    // entry. Starting at 0 would overwrite it.
    a.numfamilymember1(f) = 1;
  }
  for (std::int32_t j = 1; j <= nothers; ++j) {
    const std::int32_t f = a.indivclusterid(others(j), 3);
    a.familymember1(a.sibloc1(f - 1) + ++a.numfamilymember1(f)) = others(j);
  }
  const auto& part = *a.partner1;
  for (std::int32_t p = 1; p <= nf; ++p) {
    // part lists family ids, and the entry after offset loc(p) is the first family of father p.
    // Its representative carries his global number. Mothers work the same way from offset nf + q.
    const std::int32_t x = reps(part(loc(p) + 1));
    a.parentchd(p) = x;
    a.parentidx1(p) = v.crindivloc(x, 1);
  }
  for (std::int32_t q = 1; q <= nm; ++q) {
    const std::int32_t x = reps(part(loc(nf + q) + 1));
    a.parentchd(nf + q) = x;
    a.parentidx1(nf + q) = v.crindivloc(x, 2);
  }
}

// Slot 2: the host cluster c from cluster slot k.
void loadfocal2(std::int32_t c, std::int32_t k) {
  auto& v = variables;
  auto& a = annealvariables;
  const auto& members = v.indivcluster(k);
  const auto [nf, nm, nfam, m] = countsof(c, k);

  a.numberfsfamily2 = nfam;
  a.familymember2.deallocate();
  a.familymemberloc2.deallocate();
  // One entry more than there are families: entry f is the offset before family f, and the last
  // closes the table. This is indexed one higher than sibloc1, where family f starts after entry f
  // - 1.
  a.familymemberloc2.allocate(nfam + 1);
  a.familymember2.allocate(m);

  if (nf + nm <= 2) {
    a.nparent2(1) = 1;
    a.nparent2(2) = 1;
    a.familymemberloc2(1) = 0;
    a.familymemberloc2(2) = m;
    a.numfamilymember2(1) = m;
    for (std::int32_t j = 1; j <= m; ++j) a.familymember2(j) = members(j);
    a.familyidx2(1, 1) = 1;
    a.familyidx2(1, 2) = 1;
    a.parentidx2(1) = v.crindivloc(members(1), 1);
    a.parentidx2(2) = v.crindivloc(members(1), 2);
    return;
  }

  a.nparent2(1) = nf;
  a.nparent2(2) = nm;
  growto(a.parentidx2, 1, nf + nm);
  growto(a.numfamilymember2, 1, nfam);
  for (std::int32_t f = 1; f <= nfam; ++f) a.numfamilymember2(f) = 0;
  for (std::int32_t j = 1; j <= m; ++j) {
    const std::int32_t x = members(j);
    const std::int32_t f = a.indivclusterid(x, 3);
    // The first member met in slot order supplies the family's local and global parents. A parent
    // with several families is written once per family, each time with the number read from that
    // family's first member.
    if (a.numfamilymember2(f) == 0) {
      const std::int32_t lf = a.indivclusterid(x, 1);
      const std::int32_t lm = a.indivclusterid(x, 2);
      a.familyidx2(f, 1) = lf;
      a.familyidx2(f, 2) = lm;
      a.parentidx2(lf) = v.crindivloc(x, 1);
      a.parentidx2(nf + lm) = v.crindivloc(x, 2);
    }
    ++a.numfamilymember2(f);
  }
  std::int32_t before = 0;
  for (std::int32_t f = 1; f <= nfam; ++f) {
    // The offset must be stored before this family's size is added, and the size read before it is
    // cleared to become the fill cursor. Sizes 2 and 3 give offsets 0 and 2, closed by 5.
    a.familymemberloc2(f) = before;
    before += a.numfamilymember2(f);
    a.numfamilymember2(f) = 0;
  }
  a.familymemberloc2(nfam + 1) = m;
  for (std::int32_t j = 1; j <= m; ++j) {
    const std::int32_t f = a.indivclusterid(members(j), 3);
    a.familymember2(a.familymemberloc2(f) + ++a.numfamilymember2(f)) = members(j);
  }
}

// Slot 0: the likelihood structure of cluster c from cluster slot k, member
// lists in familymemtgt.
void loadstructure(std::int32_t c, std::int32_t k) {
  auto& v = variables;
  auto& a = annealvariables;
  const auto& members = v.indivcluster(k);
  // A cluster of one member reduces to a 1 by 1 table. Arrays already allocated are kept whatever
  // their size, as only element (1, 1) is used.
  if (a.clustersizet(c) < 2) {
    v.nparent(1) = 1;
    v.nparent(2) = 1;
    if (!v.nchild.allocated()) v.nchild.allocate(1, 1);
    if (!v.familystructure.allocated()) v.familystructure.allocate(1, 1);
    v.nchild(1, 1) = 1;
    v.familymemtgt(1) = members(1);
    v.familystructure(1, 1) = view(v.familymemtgt, 1, 1);
    return;
  }
  const std::int32_t nf = a.clustersize(1, c);
  const std::int32_t nm = a.clustersize(2, c);
  const std::int32_t m = static_cast<std::int32_t>(members.size(1));
  v.nparent(1) = nf;
  v.nparent(2) = nm;
  // nchild is reused when it is large enough, so its extents can exceed the cluster's. Take the
  // parent counts from nparent, not from the array size.
  if (!v.nchild.allocated() || v.nchild.size(1) < nf || v.nchild.size(2) < nm) {
    v.nchild.deallocate();
    v.nchild.allocate(nf, nm);
  }
  for (std::int32_t j = 1; j <= nm; ++j)
    for (std::int32_t i = 1; i <= nf; ++i) v.nchild(i, j) = 0;

  // Families in order of their first member, (father, mother) each; the
  // list holds at most F families.
  FArray<std::int32_t, 2> pairs{"focal families"};
  pairs.allocate(2, a.clustersize(4, c));
  std::int32_t npairs = 0;
  for (std::int32_t j = 1; j <= m; ++j) {
    const std::int32_t i1 = a.indivclusterid(members(j), 1);
    const std::int32_t j1 = a.indivclusterid(members(j), 2);
    // The count before the increment is zero only for the first member of a pair, so each family
    // is listed once while its offspring are being counted.
    if (v.nchild(i1, j1)++ == 0) {
      ++npairs;
      pairs(1, npairs) = i1;
      pairs(2, npairs) = j1;
    }
  }
  if (!v.familystructure.allocated() || v.familystructure.size(1) != nf || v.familystructure.size(2) != nm) {
    v.familystructure.deallocate();
    v.familystructure.allocate(nf, nm);
  }
  std::int32_t pos = 1;
  for (std::int32_t p = 1; p <= npairs; ++p) {
    const std::int32_t i1 = pairs(1, p), j1 = pairs(2, p);
    // Families receive consecutive slices of familymemtgt: sizes 2 and 3 take entries 1 to 2 and 3
    // to 5. The count must be cleared only after the view and pos have used it.
    v.familystructure(i1, j1) = view(v.familymemtgt, pos, v.nchild(i1, j1));
    pos += v.nchild(i1, j1);
    v.nchild(i1, j1) = 0;
  }
  for (std::int32_t j = 1; j <= m; ++j) {
    const std::int32_t i1 = a.indivclusterid(members(j), 1);
    const std::int32_t j1 = a.indivclusterid(members(j), 2);
    // Writes through the view into familymemtgt and restores the count. Pairs without offspring
    // get no view here, so a zero in nchild is what marks them as empty.
    v.familystructure(i1, j1)(++v.nchild(i1, j1)) = members(j);
  }
}

// Appends the members of focal family f to work table t after row `row`,
// each row with the father and mother numbers of the family's first member
// (column 3 is left unwritten). Returns the new row count.
std::int32_t appendfamily(const FView2<std::int32_t>& t, std::int32_t row, std::int32_t f) {
  const auto& v = variables;
  const auto& a = annealvariables;
  // Reads the lists of focal slot 1, which must hold the mover's cluster, and needs a family with
  // at least one member. A family of 3 appended after row 4 fills rows 5 to 7 and returns 7.
  const std::int32_t first = a.sibloc1(f - 1) + 1;
  const std::int32_t last = a.sibloc1(f);
  const std::int32_t x1 = a.familymember1(first);
  const std::int32_t g = v.crindivloc(x1, 1);
  const std::int32_t h = v.crindivloc(x1, 2);
  for (std::int32_t j = first; j <= last; ++j) {
    ++row;
    t(row, 1) = g;
    t(row, 2) = h;
    t(row, 4) = a.familymember1(j);
  }
  return row;
}

}  // namespace

// Slots 1 and 2 are cached by cluster number alone, so a hit cannot notice that the cluster's
// contents changed; lastfamilyid must be reset when they do. Slot 0 is rebuilt at each call. A
// zero in focalclusteridx tells a hit from a fresh load.
void familybuild0(std::int32_t c, std::int32_t s) {
  auto& v = variables;
  auto& a = annealvariables;
  if (s >= 1) {
    if (a.lastfamilyid(s) == c) {
      a.focalclusteridx(s) = 0;
      if (s == 1) checkfocalhit(c);
      return;
    }
    a.lastfamilyid(s) = c;
  }
  const std::int32_t k = v.indivclusterindex(c);
  if (s >= 1) a.focalclusteridx(s) = k;
  if (s == 1)
    loadfocal1(c, k);
  else if (s == 2)
    loadfocal2(c, k);
  else
    loadstructure(c, k);
  configwork::checkscratchclear("FamilyBuild0");
}

// Both slots store fathers before mothers: with 3 fathers, mother 2 is entry 5. c must be an
// existing local parent, since nothing is checked here: father 4 of 3 would read the first mother.
std::int32_t focalparent(std::int32_t slot, std::int32_t s, std::int32_t c) {
  const auto& a = annealvariables;
  return slot == 1 ? a.parentidx1(a.lparent1(s) + c) : a.parentidx2((s - 1) * a.nparent2(1) + c);
}

// Fills the work tables with the families the move leaves in place. mover(1) is the mover's family
// and mover(4) its cluster; a positive selectedfamily mark keeps a family out. Rows go after the
// current counts, which are advanced. Focal slot 1 must be loaded, and slot 2 as well when the
// host is another existing cluster.
void addclustermember(const FArray<std::int32_t, 1>& mover, std::int32_t side, std::int32_t& counter,
                      FArray<std::int32_t, 1>& counts) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t c1 = mover(4);
  const std::int32_t nfam = a.numberfsfamily1;

  if (a.hostfamily(3) == c1) {
    // A move within one cluster: the families that stay join indivloc2.
    for (std::int32_t f = 1; f <= nfam; ++f)
      if (f != mover(1) && a.selectedfamily(f) <= 0) counts(2) = appendfamily(view(a.indivloc2), counts(2), f);
    return;
  }

  if (nfam > 1) {
    const std::int32_t which = side != 0 ? 2 : 1;
    const auto table = view(*a.indivloc12(which));
    // counter grows only by families marked exactly 0, while the loop below also appends those
    // with a negative mark, so the two totals can differ.
    if (side != 0)
      for (std::int32_t f = 1; f <= nfam; ++f)
        if (a.selectedfamily(f) == 0) counter += a.sibloc1(f) - a.sibloc1(f - 1);
    for (std::int32_t f = 1; f <= nfam; ++f)
      if (a.selectedfamily(f) < 1) counts(which) = appendfamily(table, counts(which), f);
  }
  // A host number above the cluster count is a new cluster with no families to add. With two sexes
  // and monogamy no host family is added either.
  if (a.hostfamily(3) > v.crnumfamily(3) || (v.allmonogamy == 1 && v.numsex == 2)) return;

  // Host families that share no parent with the host pair.
  const std::int32_t h1 = a.hostfamily(1);
  const std::int32_t h2 = a.hostfamily(2);
  for (std::int32_t i = 1; i <= a.numberfsfamily2; ++i) {
    const std::int32_t g = focalparent(2, 1, a.familyidx2(i, 1));
    const std::int32_t h = focalparent(2, 2, a.familyidx2(i, 2));
    // With one sex a number can stand in either role, so both parents are compared with both
    // hosts. For host pair (4, 7), family (7, 9) is taken with two sexes but skipped with one.
    const bool take = v.numsex == 2 ? (g != h1 && h != h2) : (g != h1 && g != h2 && h != h1 && h != h2);
    if (!take) continue;
    for (std::int32_t j = a.familymemberloc2(i) + 1; j <= a.familymemberloc2(i) + a.numfamilymember2(i); ++j) {
      const std::int32_t row = ++counts(2);
      a.indivloc2(row, 1) = g;
      a.indivloc2(row, 2) = h;
      a.indivloc2(row, 4) = a.familymember2(j);
    }
  }
}

// A negative mark holds a family back for this call only: it is reset to 0, so a repeated call
// would append it. Marks -1, 0, 2 append family 2 alone and become 0, 0, 2.
void addclustermember2(std::int32_t which, FArray<std::int32_t, 1>& counts) {
  auto& a = annealvariables;
  const auto table = view(*a.indivloc12(which));
  for (std::int32_t f = 1; f <= a.numberfsfamily1; ++f) {
    if (a.selectedfamily(f) < 0) {
      a.selectedfamily(f) = 0;
      continue;
    }
    if (a.selectedfamily(f) == 0) counts(which) = appendfamily(table, counts(which), f);
  }
}

}  // namespace vorpel
