// Cluster tables: one slot per cluster of the current configuration with its
// members, the representative of each full-sib family, the local numbering of
// its parents and families, and the mating tables that say which parents
// share which families. Slots 1..crnumfamily(3) are used, every higher slot
// is free (indivclusteridx = -1).
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace configwork {

void checkscratchclear([[maybe_unused]] const char* routine) {
#ifndef NDEBUG
  const auto& a = annealvariables;
  auto clear = [](const auto& q) {
    return std::all_of(q.storage().begin(), q.storage().end(), [](auto x) { return x == 0; });
  };
  const auto& marks = a.selectedindivq.storage();
  const bool marksfalse = std::all_of(marks.begin(), marks.end(), [&](const auto* p) { return p == &a.falsetgt; });
  if (!clear(a.selectedprntidxq1) || !clear(a.selectedprntidxq2) || !clear(a.selectedprntidxq3) || !marksfalse) {
    std::fprintf(stderr, "%s left a shared scratch entry set\n", routine);
    assert(false && "shared scratch arrays must be all zero between uses");
  }
#endif
}

void checkallscratchclear([[maybe_unused]] const char* routine) {
#ifndef NDEBUG
  const auto& marks = annealvariables.selectedprntq.storage();
  if (!std::all_of(marks.begin(), marks.end(), [](auto x) { return x == 0; })) {
    std::fprintf(stderr, "%s left a candidate mark set\n", routine);
    assert(false && "selectedprntq must be all zero between uses");
  }
  checkscratchclear(routine);
#endif
}

}  // namespace configwork

namespace {

using configwork::checkscratchclear;

// Whether slots carry the per-family tables: not when every cluster is one
// full-sib family (all parents monogamous in a two-sex species).
bool familytables() {
  return variables.indivcluster1.allocated();
}

// Releases the tables of slot k and marks it free.
void freeslot(std::int32_t k) {
  auto& v = variables;
  v.indivcluster(k).deallocate();
  if (familytables()) {
    v.indivcluster1(k).deallocate();
    v.indivcluster2(k).deallocate();
    v.indivclustern(k).deallocate();
    v.indivclusterm(k).deallocate();
    v.indivclusterf(k).deallocate();
  }
  if (v.indivclusterj.allocated()) v.indivclusterj(k).deallocate();
  v.indivclusteridx(k) = -1;
}

// Copies a list of 16-bit offspring numbers into a slot table of exactly its length.
void storelist(FArray<std::int16_t, 1>& table, const std::vector<std::int16_t>& list) {
  table.deallocate();
  table.allocate(static_cast<std::int64_t>(list.size()));
  std::copy(list.begin(), list.end(), table.data());
}

// Work tables of the slot builders, kept between calls so that a build only
// allocates when a larger cluster needs more room.
// A count per local parent 1..top, growing with the parents met; entries
// above top are zero.
struct ParentCounts {
  FArray<std::int32_t, 1> n{"slot parent counts"};
  std::int32_t top = 0;

