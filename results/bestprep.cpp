// The best configuration brought into the form every report assumes, and the
// labels of the parents.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "anneal/anneal.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "control/text.hpp"
#include "results/resultstage.hpp"

namespace vorpel {

namespace {

// Offspring whose two parent columns may be exchanged in a monoecious
// species: those bound by no known sibship, excluded parent or excluded sibship.
std::vector<std::int32_t> eligibleoffspring() {
  const auto& v = variables;
  const bool sibs = v.anyknownsibshipq(1) != 0 || v.anyknownsibshipq(2) != 0;
  const bool exclparents =
      (v.anyexcludedparentq(1) != 0 || v.anyexcludedparentq(2) != 0) && v.excludedparent.allocated();
  std::vector<std::int32_t> out;
  for (std::int32_t k = 1; k <= v.smplsize; ++k) {
    if (sibs && v.knownsibship.allocated() && (v.knownsibship(k, 1) != 0 || v.knownsibship(k, 2) != 0)) continue;
    if (exclparents && (v.excludedparent(k, 1).n != 0 || v.excludedparent(k, 2).n != 0)) continue;
    bool excludedsibs = false;
    for (std::int32_t s = 1; s <= 2; ++s)
      if (v.anyexcludedsibshipq(s) != 0 && v.excludedsib.allocated() && v.excludedsib(k, s).allocated())
        excludedsibs = true;
    if (!excludedsibs) out.push_back(k);
  }
  return out;
}

// The dense form of a record's parents of one sex: one packed entry per
// offspring, 0 for none; an absent array is created without parents.
void makedense(FArray<std::int16_t, 2>& arr) {
  const std::int32_t n = variables.smplsize;
  FArray<std::int16_t, 1> dense{"dense"};
  dense.allocate(n);
  dense.fill(packconfig(0));
  if (arr.allocated()) {
    if (arr.ubound(2) == 1) return;
    for (std::int64_t r = 1; r <= arr.ubound(1); ++r) dense(unpackconfig(arr(r, 1))) = arr(r, 2);
  }
  arr.deallocate();
  arr.allocate(n, 1);
  for (std::int32_t i = 1; i <= n; ++i) arr(i, 1) = dense(i);
}

// Monoecious: the smaller family number in column 1, in the best
// configuration and in every archived record.
void canonicalorder() {
  auto& v = variables;
  const std::vector<std::int32_t> eligible = eligibleoffspring();
  if (eligible.empty()) return;
  if (v.numcandidate(1) > 0)
    for (const std::int32_t k : eligible)
      if (v.btindivloc(k, 2) < v.btindivloc(k, 1)) std::swap(v.btinferparent(k, 1), v.btinferparent(k, 2));
  for (const std::int32_t k : eligible)
    if (v.btindivloc(k, 2) < v.btindivloc(k, 1)) std::swap(v.btindivloc(k, 1), v.btindivloc(k, 2));

  for (ConfigRecord& r : annealvariables.configarchive) {
    const bool parents = v.numcandidate(1) >= 1;
    if (parents) {
      makedense(r.dadprnt);
      makedense(r.mumprnt);
    }
    for (const std::int32_t k : eligible) {
      if (r.matrow(k) >= r.patrow(k)) continue;
      std::swap(r.patrow(k), r.matrow(k));
      if (parents && r.dadprnt(k, 1) != r.mumprnt(k, 1)) std::swap(r.dadprnt(k, 1), r.mumprnt(k, 1));
    }
  }
}

// Numbers the clusters of column 3 by their lowest offspring.
void renumberclusters(FArray<std::int32_t, 2>& loc) {
  const std::int32_t n = variables.smplsize;
  std::int32_t top = 0;
  for (std::int32_t k = 1; k <= n; ++k) top = std::max(top, loc(k, 3));
  FArray<std::int32_t, 1> renumber{"renumber"};  // renumber(c): new number of cluster c, 0 for none
  renumber.allocate(Bounds(0, top));
  std::int32_t next = 0;
  for (std::int32_t k = 1; k <= n; ++k) {
    auto& r = renumber(std::max(loc(k, 3), 0));
    if (r == 0) r = ++next;
    loc(k, 3) = r;
  }
}

void restoreknown(const FArray<std::int32_t, 2>& known) {
  auto& v = variables;
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t k = 1; k <= v.smplsize; ++k) v.indivparent(k, s) = known(k, s);
}

// Every archived record reclustered across generations; its cluster row
// rewritten (created when absent).
void reclusterarchive(const FArray<std::int32_t, 2>& known) {
  auto& v = variables;
  auto& a = annealvariables;
  for (ConfigRecord& r : a.configarchive) {
    ConfigView unpacked = unpackedconfig();
    convertconfig(r, 1, unpacked);
    restoreknown(known);
    mergeparentage(unpacked);
    recluster(unpacked);
    if (!r.clusrow.allocated()) stoponoutofmemory("Output", [&] { r.clusrow.allocate(v.smplsize); });
    for (std::int32_t i = 1; i <= v.smplsize; ++i) r.clusrow(i) = packconfig(v.offtgt(i, 3));
  }
}

}  // namespace

void preparebestconfig(const FArray<std::int32_t, 2>& known, FArray<std::int32_t, 1>& searchclusters) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  if (v.numsex == 1) canonicalorder();
  renumberclusters(v.btindivloc);
  searchclusters.reallocate(n);
  for (std::int32_t k = 1; k <= n; ++k) searchclusters(k) = v.btindivloc(k, 3);
  if (v.unknowngen == 1) reclusterarchive(known);
  // The likelihood of the test pedigrees (full-sib family probabilities)
  // reads the candidates assigned in the best configuration.
  v.inferparentprt = view(v.btinferparent);
  restoreknown(known);
  mergeparentage(bestconfig());
  if (v.unknowngen == 1) recluster(bestconfig());
}

void setbestparentid() {
  auto& v = variables;
  auto& w = writevar;
  const std::int32_t n = v.smplsize;
  w.bestparentid.reallocate(n, 2);
  const std::string haploid = rjust("*-", 20);
  // labelled(k, s): the parent of sex s of offspring k has its label.
  FArray<std::uint8_t, 2> labelled;
  labelled.allocate(n, 2);
  if (v.smplsizedh(1) >= 1)
    for (std::int32_t k = 1; k <= n; ++k)
      if (v.offploid(k) != 2) {
        w.bestparentid(k, 1) = haploid;
        labelled(k, 1) = 1;
      }
  std::int32_t counter = 0;
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (v.numsex >= s) counter = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
      if (labelled(k, s) != 0) continue;
      const std::int32_t c = std::max(v.btinferparent(k, s), v.indivparent(k, s));
      std::string label;
      if (c < 1)
        label = trim(v.sexid(s)) + itoc(++counter);
      else
        label = trimboth(v.cndparentid(c, s));
      label = rjust(label, 20);
      const std::int32_t f = v.btindivloc(k, s);
      for (std::int32_t j = k; j <= n; ++j)
        if (labelled(j, s) == 0 && v.btindivloc(j, s) == f) {
          w.bestparentid(j, s) = label;
          labelled(j, s) = 1;
        }
      // A monoecious parent in both roles carries one label.
      if (v.numsex == 1 && s == 1)
        for (std::int32_t j = 1; j <= n; ++j)
          if (labelled(j, 2) == 0 && v.btindivloc(j, 2) == f) {
            w.bestparentid(j, 2) = label;
            labelled(j, 2) = 1;
          }
    }
  }
}

}  // namespace vorpel
