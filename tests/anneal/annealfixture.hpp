// Fixtures of the annealing tests: the run records a configuration routine
// reads, set by hand for a sample of n offspring (prior tables with chosen
// values, the shared scratch arrays, the work tables of the search), and
// random configurations with dense family numbers.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel::testing {

struct Sample {
  int n = 10;
  int numsex = 2;
  int cand1 = 0, cand2 = 0;
  int haploids = 0;  // the first `haploids` offspring are haploid sons
  int allowinbreeding = 0;
  int priortype = 0;
  int fulllikelihood = 1;
  int monogamy1 = 0, monogamy2 = 0;
  int haplodiploid = 0;
};

// Resets the records (keeping the process's rank and count) and sets what
// the configuration routines read.
inline void setsample(const Sample& s) {
  const auto rank = variables.threadid;
  const auto size = variables.numthreads;
  variables = Variables{};
  annealvariables = AnnealVariables{};
  auto& v = variables;
  v.threadid = rank;
  v.numthreads = size;
  auto& a = annealvariables;
  const int n = s.n;
  v.smplsize = n;
  v.numsex = s.numsex;
  v.haplodiploid = s.haplodiploid;
  v.allowinbreeding = s.allowinbreeding;
  v.priortype = s.priortype;
  v.fulllikelihoodmethodq = s.fulllikelihood;
  v.monogamy(1) = s.monogamy1;
  v.monogamy(2) = s.monogamy2;
  v.anymonogamy = s.monogamy1 == 1 || s.monogamy2 == 1 ? 1 : 0;
  v.allmonogamy = s.monogamy1 == 1 && s.monogamy2 == 1 ? 1 : 0;
  v.chkidx1 = s.monogamy1 == 1 ? 1 : (s.monogamy2 == 1 ? 2 : 1);
  v.chkidx2 = s.monogamy1 == 1 ? 1 : 2;
  v.numcandidate(1) = s.cand1;
  v.numcandidate(2) = s.cand2;
  v.allcandidate = s.cand1 + s.cand2;
  v.offploid.allocate(n);
  for (int i = 1; i <= n; ++i) v.offploid(i) = static_cast<std::int8_t>(i <= s.haploids ? 1 : 2);
  v.smplsizedh(1) = s.haploids;
  v.smplsizedh(2) = n - s.haploids;

  // Log tables up to max(2n, candidates).
  const int w = std::max({2 * n, s.cand1, s.cand2});
  v.logk.allocate(w);
  v.factorial.allocate(Bounds(0, w));
  for (int k = 0; k <= w; ++k) {
    if (k >= 1) v.logk(k) = std::log(static_cast<double>(k));
    v.factorial(k) = std::lgamma(k + 1.0);
  }
  // Prior constants with unequal values per sex, so that a swapped sex shows.
  const double q[2] = {0.3, 0.6}, p[2] = {0.4, 0.7};
  for (int x = 1; x <= 2; ++x) {
    v.logprior(1, x) = std::log(q[x - 1]);
    v.logprior(2, x) = std::log(1 - q[x - 1]);
    v.prntlogprb(1, x) = std::log(p[x - 1]);
    v.prntlogprb(2, x) = std::log(1 - p[x - 1]);
    v.prntweight(x) = 0.25 * x;
    v.ewenpriorfac(x) = 0.5 + 0.25 * x;
    v.logewentheta(x) = std::log(1.5 * x);
    v.logewenconst(x) = -3.0 * x;
  }
  v.sibshipsizedist.allocate(Bounds(0, (3 - s.numsex) * n), s.numsex);

  const int cmax = std::max(s.cand1, s.cand2);
  a.selectedprntq.allocate(Bounds(0, cmax));
  v.knownprntq.allocate(std::max(cmax, 1), 2);
  v.candidatelogl.allocate(std::max(cmax, 1), 2);
  for (int c = 1; c <= cmax; ++c)
    for (int x = 1; x <= 2; ++x) v.candidatelogl(c, x) = -10.0 - c - 0.5 * x;
  v.indivparent.allocate(n, 2);
  v.indivparent.fill(-1);
  v.knownsibship.allocate(n, 2);

  const int big = std::max((3 - s.numsex) * n + std::max(n, 100), cmax);
  v.kdxtgt.allocate(big);
  v.ldxtgt.allocate(big);
  v.number1tgt.allocate(3 * n);
  for (int k = 1; k <= 3 * n; ++k) v.number1tgt(k) = k;
  a.selectedprntidxq1.allocate(big);
  a.selectedprntidxq2.allocate(big);
  a.selectedprntidxq3.allocate(big);

  v.crindivloc.allocate(n, 3);
  v.inferparent.allocate(n, 2);
  v.btindivloc.allocate(n, 3);
  v.btinferparent.allocate(n, 2);
  v.offtgt.allocate(n, 3);
  v.prnttgt.allocate(n, 2);
  a.indivloc1.allocate(n, 4);
  a.indivloc2.allocate(n, 4);
}

