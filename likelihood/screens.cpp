// Exclusion screens run before the loci of a structure are summed: the
// full-sib family screen (locussort), the candidate-parent screen
// (genotypecheckp) and the candidate-pair screen at dominant loci
// (genotypecheckpdom). They read only loci free of genotyping errors, where
// one incompatible offspring makes the structure impossible; passing never
// proves compatibility.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <span>

#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/genotypestore.hpp"
#include "likelihood/likelihood.hpp"
#include "likelihood/screens_internal.hpp"
#include "likelihood/storage.hpp"

namespace vorpel {

namespace {

// The distinct genotypes of one full-sib family at one multi-allelic locus:
// homozygotes and heterozygotes in order of first appearance with their
// counts, and the distinct alleles in order of first appearance. The walk
// stops as soon as the family is proven impossible, so the lists stay small.
struct FamilyGenotypes {
  static constexpr int kRoom = 16;
  std::array<std::int16_t, kRoom> hom{}, het{};
  std::array<std::int32_t, kRoom> homn{}, hetn{};
  std::array<std::int32_t, kRoom> allele{};
  int h = 0, e = 0, a = 0;
};

// Adds allele x to the family's distinct-allele list.
void addallele(FamilyGenotypes& g, std::int32_t x) {
  const auto allele = engine::listview(g.allele);
  for (int k = 1; k <= g.a; ++k)
    if (allele(k) == x) return;
  assert(g.a < FamilyGenotypes::kRoom);
  allele(++g.a) = x;
}

// Counts id in one of the lists; true when it is new.
bool countid(std::array<std::int16_t, FamilyGenotypes::kRoom>& idlist,
             std::array<std::int32_t, FamilyGenotypes::kRoom>& countlist, int& size, std::int16_t id) {
  const auto ids = engine::listview(idlist);
  const auto n = engine::listview(countlist);
  for (int k = 1; k <= size; ++k)
    if (ids(k) == id) {
      ++n(k);
      return false;
    }
  assert(size < FamilyGenotypes::kRoom);
  ++size;
  ids(size) = id;
  n(size) = 1;
  return true;
}

// Walks family f's offspring at locus l (more than two alleles).
FamilyGenotypes walkfamily(std::int32_t f, std::int32_t l) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  const auto& column = v.indivgtype2(l);
  const std::int32_t K = v.obsnumallele(l);
  FamilyGenotypes g;
  for (std::int32_t k = lv.familyindivloc(f - 1) + 1; k <= lv.familyindivloc(f); ++k) {
    const std::int16_t id = column(v.familyindiv(k));
    if (id <= 0) continue;
    const bool homozygote = id <= v.maxobsnumallele;
    const bool fresh = homozygote ? countid(g.hom, g.homn, g.h, id) : countid(g.het, g.hetn, g.e, id);
    if (fresh && g.a < K) {
      addallele(g, v.genotypeid(1, id));
      if (!homozygote) addallele(g, v.genotypeid(2, id));
    }
    if (g.h > v.numhomozygotemax || g.a > v.numallelemax) break;
  }
  return g;
}

// Records family f's distinct genotypes at position m of locus3 when they
// fit the record (homozygotes first).
void recordfamily(const FamilyGenotypes& g, std::int32_t f, std::int32_t m) {
  auto& rec = variables.fsfamilygtype;
  if (!rec.allocated() || m < rec.lbound(4) || m > rec.ubound(4) || f > rec.ubound(3)) return;
  if (g.h + g.e > rec.ubound(1)) return;
  const auto hom = engine::listview(g.hom), het = engine::listview(g.het);
  const auto homn = engine::listview(g.homn), hetn = engine::listview(g.hetn);
  std::int32_t n = 0;
  for (int k = 1; k <= g.h; ++k) {
    ++n;
    rec(n, 1, f, m) = hom(k);
    rec(n, 2, f, m) = static_cast<std::int16_t>(homn(k));
  }
  for (int k = 1; k <= g.e; ++k) {
    ++n;
    rec(n, 1, f, m) = het(k);
    rec(n, 2, f, m) = static_cast<std::int16_t>(hetn(k));
  }
  rec(0, 1, f, m) = static_cast<std::int16_t>(n);
}

// Whether the distinct genotypes g of one full-sib family can come from two
// parents; limit is the family's own bound on distinct alleles.
bool familypossible(const FamilyGenotypes& g, std::int32_t limit) {
  const auto& v = variables;
  const std::int32_t amax = v.numallelemax;
  if (g.h > v.numhomozygotemax || g.a > amax || g.a > limit) return false;
  if (g.a == amax && g.h > 0) return false;
  if (g.a == amax && g.e > 2) {
    if (v.haplodiploid != 0) return false;
    // Parents a/b and c/d: each allele lies in exactly two heterozygotes.
    const auto allele = engine::listview(g.allele);
    const auto het = engine::listview(g.het);
    for (int k = 1; k <= g.a; ++k) {
      const std::int32_t x = allele(k);
      int carriers = 0;
      for (int j = 1; j <= g.e; ++j) {
        const std::int16_t id = het(j);
        if (v.genotypeid(1, id) == x || v.genotypeid(2, id) == x) ++carriers;
      }
      if (carriers > 2) return false;
    }
  }
  if (g.a == amax - 1 && g.h > 1) return false;
  return true;
}

// Haplodiploid data at a two-allele locus: the daughters of one father show
// at most his allele as a homozygote.
bool twoallelepossible(std::int32_t f, std::int32_t l) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  const auto& column = v.indivgtype2(l);
  // Whether homozygote code 1 or 2 was met.
  std::array<std::uint8_t, 2> seenlist{};
  const auto seen = engine::listview(seenlist);
  int homs = 0;
  for (std::int32_t k = lv.familyindivloc(f - 1) + 1; k <= lv.familyindivloc(f); ++k) {
    const std::int32_t code = packedcode(column, v.familyindiv(k));
    if ((code == 1 || code == 2) && seen(code) == 0) {
      seen(code) = 1;
      if (++homs > v.numhomozygotemax) return false;
    }
  }
  return true;
}

}  // namespace

