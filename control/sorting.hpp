// Index sorts, a bisection search in an ascending table, a compactor for
// progress texts and two guards on floating-point values.
//
// Every index sort returns a permutation vector and leaves the keys untouched.
// The comparison sorts (indexx, indexch) are quicksorts whose order among equal
// keys is not the input order; callers that need a stable order use
// indexquick2. Arrays are read from their first element as element 1, whatever
// their declared lower bound.
//
// Processes: any.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/farray.hpp"

namespace vorpel {

// Sorts the index: arr(indx(1)) <= ... <= arr(indx(n)). No key may be NaN.
void indexx(std::int32_t n, FView<const double> arr, FView<std::int32_t> indx);
// The same for texts: compared character by character, trailing blanks ignored.
void indexch(std::int32_t n, FView<const std::string> arr, FView<std::int32_t> indx);

// n distinct keys in 1..smplsize: indx lists the positions in increasing order
// of key. scratch is the shared zeroed scratch array (selectedprntidxq1, at
// least smplsize entries); it is all zero again on return.
void indexquick(std::int32_t n, FView<const std::int32_t> arr, FView<std::int32_t> indx,
                FArray<std::int32_t, 1>& scratch);
// Stable counting sort of n keys within 1..ubound(scratch), repeats allowed;
// scratch is used as the count table and is all zero again on return.
void indexquick2(std::int32_t n, FView<const std::int32_t> arr, FView<std::int32_t> indx,
                 FArray<std::int32_t, 1>& scratch);

// Bisection in an ascending table: xx(j) <= x < xx(j+1), 0 <= j <= n.
void locate(FView<const float> xx, std::int32_t n, float x, std::int32_t& j);

// Drops the blanks of text (one blank follows every comma) and writes the
// result over its start; n receives the result's length, at most text's length.
void cleanstring(std::string& text, std::int32_t& n);

// True when x is not a number.
inline bool isnanq(double x) {
  return x != x;
}

// Whole arrays and views, read from their first element.
template <typename A, typename I>
void indexx(std::int32_t n, const A& arr, I&& indx) {
  const FView<const double> keys = view(arr);
  const FView<std::int32_t> out = view(indx);
  indexx(n, keys, out);
}
template <typename A, typename I>
void indexch(std::int32_t n, const A& arr, I&& indx) {
  const FView<const std::string> keys = view(arr);
  const FView<std::int32_t> out = view(indx);
  indexch(n, keys, out);
}
template <typename A, typename I>
void indexquick(std::int32_t n, const A& arr, I&& indx, FArray<std::int32_t, 1>& scratch) {
  const FView<const std::int32_t> keys = view(arr);
  const FView<std::int32_t> out = view(indx);
  indexquick(n, keys, out, scratch);
}
template <typename A, typename I>
void indexquick2(std::int32_t n, const A& arr, I&& indx, FArray<std::int32_t, 1>& scratch) {
  const FView<const std::int32_t> keys = view(arr);
  const FView<std::int32_t> out = view(indx);
  indexquick2(n, keys, out, scratch);
}
template <typename A>
void locate(const A& xx, std::int32_t n, float x, std::int32_t& j) {
  const FView<const float> table = view(xx);
  locate(table, n, x, j);
}

}  // namespace vorpel