  // Zeroes the counts in use.
  void clear() {
    for (std::int32_t p = 1; p <= top; ++p) n(p) = 0;
    top = 0;
  }
  // Makes entries 1..id exist, keeping the counts.
  void cover(std::int32_t id) {
    if (n.allocated() && n.ubound(1) >= id) return;
    FArray<std::int32_t, 1> grown{"slot parent counts"};
    grown.allocate(std::max(id, n.allocated() ? static_cast<std::int32_t>(2 * n.ubound(1)) : 1));
    for (std::int32_t p = 1; p <= top; ++p) grown(p) = n(p);
    n = std::move(grown);
  }
  // Adds one to the count of parent id.
  void countup(std::int32_t id) {
    cover(id);
    top = std::max(top, id);
    ++n(id);
  }
};

struct SlotWork {
  std::vector<std::int16_t> members, reps, others;
  std::vector<std::int32_t> fathers, mothers;             // parent numbers met, for clearing flags
  ParentCounts famf, famm;                                // families per local father, per local mother
  FArray<std::int32_t, 1> matecount{"slot mate counts"};  // mates listed per local father
  // Mate table: entries 1..matecap of local father lf in column lf.
  FArray<std::int32_t, 2> matemother{"slot mate mothers"}, matefam{"slot mate families"};
  std::int32_t matecap = 0;
};
SlotWork work;

// Empties the member tables gathered for one slot of m members.
void startslot(std::int32_t m) {
  auto& w = work;
  w.members.clear();
  w.members.reserve(static_cast<std::size_t>(m));
  w.reps.clear();
  w.others.clear();
  w.famf.clear();
  w.famm.clear();
}

// The mate table with room for `cap` entries of `fathers` fathers, keeping
// the entries listed so far.
void regrowmates(std::int32_t cap, std::int32_t fathers) {
  auto& w = work;
  FArray<std::int32_t, 1> count{"slot mate counts"};
  FArray<std::int32_t, 2> mother{"slot mate mothers"}, fam{"slot mate families"};
  count.allocate(fathers);
  mother.allocate(cap, fathers);
  fam.allocate(cap, fathers);
  const std::int32_t kept = w.matecount.allocated() ? static_cast<std::int32_t>(w.matecount.ubound(1)) : 0;
  for (std::int32_t f = 1; f <= kept; ++f) {
    count(f) = w.matecount(f);
    for (std::int32_t e = 1; e <= w.matecount(f); ++e) {
      mother(e, f) = w.matemother(e, f);
      fam(e, f) = w.matefam(e, f);
    }
  }
  w.matecount = std::move(count);
  w.matemother = std::move(mother);
  w.matefam = std::move(fam);
  w.matecap = cap;
}

// Room in the mate table for local father lf with at least `need` entries per
// father. The caller's size entries fix the first capacity; a father with
// more mates than they say grows the table rather than writing past it.
void matetableroom(std::int32_t lf, std::int32_t need, std::int32_t c) {
  auto& w = work;
  if (need > w.matecap) {
#ifndef NDEBUG
    std::fprintf(stderr, "addcluster: a father of cluster %d has more mates than its size entries say\n", c);
#else
    (void)c;
#endif
    regrowmates(std::max(need, 2 * w.matecap), static_cast<std::int32_t>(w.matecount.ubound(1)));
  }
  if (lf > w.matecount.ubound(1)) regrowmates(w.matecap, lf);
}

// Stores the member tables gathered in `work` into slot k, with the
// per-parent family counts in indivclustern, and builds the mating tables.
// nf, nm, nfam: the cluster's counts; largest: its largest family (size entry 3).
void storeslot(const FView2<std::int32_t>& table, std::int32_t k, std::int32_t nf, std::int32_t nm,
               std::int32_t largest) {
  auto& v = variables;
  auto& w = work;
  storelist(v.indivcluster(k), w.members);
  v.indivclusteridx(k) = w.members.empty() ? std::int16_t{-1} : w.members.front();
  if (!familytables()) return;
  storelist(v.indivcluster1(k), w.reps);
  storelist(v.indivcluster2(k), w.others);
  auto& cn = v.indivclustern(k);
  cn.deallocate();
  cn.allocate(nf + nm + 1);
  w.famf.cover(nf);
  w.famm.cover(nm);
  std::int32_t most1 = 0, most2 = 0;
  for (std::int32_t p = 1; p <= nf; ++p) {
    cn(p) = w.famf.n(p);
    most1 = std::max(most1, cn(p));
  }
  for (std::int32_t q = 1; q <= nm; ++q) {
    cn(nf + q) = w.famm.n(q);
    most2 = std::max(most2, cn(nf + q));
  }
  cn(nf + nm + 1) = 0;
  const std::int32_t nfam = static_cast<std::int32_t>(w.reps.size());
  FArray<std::int32_t, 1> sizes = farray_of<std::int32_t, 1>(6);
  const std::int32_t entries[6] = {nf, nm, largest, nfam, most1, most2};
  for (std::int32_t e = 1; e <= 6; ++e) sizes(e) = entries[e - 1];
  addfamilycluster(table, view(std::as_const(sizes)), k);
}

// Debug builds: the caller's size entries must be the cluster's true counts.
void checksizes([[maybe_unused]] FView<const std::int32_t> sizes, [[maybe_unused]] std::int32_t nf,
                [[maybe_unused]] std::int32_t nm, [[maybe_unused]] std::int32_t c) {
#ifndef NDEBUG
  if (familytables() && (sizes(1) != nf || sizes(2) != nm || sizes(4) != static_cast<std::int32_t>(work.reps.size())))
    std::fprintf(stderr, "cluster %d: size entries (%d, %d, F %d) differ from its rows (%d, %d, F %d)\n", c, sizes(1),
                 sizes(2), sizes(4), nf, nm, static_cast<std::int32_t>(work.reps.size()));
#endif
}

}  // namespace

