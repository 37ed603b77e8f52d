// Locus values of recently scored family structures. The search scores the
// same clusters again and again (a rejected move leaves the clusters it
// proposed to be proposed again); the locus log likelihoods of a structure
// depend only on the structure and on the data, so they are kept, per
// structure, in the order the driver summed them, and a later evaluation of
// the same structure replays that sum instead of running the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace vorpel::locusmemo {

// Hash of a key of integers (FNV-1a over its elements).
struct KeyHash {
  template <typename T>
  std::size_t operator()(const std::vector<T>& key) const {
    std::uint64_t h = 1469598103934665603ULL;
    for (const T x : key) {
      h ^= static_cast<std::make_unsigned_t<T>>(x);
      h *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(h);
  }
};

// What one evaluation of the loaded structure computed: the locus numbers in
// summing order and their values (a prefix of the loci when the sum stopped
// early).
struct Values {
  std::vector<std::int32_t> locus;
  std::vector<double> value;
};

// Whether the loaded structure may use the memo: fixed allele frequencies,
// no selfing-rate estimate, no genotype inference.
bool usable();

// The values kept for the loaded structure scored with these screen flags,
// or nullptr. Makes the structure's key, which record() then files under.
const Values* find(std::int32_t check, std::int32_t skip);

// Files the values of the structure find() was last asked for.
void record(Values values);

// Forgets every structure (tests and changed data).
void clear();

}  // namespace vorpel::locusmemo
