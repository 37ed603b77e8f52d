// DELTA thresholds of the confidence levels from simulated replicates.
#include <algorithm>

#include "control/sorting.hpp"
#include "pairwise/pairwise.hpp"

namespace vorpel {

void determinethreshold(std::int32_t S, std::int32_t n, const FArray<double, 1>& delta,
                        const FArray<std::int32_t, 1>& flag, FArray<double, 2>& table) {
  if (n < 1) return;
  FArray<std::int32_t, 1> rank{"rank"};
  rank.allocate(n);
  indexx(n, delta, rank);
  // Accuracy of the assignments from each rank upwards, then its running mean
  // over 21 neighbouring ranks.
  FArray<double, 1> acc{"acc"}, smooth{"smooth"};
  acc.allocate(n);
  smooth.allocate(n);
  int correct = 0;
  for (int k = n; k >= 1; --k) {
    if (flag(rank(k)) != 0) ++correct;
    acc(k) = static_cast<double>(correct) / (n - k + 1);
  }
  for (int k = 1; k <= n; ++k) {
    const int a = std::max(1, k - 10), b = std::min(n, k + 10);
    double sum = 0.0;
    for (int m = a; m <= b; ++m) sum += acc(m);
    smooth(k) = sum / (b - a + 1);
  }
  // From the top rank down to the first rank whose smoothed accuracy is at
  // most the level; a level that no rank reaches takes the previous level's
  // rank (rank 1 before the first level).
  int found = 1;
  for (int level = 1; level <= 10; ++level) {
    const double g = (100 - 5 * level) * 0.01;
    int k = n;
    while (k >= 1 && smooth(k) > g) --k;
    if (k >= 1) found = k;
    table(S, level) = delta(rank(found));
  }
}

}  // namespace vorpel
