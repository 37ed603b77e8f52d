// Fixtures of the allele-frequency update tests: a sample whose parents'
// genotypes are known (the truth the update should move towards), the run
// state of a search whose best configuration is the current one and whose
// archive holds it, and snapshots of the frequencies.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "anneal/anneal.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/genotypeprob.hpp"
#include "tests/config/fullmovefixture.hpp"

namespace vorpel::testing {

// Monogamous families with known parents: truth[l][a - 1] is the frequency
// of raw allele 10 + a among the parents at locus l.
struct FamilySample {
  Data d;
  std::vector<Triple> rows;
  std::vector<std::vector<double>> truth;
};

// nfam families of 1..maxkids offspring each, every genotype typed without
// error; parents drawn with allele a of K at weight K + 1 - a (K = 1 gives a
// monomorphic locus).
inline FamilySample familysample(std::mt19937& rng, int nfam, int maxkids, const std::vector<SimLocus>& loci) {
  auto draw = [&](int K) {
    const int total = K * (K + 1) / 2;
    int x = static_cast<int>(rng() % static_cast<unsigned>(total));
    for (int a = 1; a <= K; ++a)
      if ((x -= K + 1 - a) < 0) return a;
    return K;
  };
  FamilySample s;
  s.d.numsex = 2;
  for (const auto& l : loci) {
    s.d.dominant.push_back(l.dominant);
    s.d.droprate.push_back(l.drop);
    s.truth.emplace_back(static_cast<std::size_t>(l.K), 0.0);
  }
  int next = 0;
  for (int f = 1; f <= nfam; ++f) {
    std::vector<std::pair<int, int>> dad, mum;
    for (std::size_t l = 0; l < loci.size(); ++l) {
      const int K = loci[l].K;
      dad.push_back({draw(K), draw(K)});
      mum.push_back({draw(K), draw(K)});
      for (const int a : {dad.back().first, dad.back().second, mum.back().first, mum.back().second})
        s.truth[l][static_cast<std::size_t>(a - 1)] += 1.0 / (4.0 * nfam);
    }
    const int kids = 1 + static_cast<int>(rng() % static_cast<unsigned>(maxkids));
    for (int k = 0; k < kids; ++k) {
      Person p{"o" + std::to_string(++next), {}, 2};
      for (std::size_t l = 0; l < loci.size(); ++l) {
        const int a = rng() % 2 == 0 ? dad[l].first : dad[l].second;
        const int b = rng() % 2 == 0 ? mum[l].first : mum[l].second;
        p.raw.push_back({10 + a, 10 + b});
      }
      s.d.offspring.push_back(p);
      s.rows.push_back({f, f, next});
    }
  }
  return s;
}

// The run state after the current configuration became the best one and was
// archived, as the search holds it.
inline void bestiscurrent(const SearchState& st) {
  auto& v = variables;
  const int n = v.smplsize;
  // The candidates' own log likelihoods, as a run start computes them.
  singleparentlikelihood(v.inbreeding);
  v.crloglikelihood = recountlogl();
  v.btindivloc.reallocate(v.crindivloc.size(1), v.crindivloc.size(2));
  for (std::int64_t j = 1; j <= v.crindivloc.size(2); ++j)
    for (std::int64_t i = 1; i <= v.crindivloc.size(1); ++i) v.btindivloc(i, j) = v.crindivloc(i, j);
  v.btinferparent.reallocate(n, 2);
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= n; ++i) v.btinferparent(i, j) = v.inferparent(i, j);
  for (int k = 1; k <= 3; ++k) v.btnumfamily(k) = v.crnumfamily(k);
  v.btconfigprior = st.lp[0];
  v.btloglikelihood = v.bestlogl = v.crloglikelihood;
  v.minloglikelihood = v.bestlogl - 10.0;
  if (!v.inbindivlogl.allocated()) v.inbindivlogl.allocate(n);
  v.inbindivlogl.fill(1.0);
  v.indivlocprt = view(v.crindivloc);
  v.inferparentprt = view(v.inferparent);
  archiveconfigadd(currentconfig(), 1, v.crnumfamily(3));
}

// Every working frequency, locus after locus.
inline std::vector<double> frequencies() {
  const auto& v = variables;
  std::vector<double> f;
  for (int l = 1; l <= v.numloci; ++l)
    for (std::int64_t a = 1; a <= v.obsallelefre(l).size(); ++a) f.push_back(v.obsallelefre(l)(a));
  return f;
}

inline void setfrequencies(const std::vector<double>& f) {
  auto& v = variables;
  std::size_t k = 0;
  for (int l = 1; l <= v.numloci; ++l)
    for (std::int64_t a = 1; a <= v.obsallelefre(l).size(); ++a) v.obsallelefre(l)(a) = f[k++];
}

}  // namespace vorpel::testing
