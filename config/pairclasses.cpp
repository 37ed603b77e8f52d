// Pair relationship classes, group pair sums, the pair-score change of a
// sibship move and the full-sib row sums.
#include <algorithm>
#include <cassert>

#include "config/configwork.hpp"
#include "config/pairscore.hpp"
#include "config/pairscore_internal.hpp"
#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace pairscore {

// Types without a case of their own, kFullSib among them, fall through to the full-sib matrix.
// Both mixed selfed/outcrossed classes share one matrix, so the caller must put the selfed
// offspring in the first index.
const FArray<float, 2>& classmatrix(std::int32_t type) {
  const auto& v = variables;
  switch (type) {
    case kSelfedSame:
      return v.prbsspair;
    case kSelfedOut:
    case kOutSelfed:
      return v.prbselfoutpair;
    case kHalfSib:
      return v.prbhspair;
    case kMatHalfSib:
      return v.prbmhsibpair;
    default:
      return v.prbfspair;
  }
}

// The outer member fixes the column and the inner members pick its rows, so the reads stay within
// one column. The float entries are added in double.
double rowsum(const FArray<float, 2>& m, std::int32_t outer, std::int32_t size, FView<const std::int32_t> inner) {
  double s = 0.0;
  for (std::int32_t k = 1; k <= size; ++k) s += static_cast<double>(m(inner(k), outer));
  return s;
}

double singlesum(const FArray<double, 1>& single, std::int32_t size, FView<const std::int32_t> list) {
  double s = 0.0;
  for (std::int32_t k = 1; k <= size; ++k) s += single(list(k));
  return s;
}

}  // namespace pairscore

using pairscore::classmatrix;
using pairscore::rowsum;
using pairscore::singlesum;

// Classifies `count` records against one reference under n configurations at once. Each
// configuration takes two parent numbers, so record k starts at others((k - 1) * 2 * n + 1) and
// its classes at (k - 1) * n + 1. With n = 2, record 3 under configuration 2 reads others(11) and
// others(12) and writes classes(6).
void findsibtype(std::int32_t n, FView<std::int32_t> classes, FView<const std::int32_t> ref,
                 FView<const std::int32_t> others, std::int32_t count) {
  const auto& v = variables;
  // With two sexes the parents are compared role by role, so a father is not matched against a
  // mother and no selfed class arises.
  if (v.numsex == 2) {
    const bool haplo = v.haplodiploid == 1;
    for (std::int32_t k = 1; k <= count; ++k)
      for (std::int32_t c = 1; c <= n; ++c) {
        const std::int32_t f = ref(2 * c - 1), m = ref(2 * c);
        const std::int32_t g = others((k - 1) * 2 * n + 2 * c - 1), h = others((k - 1) * 2 * n + 2 * c);
        std::int32_t type = kUnrelated;
        if (f == g && m == h)
          type = kFullSib;
        else if (f == g)
          type = kHalfSib;
        else if (m == h)
          type = haplo ? kMatHalfSib : kHalfSib;
        classes((k - 1) * n + c) = type;
      }
    return;
  }
  // This shortcut leaves the mark array alone and writes classes(1) only, whatever `count` is.
  if (n == 1) {
    // One pair of records of one configuration, compared directly.
    const std::int32_t c = ref(1), d = ref(2), f = others(1), g = others(2);
    std::int32_t type;
    if (c == d && f == g)
      type = c == f ? kSelfedSame : kSelfedOther;
    else if (c == d)
      type = c == f || c == g ? kSelfedOut : kSelfedUnrel;
    else if (f == g)
      type = f == c || f == d ? kOutSelfed : kOutSelfedUnrel;
    else
      type = kUnrelated - (f == c || f == d ? 1 : 0) - (g == c || g == d ? 1 : 0);
    classes(1) = type;
    return;
  }
  // One-sex data, parents unordered: mark the reference's parents by number.
  auto& mark = annealvariables.selectedprntidxq2;
  for (std::int32_t c = 1; c <= n; ++c) {
    const std::int32_t a = ref(2 * c - 1), b = ref(2 * c);
    const bool selfed = a == b;
    // The marks must be zero on entry. Setting rather than adding keeps a selfed reference's mark
    // at 1, so a class number drops by at most one per matching parent. This relies on the
    // numbering of the classes: kSelfedSame, kSelfedOut and kOutSelfed must each lie just below
    // their unrelated counterpart. For parents 3 and 7 against 7 and 9, the result is kUnrelated -
    // 1.
    mark(a) = 1;
    mark(b) = 1;
    for (std::int32_t k = 1; k <= count; ++k) {
      const std::int32_t g = others((k - 1) * 2 * n + 2 * c - 1), h = others((k - 1) * 2 * n + 2 * c);
      std::int32_t type;
      if (selfed)
        type = g == h ? kSelfedOther - mark(g) : kSelfedUnrel - mark(g) - mark(h);
      else
        type = g == h ? kOutSelfedUnrel - mark(g) : kUnrelated - mark(g) - mark(h);
      classes((k - 1) * n + c) = type;
    }
    // Clearing just the two marks set above restores the zero state for the next configuration
    // without a sweep over the whole array.
    mark(a) = 0;
    mark(b) = 0;
  }
}

