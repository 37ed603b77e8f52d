// Per-locus allele and genotype tables of the loaded structure: candidate
// genotypes, haploid sons' alleles, the families' genotype classes and allele
// lists, the parents' allele lists and genotype slots, the genotype maps, the
// scaled counts, the folding of haploid sons and the family-table layout.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/familyloglvar.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/genotypestore.hpp"
#include "likelihood/likelihood.hpp"
#include "likelihood/storage.hpp"
#include "likelihood/workspace.hpp"

namespace vorpel {

namespace {

using engine::sizegrow;

// Sex and index within the sex of joint parent p.
void sexof(std::int32_t p, std::int32_t& s, std::int32_t& i) {
  // Joint numbers run through the fathers first: with 3 fathers, joint parent 5 is mother 2.
  const std::int32_t np1 = variables.nparent(1);
  s = p <= np1 ? 1 : 2;
  i = p <= np1 ? p : p - np1;
}

// The joint index of the same individual in its other role (0 = none).
std::int32_t otherrole(std::int32_t p) {
  const auto& v = variables;
  if (v.numsex != 1) return 0;
  std::int32_t s = 0, i = 0;
  sexof(p, s, i);
  const std::int32_t q = v.parentjdx(i, s);
  return q > 0 ? likelihoodvar.npstartloc1(3 - s) + q : 0;
}

// True when family f is selfed (one individual as father and mother).
bool selfed(std::int32_t f) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  return v.numsex == 1 && v.parentjdx(lv.clusterfamily(1, f), 1) == lv.clusterfamily(2, f);
}

// Genotype classes of family f at a locus with more than two alleles, as
// (a1, a2, count) in order of first appearance.
using Class = engine::GenotypeClass;
// Takes the family's classes from the fsfamilygtype record when it covers this locus and has
// entries for the family, and otherwise counts the members one by one. Classes are matched by
// their allele pair, so genotype numbers with the same two alleles are counted together.
void familyclasses(std::int32_t locus, std::int32_t f, std::vector<Class>& out) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  out.clear();
  auto add = [&](std::int32_t id, std::int32_t count) {
    const auto a1 = v.genotypeid(1, id), a2 = v.genotypeid(2, id);
    for (Class& c : out)
      if (c.a1 == a1 && c.a2 == a2) {
        c.count += count;
        return;
      }
    out.push_back({a1, a2, count});
  };
  const std::int32_t pos = v.locus3loc(locus);
  const auto& fg = v.fsfamilygtype;
  // The record may be sized for a single locus, so the position must be checked against its bounds
  // before it is read.
  if (fg.allocated() && pos >= fg.lbound(4) && pos <= fg.ubound(4) && fg(0, 1, f, pos) > 0) {
    for (std::int32_t k = 1; k <= fg(0, 1, f, pos); ++k) add(fg(k, 1, f, pos), fg(k, 2, f, pos));
    return;
  }
  const FView<std::int16_t>& column = v.indivgtype2(locus);
  for (std::int32_t k = lv.familyindivloc(f - 1) + 1; k <= lv.familyindivloc(f); ++k) {
    const std::int16_t id = column(v.familyindiv(k));
    // Members without a positive genotype number are left out, so the counts can add up to less
    // than the family size.
    if (id > 0) add(id, 1);
  }
}

// Keeps the distinct-genotype counts table at a capacity between the number
// of families and four times it.
void sizenumfsgenotype() {
  auto& v = variables;
  const std::int32_t nfs = likelihoodvar.numfsibship;
  // A capacity of 100 is kept for 25 to 100 families and replaced at 24 or 101, which avoids a new
  // allocation for every small change of structure. The contents are lost on reallocation, so
  // callers fill every family's entry afterwards.
  if (!v.numfsgenotype.allocated() || nfs > v.numfsgenotypeub || nfs < v.numfsgenotypeub / 4) {
    v.numfsgenotypeub = std::max(nfs, 1);
    v.numfsgenotype.deallocate();
    v.numfsgenotype.allocate(2, v.numfsgenotypeub);
  }
}

