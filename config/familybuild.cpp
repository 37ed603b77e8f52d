// Family structure builders: load the structure of the offspring being scored
// (parents per sex, full-sib families and their members, mates per parent and,
// for a monoecious species, which father and mother entries are one
// individual) from rows of a configuration view, for the likelihood engine
// and for the cluster tables.
#include <algorithm>
#include <cstdint>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "control/errorstop.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// Work tables of familybuild, indexed from 0 by listed row (1..n),
// first-numbering id, local parent or family; kept between calls so that a
// build allocates only when a larger structure needs more room.
struct BuildWork {
  FArray<std::int32_t, 1> off{"build off"}, pf{"build pf"},
      pm{"build pm"};                                                      // per row: offspring, father and mother ids
  FArray<std::int32_t, 1> rowfam{"build rowfam"};                          // per row: family, 0 = not in the structure
  FArray<std::uint8_t, 1> takenf{"build takenf"};                          // cluster search marks per individual
  FArray<std::int32_t, 1> localf{"build localf"}, localm{"build localm"};  // first-numbering id -> local id
  FArray<std::int32_t, 1> indivf{"build indivf"};                          // local father -> first-numbering id
  FArray<std::uint64_t, 1> pairseen{"build pairseen"};  // bit (f - 1) nm + m - 1 set once the pair (f, m) is met
  FArray<std::int32_t, 1> head{"build head"}, tail{"build tail"}, nextfam{"build nextfam"};  // each father's families
  FArray<std::int32_t, 1> famm{"build famm"}, famf{"build famf"}, famsize{"build famsize"};  // per family
  FArray<std::int32_t, 1> matesf{"build matesf"}, matesm{"build matesm"};  // mates per local father and mother
  FArray<std::int32_t, 1> cursor{"build cursor"};                          // fill position per family
};
BuildWork work;

// Makes a work table cover 0..hi, growing it only when it is smaller.
template <typename T>
void cover(FArray<T, 1>& a, std::int64_t hi) {
  configwork::growto(a, 0, hi);
}

// Makes a work table cover 0..hi with every entry of 0..hi zero.
template <typename T>
void zeroed(FArray<T, 1>& a, std::int64_t hi) {
  cover(a, hi);
  std::fill(&a(0), &a(0) + (hi + 1), T{});
}

// Members of families 1..F laid out in familymembertgt in row order, with
// familymember(f) viewing family f's slice. famsize(f) holds the sizes.
void placemembers(std::int32_t n, std::int32_t nfam) {
  auto& a = annealvariables;
  auto& w = work;
  a.familymember.deallocate();
  a.familymember.allocate(nfam);
  zeroed(w.cursor, nfam);
  std::int32_t pos = 0;
  for (std::int32_t f = 1; f <= nfam; ++f) {
    w.cursor(f) = pos;
    a.familymember(f) = view(a.familymembertgt, pos + 1, w.famsize(f));
    pos += w.famsize(f);
  }
  for (std::int32_t i = 1; i <= n; ++i)
    if (w.rowfam(i) > 0) a.familymembertgt(++w.cursor(w.rowfam(i))) = static_cast<std::int16_t>(w.off(i));
}

// Monoecious links between the father and mother entries of one individual.
// nf, nm: parents of the structure; localm(id) = local mother id of the
// individual with first-numbering id, indivf(f) = id of local father f.
void linkroles(std::int32_t nf, std::int32_t nm, bool selfed) {
  auto& v = variables;
  configwork::growrows(v.parentjdx, std::max(nf, nm), 2);
  for (std::int32_t f = 1; f <= nf; ++f) v.parentjdx(f, 1) = 0;
  for (std::int32_t m = 1; m <= nm; ++m) v.parentjdx(m, 2) = 0;
  if (nf == 1 && nm == 1) {
    if (selfed) {
      v.parentjdx(1, 1) = 1;
      v.parentjdx(1, 2) = 1;
    }
    return;
  }
  for (std::int32_t f = 1; f <= nf; ++f) {
    const std::int32_t m = work.localm(work.indivf(f));
    if (m > 0) {
      v.parentjdx(f, 1) = m;
      v.parentjdx(m, 2) = f;
    }
  }
}

// What familybuild learns of the listed rows step by step.
struct Layout {
  const FView2<std::int32_t>& prt;
  std::int32_t n = 0;
  bool onesex = false;              // one joint numbering of fathers and mothers
  bool allmono = false;             // every parent monogamous in a two-sex species
  std::int32_t nid1 = 0, nid2 = 0;  // parents in the first numbering
  std::int32_t startid = 0;         // the start father in the first numbering
  std::int32_t nf = 0, nm = 0;      // fathers and mothers of the structure
};

