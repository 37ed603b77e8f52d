// Mendelian compatibility screens of parents with several families:
// genotypecheck (all offspring of a parent with several mates must be
// explainable by one genotype of that parent) and selfingcheck (a selfing
// parent's selfed family fixes its genotype, which must then explain its
// other families). Both read only error-free codominant loci.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/genotypestore.hpp"
#include "likelihood/likelihood.hpp"
#include "likelihood/screens_internal.hpp"
#include "likelihood/storage.hpp"

namespace vorpel {

namespace {

using screens::Alleles;
using screens::carries;

// Distinct genotypes of all offspring of one parent at one locus.
struct ParentOffspring {
  std::vector<std::int32_t> hom;  // distinct homozygous alleles
  std::vector<Alleles> het;       // distinct heterozygotes
};

// Adds genotype (x, y) of an offspring; false when the parent is already
// excluded: more homozygous alleles than its ploidy, or more heterozygotes
// than the 2a - 3 that carry one of its two alleles.
bool addoffspring(ParentOffspring& s, std::int32_t x, std::int32_t y, std::int32_t ploidy, std::int32_t a) {
  if (x == y) {
    if (std::find(s.hom.begin(), s.hom.end(), x) == s.hom.end()) s.hom.push_back(x);
    return static_cast<std::int32_t>(s.hom.size()) <= ploidy;
  }
  for (const Alleles& g : s.het)
    if (g.a1 == x && g.a2 == y) return true;
  s.het.push_back({x, y});
  return static_cast<std::int32_t>(s.het.size()) <= 2 * a - 3;
}

// Whether every heterozygote carries c or d.
bool covered(const std::vector<Alleles>& het, std::int32_t c, std::int32_t d) {
  return std::all_of(het.begin(), het.end(), [&](const Alleles& g) { return carries(g, c) || carries(g, d); });
}

// Whether one genotype of a parent of the given ploidy explains the
// offspring set s at a locus of a alleles.
bool oneparentgenotype(const ParentOffspring& s, std::int32_t ploidy) {
  const auto& v = variables;
  // The distinct alleles, homozygous ones first, then in the order met.
  std::vector<std::int32_t> alleles = s.hom;
  for (const Alleles& g : s.het)
    for (std::int32_t x : {g.a1, g.a2})
      if (std::find(alleles.begin(), alleles.end(), x) == alleles.end()) alleles.push_back(x);
  if (static_cast<std::int32_t>(alleles.size()) < v.numallelemax) return true;

  const auto h = s.hom.size();
  if (ploidy == 1) {
    if (h == 1) return covered(s.het, s.hom[0], s.hom[0]);
    const Alleles& g = s.het.front();
    return covered(s.het, g.a1, g.a1) || covered(s.het, g.a2, g.a2);
  }
  if (h == 2) return covered(s.het, s.hom[0], s.hom[1]);
  if (h == 1) {
    for (std::int32_t d : alleles)
      if (d != s.hom[0] && covered(s.het, s.hom[0], d)) return true;
    return false;
  }
  // No homozygous offspring: two alleles c and d (or one) cover every heterozygote.
  for (std::size_t i = 0; i < alleles.size(); ++i) {
    const std::int32_t c = alleles[i];
    std::vector<Alleles> rest;
    for (const Alleles& g : s.het)
      if (!carries(g, c)) rest.push_back(g);
    if (rest.empty()) return true;
    for (std::size_t j = i + 1; j < alleles.size(); ++j)
      if (covered(rest, alleles[j], alleles[j])) return true;
  }
  return false;
}

// Collects the offspring of every family of parent k of sex s at locus l
// (a alleles); false when they already exclude the parent.
bool collectoffspring(std::int32_t s, std::int32_t k, std::int32_t l, std::int32_t a, std::int32_t ploidy,
                      ParentOffspring& out) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  const std::int32_t p = lv.npstartloc1(s) + k;
  const auto& column = v.indivgtype2(l);
  const std::int32_t K = v.obsnumallele(l);
  for (std::int32_t x = 1; x <= lv.mate1(0, p); ++x) {
    const std::int32_t mate = lv.mate1(x, p);
    const std::int32_t f = s == 1 ? lv.fsibid(k, mate) : lv.fsibid(mate, k);
    // The full-sib screen's record of the family, when there is one.
    const std::int32_t recorded = screens::recordedgenotypes(f, l);
    if (recorded > 0) {
      for (std::int32_t g = 1; g <= recorded; ++g) {
        const std::int16_t id = v.fsfamilygtype(g, 1, f, v.locus3loc(l));
        if (!addoffspring(out, v.genotypeid(1, id), v.genotypeid(2, id), ploidy, a)) return false;
      }
      continue;
    }
    for (std::int32_t y = lv.familyindivloc(f - 1) + 1; y <= lv.familyindivloc(f); ++y) {
      std::int32_t a1 = 0, a2 = 0;
      storedalleles(column, v.familyindiv(y), K, a1, a2);
      if (a1 <= 0) continue;
      if (!addoffspring(out, std::min(a1, a2), std::max(a1, a2), ploidy, a)) return false;
    }
  }
  return true;
}

}  // namespace

