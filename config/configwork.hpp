// Helpers shared by the configuration routines: views of records, growing
// work tables, and the debug check of the shared scratch arrays.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel::configwork {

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
// Debug builds: checkscratchclear, and the candidate marks selectedprntq must
// be all zero too.
void checkallscratchclear(const char* routine);

}  // namespace vorpel::configwork