// Offspring numbers and the first numbering of the parents along the rows
// (one joint numbering for a monoecious species; fathers only when every
// parent is monogamous in a two-sex species).
void numberparents(Layout& L, std::int32_t start) {
  const auto& v = variables;
  auto& map = annealvariables.selectedprntidxq1;
  auto& w = work;
  const auto& prt = L.prt;
  const std::int32_t n = L.n;
  cover(w.off, n);
  cover(w.pf, n);
  cover(w.pm, n);
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t r = v.indivorder(i);
    w.off(i) = prt(r, 4);
    const std::int32_t g = prt(r, 1);
    if (map(g) == 0) map(g) = ++L.nid1;
    w.pf(i) = map(g);
    if (L.onesex) {
      const std::int32_t h = prt(r, 2);
      if (map(h) == 0) map(h) = ++L.nid1;
      w.pm(i) = map(h);
    }
  }
  L.startid = start > 0 ? map(start) : 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t r = v.indivorder(i);
    map(prt(r, 1)) = 0;
    if (L.onesex) map(prt(r, 2)) = 0;
  }
  if (!L.onesex && !L.allmono) {
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::int32_t h = prt(v.indivorder(i), 2);
      if (map(h) == 0) map(h) = ++L.nid2;
      w.pm(i) = map(h);
    }
    for (std::int32_t i = 1; i <= n; ++i) map(prt(v.indivorder(i), 2)) = 0;
  }
}

// Which rows form the structure: rowfam(i) = 1 for a row in it.
void selectrows(const Layout& L, std::int32_t start, std::int32_t onecluster) {
  auto& w = work;
  const std::int32_t n = L.n;
  zeroed(w.rowfam, n);
  auto& instr = w.rowfam;
  if (L.allmono) {
    const std::int32_t structfather = L.startid > 0 ? L.startid : (n >= 1 ? w.pf(1) : 0);
    for (std::int32_t i = 1; i <= n; ++i) instr(i) = w.pf(i) == structfather;
  } else if (start <= 0 || (!L.onesex && onecluster != 0)) {
    for (std::int32_t i = 1; i <= n; ++i) instr(i) = 1;
  } else {
    // Closure from the start father: a row joins when one of its parents is
    // in the cluster already and brings its other parent in. Marks are kept
    // per individual: fathers 1..nid1, mothers after them (one sex: an
    // individual's father and mother roles share its id).
    const std::int32_t shift = L.onesex ? 0 : L.nid1;
    zeroed(w.takenf, L.nid1 + (L.onesex ? 0 : L.nid2));
    w.takenf(L.startid) = 1;
    std::int32_t taken = 0;
    bool added = true;
    while (added && taken < n) {
      added = false;
      for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t g = w.pf(i), h = shift + w.pm(i);
        if (instr(i) || (!w.takenf(g) && !w.takenf(h))) continue;
        instr(i) = 1;
        ++taken;
        if (!w.takenf(g) || !w.takenf(h)) added = true;
        w.takenf(g) = 1;
        w.takenf(h) = 1;
      }
    }
  }
}

// Local numbering of the structure's fathers and mothers by first appearance.
void numberlocal(Layout& L) {
  auto& w = work;
  if (L.allmono) {
    L.nf = L.nm = 1;
    return;
  }
  zeroed(w.localf, L.nid1);
  zeroed(w.localm, L.onesex ? L.nid1 : L.nid2);
  zeroed(w.indivf, L.n);
  for (std::int32_t i = 1; i <= L.n; ++i) {
    if (!w.rowfam(i)) continue;
    if (w.localf(w.pf(i)) == 0) {
      w.localf(w.pf(i)) = ++L.nf;
      w.indivf(L.nf) = w.pf(i);
    }
    if (w.localm(w.pm(i)) == 0) w.localm(w.pm(i)) = ++L.nm;
  }
}