// Random family numbers, dense in 1..g per column (one numbering for both
// columns in a monoecious species), and random candidates (0 = none).
struct RandomConfig {
  std::vector<int> father, mother, cand1, cand2;
};

inline std::vector<int> densify(const std::vector<int>& labels, std::map<int, int>& seen) {
  std::vector<int> out;
  for (int x : labels) out.push_back(seen.try_emplace(x, static_cast<int>(seen.size()) + 1).first->second);
  return out;
}

inline RandomConfig randomconfig(std::mt19937& rng, int nfathers, int nmothers, double assigned = 0.5) {
  const auto& v = variables;
  const int n = v.smplsize;
  auto pick = [&](int k) { return 1 + static_cast<int>(rng() % static_cast<unsigned>(k)); };
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<int> f, m;
  for (int i = 0; i < n; ++i) {
    f.push_back(pick(nfathers));
    m.push_back(v.numsex == 1 ? pick(nfathers) : 100000 + pick(nmothers));
  }
  RandomConfig c;
  std::map<int, int> seen;
  c.father = densify(f, seen);
  if (v.numsex == 2) seen.clear();
  c.mother = densify(m, seen);
  for (int i = 0; i < n; ++i) {
    c.cand1.push_back(v.numcandidate(1) > 0 && u(rng) < assigned ? pick(v.numcandidate(1)) : 0);
    c.cand2.push_back(v.numcandidate(2) > 0 && u(rng) < assigned ? pick(v.numcandidate(2)) : 0);
  }
  return c;
}

// Puts a configuration into crindivloc (columns 1, 2) and inferparent and
// points the views at them.
inline void putconfig(const RandomConfig& c) {
  auto& v = variables;
  for (int i = 1; i <= v.smplsize; ++i) {
    v.crindivloc(i, 1) = c.father[static_cast<std::size_t>(i - 1)];
    v.crindivloc(i, 2) = c.mother[static_cast<std::size_t>(i - 1)];
    v.inferparent(i, 1) = c.cand1[static_cast<std::size_t>(i - 1)];
    v.inferparent(i, 2) = c.cand2[static_cast<std::size_t>(i - 1)];
  }
  v.indivlocprt = view(v.crindivloc);
  v.inferparentprt = view(v.inferparent);
}

// All shared scratch arrays are clear.
inline bool scratchclear() {
  const auto& a = annealvariables;
  auto zero = [](const auto& q) {
    return std::all_of(q.storage().begin(), q.storage().end(), [](auto x) { return x == 0; });
  };
  return zero(a.selectedprntq) && zero(a.selectedprntidxq1) && zero(a.selectedprntidxq2) && zero(a.selectedprntidxq3) &&
         zero(variables.kdxtgt);
}

}  // namespace vorpel::testing
