// Family-table reads of the layered peeling: the error kernels write only the
// entries of the parental genotype classes they record as possible, so every
// other entry of such a table counts as zero.
#pragma once

#include <algorithm>
#include <cstdint>

#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/familytable.hpp"

namespace vorpel::layertable {

// Whether class c of family f is among the possible classes its error kernel recorded.
inline bool possible(std::int32_t f, std::int32_t c) {
  const auto& lv = likelihoodvar;
  if (!lv.fsgtypeidx.allocated() || variables.haplodiploid == 1 || lv.crrtmarkertype <= 2 ||
      f > lv.fsgtypeidx.ubound(2))
    return true;
  const std::int32_t n = lv.fsgtypeidx(0, f);
  if (n == 0) return true;
  if (n <= 9) {
    for (std::int32_t i = 1; i <= n; ++i)
      if (lv.fsgtypeidx(i, f) == c) return true;
    return false;
  }
  const std::int32_t w = (c - 1) / 32 + 1;
  return c >= 1 && w <= lv.fsgtypejdx.ubound(1) &&
         ((static_cast<std::uint32_t>(lv.fsgtypejdx(w, f)) >> ((c - 1) % 32)) & 1U) != 0;
}

// Whether the kernels kept father class c1 and mother class c2 of family f:
// at a two-allele locus the genotypes themselves (two for a haploid father)
// up to fsprobdim(f);
// otherwise the diploid classes up to fsprobdim(f) (a large family with many
// alleles keeps only the genotypes that carry one of its common alleles) and
// a haploid father's alleles up to numallelefs(f). The table holds nothing of
// this family beyond them: another family's block, or no entry at all.
inline bool kept(std::int32_t f, std::int32_t c1, std::int32_t c2) {
  const auto& lv = likelihoodvar;
  const std::int32_t hd = variables.haplodiploid;
  if (c1 < 1 || c2 < 1) return false;
  if (lv.crrtmarkertype <= 2) {
    // The two-allele kernel writes only the genotypes its offspring allow
    // (two, when no parent can carry the third).
    const std::int32_t dim = lv.fsprobdim(f) > 0 ? std::min<std::int32_t>(lv.fsprobdim(f), 3) : 3;
    return c1 <= (hd == 1 ? 2 : dim) && c2 <= dim;
  }
  return c2 <= lv.fsprobdim(f) && c1 <= (hd == 1 ? lv.numallelefs(f) : lv.fsprobdim(f));
}

// Entry (father class c1, mother class c2) of family f's table; a class the
// kernels did not keep counts as zero.
inline double entry(std::int32_t f, std::int32_t c1, std::int32_t c2) {
  if (!kept(f, c1, c2) || !possible(f, c1) || !possible(f, c2)) return 0.0;
  return fstable::entry(f, c1, c2);
}

}  // namespace vorpel::layertable