// Adds to acc the terms of every pair between the two lists, all of one class. In the mixed
// classes the order of the lists matters: list1 holds the selfed offspring for kSelfedOut, list2
// for kOutSelfed.
void calculateoffpairlogl(double& acc, std::int32_t size1, FView<const std::int32_t> list1, std::int32_t size2,
                          FView<const std::int32_t> list2, std::int32_t type) {
  if (size1 < 1 || size2 < 1) return;
  const auto& v = variables;
  switch (type) {
    case kUnrelated:
      // An unrelated pair contributes the sum of its two individual terms, so no matrix is needed.
      // With 2 and 3 members there are six pairs: each member of list1 counts three times and each
      // of list2 twice.
      acc += size2 * singlesum(v.indivlogl, size1, list1) + size1 * singlesum(v.indivlogl, size2, list2);
      return;
    case kSelfedOther:
      acc += size2 * singlesum(v.indivloglself, size1, list1) + size1 * singlesum(v.indivloglself, size2, list2);
      return;
    case kSelfedUnrel:
      acc += size2 * singlesum(v.indivloglself, size1, list1) + size1 * singlesum(v.indivlogl, size2, list2);
      return;
    case kOutSelfedUnrel:
      acc += size2 * singlesum(v.indivlogl, size1, list1) + size1 * singlesum(v.indivloglself, size2, list2);
      return;
    case kSelfedSame:
    case kSelfedOut:
    case kOutSelfed:
    case kFullSib:
    case kHalfSib:
    case kMatHalfSib:
      break;
    default:
      return;
  }
  // The element read is (inner member, outer member): the shorter list is the
  // outer one, except that the selfed offspring is always the first index.
  const bool outer2 = (size1 >= size2 && type != kOutSelfed) || (size1 < size2 && type == kSelfedOut);
  // For the classes that are not mixed, the list sizes decide which member becomes the row, so
  // their matrices must give the same value in either index order.
  const auto outer = outer2 ? list2 : list1;
  const auto inner = outer2 ? list1 : list2;
  const std::int32_t nouter = outer2 ? size2 : size1, ninner = outer2 ? size1 : size2;
  const auto& m = classmatrix(type);
  double total = 0.0;
  for (std::int32_t k = 1; k <= nouter; ++k) total += rowsum(m, outer(k), ninner, inner);
  acc += total;
}

