// The packed genotype stores of offspring and candidates, the unpacked copy of
// this process's two-allele offspring genotypes, and the screening aids read
// from the offspring store.
#include "prep/genotypestore.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "control/errorstop.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// Whether locus l (of allele group 2 or 3) lies in this process's ranges.
bool ownlocus(std::int32_t l) {
  const auto& v = variables;
  if (v.obsnumallele(l) > 2) return v.locus3loc(l) >= v.l3thread(1) && v.locus3loc(l) <= v.l3thread(2);
  const std::int32_t p = v.locus2loc(l);
  return (p >= v.l1thread(3) && p <= v.l1thread(4)) || (p >= v.l1thread(1) && p <= v.l1thread(2));
}

// Packs the genotypes of n individuals (raw codes g(1:2, i, l)) into a store of
// one column per locus: loci with more than two alleles first, then those with
// two, then one; this process's own loci first within each of the first two
// groups; loci without an observed allele get no column.
void packstore(std::int32_t n, const FArray<std::int8_t, 3>& g, FArray<FView<std::int16_t>, 1>& views,
               FArray<std::int16_t, 1>& store) {
  const auto& v = variables;
  const std::int32_t L = v.numloci;
  const std::int64_t W = gtypecolumnlength(n, 2);
  const std::int32_t L3 = v.locus3(0);
  views.reallocate(L);
  store.reallocate(static_cast<std::int64_t>(n) * L3 + W * (L - L3));
  std::int64_t next = 0;
  auto pack = [&](std::int32_t l) {
    const std::int32_t k = v.obsnumallele(l);
    const std::int64_t len = gtypecolumnlength(n, k);
    views(l) = view(store, next + 1, len);
    next += len;
    const FView<std::int16_t>& locuscolumn = views(l);
    for (std::int32_t i = 1; i <= n; ++i) setgtype({g(1, i, l), g(2, i, l)}, locuscolumn, i, k, v.genotypeid2);
  };
  auto ingroup = [&](std::int32_t l, int group) {
    const std::int32_t k = v.obsnumallele(l);
    return group == 3 ? k > 2 : k == group;
  };
  for (int group = 3; group >= 1; --group) {
    if (v.numthreads > 1 && group >= 2) {
      for (std::int32_t l = 1; l <= L; ++l)
        if (ingroup(l, group) && ownlocus(l)) pack(l);
      for (std::int32_t l = 1; l <= L; ++l)
        if (ingroup(l, group) && !ownlocus(l)) pack(l);
    } else {
      for (std::int32_t l = 1; l <= L; ++l)
        if (ingroup(l, group)) pack(l);
    }
  }
}

}  // namespace

void packgenotypes() {
  auto& v = variables;
  v.familyindiv.reallocate(1);
  packstore(v.smplsize, v.indivgtype, v.indivgtype2, v.indivgtype2tgt);
  v.indivgtype.deallocate();
  if (v.allcandidate > 0) {
    packstore(v.allcandidate, v.cndgtype, v.cndgtype2, v.cndgtype2tgt);
    v.cndgtype.deallocate();
  }
}

void setpasslocus() {
  auto& v = variables;
  const std::int32_t L = v.numloci;
  v.passlocusq.reallocate(L);
  bool all = true;
  FArray<std::uint8_t, 1> seen;  // homozygotes met, by allele
  seen.allocate(Bounds(0, v.maxobsnumallele));
  for (std::int32_t l = 1; l <= L; ++l) {
    const std::int32_t k = v.obsnumallele(l);
    bool pass = v.dominantmarker(l) != 0 || k <= v.numhomozygotemax;
    if (!pass && k < v.numallelemax) {
      // At most one distinct homozygote among the offspring.
      seen.fill(0);
      const FView<std::int16_t>& locuscolumn = v.indivgtype2(l);
      std::int32_t homs = 0;
      for (std::int32_t i = 1; i <= v.smplsize; ++i) {
        std::int16_t g = 0;
        getgtype(g, locuscolumn, i, k, v.l23g);
        if (g >= 1 && g <= k && seen(g) == 0) {
          seen(g) = 1;
          ++homs;
        }
      }
      pass = homs <= 1;
    }
    v.passlocusq(l) = pass ? 1 : 0;
    all = all && pass;
  }
  // Unallocated means that every locus passes.
  if (all) v.passlocusq.deallocate();
}

void setoffmissdata() {
  auto& v = variables;
  const std::int32_t L = v.numloci;
  v.offmissdata.reallocate(L);
  std::int32_t count = 0;
  for (std::int32_t l = 1; l <= L; ++l) {
    const std::int32_t k = v.obsnumallele(l);
    bool missing = false;
    if (k < 1) {
      // No column: missing in every individual.
      missing = v.smplsize > 0;
    } else {
      const FView<std::int16_t>& locuscolumn = v.indivgtype2(l);
      for (std::int32_t i = 1; i <= v.smplsize && !missing; ++i) {
        std::int16_t g = 0;
        getgtype(g, locuscolumn, i, k, v.l23g);
        missing = g <= 0;
      }
    }
    v.offmissdata(l) = missing ? 1 : 0;
    if (missing) ++count;
  }
  v.alloffmissdata = count == L ? 1 : (count == 0 ? -1 : 0);
}

// Unpacks the offspring genotypes at this process's two-allele positions
// l2thread(1)..l2thread(2) of locus2 into indivgtype1, one byte per offspring
// and position: 0 missing, 1 and 2 homozygotes, 3 heterozygote. Every process,
// on its own range.
void setgtype2() {
  auto& v = variables;
  auto& g1 = likelihoodvar.indivgtype1;
  stoponoutofmemory("SetGtype2", [&] {
    const std::int32_t first = v.l2thread(1);
    const std::int32_t last = v.l2thread(2);
    g1.allocate(v.smplsize, Bounds(first, last));
    for (std::int32_t p = first; p <= last; ++p) {
      const FView<std::int16_t>& locuscolumn = v.indivgtype2(v.locus2(p));
      for (std::int32_t i = 1; i <= v.smplsize; ++i) {
        std::int16_t g = 0;
        getgtype(g, locuscolumn, i, 2, v.l23g);
        // The heterozygote may come back as its genotype id (K + 1).
        g1(i, p) = static_cast<std::int8_t>(g >= 4 ? 3 : g);
      }
    }
  });
}

}  // namespace vorpel
