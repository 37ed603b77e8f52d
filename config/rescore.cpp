// Rescoring of every cluster of a configuration from scratch: the offspring
// of the view grouped by cluster, each cluster built alone and scored by the
// likelihood engine.
#include <cassert>
#include <cstdint>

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
  FArray<std::int32_t, 1> key{"rescore keys"}, order{"rescore order"};
  key.allocate(n);
  order.allocate(n);
  FArray<std::int32_t, 2> parents{"rescore parents"};  // (offspring, father / mother)
  parents.allocate(n, 2);
  FArray<std::int32_t, 1> size{"rescore sizes"};
  size.allocate(Bounds(0, N));
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t c = caller(i, 3);
    assert(c >= 1 && c <= N && "updatefamilylogl: cluster number outside 1..N");
    key(i) = c;
    parents(i, 1) = caller(i, 1);
    parents(i, 2) = caller(i, 2);
    ++size(c);
  }
  indexquick2(n, view(std::as_const(key)), view(order), a.selectedprntidxq1);
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t i = order(k);
    a.indivloc1(k, 1) = parents(i, 1);
    a.indivloc1(k, 2) = parents(i, 2);
    a.indivloc1(k, 4) = i;
  }

  // Each cluster from its own block of rows.
  std::int32_t w = 0;
  for (std::int32_t c = 1; c <= N; ++c) {
    const std::int32_t m = size(c);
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
