// Helpers the error kernels share: class sums of a parent's weights and the
// possible-genotype record of large tables.
#include <cassert>
#include <cstdint>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/errorkernels_internal.hpp"
#include "likelihood/familytable.hpp"

namespace vorpel {

namespace errorkernel {

std::int32_t familyparent(std::int32_t f, std::int32_t side) {
  const auto& lv = likelihoodvar;
  // Fathers come first in the joint numbering, so only a mother's index is shifted: with an offset
  // of 5, mother 2 is 7.
  return side == 1 ? lv.clusterfamily(1, f) : lv.npstartloc1(2) + lv.clusterfamily(2, f);
}

void classsum(std::int32_t f, std::int32_t p, std::int32_t side, std::int32_t nclass, std::vector<double>& w) {
  const auto& lv = likelihoodvar;
  // The extra element lets classes count from 1, and assign drops whatever an earlier call left in
  // w.
  w.assign(static_cast<std::size_t>(nclass) + 1, 0.0);
  double* const sums = w.data();  // sums[1..nclass]
  const std::int32_t at = lv.hsprobloc(p);
  for (std::int32_t i = 1; i <= lv.hsprobdim(p); ++i) {
    const std::int32_t cl = fstable::classof(f, side, i);
    // A genotype whose class lies outside 1..nclass adds nothing to any sum.
    if (cl >= 1 && cl <= nclass) sums[cl] += lv.crrtgenotypefre(at + i);
  }
}

void recordpossible(std::int32_t f, const std::vector<std::int32_t>& used) {
  auto& lv = likelihoodvar;
  const auto u = static_cast<std::int32_t>(used.size());
  lv.fsgtypeidx(0, f) = static_cast<std::int16_t>(u);
  // Slot 0 holds the count, so the list form fills slots 1 to 9. An empty list stores just 0, the
  // same count clearpossible writes.
  if (u <= 9) {
    std::int32_t q = 0;
    for (const std::int32_t g : used) lv.fsgtypeidx(++q, f) = static_cast<std::int16_t>(g);
    return;
  }
  lv.fsgtypeidx(1, f) = static_cast<std::int16_t>(used.front());
  lv.fsgtypeidx(2, f) = static_cast<std::int16_t>(used.back());
  // Bits are only ever added below, so those of an earlier record must be cleared first.
  for (std::int64_t w = lv.fsgtypejdx.lbound(1); w <= lv.fsgtypejdx.ubound(1); ++w) lv.fsgtypejdx(w, f) = 0;
  for (std::int32_t g : used) {
    auto& word = lv.fsgtypejdx((g - 1) / 32 + 1, f);
    // Genotype 32 sets bit 31 of word 1 and genotype 33 bit 0 of word 2; the unsigned casts keep
    // the sign bit out of the shift.
    word = static_cast<std::int32_t>(static_cast<std::uint32_t>(word) | (1u << ((g - 1) % 32)));
  }
}

void clearpossible(std::int32_t f) {
  auto& lv = likelihoodvar;
  if (lv.fsgtypeidx.allocated()) lv.fsgtypeidx(0, f) = 0;
}

}  // namespace errorkernel

}  // namespace vorpel