void locussort(std::int32_t& ok, std::int32_t skip) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  ok = 1;
  if (skip != 0 || v.numhomozygotemax >= lv.maxfsibsize) return;
  if (lv.maxfsibsize > 99 && v.genotypecheckq == 0) return;
  if (!v.locuscodomnoerror.allocated() || v.locuscodomnoerror(0) < 1 || !v.passlocusq.allocated()) return;

  // Selfed families show at most two alleles; when selfing parents are
  // present and there are at least three multi-allelic loci, outcrossed
  // families are held to nine.
  const bool selfing =
      v.numsex == 1 && lv.selfprnt.allocated() && lv.selfprnt(0) > 0 && v.locus3.allocated() && v.locus3(0) >= 3;
  const std::int32_t first = v.locuscodomnoerrorloc(1) + 1, last = v.locuscodomnoerrorloc(3);
  for (std::int32_t f = 1; f <= lv.numfsibship; ++f) {
    if (lv.clusterfamilysize(f) <= v.numhomozygotemax) continue;
    std::int32_t limit = 99;
    if (selfing) limit = v.parentjdx(lv.clusterfamily(1, f), 1) == lv.clusterfamily(2, f) ? 2 : 9;
    for (std::int32_t k = first; k <= last; ++k) {
      const std::int32_t l = v.locuscodomnoerror(k);
      if (v.passlocusq(l) != 0) continue;
      if (v.obsnumallele(l) > 2) {
        const FamilyGenotypes g = walkfamily(f, l);
        if (g.h <= v.numhomozygotemax) recordfamily(g, f, v.locus3loc(l));
        if (!familypossible(g, limit)) {
          ok = 0;
          return;
        }
      } else if (v.haplodiploid != 0 && !twoallelepossible(f, l)) {
        ok = 0;
        return;
      }
    }
  }
}