namespace {

// Work arrays of calculatepairlogl2, sized by the touched list.
struct TouchedList {
  FArray<std::int32_t, 1> offspring{"offspring"};
  FArray<std::int32_t, 2> parents{"parents"};  // (position, current father, mother, proposed father, mother)
  FArray<std::int32_t, 1> group{"group"};      // group of each position
  FArray<std::int32_t, 1> start{"start"};      // first position of each group, then N + 1
  FArray<std::int32_t, 1> records{"records"};  // four parents per group
  FArray<std::int32_t, 1> classes{"classes"};  // two classes per group
  FArray<std::int32_t, 1> run{"run"};          // offspring of one run
};

}  // namespace

// Adds the terms of changed pairs to acc(1) under the current parents and to acc(2) under the
// proposed ones. Pairs with at least one mover are considered, each once; pairs of two non-movers
// are not. n must equal the combined length of the three index lists, since it sizes the work
// arrays.
void calculatepairlogl2(FArray<double, 1>& acc, std::int32_t n) {
  const auto& v = variables;
  const auto& a = annealvariables;
  if (n < 1) return;
  TouchedList t;
  stoponoutofmemory("CalculatePairLogL2", [&] {
    t.offspring.allocate(n);
    t.parents.allocate(n, 4);
    t.group.allocate(n);
    t.start.allocate(n + 1);
    t.records.allocate(4 * n);
    t.classes.allocate(2 * n);
    t.run.allocate(n);
  });

  // The touched list: movers, further rows of indivloc2, rows of indivloc1.
  const std::int32_t nmove = a.numindivlocidx(3);
  std::int32_t p = 0;
  auto take = [&](const FArray<std::int32_t, 2>& rows, std::int32_t list) {
    for (std::int32_t k = 1; k <= a.numindivlocidx(list); ++k) {
      const std::int32_t r = a.indivlocidx(k, list);
      const std::int32_t x = rows(r, 4);
      ++p;
      t.offspring(p) = x;
      t.parents(p, 1) = v.crindivloc(x, 1);
      t.parents(p, 2) = v.crindivloc(x, 2);
      t.parents(p, 3) = rows(r, 1);
      t.parents(p, 4) = rows(r, 2);
    }
  };
  // The movers must be taken first: the grouping and the outer loop below recognise them by
  // position, as 1 to nmove.
  take(a.indivloc2, 3);
  take(a.indivloc2, 2);
  take(a.indivloc1, 1);
  assert(p == n);

  // Groups: consecutive positions with the same current and proposed parents;
  // the movers' groups end with the movers.
  std::int32_t ngroup = 0;
  for (std::int32_t q = 1; q <= n; ++q) {
    // The forced break at nmove + 1 keeps a non-mover with the same four parents out of the last
    // mover group, where it would be scored as a mover.
    bool same = q > 1 && q != nmove + 1;
    for (int c = 1; c <= 4 && same; ++c) same = t.parents(q, c) == t.parents(q - 1, c);
    if (!same) {
      ++ngroup;
      t.start(ngroup) = q;
      for (int c = 1; c <= 4; ++c) t.records(4 * (ngroup - 1) + c) = t.parents(q, c);
    }
    t.group(q) = ngroup;
  }
  // This sentinel lets the last group's size be computed like the others, as the difference of two
  // starts.
  t.start(ngroup + 1) = n + 1;

  const bool selfing = selfingmodel();
  for (std::int32_t g = 1; g <= ngroup && t.start(g) <= nmove; ++g) {
    const std::int32_t s = t.start(g), e = t.start(g + 1);
    const std::int32_t size = e - s;
    const auto members = view(std::as_const(t.offspring), s, size);
    std::int32_t within[3] = {0, 0, 0};
    // Members of a group share both parents in each configuration, so their class can change only
    // between full sibs and selfed sibs, which needs the selfing model. Otherwise both entries
    // stay 0 and the pairs within the group are skipped.
    if (selfing && size >= 2)
      for (int c = 1; c <= 2; ++c)
        within[c] = t.records(4 * (g - 1) + 2 * c - 1) == t.records(4 * (g - 1) + 2 * c) ? kSelfedSame : kFullSib;

    // Classes of the group against every later group.
    std::int32_t first = n + 1;
    const std::int32_t later = ngroup - g;
    if (later > 0) {
      // The views are offset so that group h finds its classes at 2h - 1 (current) and 2h
      // (proposed). For g = 2 and five groups, the classes view starts at 5 and covers groups 3 to
      // 5. Entries up to group g are left from earlier passes and must not be read.
      findsibtype(2, view(t.classes, 2 * g + 1, 2 * later), view(std::as_const(t.records), 4 * (g - 1) + 1, 4),
                  view(std::as_const(t.records), 4 * g + 1, 4 * later), later);
      for (std::int32_t h = g + 1; h <= ngroup; ++h)
        if (t.classes(2 * h - 1) != t.classes(2 * h)) {
          // Scanning starts at the first group whose class changes; if none does, `first` stays n
          // + 1 and the loop over positions is empty.
          first = t.start(h);
          break;
        }
    }

    for (int c = 1; c <= 2; ++c) {
      if (within[1] != within[2]) {
        const auto& m = within[c] == kSelfedSame ? v.prbsspair : v.prbfspair;
        double sum = 0.0;
        for (std::int32_t k = 2; k <= size; ++k)
          for (std::int32_t l = 1; l < k; ++l) sum += static_cast<double>(m(members(k), members(l)));
        acc(c) += sum;
      }
      // Runs of consecutive changed positions with one class in configuration c.
      std::int32_t len = 0, runtype = 0;
      auto flush = [&]() {
        if (len > 0) calculateoffpairlogl(acc(c), size, members, len, view(std::as_const(t.run), 1, len), runtype);
        len = 0;
      };
      for (std::int32_t q = first; q <= n; ++q) {
        const std::int32_t h = t.group(q);
        // Unchanged pairs would add the same amount to both totals, so they are left out. Skipping
        // them does not end a run.
        if (t.classes(2 * h - 1) == t.classes(2 * h)) continue;
        const std::int32_t type = t.classes(2 * h - 2 + c);
        // The flush has to come before runtype is overwritten, because it scores the collected
        // offspring under the old class.
        if (type != runtype) flush();
        runtype = type;
        t.run(++len) = t.offspring(q);
      }
      // The last run has no change of class after it to trigger its flush.
      flush();
    }
  }
}

