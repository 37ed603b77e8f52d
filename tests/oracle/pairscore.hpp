// Oracle of the pairwise score: a configuration's score as the plain sum of
// the class term of every pair of offspring, plus, for every sex pass with
// candidates, the term of every (offspring, candidate) pair: the
// parent-offspring value for the assigned candidate, the unrelated sum for
// every other. Reads the pair matrices and single values of `variables`.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "control/shared_data/variables.hpp"

namespace vorpel::oracle {

// A configuration: father, mother and assigned candidates per sex of each
// offspring 1..n (index 0 unused; candidate 0 = none).
struct PairConfig {
  std::vector<int> father{0}, mother{0};
  std::vector<std::array<int, 2>> cand{{0, 0}};
};

// The single term of offspring i in configuration c.
inline double pairsingle(const PairConfig& c, int i) {
  const auto& v = variables;
  const auto k = static_cast<std::size_t>(i);
  return v.numsex == 1 && c.father[k] == c.mother[k] ? v.indivloglself(i) : v.indivlogl(i);
}

// The pair term of offspring i and j by their relationship.
inline double pairterm(const PairConfig& c, int i, int j) {
  const auto& v = variables;
  const auto a = static_cast<std::size_t>(i), b = static_cast<std::size_t>(j);
  const int fi = c.father[a], mi = c.mother[a], fj = c.father[b], mj = c.mother[b];
  const double unrelated = pairsingle(c, i) + pairsingle(c, j);
  if (v.numsex == 1) {
    const bool si = fi == mi, sj = fj == mj;
    if (si && sj) return fi == fj ? v.prbsspair(i, j) : unrelated;
    if (si) return fi == fj || fi == mj ? v.prbselfoutpair(i, j) : unrelated;
    if (sj) return fj == fi || fj == mi ? v.prbselfoutpair(j, i) : unrelated;
    const int shared = (fj == fi || fj == mi ? 1 : 0) + (mj == fi || mj == mi ? 1 : 0);
    return shared == 2 ? v.prbfspair(i, j) : shared == 1 ? v.prbhspair(i, j) : unrelated;
  }
  const int p = v.offploid(i) + v.offploid(j);
  if (v.haplodiploid == 1 && p < 4) {
    if (mi != mj) return unrelated;
    return p == 2 ? v.prbfspair(i, j) : v.prbmhsibpair(i, j);
  }
  if (fi == fj && mi == mj) return v.prbfspair(i, j);
  if (fi == fj) return v.prbhspair(i, j);
  if (mi == mj) return v.haplodiploid == 1 ? v.prbmhsibpair(i, j) : v.prbhspair(i, j);
  return unrelated;
}

// The candidates of configuration c after known parents: a parent one of
// whose offspring has a known parent of that role passes it to all its
// offspring (one-sex data: either role; the first offspring found decides).
inline std::vector<std::array<int, 2>> effectivecandidates(const PairConfig& c) {
  const auto& v = variables;
  const int n = v.smplsize;
  std::vector<std::array<int, 2>> out = c.cand;
  for (int s = 1; s <= 2; ++s) {
    std::vector<int> known(static_cast<std::size_t>(3 * n + 3), 0);
    const int t0 = v.numsex == 1 ? 1 : s, t1 = v.numsex == 1 ? 2 : s;
    for (int t = t0; t <= t1; ++t) {
      if (v.numknownprnt(t) <= 0) continue;
      for (int i = 1; i <= n; ++i) {
        const int k = v.indivparent(i, t);
        const int p = t == 1 ? c.father[static_cast<std::size_t>(i)] : c.mother[static_cast<std::size_t>(i)];
        if (k > 0 && known[static_cast<std::size_t>(p)] == 0) known[static_cast<std::size_t>(p)] = k;
      }
    }
    for (int i = 1; i <= n; ++i) {
      const int p = s == 1 ? c.father[static_cast<std::size_t>(i)] : c.mother[static_cast<std::size_t>(i)];
      if (known[static_cast<std::size_t>(p)] > 0)
        out[static_cast<std::size_t>(i)][static_cast<std::size_t>(s - 1)] = known[static_cast<std::size_t>(p)];
    }
  }
  return out;
}

// The pairwise score of configuration c.
inline double pairscore(const PairConfig& c) {
  const auto& v = variables;
  const int n = v.smplsize;
  double score = 0.0;
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i < j; ++i) score += pairterm(c, i, j);
  if (v.allcandidate <= 0) return score;
  const auto a = effectivecandidates(c);
  const bool mono = v.numsex == 1;
  for (int s = 1; s <= 2; ++s) {
    if (v.numcandidate(s) <= 0) continue;
    const int ncand = mono ? v.numcandidate(1) : v.numcandidate(s);
    const int cl = mono ? 1 : s;
    for (int i = 1; i <= n; ++i) {
      if (!mono && s == 1 && v.offploid(i) == 1) continue;
      const bool selfed = mono && c.father[static_cast<std::size_t>(i)] == c.mother[static_cast<std::size_t>(i)];
      const int col = mono ? (selfed ? 2 : 1) : s;
      const int assigned = a[static_cast<std::size_t>(i)][static_cast<std::size_t>(s - 1)];
      for (int k = 1; k <= ncand; ++k)
        score +=
            k == assigned ? static_cast<double>(v.prbpopair(i, col)(k)) : pairsingle(c, i) + v.candidatelogl(k, cl);
    }
  }
  return score;
}

// Sum of the magnitudes of the terms of pairscore(c), the scale of its rounding.
inline double pairscoremagnitude(const PairConfig& c) {
  const auto& v = variables;
  const int n = v.smplsize;
  double m = 0.0;
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i < j; ++i) m += std::abs(pairterm(c, i, j));
  if (v.allcandidate > 0)
    for (int i = 1; i <= n; ++i) m += (v.numcandidate(1) + v.numcandidate(2)) * (std::abs(pairsingle(c, i)) + 100.0);
  return m;
}

}  // namespace vorpel::oracle