void genotypecheck(std::int32_t& ok, std::int32_t capacity) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  ok = 0;
  const auto& loc = v.locuscodomnoerrorloc;
  ParentOffspring set;
  set.het.reserve(static_cast<std::size_t>(std::max(capacity, 0)) + 1);
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (s == 1 && !(v.nparent(2) >= 2 && v.nparent(1) >= 1)) continue;
    if (s == 2 && v.nparent(1) < 2) continue;
    const std::int32_t ploidy = v.ploidy(s);
    for (std::int32_t k = 1; k <= v.nparent(s); ++k) {
      const std::int32_t p = lv.npstartloc1(s) + k;
      if (lv.hsib2(p) <= 1) continue;
      std::int32_t total = 0;
      for (std::int32_t x = 1; x <= lv.mate1(0, p); ++x)
        total += s == 1 ? v.nchild(k, lv.mate1(x, p)) : v.nchild(lv.mate1(x, p), k);
      if (total <= 2 && ploidy == 2) continue;
      // Two-allele loci can exclude a haploid parent only.
      const std::int32_t first = (ploidy == 1 ? loc(1) : loc(2)) + 1;
      for (std::int32_t pos = first; pos <= loc(3); ++pos) {
        const std::int32_t l = v.locuscodomnoerror(pos);
        // A typed candidate behind the parent is screened by genotypecheckp.
        if (lv.knownprt(p) > 0 && screens::candidategenotype(l, s, lv.knownprt(p)).a1 > 0) continue;
        const std::int32_t a = pos <= loc(2) ? 2 : v.obsnumallele(l);
        set.hom.clear();
        set.het.clear();
        if (!collectoffspring(s, k, l, a, ploidy, set) || !oneparentgenotype(set, ploidy)) return;
      }
    }
  }
  ok = 1;
}

void selfingcheck(std::int32_t& ok) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  ok = 1;
  if (v.numsex == 2) return;
  const auto& loc = v.locuscodomnoerrorloc;
  if (!loc.allocated() || loc(3) <= loc(2)) return;
  const std::int32_t np1 = v.nparent(1);
  for (std::int32_t i = 1; i <= np1; ++i) {
    const std::int32_t m = v.parentjdx(i, 1);
    if (m <= 0 || v.nchild(i, m) <= 0) continue;
    for (std::int32_t pos = loc(2) + 1; pos <= loc(3); ++pos) {
      const std::int32_t l = v.locuscodomnoerror(pos);
      const std::int32_t A = v.obsnumallele(l);
      const auto& column = v.indivgtype2(l);
      // The selfed family: at most three genotypes over at most two alleles.
      std::array<std::int16_t, 3> ids{};
      std::array<std::int32_t, 2> alleles{};
      int nid = 0, na = 0;
      const auto idlist = engine::listview(ids);
      const auto allelelist = engine::listview(alleles);
      const auto& selfed = v.familystructure(i, m);
      for (std::int32_t k = 1; k <= v.nchild(i, m) && nid < numgenotypes(A); ++k) {
        const std::int16_t id = column(selfed(k));
        if (id <= 0 || std::find(ids.begin(), ids.begin() + nid, id) != ids.begin() + nid) continue;
        if (nid == 3) {
          ok = 0;
          return;
        }
        idlist(++nid) = id;
        for (std::int32_t x :
             {static_cast<std::int32_t>(v.genotypeid(1, id)), static_cast<std::int32_t>(v.genotypeid(2, id))}) {
          if (std::find(alleles.begin(), alleles.begin() + na, x) != alleles.begin() + na) continue;
          if (na == 2) {
            ok = 0;
            return;
          }
          allelelist(++na) = x;
        }
      }
      if (na != 2) continue;
      // The parent is u/v: each of its outcrossed offspring carries u or v.
      const Alleles parent{allelelist(1), allelelist(2)};
      auto outcrossed = [&](std::int32_t fi, std::int32_t mj) {
        const auto& list = v.familystructure(fi, mj);
        for (std::int32_t k = 1; k <= v.nchild(fi, mj); ++k) {
          const std::int16_t id = column(list(k));
          if (id > 0 && !carries(parent, v.genotypeid(1, id)) && !carries(parent, v.genotypeid(2, id))) return false;
        }
        return true;
      };
      for (std::int32_t x = 1; x <= lv.mate1(0, i); ++x) {
        const std::int32_t j = lv.mate1(x, i);
        if (j != m && !outcrossed(i, j)) {
          ok = 0;
          return;
        }
      }
      for (std::int32_t x = 1; x <= lv.mate1(0, np1 + m); ++x) {
        const std::int32_t fi = lv.mate1(x, np1 + m);
        if (fi != i && !outcrossed(fi, m)) {
          ok = 0;
          return;
        }
      }
    }
  }
}

}  // namespace vorpel
