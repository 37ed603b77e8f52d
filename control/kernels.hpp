// Shared numerical vocabulary: the sentinel values of impossible events, the
// guarded logarithm, and genotype counts and indices of n alleles.
//
// Every stage uses these names instead of bare literals, so a reader sees at
// once which values mark "impossible" and every table agrees on genotype order.
//
// Processes: any.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

namespace vorpel {

// Log likelihood of an impossible event.
inline constexpr double kImpossibleLogL = -1e300;
// Smallest probability treated as possible; at or below it the log is kImpossibleLogL.
inline constexpr double kTinyProb = 1e-300;
// Single-precision mark of an impossible entry in tables stored as float.
inline constexpr float kImpossibleMark = -1e38f;
// A pair log likelihood below this value marks an impossible pair.
inline constexpr double kImpossiblePair = -1e30;

// Guarded logarithm: kImpossibleLogL when x <= kTinyProb.
inline double logx(double x) {
  return x <= kTinyProb ? kImpossibleLogL : std::log(x);
}

// Number of unordered genotypes of n alleles, n(n+1)/2.
constexpr std::int32_t numgenotypes(std::int32_t n) {
  return n * (n + 1) / 2;
}

// Position of genotype (u, v), either allele order, among the n(n+1)/2
// genotypes of n alleles in the order (1,1), (1,2), .., (1,n), (2,2), .., (n,n).
// For u <= v this is (u-1)(2n-u)/2 + v.
constexpr std::int32_t gtypeindex(std::int32_t u, std::int32_t v, std::int32_t n) {
  if (u > v) std::swap(u, v);
  return (u - 1) * (2 * n - u) / 2 + v;
}

}  // namespace vorpel