namespace screens {

bool carries(const Alleles& p, std::int32_t x) {
  return p.a1 == x || p.a2 == x;
}

bool explained(const OffspringGenotype& o, const Alleles* father, const Alleles* mother) {
  const bool haploid = o.ploidy == 1;
  if (father != nullptr && mother != nullptr) {
    if (o.a1 != o.a2)
      return (carries(*father, o.a1) && carries(*mother, o.a2)) || (carries(*father, o.a2) && carries(*mother, o.a1));
    return carries(*mother, o.a1) && (haploid || carries(*father, o.a1));
  }
  if (father != nullptr) return haploid || carries(*father, o.a1) || carries(*father, o.a2);
  return carries(*mother, o.a1) || carries(*mother, o.a2);
}

std::int32_t recordedgenotypes(std::int32_t f, std::int32_t l) {
  const auto& v = variables;
  const auto& rec = v.fsfamilygtype;
  if (v.obsnumallele(l) <= 2 || !rec.allocated()) return 0;
  const std::int32_t m = v.locus3loc(l);
  if (m < rec.lbound(4) || m > rec.ubound(4) || f > rec.ubound(3)) return 0;
  return std::max<std::int32_t>(rec(0, 1, f, m), 0);
}

Alleles candidategenotype(std::int32_t l, std::int32_t sex, std::int32_t c) {
  const auto& v = variables;
  Alleles g;
  candidatealleles(l, sex, c, v.obsnumallele(l), g.a1, g.a2);
  if (g.a1 > g.a2) std::swap(g.a1, g.a2);
  return g;
}

}  // namespace screens

namespace {

using screens::Alleles;
using screens::OffspringGenotype;

// Distinct (genotype, ploidy) pairs of the family of father i and mother j
// at locus l, at most 10 (more cannot come from one pair of parents: the
// list is then marked full). Untyped offspring are left out.
struct Distinct {
  std::array<OffspringGenotype, 11> g{};
  int n = 0;
  bool full = false;
};

Distinct distinctoffspring(std::int32_t i, std::int32_t j, std::int32_t l) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  Distinct d;
  const auto listed = engine::listview(d.g);
  auto add = [&d, &listed](const OffspringGenotype& o) {
    for (int k = 1; k <= d.n; ++k) {
      const auto& x = listed(k);
      if (x.a1 == o.a1 && x.a2 == o.a2 && x.ploidy == o.ploidy) return;
    }
    if (d.n == 10) {
      d.full = true;
      return;
    }
    listed(++d.n) = o;
  };
  const std::int32_t K = v.obsnumallele(l);
  const std::int32_t f = lv.fsibid(i, j);
  // The full-sib screen's record, when it holds this family at this locus.
  const std::int32_t recorded = lv.numchildh == 0 ? screens::recordedgenotypes(f, l) : 0;
  if (recorded > 0) {
    const std::int32_t m = v.locus3loc(l);
    for (std::int32_t k = 1; k <= recorded; ++k) {
      const std::int16_t id = v.fsfamilygtype(k, 1, f, m);
      add({v.genotypeid(1, id), v.genotypeid(2, id), 2});
    }
    return d;
  }
  const auto& column = v.indivgtype2(l);
  const auto& members = v.familystructure(i, j);
  for (std::int32_t k = 1; k <= v.nchild(i, j) && !d.full; ++k) {
    const std::int32_t o = members(k);
    OffspringGenotype x;
    storedalleles(column, o, K, x.a1, x.a2);
    if (x.a1 <= 0) continue;
    if (x.a1 > x.a2) std::swap(x.a1, x.a2);
    x.ploidy = v.offploid(o) == 1 ? 1 : 2;
    add(x);
  }
  return d;
}

