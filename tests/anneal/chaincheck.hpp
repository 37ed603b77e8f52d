// Checks of the current configuration after an accepted move of a chain:
// dense numbering, clusters as the connected families with their member
// counts, cluster slots equal to a rebuild, candidate marks and counts, and
// the running log likelihood against a recount.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/chain.hpp"
#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "config/pairscore.hpp"
#include "config/prior.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel::testing {

// The used numbers of the given columns run 1..count without a gap.
inline void expectdense(int col1, int col2, int count) {
  const auto& v = variables;
  std::set<int> used;
  for (int i = 1; i <= v.smplsize; ++i)
    for (int c = col1; c <= col2; ++c) used.insert(v.crindivloc(i, c));
  ASSERT_EQ(static_cast<int>(used.size()), count) << "columns " << col1 << ".." << col2;
  ASSERT_EQ(*used.begin(), 1);
  ASSERT_EQ(*used.rbegin(), count);
}

// Connected families: offspring linked through shared parents.
inline std::vector<int> components() {
  const auto& v = variables;
  const int n = v.smplsize;
  const int off = v.numsex == 1 ? 0 : v.crnumfamily(1);
  std::vector<int> up(static_cast<std::size_t>(off + v.crnumfamily(2) + v.crnumfamily(1)) + 2);
  std::iota(up.begin(), up.end(), 0);
  auto find = [&](int x) {
    while (up[static_cast<std::size_t>(x)] != x)
      x = up[static_cast<std::size_t>(x)] = up[static_cast<std::size_t>(up[static_cast<std::size_t>(x)])];
    return x;
  };
  for (int i = 1; i <= n; ++i) up[static_cast<std::size_t>(find(v.crindivloc(i, 1)))] = find(off + v.crindivloc(i, 2));
  std::vector<int> comp(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) comp[static_cast<std::size_t>(i)] = find(v.crindivloc(i, 1));
  return comp;
}

// The contents of the slot that holds cluster c: its member lists, the
// family tables and the members' local ids.
inline std::vector<std::int64_t> slotcontents(int c) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const int k = v.indivclusterindex(c);
  std::vector<std::int64_t> out{k >= 1 ? 1 : 0};
  auto take = [&](const auto& outer) {
    out.push_back(-1);
    if (!outer.allocated() || !outer(k).allocated()) return;
    const auto& t = outer(k);
    for (std::size_t j = 0; j < static_cast<std::size_t>(t.size()); ++j) out.push_back(t.data()[j]);
  };
  take(v.indivcluster);
  take(v.indivcluster1);
  take(v.indivcluster2);
  take(v.indivclustern);
  take(v.indivclusterm);
  take(v.indivclusterf);
  take(v.indivclusterj);
  if (v.indivcluster(k).allocated())
    for (std::int32_t j = 1; j <= static_cast<std::int32_t>(v.indivcluster(k).size()); ++j)
      for (int col = 1; col <= 3; ++col) out.push_back(a.indivclusterid(v.indivcluster(k)(j), col));
  return out;
}

// Every cluster's slot holds what a rebuild of all slots from the
// configuration gives (the rebuild then stays in place), and the slots
// beyond the clusters are free.
inline void expectslotsrebuilt() {
  auto& v = variables;
  const int K = v.crnumfamily(3);
  const auto used = static_cast<int>(v.indivclusteridx.ubound(1));
  for (int k = K + 1; k <= used; ++k) ASSERT_EQ(v.indivclusteridx(k), -1) << "slot " << k << " beyond the clusters";
  std::vector<std::vector<std::int64_t>> before;
  for (int c = 1; c <= K; ++c) before.push_back(slotcontents(c));
  setinitcluster();
  for (int c = 1; c <= K; ++c) ASSERT_EQ(slotcontents(c), before[static_cast<std::size_t>(c - 1)]) << "cluster " << c;
}

