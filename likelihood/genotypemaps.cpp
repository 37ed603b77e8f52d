// Per-family views of the genotypes at one locus: code counts at two-allele
// loci and the canonical order of a family's local alleles.
#include <algorithm>
#include <utility>

#include "control/shared_data/familyloglvar.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/genotypestore.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel {

void locus2gtype(std::int32_t position, std::int32_t locus, std::int32_t first, std::int32_t last, std::int32_t n) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  auto& kg = familyloglvar.kg;
  const auto& g1 = lv.indivgtype1;
  if (lv.indivg12 == 1 && g1.allocated() && position >= g1.lbound(2) && position <= g1.ubound(2)) {
    // The unpacked copy of this process's loci, family by family.
    std::int32_t at = lv.familyindivloc(first - 1);
    for (std::int32_t f = first; f <= last; ++f) {
      const std::int32_t size = lv.clusterfamilysize(f);
      for (std::int32_t c = 1; c <= n; ++c) kg(c, f) = 0;
      if (size > 9 && lv.ng2selfidx.allocated() && lv.ng2selfidx(f) > 0) {
        // A large selfed family whose counts were made once per structure.
        for (std::int32_t c = 1; c <= n; ++c) kg(c, f) = lv.ng2self(c, lv.ng2selfidx(f), position);
      } else {
        std::int32_t count[4] = {0, 0, 0, 0};
        for (std::int32_t k = at + 1; k <= at + size; ++k) ++count[g1(v.familyindiv(k), position)];
        for (std::int32_t c = 1; c <= n; ++c) kg(c, f) = static_cast<std::int16_t>(count[c]);
      }
      at += size;
    }
    return;
  }
  // The packed store, through each member's word, shift and family.
  for (std::int32_t f = first; f <= last; ++f)
    for (std::int32_t c = 1; c <= n; ++c) kg(c, f) = 0;
  const FView<std::int16_t>& column = v.indivgtype2(locus);
  for (std::int32_t i = lv.familyindivloc(first - 1) + 1; i <= lv.familyindivloc(last); ++i) {
    const auto word = static_cast<std::uint16_t>(column(v.familyindivll(1, i)));
    const std::int32_t code = (word >> v.familyindivll(2, i)) & 3;
    if (code != 0) ++kg(code, v.familyindivll(3, i));
  }
}

void reorderallelefs(std::int32_t f, std::int32_t q, const std::int8_t* g) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t at = lv.locallelefs(f);
  auto s = [&](std::int32_t k) -> std::int8_t& { return lv.allelefs(at + k); };
  auto first = [&](std::int32_t k) { return g[2 * k - 2]; };
  auto second = [&](std::int32_t k) { return g[2 * k - 1]; };
  auto contains = [&](std::int32_t k, std::int8_t a) { return first(k) == a || second(k) == a; };
  const std::int32_t n = lv.numallelefs(f);

  if (v.haplodiploid == 1 || (n == 3 && q == 2)) {
    // The allele common to the first two genotypes becomes local allele 1.
    if (q >= 2 && contains(2, s(2))) std::swap(s(1), s(2));
    return;
  }
  if (n < 4 || q < 3) return;
  std::int32_t i = 0;
  for (std::int32_t k = 2; k <= q && i == 0; ++k)
    if (contains(k, s(1)) || contains(k, s(2))) i = k;
  if (i == 0) return;
  if (contains(i, s(1))) {
    s(3) = first(i) == s(1) ? second(i) : first(i);
  } else {
    std::swap(s(1), s(2));
    s(3) = first(i) == s(1) ? second(i) : first(i);
  }
  for (std::int32_t j = 2; j <= q; ++j) {
    if (j == i) continue;
    auto listed = [&](std::int8_t a) { return a == s(1) || a == s(2) || a == s(3); };
    if (!listed(first(j)))
      s(4) = first(j);
    else if (!listed(second(j)))
      s(4) = second(j);
  }
}

}  // namespace vorpel
