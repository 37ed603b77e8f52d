// Arrays with per-dimension lower and upper bounds and column-major storage.
//
// The first index runs fastest, so a "row" of the records
// (all elements sharing the trailing indices) is contiguous, and so are the
// rows written to binary files. Loops over these arrays are written with the
// arrays' own bounds (for (int i = 1; i <= n; ++i)); nothing is shifted by hand.
//
// Views (FView, FView2) are the records' "pointer" fields into an array;
// they are made only by view() and column() below. With VORPEL_BOUNDS_CHECK on,
// a view remembers its array and the array's allocation generation, which
// allocate, deallocate, assignment and destruction advance: a view used after
// its array was re-allocated or freed throws with the array's name. Without
// the checks a view is a bare pointer and bounds.
//
// Processes: any; every process holds its own arrays.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorpel {

// Lower and upper bound of one dimension; a plain integer n stands for 1..n.
struct Bounds {
  std::int64_t lo = 1;
  std::int64_t hi = 0;
  constexpr Bounds() = default;
  template <std::integral L, std::integral U>
  constexpr Bounds(L lower, U upper) : lo(static_cast<std::int64_t>(lower)), hi(static_cast<std::int64_t>(upper)) {}
  template <std::integral I>
  constexpr Bounds(I upper) : lo(1), hi(static_cast<std::int64_t>(upper)) {}  // NOLINT
  constexpr std::int64_t extent() const { return hi >= lo ? hi - lo + 1 : 0; }
};

template <typename T>
class FView;
template <typename T>
class FView2;

namespace detail {

#ifdef VORPEL_BOUNDS_CHECK
// The life of one array as its views see it: the generation advances whenever
// the array's storage is replaced or released.
struct ArrayLife {
  const char* name = nullptr;
  std::uint64_t generation = 0;
};

// An array's handle on its life record. A copy is a new array (views of the
// original do not follow it); a move hands the storage and its views over to
// the new array; assigning to an array releases its old storage, and so does
// destroying it.
class ArrayLifeHandle {
 public:
  ArrayLifeHandle() = default;
  ArrayLifeHandle(const ArrayLifeHandle& other) { follow(other); }
  ArrayLifeHandle(ArrayLifeHandle&& other) noexcept : life_(std::move(other.life_)) {}
  ArrayLifeHandle& operator=(const ArrayLifeHandle& other) {
    if (this != &other) {
      advance();
      follow(other);
    }
    return *this;
  }
  ArrayLifeHandle& operator=(ArrayLifeHandle&& other) noexcept {
    if (this != &other) {
      advance();
      life_ = std::move(other.life_);
    }
    return *this;
  }
  ~ArrayLifeHandle() { advance(); }

  void advance() {
    if (life_) ++life_->generation;
  }
  // Starts a new generation of the array named name.
  void renew(const char* name) {
    if (!life_) life_ = std::make_shared<ArrayLife>();
    life_->name = name;
    ++life_->generation;
  }
  const std::shared_ptr<ArrayLife>& life() const { return life_; }

 private:
  // This array now holds storage like other's: give it a life of its own.
  void follow(const ArrayLifeHandle& other) {
    if (other.life_) renew(other.life_->name);
  }

  std::shared_ptr<ArrayLife> life_;
};

// What a view knows of its array: the life record and the generation it was
// made in.
struct ViewOwner {
  std::shared_ptr<const ArrayLife> life;
  std::uint64_t generation = 0;

  void check() const {
    if (life && life->generation != generation)
      throw std::logic_error(std::string("view of array ") + (life->name ? life->name : "(unnamed)") +
                             " used after the array was re-allocated or freed");
  }
};
#endif

[[noreturn]] inline void bad_view(const std::string& what) {
  throw std::out_of_range(what);
}

}  // namespace detail

template <typename T, int Rank>
class FArray {
  static_assert(Rank >= 1 && Rank <= 7, "FArray rank must be 1..7");
  static_assert(!std::is_same_v<T, bool>, "use std::uint8_t for flags");

 public:
  FArray() = default;
  explicit FArray(const char* name) : name_(name) {}