// Rebuilds, for each individual, the sum of its full-sib terms over possible partners and the
// number of impossible ones. With pairwiseoptionq at 0, both arrays are left as they were.
void setsumsibprb() {
  auto& v = variables;
  if (v.pairwiseoptionq == 0) return;
  const std::int32_t n = v.smplsize;
  stoponoutofmemory("SetSumSibPrb", [&] {
    v.prbpairsum.deallocate();
    v.numimpossiblefs.deallocate();
    v.prbpairsum.allocate(n);
    v.numimpossiblefs.allocate(n);
  });
  v.prbpairsum.fill(0.0);
  v.numimpossiblefs.fill(0);
  const auto& fs = v.prbfspair;
  // Column j holds rows i < j contiguously.
  for (std::int32_t j = 2; j <= n; ++j)
    for (std::int32_t i = 1; i < j; ++i) {
      const double x = static_cast<double>(fs(i, j));
      // An impossible pair is counted for both members but kept out of their sums, so that its
      // extreme value does not swamp the other terms.
      if (x < kImpossiblePair) {
        ++v.numimpossiblefs(i);
        ++v.numimpossiblefs(j);
      } else {
        v.prbpairsum(i) += x;
        v.prbpairsum(j) += x;
      }
    }
  // A reversed sign marks an individual with at least one impossible partner. Possible terms of -3
  // and -5 plus one impossible pair are stored as 8 with a count of 1.
  for (std::int32_t i = 1; i <= n; ++i)
    if (v.numimpossiblefs(i) > 0) v.prbpairsum(i) = -v.prbpairsum(i);
}

}  // namespace vorpel
