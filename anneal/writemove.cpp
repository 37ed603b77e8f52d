// Writing of an accepted offspring move into the current configuration:
// parent and cluster columns, cluster numbering, cluster slots and tables.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/scorework.hpp"
#include "config/config.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel {

// Writes an accepted offspring move into the configuration and its tables.
void writeoffspringmove(const Attempt& at, MoveWork& w) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const bool full = v.fulllikelihoodmethodq != 0;
  if (w.clusters.empty()) {
    // Identical proposal or pair-score method: the new clusters without likelihood.
    double none = 0.0;
    buildarray(2, false, none, at.hostkind, w.clusters);
    buildarray(1, false, none, at.hostkind, w.clusters);
    if (a.equalconfig == 1 && !w.clusters.empty()) w.clusters.front().logl = w.oldclusterlogl;
  }
  // The new parents of every row of both work arrays.
  for (std::int32_t k = 1; k <= 2; ++k) {
    const auto& t = k == 1 ? a.indivloc1 : a.indivloc2;
    for (std::int32_t r = 1; r <= a.numindiv(k); ++r) {
      v.crindivloc(t(r, 4), 1) = t(r, 1);
      v.crindivloc(t(r, 4), 2) = t(r, 2);
    }
  }
  // Cluster numbers: the first new cluster of each array keeps the number of
  // its array's first row, further ones (splits) take the next free numbers.
  const std::int32_t K = v.crnumfamily(3);
  std::int32_t next = at.hostkind == 3 ? K + 1 : K;
  std::vector<std::int32_t> number(w.clusters.size(), 0);
  std::array<bool, 3> firstdone{};
  for (std::size_t j = 0; j < w.clusters.size(); ++j) {
    const std::int32_t arr = w.clusters[j].array;
    if (!firstdone[static_cast<std::size_t>(arr)]) {
      firstdone[static_cast<std::size_t>(arr)] = true;
      number[j] = arr == 2 ? (at.hostkind == 3 ? K + 1 : a.hostfamily(3)) : at.movercluster;
    } else {
      number[j] = ++next;
    }
    for (const std::int32_t i : w.clusters[j].members) v.crindivloc(i, 3) = number[j];
  }
  const std::int32_t top = std::max(next, K);
  // Untouched clusters keep their tables; numbers in use are made dense.
  std::vector<double> logl(static_cast<std::size_t>(top) + 1, 0.0);
  std::vector<std::array<std::int32_t, 7>> size(static_cast<std::size_t>(top) + 1);
  for (std::int32_t c = 1; c <= K; ++c) {
    logl[static_cast<std::size_t>(c)] = v.crfamilylogl(c);
    for (int r = 1; r <= 6; ++r)
      size[static_cast<std::size_t>(c)][static_cast<std::size_t>(r - 1)] = a.clustersize(r, c);
    size[static_cast<std::size_t>(c)][6] = a.clustersizet(c);
  }
  std::vector<std::int32_t> used(static_cast<std::size_t>(top) + 1, 0);
  for (std::int32_t i = 1; i <= n; ++i) used[static_cast<std::size_t>(v.crindivloc(i, 3))] = 1;
  std::vector<std::int32_t> rank(static_cast<std::size_t>(top) + 1, 0);
  std::int32_t count = 0;
  for (std::int32_t c = 1; c <= top; ++c)
    if (used[static_cast<std::size_t>(c)] != 0) rank[static_cast<std::size_t>(c)] = ++count;
  for (std::int32_t i = 1; i <= n; ++i) v.crindivloc(i, 3) = rank[static_cast<std::size_t>(v.crindivloc(i, 3))];
  for (std::int32_t c = 1; c <= top; ++c) {
    const std::int32_t r = rank[static_cast<std::size_t>(c)];
    if (r == 0) continue;
    v.crfamilylogl(r) = logl[static_cast<std::size_t>(c)];
    for (int k = 1; k <= 6; ++k)
      a.clustersize(k, r) = size[static_cast<std::size_t>(c)][static_cast<std::size_t>(k - 1)];
    a.clustersizet(r) = size[static_cast<std::size_t>(c)][6];
  }
  v.crnumfamily(3) = count;
  // Parent numbers made dense per sex (one numbering when monoecious).
  const bool onenumbering = v.numsex == 1;
  for (std::int32_t s = 1; s <= (onenumbering ? 1 : 2); ++s) {
    std::int32_t big = 0;
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t col = s; col <= (onenumbering ? 2 : s); ++col) big = std::max(big, v.crindivloc(i, col));
    std::vector<std::int32_t> map(static_cast<std::size_t>(big) + 1, 0);
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t col = s; col <= (onenumbering ? 2 : s); ++col)
        map[static_cast<std::size_t>(v.crindivloc(i, col))] = 1;
    std::int32_t c = 0;
    for (auto& x : map) x = x != 0 ? ++c : 0;
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t col = s; col <= (onenumbering ? 2 : s); ++col)
        v.crindivloc(i, col) = map[static_cast<std::size_t>(v.crindivloc(i, col))];
    v.crnumfamily(s) = c;
  }
  if (onenumbering) v.crnumfamily(2) = v.crnumfamily(1);
  if (v.numsex == 2 && v.maxmatings(1) == 1 && v.maxmatings(2) == 1) {
    for (std::int32_t i = 1; i <= n; ++i) v.crindivloc(i, 1) = v.crindivloc(i, 2) = v.crindivloc(i, 3);
    v.crnumfamily(1) = v.crnumfamily(2) = v.crnumfamily(3);
  }
  // Size records and log likelihoods of the new clusters.
  for (std::size_t j = 0; j < w.clusters.size(); ++j) {
    const auto& mem = w.clusters[j].members;
    std::vector<std::array<std::int32_t, 3>> rows;
    for (const std::int32_t i : mem) rows.push_back({v.crindivloc(i, 1), v.crindivloc(i, 2), i});
    std::vector<std::int32_t> check;
    const std::int32_t c = v.crindivloc(mem.front(), 3);
    std::int32_t largest = 0;
    const std::int32_t members = buildcluster(rows, check, &largest);
    setclustersize(c, members, largest);
    if (full) v.crfamilylogl(c) = w.clusters[j].logl;
  }
  a.lastfamilyid.fill(0);
  setinitcluster();
  if (v.numsex == 1 && v.crnumfamily(1) >= 1) {
    std::int32_t low = v.crnumfamily(1) + 1;
    for (std::int32_t i = 1; i <= n; ++i) low = std::min({low, v.crindivloc(i, 1), v.crindivloc(i, 2)});
    if (low != 1) {
      std::fputs("Error in pedigree configuration!\n", stdout);
      std::fflush(stdout);
      std::exit(1);
    }
  }
}

}  // namespace vorpel