// Truncates the table of a family with many alleles to the genotypes that
// carry one of its common alleles (alleles ranked by their copies among the
// offspring).
void truncatefamily(std::int32_t f, std::int32_t nallele, const std::vector<Class>& classes, engine::Workspace& ws) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t a = lv.numallelefs(f);
  const std::int32_t at = lv.locallelefs(f);
  sizegrow(ws.rankkey, a);
  sizegrow(ws.rankorder, a);
  sizegrow(ws.ranked, a);
  FArray<double, 1>& key = ws.rankkey;
  FArray<std::int32_t, 1>& order = ws.rankorder;
  FArray<std::int8_t, 1>& sorted = ws.ranked;
  for (std::int32_t x = 1; x <= a; ++x) {
    const std::int8_t allele = lv.allelefs(at + x);
    double copies = 0.0;
    // A homozygote counts twice: four offspring of genotype (3, 3) give allele 3 eight copies.
    for (const Class& c : classes) copies += c.count * ((c.a1 == allele ? 1 : 0) + (c.a2 == allele ? 1 : 0));
    key(x) = -copies;
  }
  indexx(a, key, order);
  for (std::int32_t x = 1; x <= a; ++x) sorted(x) = lv.allelefs(at + order(x));
  for (std::int32_t x = 1; x <= a; ++x) lv.allelefs(at + x) = sorted(x);
  const double m = -key(order(1));
  const double P = v.likelihoodprecision + 5;
  // Either way the list, with its entry for alleles not shown, has at least nine places before
  // cutting is considered, and the commonest allele needs more than P copies.
  if (a > 7 + (a >= nallele ? 1 : 0) && m > P) {
    const std::int32_t n = a + (a < nallele ? 1 : 0);
    for (std::int32_t t = 2; t <= a; ++t) {
      if (-key(order(t)) < m / P) {
        // Counts the genotypes with at least one of the first t - 1 alleles among n places. For n
        // = 9 and t = 4 this is 3 * 16 / 2 = 24, that is 9 + 8 + 7, instead of all 45. The value
        // being non-zero makes familytablelayout keep it.
        lv.fsprobdim(f) = static_cast<std::int16_t>((t - 1) * (2 * n - t + 2) / 2);
        return;
      }
    }
  }
}

// Parent p's allele list at a locus with more than two alleles.
void parentallelelist(std::int32_t p, std::int32_t nallele, std::int32_t E) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  auto& mark = variables.indexallele;
  std::int32_t s = 0, i = 0;
  sexof(p, s, i);
  const std::int32_t at = lv.allelehsloc(p);
  std::int32_t n = 0;
  // The list and the marks through plain pointers: a byte store may alias
  // anything, so array reads would reload their bounds after every store.
  std::int8_t* const list = &lv.allelehs(at + 1);
  std::int8_t* const marked = &mark(0);
  auto put = [&](std::int32_t a) {
    if (a <= 0 || n >= nallele || marked[a] != 0) return;
    marked[a] = 1;
    assert(at + n + 1 <= lv.allelehs.ubound(1) && a <= mark.ubound(1));
    list[n++] = static_cast<std::int8_t>(a);
  };
  // A full list takes nothing more, so a family's alleles stop there.
  auto putfamily = [&](std::int32_t f) {
    const std::int32_t m = lv.numallelefs(f);
    if (m <= 0) return;
    const std::int8_t* const x = &lv.allelefs(lv.locallelefs(f) + 1);
    for (std::int32_t k = 0; k < m && n < nallele; ++k) put(x[k]);
  };
  const std::int32_t a1 = lv.prntgtype(1, p), a2 = lv.prntgtype(2, p);
  // With an error-free genotype the list is closed: it holds just the parent's own alleles and
  // gets no entry for others.
  const bool typedfree = a1 > 0 && E == 0;
  if (typedfree) {
    put(a1);
    if (v.ploidy(s) == 2) put(a2);
  } else {
    // A monoecious parent whose selfed family shows two alleles at an
    // error-free locus carries exactly those two.
    std::int32_t self = 0;
    if (E == 0 && v.numsex == 1 && a1 <= 0) {
      const std::int32_t q = v.parentjdx(i, s);
      if (q > 0) {
        const std::int32_t fi = s == 1 ? i : q, mj = s == 1 ? q : i;
        if (v.nchild(fi, mj) > 0 && v.parentjdx(fi, 1) == mj) self = lv.fsibid(fi, mj);
      }
    }
    if (self > 0 && lv.numallelefs(self) == 2) {
      putfamily(self);
    } else {
      // A monoecious individual's two roles list their families in the same
      // order (father role first), so that both roles have one genotype list
      // and the peeling can copy weights from one role to the other.
      const std::int32_t other = otherrole(p);
      for (std::int32_t r = 0; r < 2; ++r) {
        const std::int32_t q = (r == 0) == (s == 1) ? p : other;
        if (q == 0) continue;
        std::int32_t qs = 0, qi = 0;
        sexof(q, qs, qi);
        for (std::int32_t k = 1; k <= lv.mate1(0, q); ++k) {
          const std::int32_t mate = lv.mate1(k, q);
          putfamily(qs == 1 ? lv.fsibid(qi, mate) : lv.fsibid(mate, qi));
        }
      }
      // Here the typed genotype may be in error, so its alleles join those of the families instead
      // of replacing them.
      if (a1 > 0) {
        put(a1);
        if (v.ploidy(s) == 2) put(a2);
      }
      if (s == 2 && lv.numchildh > 0)
        for (std::int32_t k = 1; k <= lv.hapgtype(0, i); ++k) put(lv.hapgtype(k, i));
    }
  }
  // The marks are shared with other routines and must be zero again. They are cleared before the
  // pseudo-entry is written, because its value can be -1 and would be no valid index.
  for (std::int32_t x = 0; x < n; ++x) marked[list[x]] = 0;
  if (n < nallele && !typedfree) {
    // The extra entry stands for all alleles not listed: 0 after real alleles, -1 when there are
    // none. A list that already holds every allele of the locus needs none.
    lv.allelehs(at + n + 1) = static_cast<std::int8_t>(n > 0 ? 0 : -1);
    ++n;
  }
  lv.allelehsnum(p) = static_cast<std::int8_t>(n);
  // A diploid parent has one slot for each unordered pair of list entries, so 3 entries give 6
  // slots; a haploid one has a slot for each entry.
  lv.hsprobdim(p) = static_cast<std::int16_t>(v.ploidy(s) == 2 ? numgenotypes(n) : n);
}

}  // namespace

