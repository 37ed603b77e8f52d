// Locus classes: error status, lists by allele count, per-process ranges,
// error classes and the bit masks of the error-free kernels.
#include "prep/locusclasses.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/setthreadtask.hpp"

namespace vorpel {

// Sorts the error-free loci into a dominant list and four codominant groups, then counts the
// dominant markers whatever their error rates. It must run before setlocuslists, which reads
// numdommarkers.
void seterrorstatus() {
  auto& v = variables;
  const std::int32_t L = v.numloci;
  std::vector<std::int32_t> dom;
  std::vector<std::int32_t> cod[4];  // error-free codominant loci by allele count 0, 1, 2, 3+
  bool twoallele = false;
  for (std::int32_t l = 1; l <= L; ++l) {
    // Either rate reaching 1e-10 is enough to mark the locus as having errors; anything smaller
    // counts as zero.
    v.locuserror(l) = (v.droprate(l) >= 1e-10 || v.othererrorrate(l) >= 1e-10) ? 1 : 0;
    if (v.locuserror(l) != 0) continue;
    if (v.dominantmarker(l) != 0) {
      dom.push_back(l);
    } else {
      const std::int32_t n = v.obsnumallele(l);
      // Allele counts of three or more share the last group, so a locus with 7 alleles goes to
      // cod[3].
      cod[std::min(n, 3)].push_back(l);
      if (n == 2) twoallele = true;
    }
  }
  if (twoallele && v.haplodiploid != 1) {
    likelihoodvar.userowsnp.reallocate(1);
  }

  // Error-free codominant loci grouped by allele count, each group's last
  // position in locuscodomnoerrorloc.
  const auto nc = static_cast<std::int32_t>(cod[0].size() + cod[1].size() + cod[2].size() + cod[3].size());
  v.locuscodomnoerror.allocate(Bounds(0, nc));
  v.locuscodomnoerrorloc.allocate(Bounds(0, 3));
  v.locuscodomnoerror(0) = nc;
  std::int32_t pos = 0;
  for (int k = 0; k <= 3; ++k) {
    for (std::int32_t l : cod[k]) v.locuscodomnoerror(++pos) = l;
    // Group k fills positions loc(k-1)+1 to loc(k). With group sizes 1, 0, 2 and 3 the ends are 1,
    // 1, 3 and 6, and an empty group repeats the end before it.
    v.locuscodomnoerrorloc(k) = pos;
  }
  // Set when at least one error-free codominant locus has three or more alleles, that is, when the
  // last group is not empty.
  v.genotypecheckq = v.locuscodomnoerrorloc(3) > v.locuscodomnoerrorloc(2) ? 1 : 0;
  const auto nd = static_cast<std::int32_t>(dom.size());
  v.locusdomnoerror.allocate(Bounds(0, nd));
  v.locusdomnoerror(0) = nd;
  pos = 0;
  for (std::int32_t l : dom) v.locusdomnoerror(++pos) = l;

  v.anymarkererrorfreeq = nc + nd > 0 ? 1 : 0;
  v.domlocusidx.allocate(L);
  v.domlocusidx.fill(0);
  v.numdommarkers = 0;
  std::int32_t ndominant = 0;
  for (std::int32_t l = 1; l <= L; ++l) {
    if (v.dominantmarker(l) == 0) continue;
    ++ndominant;
    // Only dominant loci with exactly two alleles are indexed here, so numdommarkers can be
    // smaller than ndominant, which the two flags below use.
    if (v.obsnumallele(l) == 2) v.domlocusidx(++v.numdommarkers) = l;
  }
  v.alldommarkers = ndominant == L ? 1 : 0;
  v.allcodommarkers = ndominant == 0 ? 1 : 0;
}

// Counts the loci of each class first so that the lists can be sized, then fills them in ascending
// locus order. Element 0 of each list holds its length.
void setlocuslists() {
  auto& v = variables;
  const std::int32_t L = v.numloci;
  std::int32_t L1 = 0, L2 = 0, L3 = 0;
  for (std::int32_t l = 1; l <= L; ++l) {
    const std::int32_t n = v.obsnumallele(l);
    if (n <= 1)
      ++L1;
    else if (n == 2)
      ++L2;
    else
      ++L3;
  }
  // A failure here is reported on the screen of the process that met it, not
  // in the error-message file; the stop still ends every process of the job.
  onoutofmemory(
      [&] {
        v.locus2.reallocate(Bounds(0, L2));
        v.locus3.reallocate(Bounds(0, L3));
        v.locus2loc.reallocate(L);
      },
      [] { stopquietly("Insufficient RAM for variables Locus2 and Locus3!"); });
  if (v.numdommarkers > 0) {
    v.domfsibsave.allocate(1);
    v.domconstlogl.allocate(1);
  }

  // Loci with more than two alleles.
  v.locus3(0) = L3;
  if (L3 > 0) {
    v.locus3loc.allocate(L);
    v.locus3loc.fill(0);
  }
  std::int32_t k = 0;
  for (std::int32_t l = 1; l <= L; ++l)
    if (v.obsnumallele(l) > 2) {
      v.locus3(++k) = l;
      v.locus3loc(l) = k;
    }
  // Two alleles: the codominant loci, then the dominant ones.
  v.locus2(0) = L2;
  // Zero marks a locus that is not in locus2, since list positions start at 1.
  v.locus2loc.fill(0);
  k = 0;
  for (std::int32_t l = 1; l <= L; ++l)
    if (v.obsnumallele(l) == 2 && v.dominantmarker(l) == 0) {
      v.locus2(++k) = l;
      v.locus2loc(l) = k;
    }
  // Codominant loci now occupy positions 1..L2c of locus2, and the dominant ones follow from L2c +
  // 1.
  const std::int32_t L2c = k;
  for (std::int32_t l = 1; l <= L; ++l)
    if (v.obsnumallele(l) == 2 && v.dominantmarker(l) != 0) {
      v.locus2(++k) = l;
      v.locus2loc(l) = k;
    }
  // At most one allele.
  v.locus1.reallocate(Bounds(0, std::max(1, L1)));
  v.locus1.fill(0);
  v.locus1(0) = L1;
  k = 0;
  for (std::int32_t l = 1; l <= L; ++l)
    if (v.obsnumallele(l) <= 1) v.locus1(++k) = l;
  v.numloci23 = L - L1;
  // Elements 1 and 2 bound the dominant part of locus2, 3 and 4 the codominant part. With 3
  // codominant and 2 dominant loci they are 4, 5, 1, 3; an empty part gets a first position one
  // above its last.
  v.snploc(1) = L2c + 1;
  v.snploc(2) = L2;
  v.snploc(3) = 1;
  v.snploc(4) = L2c;

  // Per-process ranges of each locus class.
  if (L2 >= 1) {
    v.familyindivll.allocate(3, 1);
    // Rows: genotype frequencies, with candidates those times the observation
    // probabilities, and for haplodiploid data the haploid rows.
    v.l2lb(1) = 0;
    v.l2lb(2) = v.allcandidate < 1 ? 3 : (L2c == 0 ? 9 : 12);
    // Haplodiploid data add 2 rows without candidates or 6 with them, so candidates and a
    // codominant two-allele locus give 12 + 6 = 18 rows.
    const std::int32_t rows = v.l2lb(2) + (v.haplodiploid == 1 ? (v.allcandidate < 1 ? 2 : 6) : 0);
    v.locus2gtypefre.allocate(rows, Bounds(0, 0));
    setthreadtask(L2c, v.l1thread(3), v.l1thread(4));
    setthreadtask(v.numdommarkers, v.l1thread(1), v.l1thread(2));
    // The range was computed over the dominant loci alone; adding L2c turns it into positions of
    // locus2, where they come after the codominant ones.
    v.l1thread(1) += L2c;
    v.l1thread(2) += L2c;
    setthreadtask(L2, v.l2thread(1), v.l2thread(2));
  } else {
    for (int i : {1, 3}) {
      // A range of 1..0 is empty, so a loop over it does nothing.
      v.l1thread(i) = 1;
      v.l1thread(i + 1) = 0;
    }
    v.l2thread(1) = 1;
    v.l2thread(2) = 0;
  }
  setthreadtask(L3, v.l3thread(1), v.l3thread(2));
}

// Relies on the caller for a clean start: setup zeroes locusdom(0) first, because this routine
// only appends to that list.
void seterrorclasses(std::int32_t first, std::int32_t last) {
  auto& v = variables;
  std::int32_t g = 0, D = 0;
  auto sameclass = [&](std::int32_t l, std::int32_t k) {
    // Error-free loci share one class whatever their allele counts; the others must agree in
    // allele count and, within 1e-6, in both rates.
    if (v.locuserror(l) == 0 && v.locuserror(k) == 0) return true;
    return v.obsnumallele(k) == v.obsnumallele(l) && std::abs(v.othererrorrate(l) - v.othererrorrate(k)) < 1e-6 &&
           std::abs(v.droprate(l) - v.droprate(k)) < 1e-6;
  };
  // Class of l among the loci before it that already have one of the same kind, or a new one.
  auto classof = [&](std::int32_t l, FArray<std::int32_t, 1>& cls, std::int32_t& count) {
    // A single-locus call skips the search, so its locus gets class 1 even if an earlier locus has
    // the same rates.
    if (first != last && l != 1)
      for (std::int32_t k = 1; k < l; ++k)
        if (cls(k) > 0 && sameclass(l, k)) return cls(k);
    return ++count;
  };
  for (std::int32_t l = first; l <= last; ++l) {
    if (v.dominantmarker(l) != 0) {
      if (v.obsnumallele(l) == 2) v.locusdom(++v.locusdom(0)) = l;
      v.codominantloci(l) = 0;
      v.dominantloci(l) = classof(l, v.dominantloci, D);
    } else {
      v.dominantloci(l) = 0;
      // A codominant locus with fewer than two alleles gets class 0, which the search above passes
      // over and seterrorviews answers with an empty view.
      v.codominantloci(l) = v.obsnumallele(l) < 2 ? 0 : classof(l, v.codominantloci, g);
    }
  }
  v.codominantloci(0) = g;
  v.dominantloci(0) = D;
}

// Needs the class counts that seterrorclasses leaves in element 0. Loci of one class view the same
// block, so a value written through one is seen by all, and the views must be set again whenever
// the store is reallocated.
void seterrorviews() {
  auto& v = variables;
  const std::int32_t g = v.codominantloci(0), D = v.dominantloci(0);
  v.transratetgt.reallocate(7 * g + 3 * D);
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    if (v.codominantloci(l) > 0) {
      v.transrate(l) = view(v.transratetgt, 7 * (v.codominantloci(l) - 1) + 1, 7);
    } else if (v.dominantloci(l) > 0) {
      // Dominant blocks of 3 follow all the codominant blocks of 7. With g = 2 and D = 1 the store
      // has 17 entries, and dominant class 1 starts at 15.
      v.transrate(l) = view(v.transratetgt, 7 * g + 3 * (v.dominantloci(l) - 1) + 1, 3);
    } else {
      v.transrate(l) = FView<double>{};
    }
  }
}