void setinitcluster() {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t nclusters = v.crnumfamily(3);

  // Members of every cluster in ascending offspring order.
  for (std::int32_t c = 1; c <= nclusters; ++c) {
    v.indivcluster(c).deallocate();
    v.indivcluster(c).allocate(a.clustersizet(c));
    v.kdxtgt(c) = 0;
  }
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    const std::int32_t c = v.crindivloc(i, 3);
    v.indivcluster(c)(++v.kdxtgt(c)) = static_cast<std::int16_t>(i);
  }

  // Each cluster's rows (father, mother, cluster, offspring) in indivloc2,
  // then its slot.
  const auto rows = view(a.indivloc2);
  const auto identity = view(std::as_const(v.number1tgt));
  for (std::int32_t c = 1; c <= nclusters; ++c) {
    v.indivclusteridx(c) = v.indivcluster(c)(1);
    const std::int32_t m = a.clustersizet(c);
    for (std::int32_t j = 1; j <= m; ++j) {
      const std::int32_t x = v.indivcluster(c)(j);
      a.indivloc2(j, 1) = v.crindivloc(x, 1);
      a.indivloc2(j, 2) = v.crindivloc(x, 2);
      a.indivloc2(j, 3) = c;
      a.indivloc2(j, 4) = x;
    }
    addcluster(rows, c, column(std::as_const(a.clustersize), c, 6), m, m, identity, c);
  }

  const std::int32_t slots = static_cast<std::int32_t>(v.indivclusteridx.ubound(1));
  for (std::int32_t k = nclusters + 1; k <= slots; ++k) freeslot(k);
  setindivclusterindex();
  // The slots were rebuilt (and addfamilycluster used the focal partner
  // counts as scratch): no focal slot may be served from its cache.
  a.lastfamilyid.fill(0);
}

void addcluster(const FView2<std::int32_t>& table, std::int32_t k, FView<const std::int32_t> sizes, std::int32_t m,
                std::int32_t n, FView<const std::int32_t> rows, std::int32_t c) {
  auto& v = variables;
  auto& a = annealvariables;
  auto& w = work;
  const auto& prt = table;
  const bool tables = familytables();
  const bool onesex = v.numsex == 1;

  startslot(m);
  w.fathers.clear();
  w.mothers.clear();
  // The mate table, kept from the last slot when it has the room the size
  // entries ask for.
  const std::int32_t fathers = std::max(sizes(1), 1);
  w.matecap = std::max(sizes(5), 1);
  if (w.matecount.allocated() && w.matecount.ubound(1) >= fathers && w.matemother.ubound(1) >= w.matecap)
    w.matecount.fill(0);
  else {
    w.matecount.deallocate();
    regrowmates(w.matecap, fathers);
  }

  std::int32_t nf = 0, nm = 0, nfam = 0;
  std::int32_t largest = 0;
  FArray<std::int32_t, 1> famsize{"slot family sizes"};
  famsize.allocate(n);
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t r = rows(i);
    if (prt(r, 3) != c) continue;
    const std::int32_t g = prt(r, 1);
    const std::int32_t h = prt(r, 2);
    const std::int32_t x = prt(r, 4);
    w.members.push_back(static_cast<std::int16_t>(x));

    // Local father and mother ids by first appearance.
    if (a.selectedprntidxq1(g) == 0) {
      a.selectedprntidxq1(g) = 1;
      v.kdxtgt(g) = ++nf;
      w.fathers.push_back(g);
    }
    const std::int32_t lf = v.kdxtgt(g);
    a.indivclusterid(x, 1) = lf;
    if (a.selectedprntidxq2(h) == 0) {
      a.selectedprntidxq2(h) = 1;
      v.ldxtgt(h) = ++nm;
      w.mothers.push_back(h);
    }
    const std::int32_t lm = v.ldxtgt(h);
    a.indivclusterid(x, 2) = lm;

    // Local family: the father's mate table, in the order its entries were added.
    matetableroom(lf, 0, c);
    const std::int32_t nmates = w.matecount(lf);
    std::int32_t f = 0;
    for (std::int32_t e = 1; e <= nmates; ++e)
      if (w.matemother(e, lf) == lm) {
        f = w.matefam(e, lf);
        break;
      }
    if (f > 0) {
      a.indivclusterid(x, 3) = f;
      largest = std::max(largest, ++famsize(f));
      if (tables) w.others.push_back(static_cast<std::int16_t>(x));
      continue;
    }
    f = ++nfam;
    famsize(f) = 1;
    largest = std::max(largest, 1);
    a.indivclusterid(x, 3) = f;
    if (tables) {
      w.reps.push_back(static_cast<std::int16_t>(x));
      w.famf.countup(lf);
      w.famm.countup(lm);
      if (onesex) a.selectedprntidxq3(f) = r;
    }
    matetableroom(lf, nmates + 1, c);
    w.matemother(nmates + 1, lf) = lm;
    w.matefam(nmates + 1, lf) = f;
    ++w.matecount(lf);
  }

  for (const std::int32_t g : w.fathers) a.selectedprntidxq1(g) = 0;
  for (const std::int32_t h : w.mothers) a.selectedprntidxq2(h) = 0;
  checksizes(sizes, nf, nm, c);
  storeslot(table, k, nf, nm, largest);
  checkscratchclear("AddCluster");
}

