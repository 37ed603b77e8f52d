// Rescoring of every cluster of a configuration from scratch: the offspring
// of the view grouped by cluster, each cluster built alone and scored by the
// likelihood engine.
#include <cassert>
#include <cstdint>
#include <span>
#include <vector>

#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel {

void updatefamilylogl(const ConfigView& config, FView<double> logl, std::int32_t N) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const FView2<std::int32_t>& caller = config.indivloc;
  const FView<std::int32_t> callerorder = v.indivorder;

  // Offspring ordered by cluster, ties in ascending offspring order. The view
  // is read whole before indivloc1 is written, so that a caller's view of
  // indivloc1 itself is not overwritten while it is read.
  std::vector<std::int32_t> key(static_cast<std::size_t>(n)), order(static_cast<std::size_t>(n));
  std::vector<std::int32_t> father(static_cast<std::size_t>(n) + 1), mother(static_cast<std::size_t>(n) + 1);
  std::vector<std::int32_t> size(static_cast<std::size_t>(N) + 1, 0);
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t c = caller(i, 3);
    assert(c >= 1 && c <= N && "updatefamilylogl: cluster number outside 1..N");
    key[static_cast<std::size_t>(i - 1)] = c;
    father[static_cast<std::size_t>(i)] = caller(i, 1);
    mother[static_cast<std::size_t>(i)] = caller(i, 2);
    ++size[static_cast<std::size_t>(c)];
  }
  indexquick2(n, view(std::span<const std::int32_t>(key)), view(std::span<std::int32_t>(order)), a.selectedprntidxq1);
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t i = order[static_cast<std::size_t>(k - 1)];
    a.indivloc1(k, 1) = father[static_cast<std::size_t>(i)];
    a.indivloc1(k, 2) = mother[static_cast<std::size_t>(i)];
    a.indivloc1(k, 4) = i;
  }

  // Each cluster from its own block of rows.
  std::int32_t w = 0;
  for (std::int32_t c = 1; c <= N; ++c) {
    const std::int32_t m = size[static_cast<std::size_t>(c)];
    if (m == 0) {
      // A cluster number without members holds nothing to score.
      logl(c) = 0.0;
      continue;
    }
    v.indivorder = view(v.number1tgt, w + 1, m);
    std::int32_t count = 0, largest = 0;
    familybuild(view(a.indivloc1), a.indivloc1(w + 1, 1), m, 1, count, largest, 1, 0, 0, 0);
    familylikelihood(logl(c), kImpossibleLogL, 0, 0, count);
    w += m;
  }
  v.indivorder = callerorder;
}

}  // namespace vorpel