// Reserves each parent's stretch of allelehs from an upper limit on its alleles, so
// parentallelelist can write without checking for space. It must run first, since it also sets the
// starting positions.
void locusparentroom(std::int32_t nallele) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  lv.allelehsloc(1) = 0;
  for (std::int32_t p = 1; p <= lv.nallparent; ++p) {
    std::int32_t s = 0, i = 0;
    sexof(p, s, i);
    const std::int32_t b = v.numcandidate(s) < 1 ? 1 : v.ploidy(s) + 1;
    const std::int32_t h = (s == 2 && lv.numchildh > 0) ? lv.familyindivloch(i) - lv.familyindivloch(i - 1) : 0;
    const std::int32_t other = otherrole(p);
    const std::int32_t m = other > 0 ? 2 * v.hsfamilysize(other) : 0;
    // Room for the pseudo-entry, the own alleles if the sex has candidates, two for each offspring
    // in either role and one for each haploid son. A diploid parent with candidates and 3
    // offspring needs 3 + 6 = 9 places, or 6 at a locus with 6 alleles, because a list with its
    // extra entry never exceeds nallele.
    lv.allelehsloc(p + 1) = lv.allelehsloc(p) + std::min(nallele, b + 2 * v.hsfamilysize(p) + h + m);
  }
  // At least two places, as the two-allele tables keep their shared list in the same array.
  const std::int32_t need = std::max(lv.allelehsloc(lv.nallparent + 1), 2);
  auto& a = lv.allelehs;
  if (!a.allocated() || a.ubound(1) < need || (a.ubound(1) > 2 * need && v.allmonogamy != 1)) {
    a.deallocate();
    a.allocate(need);
  }
}

// Looks up the alleles of the candidates that stand behind parents and stores them in prntgtype.
// Parents without a candidate are passed over, so their entries keep the values they had.
void locuscandidategenotypes(std::int32_t locus, std::int32_t nallele) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  bool any = false;
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (lv.anyknownprtq(s + 1) == 0) continue;
    for (std::int32_t i = 1; i <= v.nparent(s); ++i) {
      const std::int32_t p = lv.npstartloc1(s) + i;
      const std::int32_t c = lv.knownprt(p);
      if (c <= 0) continue;
      std::int32_t a1 = 0, a2 = 0;
      candidatealleles(locus, s, c, nallele, a1, a2);
      // A haploid parent has no second allele, and at a dominant two-allele locus only one code is
      // kept; 0 marks the second place as empty.
      if (v.ploidy(s) == 1 || (nallele <= 2 && v.dominantmarker(locus) != 0)) a2 = 0;
      lv.prntgtype(1, p) = static_cast<std::int8_t>(a1);
      lv.prntgtype(2, p) = static_cast<std::int8_t>(a2);
      if (a1 > 0) any = true;
    }
  }
  lv.allprntgtypemissingq = any ? 0 : 1;
}