void addcluster2(const FView2<std::int32_t>& table, std::int32_t k, FView<const std::int32_t> sizes, std::int32_t m,
                 std::int32_t n, FView<const std::int32_t> rows, std::int32_t c) {
  auto& v = variables;
  auto& a = annealvariables;
  auto& w = work;
  const auto& prt = table;
  const bool tables = familytables();

  startslot(m);
  std::int32_t nf = 0, nm = 0;
  std::int32_t nfam = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t r = rows(i);
    if (prt(r, 3) != c) continue;
    const std::int32_t x = prt(r, 4);
    w.members.push_back(static_cast<std::int16_t>(x));
    if (!tables) continue;
    const std::int32_t f = a.indivclusterid(x, 3);
    const std::int32_t lf = a.indivclusterid(x, 1);
    const std::int32_t lm = a.indivclusterid(x, 2);
    nf = std::max(nf, lf);
    nm = std::max(nm, lm);
    if (a.selectedprntidxq2(f) == 0) {
      a.selectedprntidxq2(f) = 1;
      w.reps.push_back(static_cast<std::int16_t>(x));
      ++nfam;
      w.famf.countup(lf);
      w.famm.countup(lm);
      if (v.numsex == 1) a.selectedprntidxq3(nfam) = r;
    } else {
      w.others.push_back(static_cast<std::int16_t>(x));
    }
  }
  for (const std::int16_t x : w.reps) a.selectedprntidxq2(a.indivclusterid(x, 3)) = 0;
  checksizes(sizes, nf, nm, c);
  storeslot(table, k, nf, nm, sizes(3));
  checkscratchclear("AddCluster2");
}

void addcluster1(const FView2<std::int32_t>& table, std::int32_t k, [[maybe_unused]] std::int32_t m, std::int32_t n,
                 FView<const std::int32_t> rows) {
  auto& v = variables;
  auto& a = annealvariables;
  assert(m == n);
  auto& list = v.indivcluster(k);
  list.deallocate();
  list.allocate(n);
  for (std::int32_t j = 1; j <= n; ++j) {
    const std::int32_t x = table(rows(j), 4);
    list(j) = static_cast<std::int16_t>(x);
    a.indivclusterid(x, 1) = 1;
    a.indivclusterid(x, 2) = 1;
    a.indivclusterid(x, 3) = 1;
  }
  v.indivclusteridx(k) = n >= 1 ? list(1) : std::int16_t{-1};
}