  // Allocates the array with the given bounds, every element value-initialised.
  // With bounds checks on, allocating an allocated array is an error: say
  // reallocate where new bounds replace the old ones.
  template <typename... B>
  void allocate(B... bounds) {
    static_assert(sizeof...(B) == Rank, "allocate needs one bound per dimension");
#ifdef VORPEL_BOUNDS_CHECK
    if (allocated_)
      throw std::logic_error(std::string("array ") + (name_ ? name_ : "(unnamed)") +
                             " is already allocated (use reallocate)");
#endif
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
#ifdef VORPEL_BOUNDS_CHECK
    life_.renew(name_);
#endif
  }

  // Releases the array if it is allocated and allocates it with new bounds.
  template <typename... B>
  void reallocate(B... bounds) {
    if (allocated_) deallocate();
    allocate(bounds...);
  }

  void deallocate() {
    std::vector<T>().swap(data_);
    allocated_ = false;
    lo_.fill(1);
    hi_.fill(0);
#ifdef VORPEL_BOUNDS_CHECK
    life_.advance();
#endif
  }

  bool allocated() const {
    return allocated_;
  }
  std::int64_t lbound(int d) const {
    return lo_[d - 1];
  }
  std::int64_t ubound(int d) const {
    return hi_[d - 1];
  }
  std::int64_t size(int d) const {
    return hi_[d - 1] >= lo_[d - 1] ? hi_[d - 1] - lo_[d - 1] + 1 : 0;
  }
  std::size_t size() const {
    return data_.size();
  }
  void fill(const T& v) {
    std::fill(data_.begin(), data_.end(), v);
  }
  T* data() {
    return data_.data();
  }
  const T* data() const {
    return data_.data();
  }
  // Every element in storage order, read-only.
  const std::vector<T>& storage() const {
    return data_;
  }
  const char* name() const {
    return name_;
  }
#ifdef VORPEL_BOUNDS_CHECK
  // What a view made now knows of this array.
  detail::ViewOwner viewowner() const {
    const auto& life = life_.life();
    return life ? detail::ViewOwner{life, life->generation} : detail::ViewOwner{};
  }
#endif

  // Offset of an element in the column-major buffer.
  template <std::integral... I>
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

  template <std::integral... I>
  T& operator()(I... idx) {
    return data_[offset(idx...)];
  }
  template <std::integral... I>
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
  // Never allocated, an array has the bounds 1..0 of a released one: no
  // elements, so a size test needs no allocated() guard.
  static constexpr std::array<std::int64_t, Rank> kFirst = [] {
    std::array<std::int64_t, Rank> b{};
    b.fill(1);
    return b;
  }();
  std::array<std::int64_t, Rank> lo_ = kFirst;
  std::array<std::int64_t, Rank> hi_{};
  std::array<std::int64_t, Rank> stride_{};
  bool allocated_ = false;
#ifdef VORPEL_BOUNDS_CHECK
  detail::ArrayLifeHandle life_;
#endif
};

// A view of len consecutive elements of an array, indexed lo..lo+len-1: the
// records' "pointer" fields (per-locus slices of one long vector and the
// like). A default view is not associated.
template <typename T>
class FView {
 public:
  FView() = default;
  // A view of non-const elements reads as a view of const elements.
  template <typename U>
  requires std::is_same_v<const U, T> &&(!std::is_same_v<U, T>)FView(const FView<U>& other)  // NOLINT
      : ptr_(other.ptr_), lo_(other.lo_), len_(other.len_) {
#ifdef VORPEL_BOUNDS_CHECK
    owner_ = other.owner_;
#endif
  }

  bool associated() const {
    return ptr_ != nullptr;
  }
  template <std::integral I>
  T& operator()(I index) const {
    const auto i = static_cast<std::int64_t>(index);
#ifdef VORPEL_BOUNDS_CHECK
    owner_.check();
    if (ptr_ == nullptr || i < lo_ || i >= lo_ + len_)
      detail::bad_view("view index " + std::to_string(i) + " outside " + std::to_string(lo_) + ".." +
                       std::to_string(lo_ + len_ - 1));
#endif
    return ptr_[i - lo_];
  }
  std::int64_t lbound() const {
    return lo_;
  }
  std::int64_t ubound() const {
    return lo_ + len_ - 1;
  }
  std::int64_t size() const {
    return len_;
  }
  // The first element (for identity checks and raw transfers).
  T* data() const {
    return ptr_;
  }