// A single full-sib family: its members, sizes and tables.
void singlefamily(const Layout& L, std::int32_t& count, std::int32_t& largest, std::int32_t build) {
  auto& v = variables;
  auto& a = annealvariables;
  auto& w = work;
  const std::int32_t n = L.n;
  auto& instr = w.rowfam;
  if (!L.allmono || !v.nchild.allocated()) {
    v.nchild.deallocate();
    v.nchild.allocate(1, 1);
  }
  std::int32_t c = 0;
  for (std::int32_t i = 1; i <= n; ++i)
    if (instr(i)) {
      instr(i) = 1;
      ++c;
    }
  zeroed(w.famsize, 1);
  w.famsize(1) = c;
  placemembers(n, 1);
  v.numberfsfamily = 1;
  if (build != 0) {
    v.familystructure.deallocate();
    v.familystructure.allocate(1, 1);
    v.familystructure(1, 1) = a.familymember(1);
  } else {
    for (std::int32_t i = 1; i <= n; ++i)
      if (instr(i)) {
        a.indivclusterid(w.off(i), 1) = 1;
        a.indivclusterid(w.off(i), 2) = 1;
        a.indivclusterid(w.off(i), 3) = 1;
      }
  }
  v.nchild.fill(static_cast<std::int16_t>(c));
  count = c;
  largest = c;
  a.maxnumpartner(1) = 1;
  a.maxnumpartner(2) = 1;
  if (L.onesex) {
    std::int32_t first = 1;
    while (first < n && !instr(first)) ++first;
    const std::int32_t r = n >= 1 ? v.indivorder(first) : 0;
    const bool selfed = n >= 1 && L.prt(r, 1) == L.prt(r, 2);
    linkroles(1, 1, selfed);
  }
}

// General structure: families numbered by first appearance of their
// father-mother pair, each row given its family; returns the families.
std::int32_t numberfamilies(const Layout& L, std::int32_t& count, std::int32_t build, std::int32_t recordids) {
  auto& a = annealvariables;
  auto& w = work;
  const std::int32_t n = L.n, nf = L.nf, nm = L.nm;
  auto& instr = w.rowfam;
  const std::int64_t pairs = static_cast<std::int64_t>(nf) * nm;
  zeroed(w.pairseen, (pairs + 63) / 64);
  zeroed(w.head, nf);
  zeroed(w.tail, nf);
  zeroed(w.matesf, nf);
  zeroed(w.matesm, nm);
  // Per-family entries are set as each family is met.
  for (auto* t : {&w.nextfam, &w.famm, &w.famf, &w.famsize}) cover(*t, n);
  std::int32_t nfam = 0;
  count = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    if (!instr(i)) continue;
    ++count;
    const std::int32_t f = w.localf(w.pf(i));
    const std::int32_t m = w.localm(w.pm(i));
    const std::int64_t bit = static_cast<std::int64_t>(f - 1) * nm + (m - 1);
    std::int32_t fam = 0;
    if ((w.pairseen(bit >> 6) >> (bit & 63) & 1) == 0) {
      w.pairseen(bit >> 6) |= std::uint64_t{1} << (bit & 63);
      fam = ++nfam;
      ++w.matesf(f);
      ++w.matesm(m);
      w.famm(fam) = m;
      w.famf(fam) = f;
      w.famsize(fam) = 0;
      w.nextfam(fam) = 0;
      if (w.head(f) == 0)
        w.head(f) = fam;
      else
        w.nextfam(w.tail(f)) = fam;
      w.tail(f) = fam;
    } else {
      fam = w.head(f);
      while (w.famm(fam) != m) fam = w.nextfam(fam);
    }
    ++w.famsize(fam);
    instr(i) = fam;
    if (build == 0 && recordids > 0) {
      a.indivclusterid(w.off(i), 1) = f;
      a.indivclusterid(w.off(i), 2) = m;
      a.indivclusterid(w.off(i), 3) = fam;
    }
  }
  return nfam;
}

// The largest of t(1..k), at least floor.
std::int32_t largestof(const FArray<std::int32_t, 1>& t, std::int32_t k, std::int32_t floor) {
  std::int32_t top = floor;
  for (std::int32_t j = 1; j <= k; ++j) top = std::max(top, t(j));
  return top;
}

// The engine's tables of the general structure: offspring counts and member
// views per father-mother pair.
void familytables(const Layout& L, std::int32_t nfam) {
  auto& v = variables;
  auto& a = annealvariables;
  auto& w = work;
  v.nchild.deallocate();
  v.nchild.allocate(L.nf, L.nm);
  v.familystructure.deallocate();
  v.familystructure.allocate(L.nf, L.nm);
  for (std::int32_t fam = 1; fam <= nfam; ++fam) {
    v.nchild(w.famf(fam), w.famm(fam)) = static_cast<std::int16_t>(w.famsize(fam));
    v.familystructure(w.famf(fam), w.famm(fam)) = a.familymember(fam);
  }
}

}  // namespace

