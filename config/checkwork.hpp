// Zero-kept side tables of the proposal check and the sibship-size counts:
// values by index with the list of the indices set, so that clearing walks
// only what was set. Each table lives for the whole run and is grown on
// demand; the routines using them are not reentrant.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

namespace vorpel::checkwork {

class Marks {
 public:
  // Makes indices 0..n usable.
  void ensure(std::int64_t n) {
    if (static_cast<std::int64_t>(val_.size()) <= n) val_.resize(static_cast<std::size_t>(n) + 1, 0);
  }
  std::int32_t get(std::int64_t i) const {
    assert(i >= 0 && i < static_cast<std::int64_t>(val_.size()));
    return val_[static_cast<std::size_t>(i)];
  }
  void set(std::int64_t i, std::int32_t x) {
    assert(i >= 0 && i < static_cast<std::int64_t>(val_.size()));
    auto& cell = val_[static_cast<std::size_t>(i)];
    if (cell == 0) set_.push_back(i);
    cell = x;
  }
  void clear() {
    for (const std::int64_t i : set_) val_[static_cast<std::size_t>(i)] = 0;
    set_.clear();
  }
  // The indices set since the last clear, in the order first set.
  const std::vector<std::int64_t>& setlist() const { return set_; }
  bool clean() const {
    for (const auto x : val_)
      if (x != 0) return false;
    return set_.empty();
  }

 private:
  std::vector<std::int32_t> val_;
  std::vector<std::int64_t> set_;
};

}  // namespace vorpel::checkwork
