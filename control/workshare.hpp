// The run's items shared among its processes in contiguous blocks.
//
// Processes: any; the blocks are a pure function of the count, the number of
// processes and the rank.
#pragma once

#include <algorithm>
#include <concepts>

#include "control/shared_data/variables.hpp"

namespace vorpel::par {

// Block `part` (0-based) of items 1..n dealt to `parts` processes in blocks of
// B = ceil(n / parts) items in rank order: items part B + 1 .. min((part + 1) B, n).
// The last parts may get fewer items, or none (first > last) when n is small.
template <std::integral T>
constexpr void block(T n, T parts, T part, T& first, T& last) {
  const T b = n / parts + (n % parts > 0 ? 1 : 0);
  first = b * part + 1;
  last = std::min(n, b * part + b);
}

// This process's block of items 1..n, with the number of processes and the
// rank the run's records hold (numthreads, threadid).
template <std::integral T>
void block(T n, T& first, T& last) {
  const auto& v = variables;
  block(n, static_cast<T>(std::max(v.numthreads, 1)), static_cast<T>(v.threadid), first, last);
}

}  // namespace vorpel::par