// Lists the distinct alleles among each mother's haploid sons with their counts. Sons with alleles
// 5, 7, 5 give two entries, 5 counted twice and 7 once; untyped sons are left out.
void locushaploidsons(std::int32_t locus, std::int32_t nallele) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const FView<std::int16_t>& column = v.indivgtype2(locus);
  for (std::int32_t j = 1; j <= v.nparent(2); ++j) {
    lv.hapgtype(0, j) = 0;
    for (std::int32_t k = lv.familyindivloch(j - 1) + 1; k <= lv.familyindivloch(j); ++k) {
      std::int32_t a = 0, b = 0;
      storedalleles(column, lv.familyindivh(k), nallele, a, b);
      if (a <= 0) continue;
      std::int32_t x = 1;
      while (x <= lv.hapgtype(0, j) && lv.hapgtype(x, j) != a) ++x;
      if (x > lv.hapgtype(0, j)) {
        lv.hapgtype(0, j) = static_cast<std::int8_t>(x);
        lv.hapgtype(x, j) = static_cast<std::int8_t>(a);
        // The count is reset when an allele is first entered, since the place may still hold the
        // number from an earlier locus.
        lv.numgtypeh(x, j) = 0.0;
      }
      lv.numgtypeh(x, j) += 1.0;
    }
  }
}

// Prepares a two-allele locus in two parts: the allele lists and slots, which do not depend on the
// locus and are built once for many loci, and the genotype counts of the families, which are taken
// anew at each call.
void twoallelelocustables(std::int32_t locus) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t nfs = lv.numfsibship;
  if (lv.firstsnplocusidx == 0 || lv.firstdomlocusidx == 0) {
    // Allele lists and genotype slots of a two-allele locus, shared by every locus of the kind.
    for (std::int32_t f = 1; f <= nfs; ++f) {
      lv.allelefs(lv.locallelefs(f) + 1) = 1;
      lv.allelefs(lv.locallelefs(f) + 2) = 2;
      lv.numallelefs(f) = 2;
    }
    if (!lv.allelehs.allocated() || lv.allelehs.ubound(1) < 2) {
      lv.allelehs.deallocate();
      lv.allelehs.allocate(2);
    }
    lv.allelehs(1) = 1;
    lv.allelehs(2) = 2;
    // All parents start at position 0 and so read the same two entries; only their weight slots
    // are separate. A haploid father gets 2 slots, everyone else 3.
    lv.hsprobloc(1) = 0;
    for (std::int32_t p = 1; p <= lv.nallparent; ++p) {
      lv.allelehsnum(p) = 2;
      lv.allelehsloc(p) = 0;
      lv.hsprobdim(p) = static_cast<std::int16_t>(p <= v.nparent(1) ? v.ploidy(1) + 1 : 3);
      lv.hsprobloc(p + 1) = lv.hsprobloc(p) + lv.hsprobdim(p);
    }
    lv.allelehsloc(lv.nallparent + 1) = 0;
    lv.maxhsprobdim = 3;
    // Only a zero is raised to 1. A state that is already further on is kept, as familytablelayout
    // uses it to tell whether its layout is done.
    if (lv.firstsnplocusidx == 0) lv.firstsnplocusidx = 1;
    if (lv.firstdomlocusidx == 0) lv.firstdomlocusidx = 1;
  }
  const bool codominant = lv.crrtmarkercodomq == 1;
  locus2gtype(v.locus2loc(locus), locus, 1, nfs, codominant ? 3 : 2);
  sizenumfsgenotype();
  auto& ng = variables.numfsgenotype;
  const auto& kg = familyloglvar.kg;
  for (std::int32_t f = 1; f <= nfs; ++f) {
    if (!codominant) {
      // At a dominant locus numfsgenotype holds numbers of members showing each code; at a
      // codominant one it holds numbers of classes, heterozygous and homozygous.
      ng(1, f) = kg(1, f);
      ng(2, f) = kg(2, f);
      continue;
    }
    // Classes: the heterozygote first, then the two homozygotes, each when shown.
    ng(1, f) = 0;
    ng(2, f) = 0;
    std::int32_t at = lv.clusterfamilyloc(f), listed = 0;
    const std::int32_t size = lv.clusterfamilysize(f);
    const std::int32_t code[3] = {3, 1, 2};
    const std::int8_t alleles[3][2] = {{1, 2}, {1, 1}, {2, 2}};
    // Stops once every member is accounted for. In a family of five with three heterozygotes and
    // two of code 1, the classes are (1, 2) three times and (1, 1) twice, and code 2 is not looked
    // at.
    for (std::int32_t c = 0; c < 3 && listed < size; ++c) {
      const std::int32_t n = kg(code[c], f);
      if (n <= 0) continue;
      ++at;
      lv.fsgtype(1, at) = alleles[c][0];
      lv.fsgtype(2, at) = alleles[c][1];
      lv.numfsgtype(at) = n;
      listed += n;
      ++ng(c == 0 ? 1 : 2, f);
    }
  }
}

