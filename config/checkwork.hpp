// Zero-kept side tables of the proposal check and the sibship-size counts:
// values by index with the list of the indices set, so that clearing walks
// only what was set. Each table lives for the whole run and is grown on
// demand; the routines using them are not reentrant.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <utility>
#include <vector>

#include "control/farray.hpp"

namespace vorpel::checkwork {

class Marks {
 public:
  // Makes indices 0..n usable, keeping the values set (the table at least
  // doubles when it grows).
  void ensure(std::int64_t n) {
    if (val_.allocated() && val_.ubound(1) >= n) return;
    FArray<std::int32_t, 1> grown{"check marks"};
    grown.allocate(Bounds(0, val_.allocated() ? std::max(n, 2 * val_.ubound(1)) : n));
    if (val_.allocated()) std::copy(val_.data(), val_.data() + val_.size(), grown.data());
    val_ = std::move(grown);
  }
  std::int32_t get(std::int64_t i) const {
    assert(val_.allocated() && i >= 0 && i <= val_.ubound(1));
    return val_(i);
  }
  void set(std::int64_t i, std::int32_t x) {
    assert(val_.allocated() && i >= 0 && i <= val_.ubound(1));
    auto& cell = val_(i);
    if (cell == 0) set_.push_back(i);
    cell = x;
  }
  void clear() {
    for (const std::int64_t i : set_) val_(i) = 0;
    set_.clear();
  }
  // The indices set since the last clear, in the order first set.
  const std::vector<std::int64_t>& setlist() const { return set_; }
  bool clean() const {
    for (const auto x : val_.storage())
      if (x != 0) return false;
    return set_.empty();
  }

 private:
  FArray<std::int32_t, 1> val_{"check marks"};
  std::vector<std::int64_t> set_;
};

}  // namespace vorpel::checkwork
