// Family-table reads of the layered peeling: the error kernels write only the
// entries of the parental genotype classes they record as possible, so every
// other entry of such a table counts as zero.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#ifdef VORPEL_BOUNDS_CHECK
#include <bit>
#include <stdexcept>
#endif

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

// Family f's table for a run of reads while the table stays as it is: the
// values of entry(f, c1, c2), with the family's lookups (where the table
// lives, the classes the kernels kept, the possible classes) made once, so
// that the peeling's inner loops read a flat column-major block. Checked
// builds compare every read with entry().
class Reader {
 public:
  explicit Reader(std::int32_t f) : f_(f), block_(f) {
    const auto& lv = likelihoodvar;
    const auto& v = variables;
    const std::int32_t hd = v.haplodiploid;
    if (lv.crrtmarkertype <= 2) {
      const std::int32_t dim = lv.fsprobdim(f) > 0 ? std::min<std::int32_t>(lv.fsprobdim(f), 3) : 3;
      max1_ = hd == 1 ? 2 : dim;
      max2_ = dim;
    } else {
      max2_ = lv.fsprobdim(f);
      max1_ = hd == 1 ? lv.numallelefs(f) : lv.fsprobdim(f);
    }
    // The possible classes: every class, or those the error kernel recorded.
    const bool recorded = lv.fsgtypeidx.allocated() && hd != 1 && lv.crrtmarkertype > 2 &&
                          f <= lv.fsgtypeidx.ubound(2) && lv.fsgtypeidx(0, f) != 0;
    const std::int32_t top = std::max(max1_, max2_);
    if (recorded) {
      if (top > kMaxClass) {
        slow_ = true;
      } else {
        // The classes the kernel listed (a short list) or marked (a bit set
        // of 32-class words), up to the largest class read.
        const std::int32_t n = lv.fsgtypeidx(0, f);
        if (n <= 9) {
          for (std::int32_t i = 1; i <= n; ++i)
            if (const std::int32_t c = lv.fsgtypeidx(i, f); c >= 1 && c <= top) set(c);
        } else {
          const std::int32_t words = std::min<std::int32_t>((top - 1) / 32 + 1, lv.fsgtypejdx.ubound(1));
          for (std::int32_t w = 1; w <= words; ++w) {
            const auto bits = static_cast<std::uint32_t>(lv.fsgtypejdx(w, f));
            for (std::int32_t b = 0; b < 32; ++b)
              if (const std::int32_t c = 32 * (w - 1) + b + 1; c <= top && ((bits >> b) & 1U) != 0) set(c);
          }
        }
#ifdef VORPEL_BOUNDS_CHECK
        for (std::int32_t c = 1; c <= top; ++c)
          if (has(c) != possible(f, c)) throw std::logic_error("layertable::Reader: the possible classes differ");
#endif
      }
    } else {
      possible_.fill(~std::uint64_t{0});
    }
  }
  // Entry (father class c1, mother class c2); a class the kernels did not
  // keep counts as zero.
  double operator()(std::int32_t c1, std::int32_t c2) const {
    const double x = read(c1, c2);
#ifdef VORPEL_BOUNDS_CHECK
    if (std::bit_cast<std::uint64_t>(x) != std::bit_cast<std::uint64_t>(entry(f_, c1, c2)))
      throw std::logic_error("layertable::Reader: a read differs from the family table");
#endif
    return x;
  }

  // Flat reads for the inner loops: when flat(), entry (c1, c2) of a pair
  // of live classes is data()[origin() + c1 * step(1) + c2 * step(2)], and
  // every entry with a class that is not live (on its side: 1 father, 2
  // mother) is zero.
  bool flat() const {
    return !slow_;
  }
  bool live(std::int32_t side, std::int32_t c) const {
    return c >= 1 && c <= (side == 1 ? max1_ : max2_) && has(c);
  }
  std::int64_t step(std::int32_t side) const {
    return side == 1 ? 1 : block_.s2;
  }
  std::int64_t origin() const {
    return block_.off;
  }
  const double* data() const {
    return block_.data;
  }

 private:
  static constexpr std::int32_t kMaxClass = 255;

  void set(std::int32_t c) {
    possible_.data()[c / 64] |= std::uint64_t{1} << (c % 64);
  }
  bool has(std::int32_t c) const {
    return ((possible_.data()[c / 64] >> (c % 64)) & 1U) != 0;
  }
  double read(std::int32_t c1, std::int32_t c2) const {
    if (c1 < 1 || c2 < 1 || c1 > max1_ || c2 > max2_) return 0.0;
    if (slow_) return entry(f_, c1, c2);
    if (!has(c1) || !has(c2)) return 0.0;
    return block_(c1, c2);
  }

  std::int32_t f_;
  std::int32_t max1_ = 0, max2_ = 0;
  bool slow_ = false;
  std::array<std::uint64_t, 4> possible_{};
  fstable::Block block_;  // where the table lives
};

}  // namespace vorpel::layertable