// Works in a fixed order: each family's classes and allele list, then the parents' lists built
// from them, then the slots, and last the families' pseudo-entries. If a family is impossible it
// sets logl and returns at once, leaving the later tables unfinished, so the caller must test logl
// before using them.
void multiallelelocustables(std::int32_t locus, std::int32_t nallele, std::int32_t E, std::int32_t O, double& logl) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t nfs = lv.numfsibship;
  sizenumfsgenotype();
  auto& ng = variables.numfsgenotype;
  auto& mark = variables.indexallele;
  engine::Workspace& ws = engine::workspace();
  std::vector<Class>& classes = ws.ordered;
  for (std::int32_t f = 1; f <= nfs; ++f) {
    // The classes in order of first appearance, heterozygotes first.
    familyclasses(locus, f, ws.classes);
    classes.clear();
    for (const Class& c : ws.classes)
      if (c.a1 != c.a2) classes.push_back(c);
    for (const Class& c : ws.classes)
      if (c.a1 == c.a2) classes.push_back(c);
    std::int32_t nhet = 0, at = lv.clusterfamilyloc(f);
    for (const Class& c : classes) {
      ++at;
      lv.fsgtype(1, at) = c.a1;
      lv.fsgtype(2, at) = c.a2;
      lv.numfsgtype(at) = c.count;
      nhet += c.a1 != c.a2 ? 1 : 0;
    }
    const auto nclass = static_cast<std::int32_t>(classes.size());
    ng(1, f) = static_cast<std::int16_t>(nhet);
    ng(2, f) = static_cast<std::int16_t>(nclass - nhet);
    // Family allele list: homozygotes' alleles first, then the heterozygotes' further alleles.
    const std::int32_t base = lv.locallelefs(f);
    std::int32_t a = 0;
    auto put = [&](std::int8_t x) {
      // The test lets an 81st allele in and then stops, which is just enough to exceed the limit
      // of 80 applied below.
      if (a >= nallele || a > 80 || mark(x) != 0) return;
      mark(x) = 1;
      lv.allelefs(base + ++a) = x;
    };
    for (const Class& c : classes)
      if (c.a1 == c.a2) put(c.a1);
    for (const Class& c : classes)
      if (c.a1 != c.a2) {
        put(c.a1);
        put(c.a2);
      }
    for (std::int32_t x = 1; x <= a; ++x) mark(lv.allelefs(base + x)) = 0;
    // More distinct alleles than two parents can pass on.
    std::int32_t L = (E == 0 || O == 0) ? v.numallelemax : 80;
    if ((E == 0 || O == 0) && selfed(f)) L = 2;
    // Two diploid parents with four different alleles can produce only 2 * 2 = 4 kinds of
    // heterozygote; with a haploid father there are only 2. A family at the full allele number
    // that shows more kinds is therefore impossible too. The marks are already cleared when this
    // returns.
    if (a > L || (a == L && L == v.numallelemax && nhet > 4 - 2 * v.haplodiploid)) {
      logl = kImpossibleLogL;
      return;
    }
    lv.numallelefs(f) = a;
    // Zero means not truncated; familytablelayout then works out the full number of genotypes.
    lv.fsprobdim(f) = 0;
    // Only error-free families that show nothing but heterozygotes, with more than two alleles,
    // are reordered. The genotypes passed must still carry the locus's allele numbers, so this
    // comes before the renumbering.
    if (E == 0 && nclass - nhet == 0 && a > 2) reorderallelefs(f, nclass, &lv.fsgtype(1, lv.clusterfamilyloc(f) + 1));
    if (v.haplodiploid == 0 && a > 6) truncatefamily(f, nallele, classes, ws);
    // The kernels read the offspring genotypes in the family's local allele
    // numbering (positions in its final list), lower number first.
    const std::int32_t first = lv.clusterfamilyloc(f) + 1;
    // From here the genotypes refer to places in the list, so the list may not be reordered any
    // more. With the list 7, 3, 9 the genotype (3, 7) reads as 2 and 1 and is stored as (1, 2),
    // and (3, 9) becomes (2, 3).
    for (std::int32_t x = 1; x <= a; ++x) mark(lv.allelefs(base + x)) = static_cast<std::int8_t>(x);
    for (std::int32_t j = first; j < first + nclass; ++j) {
      const std::int8_t u = mark(lv.fsgtype(1, j)), w = mark(lv.fsgtype(2, j));
      lv.fsgtype(1, j) = std::min(u, w);
      lv.fsgtype(2, j) = std::max(u, w);
    }
    for (std::int32_t x = 1; x <= a; ++x) mark(lv.allelefs(base + x)) = 0;
  }
  // The parents come after all families, whose lists they read, and before the pseudo-entries,
  // because the test for a selfed family with exactly two alleles needs the number of real ones.
  for (std::int32_t p = 1; p <= lv.nallparent; ++p) parentallelelist(p, nallele, E);
  lv.hsprobloc(1) = 0;
  lv.maxhsprobdim = 0;
  for (std::int32_t p = 1; p <= lv.nallparent; ++p) {
    lv.hsprobloc(p + 1) = lv.hsprobloc(p) + lv.hsprobdim(p);
    lv.maxhsprobdim = std::max<std::int32_t>(lv.maxhsprobdim, lv.hsprobdim(p));
  }
  // Pseudo-entries: 0 for the alleles a family does not show, -1 for a family without data.
  for (std::int32_t f = 1; f <= nfs; ++f) {
    const std::int32_t a = lv.numallelefs(f);
    if (a >= 1 && a < nallele) {
      lv.allelefs(lv.locallelefs(f) + a + 1) = 0;
      lv.numallelefs(f) = a + 1;
    } else if (a == 0) {
      lv.allelefs(lv.locallelefs(f) + 1) = -1;
      lv.numallelefs(f) = 1;
    }
  }
}

