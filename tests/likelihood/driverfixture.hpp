// Simulated samples for the tests and benchmarks of the configuration
// likelihood driver: a pedigree given as (father, mother, offspring) triples,
// parents drawn at the loci's frequencies, offspring by Mendelian
// transmission, some genotypes missing and some replaced at random; the data
// then go through the start-up stages as the program prepares them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "oracle/familylikelihood.hpp"
#include "prep/dataprocess.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "structureloader.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel::testing {

// One locus of a simulated sample: K alleles (dominant loci: a band allele 1
// and a null allele), error rates.
struct SimLocus {
  int K = 2;
  int dominant = 0;
  double drop = 0.0;
  double other = 0.0;
};

struct SimOptions {
  int haplodiploid = 0;
  double missing = 0.08;    // chance that an offspring genotype is missing
  double replaced = 0.0;    // chance that it is replaced by a random genotype
  double sons = 0.3;        // chance that an offspring of a haplodiploid sample is a haploid son
  bool candidates = false;  // the true parents also listed as candidates, in label order
};

// Offspring genotypes of the triples (offspring numbered 1..n in order of
// their rows; parents by their labels, fathers and mothers apart unless
// numsex = 1), plus `extra` unrelated offspring after them.
inline Data simulate(std::mt19937& rng, const std::vector<Triple>& rows, int extra, const std::vector<SimLocus>& loci,
                     const SimOptions& o = {}, int numsex = 2) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto allele = [&](int K) {
    // Unequal frequencies: allele a with weight K + 1 - a.
    const double total = K * (K + 1) / 2.0;
    double x = u(rng) * total;
    for (int a = 1; a <= K; ++a)
      if ((x -= K + 1 - a) < 0.0) return a;
    return K;
  };
  Data d;
  d.numsex = numsex;
  d.haplodiploid = o.haplodiploid;
  d.ploidy1 = o.haplodiploid != 0 ? 1 : 2;
  for (const auto& s : loci) {
    d.dominant.push_back(s.dominant);
    d.droprate.push_back(s.drop);
  }
  std::map<int, std::vector<std::pair<int, int>>> fathers, mothers;
  auto parent = [&](std::map<int, std::vector<std::pair<int, int>>>& pool, int label, bool haploid) {
    auto it = pool.find(label);
    if (it != pool.end()) return it->second;
    std::vector<std::pair<int, int>> g;
    for (const auto& s : loci) {
      const int a = allele(s.K);
      g.push_back({a, haploid ? a : allele(s.K)});
    }
    pool[label] = g;
    return g;
  };
  auto observe = [&](const SimLocus& s, int a, int b) -> std::pair<int, int> {
    if (u(rng) < o.missing) return {0, 0};
    if (u(rng) < o.replaced) a = allele(s.K), b = allele(s.K);
    if (s.dominant != 0) {
      const int ph = a == 1 || b == 1 ? 1 : 2;
      return {ph, ph};
    }
    return {10 + a, 10 + b};
  };
  int n = 0;
  for (const Triple& t : rows) {
    const auto gf = parent(fathers, t.father, o.haplodiploid != 0);
    const auto gm = parent(numsex == 1 ? fathers : mothers, t.mother, false);
    const bool son = o.haplodiploid != 0 && u(rng) < o.sons;
    Person p{"o" + std::to_string(++n), {}, son ? 1 : 2};
    for (std::size_t l = 0; l < loci.size(); ++l) {
      const int m = u(rng) < 0.5 ? gm[l].first : gm[l].second;
      const int f = u(rng) < 0.5 ? gf[l].first : gf[l].second;
      p.raw.push_back(observe(loci[l], son ? m : f, m));
    }
    d.offspring.push_back(p);
  }
  if (o.candidates) {
    auto list = [&](const std::map<int, std::vector<std::pair<int, int>>>& pool, const char* tag,
                    std::vector<Person>& out) {
      for (const auto& [label, g] : pool) {
        Person p{tag + std::to_string(label), {}, 2};
        for (std::size_t l = 0; l < loci.size(); ++l) p.raw.push_back(observe(loci[l], g[l].first, g[l].second));
        out.push_back(p);
      }
    };
    list(fathers, "F", d.fathers);
    if (numsex == 2) list(mothers, "M", d.mothers);
  }
  for (int k = 0; k < extra; ++k) {
    Person p{"x" + std::to_string(k + 1), {}, 2};
    for (const auto& s : loci) p.raw.push_back(observe(s, allele(s.K), allele(s.K)));
    d.offspring.push_back(p);
  }
  return d;
}

