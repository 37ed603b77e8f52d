// Exact sums: partial sums kept without rounding error by two-sum steps, and
// one rounding at the end (the algorithm of Shewchuk, as in Python's fsum).
#include "control/exactsum.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

#include "control/parallel.hpp"

namespace vorpel {

void ExactSum::add(double x) {
  if (!std::isfinite(x)) {
    special_ += x;
    return;
  }
  std::size_t kept = 0;
  for (double y : partials_) {
    if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
    const double hi = x + y;
    const double lo = y - (hi - x);
    if (lo != 0.0) partials_[kept++] = lo;
    x = hi;
  }
  partials_.resize(kept);
  partials_.push_back(x);
}

double ExactSum::value() const {
  if (special_ != 0.0) return special_;
  std::size_t n = partials_.size();
  if (n == 0) return 0.0;
  double hi = partials_[--n];
  double lo = 0.0;
  // Adds the partials from the largest down while the additions are exact.
  while (n > 0) {
    const double x = hi;
    const double y = partials_[--n];
    hi = x + y;
    lo = y - (hi - x);
    if (lo != 0.0) break;
  }
  // Rounds half-way cases by the sign of the rest of the partials.
  if (n > 0 && ((lo < 0.0 && partials_[n - 1] < 0.0) || (lo > 0.0 && partials_[n - 1] > 0.0))) {
    const double y = lo * 2.0;
    const double x = hi + y;
    if (y == x - hi) hi = x;
  }
  return hi;
}

void ExactSum::allreduce() {
  std::vector<double> mine;
  mine.reserve(partials_.size() + 1);
  mine.push_back(special_);
  mine.insert(mine.end(), partials_.begin(), partials_.end());
  std::vector<double> all;
  std::vector<std::size_t> counts;
  par::allgatherv(mine.data(), mine.size(), all, &counts);
  ExactSum total;
  std::size_t at = 0;
  for (const std::size_t c : counts) {
    total.special_ += all[at];
    for (std::size_t k = 1; k < c; ++k) total.add(all[at + k]);
    at += c;
  }
  *this = std::move(total);
}

}  // namespace vorpel