// More alleles than a parent's list can hold (its count is an 8-bit code).
constexpr std::int32_t kMaxPlaces = 128;

// Finds, for every family and each of its two parents, which genotype of the family's table each
// genotype slot of the parent falls into. The allele lists of families and parents must be
// complete, pseudo-entries included.
void genotypemaps() {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  auto& pos = variables.indexallele;
  const std::int32_t np1 = v.nparent(1);
  lv.idxloc(0) = 0;
  std::int32_t at = 0;
  for (std::int32_t f = 1; f <= lv.numfsibship; ++f) {
    const std::int32_t nf = lv.numallelefs(f), base = lv.locallelefs(f);
    const bool self = selfed(f);
    for (std::int32_t x = 1; x <= nf; ++x)
      if (lv.allelefs(base + x) > 0) pos(lv.allelefs(base + x)) = static_cast<std::int8_t>(x);
    // An allele the family does not list goes to its last place, the one for alleles not shown.
    // With the family list 7, 3, 0 and the parent list 3, 5, 0 the places are 2, 3, 3, so several
    // parental genotypes share one family genotype.
    auto place = [&](std::int8_t a) -> std::int32_t { return a > 0 && pos(a) > 0 ? pos(a) : nf; };
    for (std::int32_t side = 1; side <= 2 && !self; ++side) {
      const std::int32_t p = side == 1 ? lv.clusterfamily(1, f) : np1 + lv.clusterfamily(2, f);
      const std::int8_t* a = &lv.allelehs(lv.allelehsloc(p) + 1);
      const std::int32_t n = lv.allelehsnum(p);
      // The family's position of each of the parent's alleles, looked up once.
      std::int32_t x[kMaxPlaces];
      for (std::int32_t k = 1; k <= n; ++k) x[k - 1] = place(a[k - 1]);
      if (n > 0) {
        std::int32_t* const out = &lv.idxtgt(at + 1);
        assert(at + (v.ploidy(side) == 2 ? numgenotypes(n) : n) <= lv.idxtgt.ubound(1));
        std::int32_t j = 0;
        if (v.ploidy(side) == 2) {
          // The pairs run in the same order as the parent's weight slots, first allele outside and
          // second inside, so entry j of the map belongs to weight j.
          for (std::int32_t k = 0; k < n; ++k)
            for (std::int32_t l = k; l < n; ++l) out[j++] = gtypeindex(x[k], x[l], nf);
        } else {
          for (std::int32_t k = 0; k < n; ++k) out[j++] = x[k];
        }
        at += j;
      }
      // The ends are kept in pairs, 2f - 1 for the father and 2f for the mother, and each map
      // starts where the one before it ended.
      lv.idxloc(2 * f + side - 2) = at;
    }
    // A selfed family gets two empty maps, but its ends must still be set so that the next family
    // starts at the right place.
    if (self) lv.idxloc(2 * f - 1) = lv.idxloc(2 * f) = at;
    for (std::int32_t x = 1; x <= nf; ++x)
      if (lv.allelefs(base + x) > 0) pos(lv.allelefs(base + x)) = 0;
  }
}