void familybuild(const FView2<std::int32_t>& rows, std::int32_t start, std::int32_t n,
                 [[maybe_unused]] std::int32_t idcol, std::int32_t& count, std::int32_t& largest, std::int32_t build,
                 std::int32_t recordids, [[maybe_unused]] std::int32_t reserved, std::int32_t onecluster) {
  stoponoutofmemory("FamilyBuild", [&] {
    auto& v = variables;
    auto& a = annealvariables;
    auto& w = work;
    Layout L{rows};
    L.n = n;
    L.onesex = v.numsex == 1;
    L.allmono = v.allmonogamy == 1 && v.numsex == 2;

    numberparents(L, start);
    selectrows(L, start, onecluster);
    numberlocal(L);
    v.nparent(1) = L.nf;
    v.nparent(2) = L.nm;

    if (L.nf == 1 && L.nm == 1) {
      singlefamily(L, count, largest, build);
      return;
    }

    const std::int32_t nfam = numberfamilies(L, count, build, recordids);
    v.numberfsfamily = static_cast<std::int16_t>(nfam);
    largest = largestof(w.famsize, nfam, 1);
    placemembers(n, nfam);
    a.maxnumpartner(1) = largestof(w.matesf, L.nf, 0);
    a.maxnumpartner(2) = largestof(w.matesm, L.nm, 0);

    if (build != 0) familytables(L, nfam);
    // Individual behind each mother: first-numbering id -> local mother id.
    if (L.onesex) linkroles(L.nf, L.nm, false);
  });
  configwork::checkscratchclear("FamilyBuild");
}

void familybuild1(const FView2<std::int32_t>& rows, std::int32_t& count, std::int32_t sex, std::int32_t& largest,
                  std::int32_t build, std::int32_t recordids, std::int32_t n, std::int32_t parent) {
  stoponoutofmemory("FamilyBuild1", [&] {
    auto& v = variables;
    auto& a = annealvariables;
    auto& w = work;
    const auto& prt = rows;
    auto& map = a.selectedprntidxq1;
    const std::int32_t sa = sex;
    const std::int32_t sb = 3 - sex;

    // The family's rows, each with its family: the other parent by first appearance.
    zeroed(w.rowfam, n);
    cover(w.off, n);
    cover(w.famsize, n);
    std::int32_t nfam = 0;
    count = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::int32_t r = v.indivorder(i);
      if (parent > 0 && prt(r, sa) != parent) continue;
      const std::int32_t b = prt(r, sb);
      if (map(b) == 0) {
        map(b) = ++nfam;
        w.famsize(nfam) = 0;
      }
      w.rowfam(i) = map(b);
      w.off(i) = prt(r, 4);
      ++w.famsize(map(b));
      ++count;
    }
    for (std::int32_t i = 1; i <= n; ++i)
      if (w.rowfam(i) > 0) map(prt(v.indivorder(i), sb)) = 0;

    v.nparent(sa) = 1;
    v.nparent(sb) = nfam;
    v.numberfsfamily = static_cast<std::int16_t>(nfam);
    largest = largestof(w.famsize, nfam, 0);
    v.nchild.deallocate();
    v.nchild.allocate(v.nparent(1), v.nparent(2));
    for (std::int32_t f = 1; f <= nfam; ++f) {
      if (sa == 1)
        v.nchild(1, f) = static_cast<std::int16_t>(w.famsize(f));
      else
        v.nchild(f, 1) = static_cast<std::int16_t>(w.famsize(f));
    }
    if (recordids > 0 && build == 0) {
      for (std::int32_t i = 1; i <= n; ++i) {
        if (w.rowfam(i) == 0) continue;
        a.indivclusterid(w.off(i), sa) = 1;
        a.indivclusterid(w.off(i), sb) = w.rowfam(i);
        a.indivclusterid(w.off(i), 3) = w.rowfam(i);
      }
    }
    placemembers(n, nfam);
    a.maxnumpartner(sa) = nfam;
    a.maxnumpartner(sb) = 1;
    if (build != 0) {
      v.familystructure.deallocate();
      v.familystructure.allocate(v.nparent(1), v.nparent(2));
      for (std::int32_t f = 1; f <= nfam; ++f) {
        if (sa == 1)
          v.familystructure(1, f) = a.familymember(f);
        else
          v.familystructure(f, 1) = a.familymember(f);
      }
    }
  });
  configwork::checkscratchclear("FamilyBuild1");
}

void setclustersize(std::int32_t c, std::int32_t count, std::int32_t largest) {
  const auto& v = variables;
  auto& a = annealvariables;
  a.clustersize(1, c) = v.nparent(1);
  a.clustersize(2, c) = v.nparent(2);
  a.clustersize(3, c) = largest;
  a.clustersize(4, c) = v.numberfsfamily;
  a.clustersize(5, c) = a.maxnumpartner(1);
  a.clustersize(6, c) = a.maxnumpartner(2);
  a.clustersizet(c) = count;
}

}  // namespace vorpel