namespace {

void setmask(FArray<std::int16_t, 1>& mask, std::initializer_list<unsigned> words) {
  mask.reallocate(static_cast<std::int64_t>(words.size()));
  std::int64_t i = 0;
  // The casts keep the 16-bit pattern, so words from 0x8000 up become negative: 0xC000 is stored
  // as -16384.
  for (unsigned w : words) mask(++i) = static_cast<std::int16_t>(static_cast<std::uint16_t>(w));
}

}  // namespace

void setdominantmasks() {
  auto& v = variables;
  if (v.haplodiploid == 1) {
    setmask(v.equirowsavedom, {0xC000, 0x4000});
    setmask(v.equicolsavedom, {0xE000, 0x6000});
  } else {
    // Column masks are set only for haplodiploid data; this branch leaves equicolsavedom as it
    // was.
    setmask(v.equirowsavedom, {0xE000, 0x6000, 0x2000, 0x4000});
  }
}

void setcodominantmasks() {
  auto& v = variables;
  if (v.haplodiploid == 1) {
    setmask(v.equirowsave, {0x8000, 0xC000});
    setmask(v.equicolsave, {0x0400, 0xF800, 0x4000, 0xC000, 0x0800, 0x6000});
  } else {
    setmask(v.equirowsave, {0x3300, 0x1200, 0x6000, 0xF400, 0x6400, 0xF800, 0xE000, 0x4000, 0xC000});
    setmask(v.equirowsave1, {0x3600, 0x1400, 0x6000, 0xE800, 0x6800, 0xE000, 0xC000});
  }
}