void addfamilycluster(const FView2<std::int32_t>& table, FView<const std::int32_t> sizes, std::int32_t k) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t nf = sizes(1);
  const std::int32_t nm = sizes(2);
  const std::int32_t np = nf + nm;
  const auto& reps = v.indivcluster1(k);
  const std::int32_t nfam = static_cast<std::int32_t>(reps.size(1));

  // Per-parent family counts become the offsets of each parent's block.
  auto& cn = v.indivclustern(k);
  std::int32_t total = 0;
  for (std::int32_t p = 1; p <= np; ++p) {
    const std::int32_t count = cn(p);
    cn(p) = total;
    total += count;
  }
  cn(np + 1) = total;

  configwork::growrows(a.numpartner1, std::max({nf, nm, 1}), 2);
  for (std::int32_t p = 1; p <= nf; ++p) a.numpartner1(p, 1) = 0;
  for (std::int32_t q = 1; q <= nm; ++q) a.numpartner1(q, 2) = 0;

  auto& cm = v.indivclusterm(k);
  auto& cf = v.indivclusterf(k);
  cm.deallocate();
  cm.allocate(2 * nfam);
  cf.deallocate();
  cf.allocate(nfam, 2);
  for (std::int32_t s = 1; s <= 2; ++s) {
    const std::int32_t base = s == 1 ? 0 : nf;
    for (std::int32_t i = 1; i <= nfam; ++i) {
      const std::int32_t x = reps(i);
      const std::int32_t d = a.indivclusterid(x, s);
      cm(cn(base + d) + a.numpartner1(d, s) + 1) = a.indivclusterid(x, 3);
      ++a.numpartner1(d, s);
      cf(i, s) = static_cast<std::int16_t>(d);
    }
  }

  // One sex: link the father and mother ids of an individual that has both
  // roles in this cluster (the parent numbers share one numbering).
  if (v.numsex == 1) {
    auto& cj = v.indivclusterj(k);
    cj.deallocate();
    cj.allocate(np);
    cj.fill(0);
    const auto& prt = table;
    for (std::int32_t i = 1; i <= nfam; ++i)
      a.selectedprntidxq1(prt(a.selectedprntidxq3(i), 1)) = a.indivclusterid(reps(i), 1);
    for (std::int32_t i = 1; i <= nfam; ++i) {
      const std::int32_t h = prt(a.selectedprntidxq3(i), 2);
      const std::int32_t af = a.selectedprntidxq1(h);
      if (af > 0) {
        const std::int32_t b = a.indivclusterid(reps(i), 2);
        cj(af) = static_cast<std::int16_t>(b);
        cj(nf + b) = static_cast<std::int16_t>(af);
        a.selectedprntidxq1(h) = 0;
      }
    }
    for (std::int32_t i = 1; i <= nfam; ++i) {
      a.selectedprntidxq1(prt(a.selectedprntidxq3(i), 1)) = 0;
      a.selectedprntidxq3(i) = 0;
    }
  }
}

void replacecluster(std::int32_t c, std::int32_t s) {
  auto& v = variables;
  const std::int32_t nclusters = v.crnumfamily(3);
  std::int32_t l = s;
  if (s < 1) {
    for (std::int32_t i = 1; i <= nclusters; ++i)
      if (v.indivclusteridx(i) > 0 && v.crindivloc(v.indivclusteridx(i), 3) == c) {
        l = i;
        break;
      }
  }
  assert(l >= 1 && v.indivclusteridx(l) > 0 && "replacecluster: the cluster has no slot");
  std::int32_t h = nclusters;
  while (v.indivclusteridx(h) == -1) --h;
  if (l == h) {
    freeslot(h);
    return;
  }
  v.indivcluster(l) = std::move(v.indivcluster(h));
  if (familytables()) {
    v.indivcluster1(l) = std::move(v.indivcluster1(h));
    v.indivcluster2(l) = std::move(v.indivcluster2(h));
    v.indivclustern(l) = std::move(v.indivclustern(h));
    v.indivclusterm(l) = std::move(v.indivclusterm(h));
    v.indivclusterf(l) = std::move(v.indivclusterf(h));
  }
  if (v.indivclusterj.allocated()) v.indivclusterj(l) = std::move(v.indivclusterj(h));
  v.indivclusteridx(l) = v.indivclusteridx(h);
  freeslot(h);
}

void setindivclusterindex() {
  auto& v = variables;
  const std::int16_t nclusters = static_cast<std::int16_t>(v.crnumfamily(3));
  for (std::int32_t i = 1; i <= nclusters; ++i)
    v.indivclusterindex(v.crindivloc(v.indivclusteridx(i), 3)) = static_cast<std::int16_t>(i);
}

}  // namespace vorpel
