// Reading and writing one individual's genotype in the packed genotype store.
//
// A locus column holds, for a locus with more than two alleles, one 16-bit
// genotype identifier per individual; for a locus with one or two alleles, a
// 2-bit code per individual (0 missing, 1 and 2 the homozygotes, 3 the
// heterozygote), eight to a 16-bit word: individual i uses word ceil(i/8),
// bits 2((i-1) mod 8) and the next, bit 0 the least significant. The caller
// passes the locus's column (an element of `indivgtype2` or `cndgtype2`), so
// threads may read and write different columns at once.
//
// The identifier tables belong to the data preparation (`l23g`, `genotypeid2`
// in `variables`); they are passed in here.
//
// Processes: any; each process has its own store and locus pointer.
#pragma once

#include <array>
#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

// Words of a column for n individuals at a locus with k alleles.
inline std::int64_t gtypecolumnlength(std::int64_t n, std::int32_t k) {
  return k > 2 ? n : (n + 7) / 8;
}

// g receives the genotype of individual i in the column of a locus with k alleles;
// a packed code equal to l23g(1) reads as l23g(2) (the heterozygote's
// identifier when some locus has three or more alleles).
inline void getgtype(std::int16_t& g, const FView<std::int16_t>& column, std::int32_t i, std::int32_t k,
                     const FArray<std::int16_t, 1>& l23g) {
  if (k > 2) {
    g = column(i);
    return;
  }
  const auto word = static_cast<std::uint16_t>(column((i + 7) / 8));
  const auto code = static_cast<std::int16_t>((word >> (2 * ((i - 1) % 8))) & 3u);
  g = code == l23g(1) ? l23g(2) : code;
}

// Writes the genotype of individual i (its two allele codes, smaller first at
// codominant loci, 0 missing) in the column of a locus with k alleles; the other
// individuals sharing the word keep their codes.
inline void setgtype(const std::array<std::int8_t, 2>& alleles, const FView<std::int16_t>& column, std::int32_t i,
                     std::int32_t k, const FArray<std::int16_t, 2>& genotypeid2) {
  const std::int8_t a1 = alleles[0];
  const std::int8_t a2 = alleles[1];
  if (k > 2) {
    column(i) = genotypeid2(a1, a2);
    return;
  }
  const auto code = static_cast<std::uint16_t>(a1 < a2 ? 3 : a1);
  const int shift = 2 * ((i - 1) % 8);
  std::int16_t& cell = column((i + 7) / 8);
  auto word = static_cast<std::uint16_t>(cell);
  word = static_cast<std::uint16_t>((word & ~(3u << shift)) | ((code & 3u) << shift));
  cell = static_cast<std::int16_t>(word);
}

}  // namespace vorpel
