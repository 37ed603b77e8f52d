// One list of inferred genotypes per clone at a locus: the estimates and
// observations of all members of a clone combined and given to every member.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <span>
#include <vector>

#include "control/packedstore.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "control/sorting.hpp"
#include "prep/errormodel.hpp"
#include "results/clone.hpp"

namespace vorpel {

// Works clone by clone in three steps: the members' estimated genotypes are pooled into candidates
// with summed probabilities, each candidate is multiplied by the error-model probability of the
// members' observations, and the normalised list, best first, is written back to every member. The
// sign of cloneconfig serves as the visited mark during the pass, so its numbers are positive
// again only once the last loop has run.
void inferclonegtype(std::int32_t l) {
  const auto& v = variables;
  auto& w = writevar;
  auto& cc = w.cloneconfig;
  const std::int32_t K = v.obsnumallele(l);
  const std::int32_t ne = v.numestgenotype;
  using Pair = std::array<std::int32_t, 2>;
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    if (cc(i) <= 0) continue;
    // The clone's members, marked combined by a negative clone number.
    const std::int32_t id = cc(i);
    std::vector<std::int32_t> mem;
    for (std::int32_t j = i; j <= v.smplsize; ++j)
      if (cc(j) == id) {
        mem.push_back(j);
        cc(j) = -id;
      }
    // A single-member clone keeps its own estimates; its number is already negated, and the final
    // loop restores it.
    if (mem.size() < 2) continue;
    std::vector<Pair> cand;
    std::vector<double> weight;
    for (std::int32_t j : mem)
      for (std::int32_t e = 1; e <= ne; ++e) {
        // Estimates at or below 0.01 neither create a candidate nor add weight to one.
        if (!(w.estchildgtypeprb(j, e) > 0.01f)) continue;
        const Pair g{w.estchildgtype(j, e, 1), w.estchildgtype(j, e, 2)};
        const auto it = std::find(cand.begin(), cand.end(), g);
        if (it == cand.end()) {
          cand.push_back(g);
          weight.push_back(w.estchildgtypeprb(j, e));
        } else {
          *std::next(weight.begin(), it - cand.begin()) += w.estchildgtypeprb(j, e);
        }
      }
    std::vector<Pair> obs;
    std::vector<std::int32_t> count;
    std::size_t typed = 0;
    for (std::int32_t j : mem) {
      std::int16_t g = 0;
      getgtype(g, v.indivgtype2(l), j, K, v.l23g);
      // An untyped member adds no observation, yet it still counts in mem.size() and receives the
      // combined list.
      if (g <= 0) continue;
      ++typed;
      const Pair o{v.genotypeid(1, g), v.genotypeid(2, g)};
      const auto it = std::find(obs.begin(), obs.end(), o);
      if (it == obs.end()) {
        obs.push_back(o);
        count.push_back(1);
      } else {
        ++*std::next(count.begin(), it - obs.begin());
      }
    }
    // No observation, or one observation carried by every member: the
    // members' own estimates stand.
    if (typed == 0 || count.front() == static_cast<std::int32_t>(mem.size()) || cand.empty()) continue;
    // The first member's ploidy selects the error model for the whole clone.
    const bool haploid = v.offploid(mem[0]) == 1;
    double total = 0.0;
    for (std::size_t k = 0; k < cand.size(); ++k) {
      for (std::size_t q = 0; q < obs.size(); ++q) {
        const double p = haploid ? prbgtophaploid(obs[q][0], cand[k][0], l)
                                 : prbgtop(cand[k][0], cand[k][1], obs[q][0], obs[q][1], l);
        // Repeated observations count as independent: with one genotype seen twice at p = 0.9 and
        // another once at p = 0.05, the weight is multiplied by 0.81 * 0.05 = 0.0405.
        weight[k] *= std::pow(p, count[q]);
      }
      total += weight[k];
    }
    const auto nc = static_cast<std::int32_t>(cand.size());
    FArray<double, 1> key;
    FArray<std::int32_t, 1> idx;
    key.allocate(nc);
    idx.allocate(nc);
    const auto weights = view(std::span<const double>(weight));
    const auto cands = view(std::span<const Pair>(cand));
    // Keys are negated so that the ascending index puts the largest share first. If every weight
    // is zero, all keys are zero, the loop below stops at once and the members' lists are emptied.
    for (std::int32_t k = 1; k <= nc; ++k) key(k) = -(total > 0.0 ? weights(k) / total : 0.0);
    indexx(nc, key, idx);
    // Every member ends with the same list: positions past the last candidate
    // (or from the first below 1e-5) are emptied.
    std::int32_t k = 1;
    for (; k <= std::min(nc, ne); ++k) {
      const double p = -key(idx(k));
      if (p < 1e-5) break;
      const Pair& g = cands(idx(k));
      for (std::int32_t j : mem) {
        w.estchildgtype(j, k, 1) = static_cast<std::int8_t>(g[0]);
        w.estchildgtype(j, k, 2) = static_cast<std::int8_t>(g[1]);
        w.estchildgtypeprb(j, k) = static_cast<float>(p);
      }
    }
    // k continues from where the previous loop stopped, so no stale estimate survives behind the
    // new list.
    for (; k <= ne; ++k)
      for (std::int32_t j : mem) {
        w.estchildgtype(j, k, 1) = 0;
        w.estchildgtype(j, k, 2) = 0;
        w.estchildgtypeprb(j, k) = 0.0f;
      }
  }
  for (std::int32_t i = 1; i <= v.smplsize; ++i) cc(i) = std::abs(cc(i));
}

}  // namespace vorpel
