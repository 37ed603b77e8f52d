// Samples for the clone-inference tests: genotypes given per offspring or
// drawn at random, full-sib families whose individuals are sampled several
// times with typing errors, and a run of the clone inference over families of
// consecutive offspring.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "likelihood/driverfixture.hpp"
#include "results/clone.hpp"
#include "testdata.hpp"

namespace vorpel::testing {

// A sample of diploid offspring from genotypes given per offspring and locus
// (raw allele names, 0 missing), every locus with the given error rates.
inline Data sampleof(const std::vector<std::vector<std::pair<int, int>>>& g, double drop, double other,
                     std::vector<SimLocus>& loci) {
  Data d;
  const std::size_t L = g.empty() ? 0 : g[0].size();
  loci.assign(L, SimLocus{2, 0, drop, other});
  for (std::size_t l = 0; l < L; ++l) {
    d.dominant.push_back(0);
    d.droprate.push_back(drop);
  }
  for (std::size_t i = 0; i < g.size(); ++i) d.offspring.push_back(Person{"s" + std::to_string(i + 1), g[i], 2});
  return d;
}

inline void prepare(const Data& d, const std::vector<SimLocus>& loci) {
  testing::preparesample(d, loci);
  variables.displayq = 0;
}

// Random genotypes of n offspring at L loci with K alleles.
inline std::vector<std::vector<std::pair<int, int>>> randomgenotypes(std::mt19937& rng, int n, int L, int K) {
  std::uniform_int_distribution<int> a(1, K);
  std::vector<std::vector<std::pair<int, int>>> g(static_cast<std::size_t>(n));
  for (auto& row : g)
    for (int l = 0; l < L; ++l) {
      const int x = a(rng), y = a(rng);
      row.push_back({std::min(x, y), std::max(x, y)});
    }
  return g;
}

// nfam full-sib families; in each, individual k is sampled copies[k] times,
// every allele of a sample replaced by a random one with chance 2%; L loci of
// six alleles. who receives the true individual of every sample.
inline std::vector<std::vector<std::pair<int, int>>> replicatesample(unsigned seed, int nfam,
                                                                     const std::vector<int>& copies, int L,
                                                                     std::vector<int>& who) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int K = 6;
  auto allele = [&] { return 1 + static_cast<int>(u(rng) * K); };
  std::vector<std::vector<std::pair<int, int>>> g;
  who.clear();
  int individual = 0;
  for (int f = 0; f < nfam; ++f) {
    std::vector<std::pair<int, int>> dad, mum;
    for (int l = 0; l < L; ++l) {
      dad.push_back({allele(), allele()});
      mum.push_back({allele(), allele()});
    }
    for (int c : copies) {
      ++individual;
      std::vector<std::pair<int, int>> truth;
      for (int l = 0; l < L; ++l) {
        const auto& d = dad[static_cast<std::size_t>(l)];
        const auto& m = mum[static_cast<std::size_t>(l)];
        truth.push_back({u(rng) < 0.5 ? d.first : d.second, u(rng) < 0.5 ? m.first : m.second});
      }
      for (int k = 0; k < c; ++k) {
        auto obs = truth;
        for (auto& x : obs) {
          if (u(rng) < 0.02) x.first = allele();
          if (x.first > x.second) std::swap(x.first, x.second);
        }
        g.push_back(obs);
        who.push_back(individual);
      }
    }
  }
  return g;
}

// The clone inference (with its rate scaling) over nfam families of famsize
// consecutive offspring, each of probability 1.
inline void runfindclone(int nfam, int famsize) {
  const int n = variables.smplsize;
  writevar.cloneconfig.reallocate(n);
  writevar.cloneconfig.fill(0);
  FArray<double, 1> famprob;
  FArray<std::int32_t, 1> start, size, members;
  famprob.allocate(nfam);
  start.allocate(nfam);
  size.allocate(nfam);
  members.allocate(n);
  famprob.fill(1.0);
  size.fill(famsize);
  for (int f = 1; f <= nfam; ++f) start(f) = (f - 1) * famsize + 1;
  for (int k = 1; k <= n; ++k) members(k) = k;
  findclonescaled(nfam, famprob, start, size, members);
}

}  // namespace vorpel::testing
