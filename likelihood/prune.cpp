// Pruning of the layered peeling by pair tables: parents left with one or two
// mates in a layer's state are absorbed before the next parent is conditioned.
// Not built yet: the pruning makes no pair table and absorbs nothing, so every
// layer is peeled by conditioning alone (which is exact, only slower).
#include "control/shared_data/likelihoodvar.hpp"
#include "likelihood/engine.hpp"

namespace vorpel {

void prune(std::int32_t layer) {
  auto& lv = likelihoodvar;
  if (lv.changedpairid(0, layer) < 0) lv.changedpairid(0, layer) = 0;
}

}  // namespace vorpel