// Loads d, sets the other-error rates and the prior type, and runs the start-up stages that the
// engine reads; fills the single-offspring log likelihoods.
inline void preparesample(const Data& d, const std::vector<SimLocus>& loci, int priortype = 1) {
  loaddata(d);
  auto& v = variables;
  v.likelihoodprecision = 1;
  for (int l = 1; l <= v.numloci; ++l) v.othererrorrate(l) = loci[static_cast<std::size_t>(l - 1)].other;
  initialize();
  dataprocess();
  {
    // The set-up writes the pair-matrix files of the sample: in a folder of
    // this test's own, so that no other test reads them.
    const TempDir dir;
    initialfsprob(1, 1, v.numloci);
  }
  singleindivlikelihood(0.0, v.smplsize, 0, v.indivlogl);
  // The set-up folds the sibship-size prior types into 0 and 1; the driver
  // tells type 1 from all others.
  v.priortype = priortype;
}

// The candidate (within its sex) that the prepared tables put behind parent
// i of sex s, 0 for none.
inline int preparedcandidate(int s, int i) {
  const auto& lv = likelihoodvar;
  return lv.knownprt(lv.npstartloc1(s) + i);
}

// Brute-force log likelihood of the loaded (and prepared) structure at locus l.
inline double oraclelocus(int l) {
  return oracle::locuslogl(tooracle(l, preparedcandidate), l);
}

// The sum over the informative loci (two or more observed alleles; a locus
// with one allele carries no information and is not scored).
inline double oracleloci() {
  double s = 0.0;
  for (int l = 1; l <= variables.numloci; ++l)
    if (variables.obsnumallele(l) >= 2) s += oraclelocus(l);
  return s;
}

// The structure's prior term from its definition: type 1 from the family
// sizes, any other type from the number N of diploid offspring.
inline double definedprior(int priortype, const std::vector<int>& sizes) {
  int N = 0;
  for (int n : sizes) N += n;
  if (priortype == 1) {
    double s = std::lgamma(N + 1.0);
    for (int n : sizes) s += std::lgamma(n + 1.0);
    return -0.0625 * s;
  }
  if (N == 0) return 0.0;
  const double c = std::lgamma(2.25) + std::lgamma(1.5) - std::lgamma(1.25) - std::lgamma(0.25);
  return (c + std::lgamma(0.25 + N) - std::lgamma(2.5 + N)) * N * 0.125;
}

// A random tree of families over nparents parents (each new parent mates
// with one earlier parent of the other sex) with 1..maxkids offspring each;
// offspring numbered from `first` on.
inline std::vector<Triple> randomtree(std::mt19937& rng, int nparents, int maxkids, int first = 1) {
  auto uni = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<std::pair<int, int>> parents{{1, 1}, {2, 1}};  // (sex, label)
  std::vector<std::pair<int, int>> pairs{{1, 1}};
  int nf = 1, nm = 1;
  while (static_cast<int>(parents.size()) < nparents) {
    const auto [sex, label] = parents[static_cast<std::size_t>(uni(static_cast<int>(parents.size())))];
    if (sex == 1) {
      parents.push_back({2, ++nm});
      pairs.push_back({label, nm});
    } else {
      parents.push_back({1, ++nf});
      pairs.push_back({nf, label});
    }
  }
  std::vector<Triple> rows;
  int o = first;
  for (const auto& [f, m] : pairs) {
    const int n = 1 + uni(maxkids);
    for (int k = 0; k < n; ++k) rows.push_back({f, m, o++});
  }
  return rows;
}

}  // namespace vorpel::testing