// Fills numfsgtypescaled, which dampens the weight of large genotype classes when scaling is on;
// otherwise the plain counts are copied, so readers can use the one array in both cases.
void scaledcounts(std::int32_t locus, std::int32_t nallele) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t T = lv.clusterfamilyloc(lv.numfsibship + 1);
  if (v.fsscaleq != 1 || lv.maxfsibsize <= 1) {
    for (std::int32_t k = 1; k <= T; ++k) lv.numfsgtypescaled(k) = lv.numfsgtype(k);
    return;
  }
  if (nallele <= 2) {
    for (std::int32_t k = 1; k <= T; ++k) lv.numfsgtypescaled(k) = v.scale2(lv.numfsgtype(k));
    return;
  }
  const double c = v.scaleloc(v.locus3loc(locus));
  if (c >= 1.0) {
    for (std::int32_t k = 1; k <= T; ++k) lv.numfsgtypescaled(k) = lv.numfsgtype(k);
    return;
  }
  const double e = 1.0 - std::sqrt(v.othererrorrate(locus));
  const double y = 2.0 + (1 - v.haplodiploid) * e * e / (2.0 * nallele);
  const double twoc = std::pow(2.0, c);
  for (std::int32_t k = 1; k <= T; ++k) {
    const std::int32_t n = lv.numfsgtype(k);
    // A single offspring keeps the count 1, and the logarithmic term makes up for what the power
    // takes from small counts. For haplodiploids y = 2, so with c = 0.5 a count of 2 stays 1.414 +
    // 0.586 = 2, while 8 becomes 2.828 + 3 * 0.586 = 4.586.
    lv.numfsgtypescaled(k) = n > 1 ? std::pow(n, c) + std::log(n) * (y - twoc) / std::log(y) : n;
  }
}

// Multiplies each mother's genotype weights by the probability of her haploid sons, so the later
// steps need not treat the sons at all. The weights are rescaled for every mother and the scale
// goes into loglikehoodconst. done is 1 when the locus is finished here, either impossible or
// without diploid offspring.
void foldhaploidsons(std::int32_t locus, double& logl, std::int32_t& done) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  done = 0;
  if (lv.numchildh <= 0) return;
  const double t1 = v.transratehaploid(1, locus), t2 = v.transratehaploid(2, locus);
  // Dividing by the larger rate makes one of the two factors exactly 1; the part taken out returns
  // as log(M) for every typed son.
  const double M = std::max(t1, t2), r1 = t1 / M, r2 = t2 / M;
  const std::int32_t np1 = v.nparent(1);
  // Without diploid offspring the mothers' sons are independent of each
  // other: the locus is the product of every mother's sum.
  double sonsonly = 0.0;
  for (std::int32_t j = 1; j <= v.nparent(2) && lv.numchildh > 0; ++j) {
    const std::int32_t shown = lv.hapgtype(0, j);
    if (shown <= 0) continue;
    double typed = 0.0;
    for (std::int32_t x = 1; x <= shown; ++x) typed += lv.numgtypeh(x, j);
    const std::int32_t p = np1 + j;
    const std::int8_t* a = &lv.allelehs(lv.allelehsloc(p) + 1);
    const std::int32_t n = lv.allelehsnum(p);
    double* w = &lv.crrtgenotypefre(lv.hsprobloc(p) + 1);
    const std::int32_t slots = numgenotypes(n);
    lv.loglikehoodconst += std::log(M) * typed;
    auto single = [&](std::int8_t son, std::int8_t x) { return son == x ? r1 : r2; };
    const std::int32_t sons = lv.familyindivloch(j) - lv.familyindivloch(j - 1);
    // Both factors must be positive here because their logarithms are taken; with a zero factor
    // even a large group goes through the plain products.
    if (r1 > kTinyProb && r2 > kTinyProb && sons >= 100) {
      // Many sons: the products are formed on logarithms.
      double top = kImpossibleLogL;
      std::int32_t at = 0;
      for (std::int32_t k = 1; k <= n; ++k)
        for (std::int32_t l = k; l <= n; ++l, ++at) {
          double lw = logx(w[at]);
          if (lw > kImpossibleLogL)
            for (std::int32_t x = 1; x <= shown; ++x) {
              const std::int8_t son = lv.hapgtype(x, j);
              // A son receives either allele of the mother with probability one half. For the
              // mother (5, 7), a son showing 5 and factors 1 and 0.01, P = 0.505.
              const double P = 0.5 * (single(son, a[k - 1]) + single(son, a[l - 1]));
              lw += lv.numgtypeh(x, j) * std::log(P);
            }
          w[at] = lw;
          top = std::max(top, lw);
        }
      // The tiny addition keeps a genotype whose value underflows above zero, so it stays distinct
      // from one that is truly impossible and gets 0.
      for (std::int32_t k = 0; k < slots; ++k) w[k] = w[k] > kImpossibleLogL ? std::exp(w[k] - top) + 1e-100 : 0.0;
      lv.loglikehoodconst += top;
    } else {
      std::int32_t at = 0;
      double top = 0.0;
      for (std::int32_t k = 1; k <= n; ++k)
        for (std::int32_t l = k; l <= n; ++l, ++at) {
          for (std::int32_t x = 1; x <= shown; ++x) {
            const std::int8_t son = lv.hapgtype(x, j);
            const double P = 0.5 * (single(son, a[k - 1]) + single(son, a[l - 1]));
            if (k == l && P > 0.9999999999999999) continue;
            const double c = lv.numgtypeh(x, j);
            w[at] *= c > 1.0 ? std::pow(P, c) : P;
          }
          top = std::max(top, w[at]);
        }
      // No genotype of the mother can explain her sons, so the whole structure is impossible at
      // this locus; this also avoids dividing by zero.
      if (top <= 0.0) {
        logl = kImpossibleLogL;
        done = 1;
        return;
      }
      for (std::int32_t k = 0; k < slots; ++k) w[k] /= top;
      lv.loglikehoodconst += std::log(top);
    }
    if (v.numchild < 1) {
      double sum = 0.0;
      for (std::int32_t k = 0; k < slots; ++k) sum += w[k];
      // Written as a negation so that a sum that is not a number is treated as impossible as well.
      if (!(sum > kTinyProb)) {
        logl = kImpossibleLogL;
        done = 1;
        return;
      }
      sonsonly += std::log(sum);
      done = 1;
    }
  }
  // The constant holds the scales of all mothers together, so it is added once after the loop and
  // not for each mother.
  if (done != 0) logl = sonsonly + lv.loglikehoodconst;
}