// Lays out one a by a table per allele count a, end to end, so that the index of an allele pair is
// found by position in either allele order.
void setfsgtypeid() {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t K = v.maxobsnumallele;
  const std::int32_t top = std::min(K, 9);
  std::int32_t S = 0;
  for (std::int32_t a = 1; a <= top; ++a) S += a * a;
  lv.fsgtypeidloc.reallocate(std::max(top, 1));
  lv.fsgtypeid.reallocate(std::max(K + S, 1));
  lv.fsgtypeidloc.fill(0);
  lv.fsgtypeid.fill(0);
  std::int32_t loc = 0;
  for (std::int32_t a = 1; a <= top; ++a) {
    lv.fsgtypeidloc(a) = loc;
    if (a >= 2) {
      for (std::int32_t u = 1; u <= a; ++u)
        for (std::int32_t w = u; w <= a; ++w) {
          const std::int32_t id = gtypeindex(u, w, a);
          // For K = 3 the three-allele table starts after 1 + 4 = 5 entries, so pair (2,3) is at 5
          // + 3 + 3 = 11 and its mirror (3,2) at 5 + 6 + 2 = 13.
          lv.fsgtypeid(loc + (u - 1) * a + w) = id;
          lv.fsgtypeid(loc + (w - 1) * a + u) = id;
        }
    }
    loc += a * a;
  }
  // The one-allele table is not filled by the loop. Its offset is moved to S, past all the tables,
  // where the K extra entries stay 0, and the freed first entry holds S itself.
  lv.fsgtypeidloc(1) = S;
  lv.fsgtypeid(1) = S;
}

}  // namespace vorpel
