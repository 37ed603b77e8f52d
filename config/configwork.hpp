// Helpers shared by the configuration routines: views of records, growing
// work tables, and the debug check of the shared scratch arrays.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel::configwork {

// The whole of a one-dimensional array as a view.
template <typename T>
FView<T> wholeview(FArray<T, 1>& a) {
  return FView<T>{a.data(), a.lbound(1), a.size(1)};
}
template <typename T>
FView<const T> wholeview(const FArray<T, 1>& a) {
  return FView<const T>{a.data(), a.lbound(1), a.size(1)};
}

// The whole of a two-dimensional array as a view.
template <typename T>
FView2<T> tableview(FArray<T, 2>& a) {
  return FView2<T>{a.data(), a.lbound(1), a.size(1), a.lbound(2), a.size(2)};
}

// Elements first..first+len-1 of a one-dimensional array, indexed 1..len.
template <typename T>
FView<T> sliceview(FArray<T, 1>& a, std::int64_t first, std::int64_t len) {
  return FView<T>{a.data() + (first - a.lbound(1)), 1, len};
}

// Column j (1-based) of a two-dimensional array, indexed like its rows.
template <typename T>
FView<const T> columnof(const FArray<T, 2>& a, std::int64_t j) {
  return FView<const T>{a.data() + (j - a.lbound(2)) * a.size(1), a.lbound(1), a.size(1)};
}

// Makes a one-dimensional table cover lo..hi, re-allocating (contents lost)
// only when it is smaller.
template <typename T>
void growto(FArray<T, 1>& a, std::int64_t lo, std::int64_t hi) {
  if (a.allocated() && a.lbound(1) <= lo && a.ubound(1) >= hi) return;
  a.deallocate();
  a.allocate(Bounds(lo, hi));
}

// Makes a two-dimensional table have at least `rows` rows of `cols` columns,
// re-allocating (contents lost) only when it is smaller.
template <typename T>
void growrows(FArray<T, 2>& a, std::int64_t rows, std::int64_t cols) {
  if (a.allocated() && a.ubound(1) >= rows && a.ubound(2) >= cols) return;
  a.deallocate();
  a.allocate(rows, cols);
}

// Debug builds: the shared scratch arrays selectedprntidxq1..3 must be all
// zero and the marks selectedindivq false between uses; reports the routine
// that left an entry set.
void checkscratchclear(const char* routine);

}  // namespace vorpel::configwork
