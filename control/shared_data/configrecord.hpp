// One archived configuration: the family rows that monogamy does not imply,
// the assigned candidates per sex, its log likelihood, cluster count and a
// relabelling-invariant signature. The archive (annealvariables.configarchive)
// owns its records in a list.
//
// Every stored number is the 32-bit value minus 32768 in 16 bits with
// wrap-around, so 0..65535 survive packing and unpacking (packconfig,
// unpackconfig). An unallocated array means the row is absent.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct ConfigRecord {
  // Paternal family of each offspring; always present.
  FArray<std::int16_t, 1> patrow{"patrow"};
  // Maternal family; absent when both sexes of a dioecious species are monogamous.
  FArray<std::int16_t, 1> matrow{"matrow"};
  // Cluster number; present only when anymonogamy = 0 or numsex = 1.
  FArray<std::int16_t, 1> clusrow{"clusrow"};
  // Assigned candidate fathers and mothers: (smplsize, 1) dense, one entry per
  // offspring (0 = none); (j, 2) sparse, rows (offspring, candidate) in
  // increasing offspring order; absent when the sex has no candidates or no
  // offspring has one.
  FArray<std::int16_t, 2> dadprnt{"dadprnt"};
  FArray<std::int16_t, 2> mumprnt{"mumprnt"};
  // Log likelihood, prior included.
  double logl = 0.0;
  // Number of clusters given when the record was made.
  std::int16_t numclus = 0;
  // charactervalue of the record's configuration.
  std::int32_t signature = 0;
};

// The stored form of a 32-bit value and back.
inline std::int16_t packconfig(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) - 32768u));
}
inline std::int32_t unpackconfig(std::int16_t stored) {
  return static_cast<std::int32_t>(stored) + 32768;
}

}  // namespace vorpel