// Sets how many rows each family takes in fsprob and where they start, and makes the store large
// enough. At loci with more than two alleles it depends on the final list lengths, pseudo-entries
// included, and on any truncated size.
void familytablelayout(std::int32_t E) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t nfs = lv.numfsibship;
  std::int32_t cols = 0, rows = 0, A = 2;
  bool layout = false;
  if (lv.crrtmarkertype <= 2) {
    for (std::int32_t f = 1; f <= nfs; ++f) lv.fsprobdim(f) = 3;
    std::int32_t& state = lv.crrtmarkerdomq == 1 ? lv.firstdomlocusidx : lv.firstsnplocusidx;
    const std::int32_t ready = lv.crrtmarkerdomq == 1 ? 2 : 1;
    // The two-allele layout is the same for every locus of a kind, so it is made when the state
    // reaches its ready value and raising the state stops a repeat. Family f starts at 3(f - 1),
    // and the entry after the last family gives the total.
    if (state == ready) {
      for (std::int32_t f = 1; f <= nfs + 1; ++f) v.fsprobloc(f) = 3 * (f - 1);
      cols = 3 - v.haplodiploid;
      rows = 3 * nfs;
      layout = true;
      ++state;
    }
  } else {
    v.fsprobloc(1) = 0;
    A = 1;
    for (std::int32_t f = 1; f <= nfs; ++f) {
      // A size already set by truncation is kept; the others get every genotype of their list.
      if (lv.fsprobdim(f) <= 0) lv.fsprobdim(f) = static_cast<std::int16_t>(numgenotypes(lv.numallelefs(f)));
      v.fsprobloc(f + 1) = v.fsprobloc(f) + lv.fsprobdim(f);
      A = std::max(A, lv.numallelefs(f));
      cols = std::max<std::int32_t>(cols, lv.fsprobdim(f));
    }
    if (v.haplodiploid == 1) cols = E == 0 ? std::min(A, 5) : A;
    rows = v.fsprobloc(nfs + 1);
    layout = true;
    if (E == 1 && v.haplodiploid == 0) {
      // Rounds up to whole groups of 32: nine list places give 45 genotypes and (45 + 31) / 32 = 2
      // words.
      const std::int32_t words = (numgenotypes(A) + 31) / 32;
      sizegrow(lv.fsgtypeidx, Bounds(0, 9), std::max(nfs, 1));
      sizegrow(lv.fsgtypejdx, words, std::max(nfs, 1));
      for (std::int32_t f = 1; f <= nfs; ++f) lv.fsgtypeidx(0, f) = 0;
    }
  }
  if (!layout) return;
  // The store only grows: the move stage alternates between small and large
  // structures, and every reader takes the row length from the store itself.
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  // With a haploid father the store also gets at least as many rows as the longest family list has
  // genotypes, even when the families together need fewer.
  sizegrow(lv.fsprob, cols, v.haplodiploid == 1 ? std::max(rows, numgenotypes(A)) : rows);
}

}  // namespace vorpel