bool screenedcandidate(std::int32_t c, std::int32_t sex) {
  const auto& v = variables;
  return c > 0 && !(v.knownprntq.allocated() && v.knownprntq(c, sex) != 0);
}

}  // namespace

void genotypecheckp(std::int32_t& ok, std::int32_t parallel) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  ok = 0;
  const std::int32_t np1 = v.nparent(1);
  if (np1 < 1) {
    ok = 1;
    return;
  }
  const std::int32_t first = v.locuscodomnoerrorloc(1) + 1, last = v.locuscodomnoerrorloc(3);
  for (std::int32_t i = 1; i <= np1; ++i) {
    const std::int32_t c = lv.knownprt(i);
    const bool fscreen = screenedcandidate(c, 1);
    for (std::int32_t m = 1; m <= lv.mate1(0, i); ++m) {
      const std::int32_t j = lv.mate1(m, i);
      const std::int32_t d = lv.knownprt(np1 + j);
      const bool mscreen = screenedcandidate(d, 2);
      if (!fscreen && !mscreen) continue;
      if (!mscreen) {
        // A father is not tested against haploid sons.
        bool diploid = false;
        for (std::int32_t k = 1; k <= v.nchild(i, j) && !diploid; ++k)
          diploid = v.offploid(v.familystructure(i, j)(k)) != 1;
        if (!diploid) continue;
      }
      for (std::int32_t k = first; k <= last; ++k) {
        if (parallel == 1 && k % v.numthreads != v.threadid) continue;
        const std::int32_t l = v.locuscodomnoerror(k);
        const Alleles fg = fscreen ? screens::candidategenotype(l, 1, c) : Alleles{};
        const Alleles mg = mscreen ? screens::candidategenotype(l, 2, d) : Alleles{};
        const bool fuse = fg.a1 > 0, muse = mg.a1 > 0;
        if (!fuse && !muse) continue;
        // A heterozygous parent at a two-allele locus of a diploid species
        // can have offspring of every genotype.
        if (v.obsnumallele(l) == 2 && v.haplodiploid == 0 && (!fuse || fg.a1 != fg.a2) && (!muse || mg.a1 != mg.a2))
          continue;
        const Distinct dist = distinctoffspring(i, j, l);
        if (dist.full) return;
        for (const OffspringGenotype& o : std::span(dist.g).first(dist.n)) {
          if (!screens::explained(o, fuse ? &fg : nullptr, muse ? &mg : nullptr)) return;
        }
      }
    }
  }
  ok = 1;
}

void genotypecheckpdom(std::int32_t& ok) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  ok = 0;
  const std::int32_t np1 = v.nparent(1);
  for (std::int32_t f = 1; f <= lv.numfsibship; ++f) {
    const std::int32_t c = lv.knownprt(lv.clusterfamily(1, f));
    const std::int32_t d = lv.knownprt(np1 + lv.clusterfamily(2, f));
    if (c <= 0 || d <= 0) continue;
    for (std::int32_t k = 1; k <= v.locusdomnoerror(0); ++k) {
      const std::int32_t l = v.locusdomnoerror(k);
      if (v.locus2loc(l) <= 0) continue;
      // Both candidates without the band (phenotype 2): no offspring can show it.
      std::int32_t f1 = 0, f2 = 0, m1 = 0, m2 = 0;
      candidatealleles(l, 1, c, 2, f1, f2);
      candidatealleles(l, 2, d, 2, m1, m2);
      if (f1 != 2 || m1 != 2) continue;
      const auto& column = v.indivgtype2(l);
      for (std::int32_t x = lv.familyindivloc(f - 1) + 1; x <= lv.familyindivloc(f); ++x)
        if (packedcode(column, v.familyindiv(x)) == 1) return;
    }
  }
  ok = 1;
}

}  // namespace vorpel
