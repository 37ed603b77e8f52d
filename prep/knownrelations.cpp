// Summaries of the known parents and sibships.
#include "prep/knownrelations.hpp"

#include <algorithm>

#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

void setknownrelations() {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  const bool parents = v.indivparent.allocated();
  const bool labels = v.knownsibship.allocated();

  // Candidates named as a known parent, per sex.
  const std::int32_t cmax = std::max(v.numcandidate(1), v.numcandidate(2));
  v.knownprntq.reallocate(cmax, 2);
  v.knownprntq.fill(0);
  v.numknownprnt.fill(0);
  v.anyknownprntq.fill(0);
  for (int s = 1; s <= 2; ++s) {
    if (!parents || v.numcandidate(s) < 1) continue;
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::int32_t c = v.indivparent(i, s);
      if (c < 1) continue;
      ++v.numknownprnt(s + 2);
      if (v.knownprntq(c, s) == 0) {
        v.knownprntq(c, s) = 1;
        ++v.numknownprnt(s);
      }
      // Offspring sharing a known parent share a (negative) sibship label.
      if (labels) v.knownsibship(i, s) = -c;
    }
    v.anyknownprntq(s) = v.numknownprnt(s) > 0 ? 1 : 0;
  }
  v.pairwiseoptionq = v.quicksearchq;

  // Sibship labels of either sex: flags, the range of label values, sizes.
  std::int32_t lo = 0, hi = 0;
  v.anyknownsibshipq.fill(0);
  if (labels)
    for (int s = 1; s <= 2; ++s)
      for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t k = v.knownsibship(i, s);
        if (k == 0) continue;
        v.anyknownsibshipq(s) = 1;
        lo = std::min(lo, k);
        hi = std::max(hi, k);
      }
  auto& a = annealvariables;
  a.knownsibshipq.reallocate(Bounds(lo, hi + 1));
  a.knownsibshipq.fill(&a.falsetgt);

  v.knownsibshipsize.deallocate();
  if (v.anyknownsibshipq(1) == 0 && v.anyknownsibshipq(2) == 0) return;
  v.knownsibshipsize.allocate(2, n);
  v.knownsibshipsize.fill(0);
  FArray<std::int32_t, 1> count;  // offspring per sibship label
  count.allocate(Bounds(lo, hi));
  for (int s = 1; s <= 2; ++s) {
    if (v.anyknownsibshipq(s) == 0) continue;
    count.fill(0);
    for (std::int32_t i = 1; i <= n; ++i) ++count(v.knownsibship(i, s));
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::int32_t k = v.knownsibship(i, s);
      if (k != 0) v.knownsibshipsize(s, i) = count(k);
    }
  }
}

}  // namespace vorpel
