// Arrays with per-dimension lower and upper bounds and column-major storage.
//
// The first index runs fastest, so a "row" of records in the documented sense
// (all elements sharing the trailing indices) is contiguous, and so are the
// rows written to binary files. Loops over these arrays are written with the
// documented bounds (for (int i = 1; i <= n; ++i)); nothing is shifted by hand.
//
// Processes: any; every process holds its own arrays.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace vorpel {

// Lower and upper bound of one dimension; a plain integer n stands for 1..n.
struct Bounds {
  std::int64_t lo = 1;
  std::int64_t hi = 0;
  constexpr Bounds() = default;
  constexpr Bounds(std::int64_t lower, std::int64_t upper) : lo(lower), hi(upper) {}
  template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>
  constexpr Bounds(I upper) : lo(1), hi(static_cast<std::int64_t>(upper)) {}  // NOLINT
  constexpr std::int64_t extent() const { return hi >= lo ? hi - lo + 1 : 0; }
};

template <typename T, int Rank>
class FArray {
  static_assert(Rank >= 1 && Rank <= 7, "FArray rank must be 1..7");
  static_assert(!std::is_same_v<T, bool>, "use std::uint8_t for flags");

 public:
  FArray() = default;
  explicit FArray(const char* name) : name_(name) {}

  template <typename... B>
  void allocate(B... bounds) {
    static_assert(sizeof...(B) == Rank, "allocate needs one bound per dimension");
    const std::array<Bounds, Rank> b{Bounds(bounds)...};
    std::size_t total = 1;
    for (int d = 0; d < Rank; ++d) {
      lo_[d] = b[d].lo;
      hi_[d] = b[d].hi;
      stride_[d] = static_cast<std::int64_t>(total);
      total *= static_cast<std::size_t>(b[d].extent());
    }
    data_.assign(total, T{});
    allocated_ = true;
  }

  void deallocate() {
    std::vector<T>().swap(data_);
    allocated_ = false;
    lo_.fill(1);
    hi_.fill(0);
  }

  bool allocated() const { return allocated_; }
  std::int64_t lbound(int d) const { return lo_[d - 1]; }
  std::int64_t ubound(int d) const { return hi_[d - 1]; }
  std::int64_t size(int d) const { return hi_[d - 1] >= lo_[d - 1] ? hi_[d - 1] - lo_[d - 1] + 1 : 0; }
  std::size_t size() const { return data_.size(); }
  void fill(const T& v) { std::fill(data_.begin(), data_.end(), v); }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  std::vector<T>& storage() { return data_; }
  const std::vector<T>& storage() const { return data_; }
  const char* name() const { return name_; }

  // Offset of an element in the column-major buffer.
  template <typename... I>
  std::size_t offset(I... idx) const {
    static_assert(sizeof...(I) == Rank, "one index per dimension");
    const std::array<std::int64_t, Rank> ix{static_cast<std::int64_t>(idx)...};
    std::int64_t off = 0;
    for (int d = 0; d < Rank; ++d) {
#ifdef VORPEL_BOUNDS_CHECK
      if (!allocated_ || ix[d] < lo_[d] || ix[d] > hi_[d]) out_of_bounds(d, ix[d]);
#endif
      off += (ix[d] - lo_[d]) * stride_[d];
    }
    return static_cast<std::size_t>(off);
  }

  template <typename... I>
  T& operator()(I... idx) {
    return data_[offset(idx...)];
  }
  template <typename... I>
  const T& operator()(I... idx) const {
    return data_[offset(idx...)];
  }

 private:
  [[noreturn]] void out_of_bounds(int d, std::int64_t i) const {
    throw std::out_of_range(std::string("array ") + (name_ ? name_ : "(unnamed)") + ": index " + std::to_string(i) +
                            " of dimension " + std::to_string(d + 1) +
                            (allocated_ ? " outside " + std::to_string(lo_[d]) + ".." + std::to_string(hi_[d])
                                        : std::string(" of an unallocated array")));
  }

  const char* name_ = nullptr;
  std::vector<T> data_;
  std::array<std::int64_t, Rank> lo_{};
  std::array<std::int64_t, Rank> hi_{};
  std::array<std::int64_t, Rank> stride_{};
  bool allocated_ = false;
};

// A view of len elements of a backing vector, indexed from lo: the documented
// "pointer" records (per-locus slices of one long vector and the like).
template <typename T>
struct FView {
  T* ptr = nullptr;
  std::int64_t lo = 1;
  std::int64_t len = 0;

  bool associated() const { return ptr != nullptr; }
  T& operator()(std::int64_t i) const {
#ifdef VORPEL_BOUNDS_CHECK
    if (ptr == nullptr || i < lo || i >= lo + len)
      throw std::out_of_range("view index " + std::to_string(i) + " outside " + std::to_string(lo) + ".." +
                              std::to_string(lo + len - 1));
#endif
    return ptr[i - lo];
  }
  std::int64_t lbound() const {
    return lo;
  }
  std::int64_t ubound() const {
    return lo + len - 1;
  }
};

// A two-dimensional column-major view (rows lo1.., columns lo2..) of a block
// of a backing buffer: a slice of a three-dimensional table and the like.
template <typename T>
struct FView2 {
  T* ptr = nullptr;
  std::int64_t lo1 = 1, len1 = 0;
  std::int64_t lo2 = 1, len2 = 0;

  bool associated() const { return ptr != nullptr; }
  T& operator()(std::int64_t i, std::int64_t j) const {
#ifdef VORPEL_BOUNDS_CHECK
    if (ptr == nullptr || i < lo1 || i >= lo1 + len1 || j < lo2 || j >= lo2 + len2)
      throw std::out_of_range("view index (" + std::to_string(i) + ", " + std::to_string(j) + ") outside (" +
                              std::to_string(lo1) + ".." + std::to_string(lo1 + len1 - 1) + ", " + std::to_string(lo2) +
                              ".." + std::to_string(lo2 + len2 - 1) + ")");
#endif
    return ptr[(i - lo1) + (j - lo2) * len1];
  }
  std::int64_t lbound(int d) const {
    return d == 1 ? lo1 : lo2;
  }
  std::int64_t ubound(int d) const {
    return d == 1 ? lo1 + len1 - 1 : lo2 + len2 - 1;
  }
};

}  // namespace vorpel

namespace vorpel {

// An array allocated at construction, for records whose bounds are fixed
// (the message queue, small constant tables).
template <typename T, int Rank, typename... B>
FArray<T, Rank> farray_of(B... bounds) {
  FArray<T, Rank> a;
  a.allocate(bounds...);
  return a;
}

}  // namespace vorpel