// Checks the bookkeeping of the current configuration against recounts.
inline void checkbookkeeping(const ChainState& st) {
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  if (v.numsex == 1) {
    expectdense(1, 2, v.crnumfamily(1));
    ASSERT_EQ(v.crnumfamily(2), v.crnumfamily(1));
  } else {
    expectdense(1, 1, v.crnumfamily(1));
    expectdense(2, 2, v.crnumfamily(2));
  }
  expectdense(3, 3, v.crnumfamily(3));
  // Same cluster exactly when connected through parents; member counts.
  const auto comp = components();
  std::map<int, int> clusterof, members;
  for (int i = 1; i <= n; ++i) {
    const int c = v.crindivloc(i, 3);
    ++members[c];
    const auto [it, fresh] = clusterof.emplace(comp[static_cast<std::size_t>(i)], c);
    ASSERT_EQ(it->second, c) << "offspring " << i << " split from its connected family";
  }
  ASSERT_EQ(clusterof.size(), members.size()) << "a cluster holds two unconnected families";
  for (const auto& [c, m] : members) ASSERT_EQ(a.clustersizet(c), m) << "cluster " << c;
  expectslotsrebuilt();
  if (::testing::Test::HasFatalFailure()) return;

  // Candidates: the free marks and counts from the assignments.
  for (int s = 1; s <= 2; ++s) {
    if (v.numcandidate(s) < 1 || v.numsex == 1) continue;
    std::set<int> assigned;
    for (int i = 1; i <= n; ++i) assigned.insert(v.inferparent(i, s));
    int free = 0;
    for (int c = 1; c <= v.numcandidate(s); ++c) {
      const int expect = v.knownprntq(c, s) < 1 && assigned.count(c) == 0 ? 1 : 0;
      ASSERT_EQ(a.unassignedcnd(c, s), expect) << "candidate " << c << " sex " << s;
      free += expect;
    }
    ASSERT_EQ(st.numfreecnd(s), free);
  }
  // Candidates per parent: the offspring of one parent share one candidate
  // (haploid sons, who have no father, carry none), and a candidate stands
  // behind one parent only.
  for (int s = 1; s <= 2; ++s) {
    if (v.numcandidate(s) < 1 || v.numsex == 1) continue;
    std::map<int, int> candidateof, parentof;
    for (int i = 1; i <= n; ++i) {
      if (s == 1 && v.offploid(i) == 1) {
        ASSERT_EQ(v.inferparent(i, 1), 0) << "haploid son " << i;
        continue;
      }
      const int p = v.crindivloc(i, s), c = v.inferparent2(i, s);
      ASSERT_EQ(candidateof.emplace(p, c).first->second, c) << "offspring " << i << " of parent " << p << " sex " << s;
      if (c > 0) {
        ASSERT_EQ(parentof.emplace(c, p).first->second, p) << "candidate " << c << " sex " << s;
      }
    }
  }

  // Under the sibship-size prior: the largest half-sib family of each sex
  // (a monoecious parent's offspring in both roles) follows every move.
  if (v.priortype == 1)
    for (int s = 1; s <= v.numsex; ++s) {
      std::map<int, int> family;
      int largest = 0;
      for (int i = 1; i <= n; ++i) {
        largest = std::max(largest, ++family[v.crindivloc(i, s)]);
        if (v.numsex == 1) largest = std::max(largest, ++family[v.crindivloc(i, 2)]);
      }
      ASSERT_EQ(st.maxhalfsib(s), largest) << "sex " << s;
    }

  // Log likelihood: rescored clusters + candidate term + prior.
  FArray<std::int32_t, 1> counts = farray_of<std::int32_t, 1>(4);
  double prior = 0.0;
  configurationprior(currentconfig(), counts, prior, {st.maxhalfsib(1), st.maxhalfsib(2)},
                     {v.crnumfamily(1), v.crnumfamily(2)});
  for (int k = 1; k <= 4; ++k) ASSERT_EQ(st.crnumassign(k), counts(k));
  ASSERT_NEAR(st.crconfigprior, prior, 1e-6);
  if (v.fulllikelihoodmethodq == 0) {
    double score = 0.0;
    calculatecrrtpairlogl(currentconfig(), score);
    ASSERT_NEAR(v.crloglikelihood, score + prior, 1e-6 * std::max(1.0, std::fabs(score)));
    return;
  }
  double term = 0.0;
  computeparentlogl(currentconfig(), term);
  ASSERT_NEAR(st.crparentlogl, term, 1e-6);
  FArray<double, 1> logl = farray_of<double, 1>(std::max(v.crnumfamily(3), 1));
  v.indivorder = view(v.number1tgt);
  updatefamilylogl(currentconfig(), view(logl), v.crnumfamily(3));
  double sum = 0.0;
  for (int c = 1; c <= v.crnumfamily(3); ++c) {
    ASSERT_NEAR(v.crfamilylogl(c), logl(c), 1e-6) << "cluster " << c;
    sum += logl(c);
  }
  ASSERT_NEAR(v.crloglikelihood, sum + term + prior, 1e-6);
}

}  // namespace vorpel::testing
