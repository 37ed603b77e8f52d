// Known parents spread over their families, clusters merged across
// generations, and full-sib family keys.
#include <algorithm>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "results/resultstage.hpp"

namespace vorpel {

void mergeparentage(const ConfigView& config) {
  auto& v = variables;
  const auto& loc = config.indivloc;
  const std::int32_t n = v.smplsize;
  if (v.numsex == 2) {
    for (std::int32_t s = 1; s <= 2; ++s) {
      if (v.anyknownprntq(s) != 1 || v.numcandidate(s) <= 0) continue;
      for (std::int32_t c = 1; c <= v.numcandidate(s); ++c) {
        if (v.knownprntq(c, s) <= 0) continue;
        // The family of the lowest-numbered offspring of c gets c throughout.
        std::int32_t j = 0;
        for (std::int32_t k = 1; k <= n && j == 0; ++k)
          if (v.indivparent(k, s) == c) j = k;
        if (j == 0) continue;
        const std::int32_t f = loc(j, s);
        for (std::int32_t k = 1; k <= n; ++k)
          if (loc(k, s) == f) v.indivparent(k, s) = c;
      }
    }
    return;
  }

  // One sex: a family number names one individual in either column.
  if (v.anyknownprntq(1) != 1 && v.anyknownprntq(2) != 1) return;
  auto& parentof = v.kdxtgt;
  std::vector<std::int32_t> recorded;
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (v.anyknownprntq(s) != 1) continue;
    for (std::int32_t k = 1; k <= n; ++k) {
      const std::int32_t f = loc(k, s);
      if (v.indivparent(k, s) > 0 && parentof(f) == 0) {
        parentof(f) = v.indivparent(k, s);
        recorded.push_back(f);
      }
    }
  }
  for (const std::int32_t f : recorded)
    for (std::int32_t k = 1; k <= n; ++k)
      for (std::int32_t c = 1; c <= 2; ++c)
        if (loc(k, c) == f) v.indivparent(k, c) = parentof(f);
  // The scratch vector is left clear for its next user.
  for (const std::int32_t f : recorded) parentof(f) = 0;
}

void bestconfigparents(FArray<std::int32_t, 2>& parents) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  FArray<std::int32_t, 2> asread;
  asread.allocate(n, 2);
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t k = 1; k <= n; ++k) asread(k, s) = v.indivparent(k, s);
  mergeparentage(bestconfig());
  parents.reallocate(n, 2);
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t k = 1; k <= n; ++k) {
      parents(k, s) = std::max(v.btinferparent(k, s), v.indivparent(k, s));
      v.indivparent(k, s) = asread(k, s);
    }
}

void recluster(const ConfigView& config) {
  auto& v = variables;
  const auto& loc = config.indivloc;
  const std::int32_t n = v.smplsize;
  std::int32_t K = 0;
  for (std::int32_t k = 1; k <= n; ++k) K = std::max(K, loc(k, 3));
  FArray<std::vector<std::int32_t>, 1> list{"list"};  // list(c): the members of cluster c
  list.allocate(K);
  for (std::int32_t k = 1; k <= n; ++k)
    if (loc(k, 3) > 0) list(loc(k, 3)).push_back(k);

  // Effective parents: the assigned candidate, or the known one where that is larger.
  auto parent = [&](std::int32_t k, std::int32_t s) {
    const std::int32_t c = config.inferparent(k, s);
    return v.numknownprnt(s) >= 1 ? std::max(c, v.indivparent(k, s)) : c;
  };
  auto offspringas = [&](std::int32_t m, std::int32_t s) {
    return v.offspringincnd.allocated() ? v.offspringincnd(m, s) : 0;
  };
  auto candidateas = [&](std::int32_t c, std::int32_t s) {
    return v.cndinoffspring.allocated() && c >= 1 && c <= v.cndinoffspring.ubound(1) ? v.cndinoffspring(c, s) : 0;
  };

  // The first other cluster holding a member that matches q (0 when none).
  auto findlink = [&](std::int32_t j, std::int32_t kind, std::int32_t s, std::int32_t q) -> std::int32_t {
    for (std::int32_t l = 1; l <= K; ++l) {
      if (l == j) continue;
      for (const std::int32_t x : list(l))
        if (kind == 1 ? parent(x, s) == q : x == q) return l;
    }
    return 0;
  };

  std::int32_t kind = 1;
  for (;;) {
    bool merged = false;
    for (std::int32_t j = 1; j <= K; ++j) {
      auto& own = list(j);
      std::int32_t l = 0;
      for (std::size_t r = 0; r < own.size() && l == 0; ++r) {
        const std::int32_t m = own[r];
        for (std::int32_t s = 1; s <= 2 && l == 0; ++s) {
          // Pass kind 1: m as a parent of another cluster's member; kind 2:
          // m's parent as a member of another cluster.
          const std::int32_t q = kind == 1 ? offspringas(m, s) : candidateas(parent(m, s), s);
          if (q > 0) l = findlink(j, kind, s, q);
        }
      }
      if (l == 0) continue;
      std::vector<std::int32_t> joined = own;
      const auto& other = list(l);
      joined.insert(joined.end(), other.begin(), other.end());
      list(j).clear();
      list(l).clear();
      list(std::min(j, l)) = std::move(joined);
      merged = true;
    }
    if (!merged) break;
    kind = 3 - kind;
  }

  // Clusters numbered by their lowest offspring.
  for (std::int32_t c = 1; c <= K; ++c)
    for (const std::int32_t k : list(c)) loc(k, 3) = c;
  FArray<std::int32_t, 1> renumber{"renumber"};
  renumber.allocate(K);
  std::int32_t next = 0;
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t c = loc(k, 3);
    if (c <= 0) continue;
    auto& r = renumber(c);
    if (r == 0) r = ++next;
    loc(k, 3) = r;
  }
}

void findfsfamilyid(FView2<std::int32_t> fam, FArray<std::int64_t, 1>& keys) {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  if (!keys.allocated() || keys.size(1) != n) keys.reallocate(n);
  // 64-bit keys: with one sex the family numbers reach 2n, and the product
  // passes the 32-bit range above about 23,000 offspring.
  const std::int64_t base = 2 * static_cast<std::int64_t>(n);
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int64_t f = fam(k, 1), m = fam(k, 2);
    if (v.numsex == 1)
      keys(k) = std::min(f, m) * base + std::max(f, m);
    else
      keys(k) = v.offploid(k) == 2 ? f * base + m : m;
  }
}

}  // namespace vorpel
