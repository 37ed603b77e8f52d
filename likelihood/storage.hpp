// Storage policies of the engine's tables: a table is either sized exactly
// for the structure (allocated anew when a bound differs) or grown only (kept
// when it is large enough, so a larger earlier extent stays).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "control/farray.hpp"

namespace vorpel::engine {

namespace detail {

template <typename T, int R, std::size_t... I>
void allocatefrom(FArray<T, R>& a, const std::array<Bounds, static_cast<std::size_t>(R)>& b,
                  std::index_sequence<I...>) {
  a.deallocate();
  a.allocate(b[I]...);
}

}  // namespace detail

// Allocates a with the given bounds unless it already has exactly them.
// Returns true when the array was allocated anew (all elements zero).
template <typename T, int R, typename... B>
bool sizeexact(FArray<T, R>& a, B... bounds) {
  const std::array<Bounds, static_cast<std::size_t>(R)> need{Bounds(bounds)...};
  bool same = a.allocated();
  for (int d = 0; d < R && same; ++d)
    same = a.lbound(d + 1) == need[static_cast<std::size_t>(d)].lo &&
           a.ubound(d + 1) == need[static_cast<std::size_t>(d)].hi;
  if (same) return false;
  detail::allocatefrom(a, need, std::make_index_sequence<R>{});
  return true;
}

// Grows a so that it covers the given bounds: when some extent is too small
// the array is allocated anew with, per dimension, the larger of the old and
// the needed upper bound (contents dropped, all zero). Returns true then.
template <typename T, int R, typename... B>
bool sizegrow(FArray<T, R>& a, B... bounds) {
  std::array<Bounds, static_cast<std::size_t>(R)> need{Bounds(bounds)...};
  bool fits = a.allocated();
  for (int d = 0; d < R && fits; ++d)
    fits = a.lbound(d + 1) == need[static_cast<std::size_t>(d)].lo &&
           a.ubound(d + 1) >= need[static_cast<std::size_t>(d)].hi;
  if (fits) return false;
  if (a.allocated())
    for (int d = 0; d < R; ++d)
      if (a.lbound(d + 1) == need[static_cast<std::size_t>(d)].lo &&
          a.ubound(d + 1) > need[static_cast<std::size_t>(d)].hi)
        need[static_cast<std::size_t>(d)].hi = a.ubound(d + 1);
  detail::allocatefrom(a, need, std::make_index_sequence<R>{});
  return true;
}

// Grows the scratch list a to cover lo..hi (kept when large enough, so a call
// does not allocate); the check is inline, as the kernels call it per family.
template <typename T>
inline void sizecover(FArray<T, 1>& a, std::int32_t lo, std::int32_t hi) {
  if (!a.allocated() || a.lbound(1) != lo || a.ubound(1) < hi) sizegrow(a, Bounds(lo, hi));
}

// Grows the scratch list a to cover 0..n and sets its elements 0..n to x.
template <typename T>
inline void sizefill(FArray<T, 1>& a, std::int32_t n, T x) {
  sizecover(a, 0, n);
  std::fill_n(a.data(), n + 1, x);
}

// A fixed-capacity list as a view indexed from 1 (slots 1..N).
template <typename T, std::size_t N>
FView<T> listview(std::array<T, N>& a) {
  return view(std::span<T>(a));
}
template <typename T, std::size_t N>
FView<const T> listview(const std::array<T, N>& a) {
  return view(std::span<const T>(a));
}

}  // namespace vorpel::engine