 private:
  template <typename U>
  friend class FView;
  template <typename U, typename A>
  friend FView<U> make_view(A& a, U* ptr, std::int64_t lo, std::int64_t len);
  template <typename U>
  friend FView<U> view(std::span<U> s);

  T* ptr_ = nullptr;
  std::int64_t lo_ = 1;
  std::int64_t len_ = 0;
#ifdef VORPEL_BOUNDS_CHECK
  detail::ViewOwner owner_;
#endif
};

// A two-dimensional column-major view (rows lo1.., columns lo2..) of a block
// of an array: a plane of a three-dimensional table and the like.
template <typename T>
class FView2 {
 public:
  FView2() = default;

  bool associated() const { return ptr_ != nullptr; }
  template <std::integral I, std::integral J>
  T& operator()(I row, J col) const {
    const auto i = static_cast<std::int64_t>(row);
    const auto j = static_cast<std::int64_t>(col);
#ifdef VORPEL_BOUNDS_CHECK
    owner_.check();
    if (ptr_ == nullptr || i < lo1_ || i >= lo1_ + len1_ || j < lo2_ || j >= lo2_ + len2_)
      detail::bad_view("view index (" + std::to_string(i) + ", " + std::to_string(j) + ") outside (" +
                       std::to_string(lo1_) + ".." + std::to_string(lo1_ + len1_ - 1) + ", " + std::to_string(lo2_) +
                       ".." + std::to_string(lo2_ + len2_ - 1) + ")");
#endif
    return ptr_[(i - lo1_) + (j - lo2_) * len1_];
  }
  std::int64_t lbound(int d) const {
    return d == 1 ? lo1_ : lo2_;
  }
  std::int64_t ubound(int d) const {
    return d == 1 ? lo1_ + len1_ - 1 : lo2_ + len2_ - 1;
  }
  T* data() const {
    return ptr_;
  }

 private:
  template <typename U, typename A>
  friend FView2<U> make_view2(A& a, U* ptr, std::int64_t lo1, std::int64_t len1, std::int64_t lo2, std::int64_t len2);

  T* ptr_ = nullptr;
  std::int64_t lo1_ = 1, len1_ = 0;
  std::int64_t lo2_ = 1, len2_ = 0;
#ifdef VORPEL_BOUNDS_CHECK
  detail::ViewOwner owner_;
#endif
};

// The one place views are made: ptr points into a (an allocated FArray).
template <typename U, typename A>
FView<U> make_view(A& a, U* ptr, std::int64_t lo, std::int64_t len) {
  FView<U> v;
  if (!a.allocated()) return v;
  v.ptr_ = ptr;
  v.lo_ = lo;
  v.len_ = len;
#ifdef VORPEL_BOUNDS_CHECK
  v.owner_ = a.viewowner();
#endif
  return v;
}

template <typename U, typename A>
FView2<U> make_view2(A& a, U* ptr, std::int64_t lo1, std::int64_t len1, std::int64_t lo2, std::int64_t len2) {
  FView2<U> v;
  if (!a.allocated()) return v;
  v.ptr_ = ptr;
  v.lo1_ = lo1;
  v.len1_ = len1;
  v.lo2_ = lo2;
  v.len2_ = len2;
#ifdef VORPEL_BOUNDS_CHECK
  v.owner_ = a.viewowner();
#endif
  return v;
}

