// Family structure builders: load the structure of the offspring being scored
// (parents per sex, full-sib families and their members, mates per parent and,
// for a monoecious species, which father and mother entries are one
// individual) from rows of a configuration view, for the likelihood engine
// and for the cluster tables.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "control/errorstop.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// Work tables of familybuild, indexed by listed row (1..n), first-numbering
// id, local parent or family; kept between calls so that a build allocates
// only when a larger structure needs more room.
struct BuildWork {
  std::vector<std::int32_t> off, pf, pm;          // per row: offspring, first-numbering father and mother ids
  std::vector<std::int32_t> rowfam;               // per row: family, 0 = not in the structure
  std::vector<std::uint8_t> takenf;               // cluster search marks per individual
  std::vector<std::int32_t> localf, localm;       // renumbering: first-numbering id -> local id
  std::vector<std::int32_t> indivf;               // local father -> first-numbering id
  std::vector<std::uint64_t> pairseen;            // bit (f - 1) nm + m set once the pair (f, m) is met
  std::vector<std::int32_t> head, tail, nextfam;  // each father's families as a list
  std::vector<std::int32_t> famm, famf, famsize;  // per family: mother, father, size
  std::vector<std::int32_t> matesf, matesm;       // mates per local father and mother
  std::vector<std::int32_t> cursor;               // fill position per family
};
BuildWork work;

template <typename T>
void zeroed(std::vector<T>& v, std::size_t n) {
  v.assign(n, T{});
}

// Members of families 1..F laid out in familymembertgt in row order, with
// familymember(f) viewing family f's slice. famsize(f) holds the sizes.
void placemembers(std::int32_t n, std::int32_t nfam) {
  auto& a = annealvariables;
  auto& w = work;
  a.familymember.deallocate();
  a.familymember.allocate(nfam);
  zeroed(w.cursor, static_cast<std::size_t>(nfam) + 1);
  std::int32_t pos = 0;
  for (std::int32_t f = 1; f <= nfam; ++f) {
    w.cursor[f] = pos;
    a.familymember(f) = view(a.familymembertgt, pos + 1, w.famsize[f]);
    pos += w.famsize[f];
  }
  for (std::int32_t i = 1; i <= n; ++i)
    if (w.rowfam[i] > 0) a.familymembertgt(++w.cursor[w.rowfam[i]]) = static_cast<std::int16_t>(w.off[i]);
}