namespace detail {

template <typename A>
using element_of = std::remove_pointer_t<decltype(std::declval<A&>().data())>;

// len elements of a one-dimensional array from a(first) on.
template <typename A>
FView<element_of<A>> part(A& a, std::int64_t first, std::int64_t len) {
  if (len <= 0) return make_view(a, a.data(), 1, 0);
#ifdef VORPEL_BOUNDS_CHECK
  (void)a.offset(first + len - 1);
#endif
  return make_view(a, &a(first), 1, len);
}

// The first len elements of column j of a two-dimensional array.
template <typename A>
FView<element_of<A>> columnpart(A& a, std::int64_t j, std::int64_t len) {
  if (len <= 0) return make_view(a, a.data(), a.lbound(1), 0);
#ifdef VORPEL_BOUNDS_CHECK
  (void)a.offset(a.lbound(1) + len - 1, j);
#endif
  return make_view(a, &a(a.lbound(1), j), a.lbound(1), len);
}

}  // namespace detail

// A whole one-dimensional array as a view indexed from 1, whatever its lower
// bound; an unallocated array gives an unassociated view.
template <typename T>
FView<T> view(FArray<T, 1>& a) {
  return make_view(a, a.data(), 1, static_cast<std::int64_t>(a.size()));
}
template <typename T>
FView<const T> view(const FArray<T, 1>& a) {
  return make_view(a, a.data(), 1, static_cast<std::int64_t>(a.size()));
}
// Contiguous storage that is not an array of the records (a local list or a
// single value) as a view indexed from 1; it carries no allocation check.
template <typename T>
FView<T> view(std::span<T> s) {
  FView<T> v;
  v.ptr_ = s.data();
  v.lo_ = 1;
  v.len_ = static_cast<std::int64_t>(s.size());
  return v;
}
// A view is its own view.
template <typename T>
FView<T> view(const FView<T>& v) {
  return v;
}
// len elements of a one-dimensional array from a(first) on, indexed from 1.
template <typename T>
FView<T> view(FArray<T, 1>& a, std::int64_t first, std::int64_t len) {
  return detail::part(a, first, len);
}
template <typename T>
FView<const T> view(const FArray<T, 1>& a, std::int64_t first, std::int64_t len) {
  return detail::part(a, first, len);
}

// A whole two-dimensional array as a view, indexed like the array.
template <typename T>
FView2<T> view(FArray<T, 2>& a) {
  return make_view2(a, a.data(), a.lbound(1), a.size(1), a.lbound(2), a.size(2));
}

// len elements of column j of a two-dimensional array from a(first, j) on,
// indexed from 1.
template <typename T>
FView<T> view(FArray<T, 2>& a, std::int64_t first, std::int64_t j, std::int64_t len) {
  if (len <= 0) return make_view(a, a.data(), 1, 0);
#ifdef VORPEL_BOUNDS_CHECK
  (void)a.offset(first + len - 1, j);
#endif
  return make_view(a, &a(first, j), 1, len);
}

// Column j of a two-dimensional array, indexed like the array's first
// dimension; a len of 0 or more keeps only the column's first len elements.
template <typename T>
FView<T> column(FArray<T, 2>& a, std::int64_t j, std::int64_t len = -1) {
  return detail::columnpart(a, j, len < 0 ? a.size(1) : len);
}
template <typename T>
FView<const T> column(const FArray<T, 2>& a, std::int64_t j, std::int64_t len = -1) {
  return detail::columnpart(a, j, len < 0 ? a.size(1) : len);
}
// Plane k of a three-dimensional array as a two-dimensional view, indexed
// like the array's first two dimensions.
template <typename T>
FView2<T> column(FArray<T, 3>& a, std::int64_t k) {
  const std::int64_t n1 = a.size(1), n2 = a.size(2);
  T* first = n1 > 0 && n2 > 0 ? &a(a.lbound(1), a.lbound(2), k) : a.data();
  return make_view2(a, first, a.lbound(1), n1, a.lbound(2), n2);
}

// Plane (k, l) of a four-dimensional array as a two-dimensional view, indexed
// like the array's first two dimensions.
template <typename T>
FView2<T> column(FArray<T, 4>& a, std::int64_t k, std::int64_t l) {
  const std::int64_t n1 = a.size(1), n2 = a.size(2);
  T* first = n1 > 0 && n2 > 0 ? &a(a.lbound(1), a.lbound(2), k, l) : a.data();
  return make_view2(a, first, a.lbound(1), n1, a.lbound(2), n2);
}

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