// Monoecious links between the father and mother entries of one individual.
// nf, nm: parents of the structure; indivm(id) = local mother id of the
// individual with first-numbering id, indivf(f) = id of local father f.
void linkroles(std::int32_t nf, std::int32_t nm, const std::vector<std::int32_t>& indivm, bool selfed) {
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
    const std::int32_t m = indivm[static_cast<std::size_t>(work.indivf[f])];
    if (m > 0) {
      v.parentjdx(f, 1) = m;
      v.parentjdx(m, 2) = f;
    }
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
    const auto& prt = rows;
    const bool onesex = v.numsex == 1;
    const bool allmono = v.allmonogamy == 1 && v.numsex == 2;
    auto& map = a.selectedprntidxq1;
    const std::size_t listed = static_cast<std::size_t>(n) + 1;

    // Offspring numbers and the first numbering of the parents along the rows
    // (one joint numbering for a monoecious species; fathers only when every
    // parent is monogamous in a two-sex species).
    w.off.resize(listed);
    w.pf.resize(listed);
    w.pm.resize(listed);
    std::int32_t nid1 = 0, nid2 = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::int32_t r = v.indivorder(i);
      w.off[i] = prt(r, 4);
      const std::int32_t g = prt(r, 1);
      if (map(g) == 0) map(g) = ++nid1;
      w.pf[i] = map(g);
      if (onesex) {
        const std::int32_t h = prt(r, 2);
        if (map(h) == 0) map(h) = ++nid1;
        w.pm[i] = map(h);
      }
    }
    const std::int32_t startid = start > 0 ? map(start) : 0;
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::int32_t r = v.indivorder(i);
      map(prt(r, 1)) = 0;
      if (onesex) map(prt(r, 2)) = 0;
    }
    if (!onesex && !allmono) {
      for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t h = prt(v.indivorder(i), 2);
        if (map(h) == 0) map(h) = ++nid2;
        w.pm[i] = map(h);
      }
      for (std::int32_t i = 1; i <= n; ++i) map(prt(v.indivorder(i), 2)) = 0;
    }

    // Which rows form the structure.
    zeroed(w.rowfam, listed);
    auto& instr = w.rowfam;  // 1 = in the structure, until families are numbered
    std::int32_t structfather = 0;
    if (allmono) {
      structfather = startid > 0 ? startid : (n >= 1 ? w.pf[1] : 0);
      for (std::int32_t i = 1; i <= n; ++i) instr[i] = w.pf[i] == structfather;
    } else if (start <= 0 || (!onesex && onecluster != 0)) {
      for (std::int32_t i = 1; i <= n; ++i) instr[i] = 1;
    } else {
      // Closure from the start father: a row joins when one of its parents is
      // in the cluster already and brings its other parent in. Marks are kept
      // per individual: fathers 1..nid1, mothers after them (one sex: an
      // individual's father and mother roles share its id).
      const std::int32_t shift = onesex ? 0 : nid1;
      zeroed(w.takenf, static_cast<std::size_t>(nid1 + (onesex ? 0 : nid2)) + 1);
      w.takenf[startid] = 1;
      std::int32_t taken = 0;
      bool added = true;
      while (added && taken < n) {
        added = false;
        for (std::int32_t i = 1; i <= n; ++i) {
          const std::int32_t g = w.pf[i], h = shift + w.pm[i];
          if (instr[i] || (!w.takenf[g] && !w.takenf[h])) continue;
          instr[i] = 1;
          ++taken;
          if (!w.takenf[g] || !w.takenf[h]) added = true;
          w.takenf[g] = 1;
          w.takenf[h] = 1;
        }
      }
    }

    // Local numbering of the structure's fathers and mothers by first appearance.
    std::int32_t nf = 0, nm = 0;
    if (allmono) {
      nf = nm = 1;
    } else {
      zeroed(w.localf, static_cast<std::size_t>(nid1) + 1);
      zeroed(w.localm, static_cast<std::size_t>(onesex ? nid1 : nid2) + 1);
      w.indivf.assign(1, 0);
      for (std::int32_t i = 1; i <= n; ++i) {
        if (!instr[i]) continue;
        if (w.localf[w.pf[i]] == 0) {
          w.localf[w.pf[i]] = ++nf;
          w.indivf.push_back(w.pf[i]);
        }
        if (w.localm[w.pm[i]] == 0) w.localm[w.pm[i]] = ++nm;
      }
    }
    v.nparent(1) = nf;
    v.nparent(2) = nm;

    if (nf == 1 && nm == 1) {
      // A single full-sib family.
      if (!allmono || !v.nchild.allocated()) {
        v.nchild.deallocate();
        v.nchild.allocate(1, 1);
      }
      std::int32_t c = 0;
      for (std::int32_t i = 1; i <= n; ++i)
        if (instr[i]) {
          instr[i] = 1;
          ++c;
        }
      zeroed(w.famsize, 2);
      w.famsize[1] = c;
      placemembers(n, 1);
      v.numberfsfamily = 1;
      if (build != 0) {
        v.familystructure.deallocate();
        v.familystructure.allocate(1, 1);
        v.familystructure(1, 1) = a.familymember(1);
      } else {
        for (std::int32_t i = 1; i <= n; ++i)
          if (instr[i]) {
            a.indivclusterid(w.off[i], 1) = 1;
            a.indivclusterid(w.off[i], 2) = 1;
            a.indivclusterid(w.off[i], 3) = 1;
          }
      }
      v.nchild.fill(static_cast<std::int16_t>(c));
      count = c;
      largest = c;
      a.maxnumpartner(1) = 1;
      a.maxnumpartner(2) = 1;
      if (onesex) {
        std::int32_t first = 1;
        while (first < n && !instr[first]) ++first;
        const std::int32_t r = n >= 1 ? v.indivorder(first) : 0;
        const bool selfed = n >= 1 && prt(r, 1) == prt(r, 2);
        linkroles(1, 1, {}, selfed);
      }
      return;
    }

    // General structure: families by first appearance of their father-mother pair.
    const std::size_t pairs = static_cast<std::size_t>(nf) * static_cast<std::size_t>(nm);
    zeroed(w.pairseen, (pairs + 63) / 64);
    zeroed(w.head, static_cast<std::size_t>(nf) + 1);
    zeroed(w.tail, static_cast<std::size_t>(nf) + 1);
    zeroed(w.matesf, static_cast<std::size_t>(nf) + 1);
    zeroed(w.matesm, static_cast<std::size_t>(nm) + 1);
    w.nextfam.assign(1, 0);
    w.famm.assign(1, 0);
    w.famf.assign(1, 0);
    w.famsize.assign(1, 0);
    std::int32_t nfam = 0;
    count = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
      if (!instr[i]) continue;
      ++count;
      const std::int32_t f = w.localf[w.pf[i]];
      const std::int32_t m = w.localm[w.pm[i]];
      const std::size_t bit = static_cast<std::size_t>(f - 1) * nm + (m - 1);
      std::int32_t fam = 0;
      if ((w.pairseen[bit >> 6] >> (bit & 63) & 1) == 0) {
        w.pairseen[bit >> 6] |= std::uint64_t{1} << (bit & 63);
        fam = ++nfam;
        ++w.matesf[f];
        ++w.matesm[m];
        w.famm.push_back(m);
        w.famf.push_back(f);
        w.famsize.push_back(0);
        w.nextfam.push_back(0);
        if (w.head[f] == 0)
          w.head[f] = fam;
        else
          w.nextfam[w.tail[f]] = fam;
        w.tail[f] = fam;
      } else {
        fam = w.head[f];
        while (w.famm[fam] != m) fam = w.nextfam[fam];
      }
      ++w.famsize[fam];
      instr[i] = fam;
      if (build == 0 && recordids > 0) {
        a.indivclusterid(w.off[i], 1) = f;
        a.indivclusterid(w.off[i], 2) = m;
        a.indivclusterid(w.off[i], 3) = fam;
      }
    }
    v.numberfsfamily = static_cast<std::int16_t>(nfam);
    largest = std::max(1, *std::max_element(w.famsize.begin(), w.famsize.end()));
    placemembers(n, nfam);
    a.maxnumpartner(1) = *std::max_element(w.matesf.begin(), w.matesf.end());
    a.maxnumpartner(2) = *std::max_element(w.matesm.begin(), w.matesm.end());

    if (build != 0) {
      v.nchild.deallocate();
      v.nchild.allocate(nf, nm);
      v.familystructure.deallocate();
      v.familystructure.allocate(nf, nm);
      for (std::int32_t fam = 1; fam <= nfam; ++fam) {
        v.nchild(w.famf[fam], w.famm[fam]) = static_cast<std::int16_t>(w.famsize[fam]);
        v.familystructure(w.famf[fam], w.famm[fam]) = a.familymember(fam);
      }
    }

    if (onesex) {
      // Individual behind each mother: first-numbering id -> local mother id.
      std::vector<std::int32_t> indivm(static_cast<std::size_t>(nid1) + 1, 0);
      for (std::int32_t id = 1; id <= nid1; ++id) indivm[id] = w.localm[id];
      linkroles(nf, nm, indivm, false);
    }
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
    zeroed(w.rowfam, static_cast<std::size_t>(n) + 1);
    w.off.resize(static_cast<std::size_t>(n) + 1);
    w.famsize.assign(1, 0);
    std::int32_t nfam = 0;
    count = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::int32_t r = v.indivorder(i);
      if (parent > 0 && prt(r, sa) != parent) continue;
      const std::int32_t b = prt(r, sb);
      if (map(b) == 0) {
        map(b) = ++nfam;
        w.famsize.push_back(0);
      }
      w.rowfam[i] = map(b);
      w.off[i] = prt(r, 4);
      ++w.famsize[map(b)];
      ++count;
    }
    for (std::int32_t i = 1; i <= n; ++i)
      if (w.rowfam[i] > 0) map(prt(v.indivorder(i), sb)) = 0;

    v.nparent(sa) = 1;
    v.nparent(sb) = nfam;
    v.numberfsfamily = static_cast<std::int16_t>(nfam);
    largest = *std::max_element(w.famsize.begin(), w.famsize.end());
    v.nchild.deallocate();
    v.nchild.allocate(v.nparent(1), v.nparent(2));
    for (std::int32_t f = 1; f <= nfam; ++f) {
      if (sa == 1)
        v.nchild(1, f) = static_cast<std::int16_t>(w.famsize[f]);
      else
        v.nchild(f, 1) = static_cast<std::int16_t>(w.famsize[f]);
    }
    if (recordids > 0 && build == 0) {
      for (std::int32_t i = 1; i <= n; ++i) {
        if (w.rowfam[i] == 0) continue;
        a.indivclusterid(w.off[i], sa) = 1;
        a.indivclusterid(w.off[i], sb) = w.rowfam[i];
        a.indivclusterid(w.off[i], 3) = w.rowfam[i];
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
