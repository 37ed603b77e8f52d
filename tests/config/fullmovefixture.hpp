// Fixtures of the tests of the moves decided by the full likelihood: a
// simulated sample prepared by the start-up stages, its true configuration
// scored and put into the cluster tables as a run start leaves them, and
// recounts of a configuration's values by definition (every cluster rescored
// alone, the candidate term and the prior).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "anneal/anneal.hpp"
#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "config/prior.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/driverfixture.hpp"
#include "oracle/recount.hpp"

namespace vorpel::testing {

// Error-free codominant loci, one with more than two alleles: the screen
// evaluates the proposed configuration first.
inline const std::vector<SimLocus>& errorfreeloci() {
  static const std::vector<SimLocus> loci{{4, 0, 0.0, 0.0}, {3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {5, 0, 0.0, 0.0}};
  return loci;
}
// Two-allele loci with typing errors: no error-free locus has more than
// two alleles, so the screen evaluates the current configuration first.
inline const std::vector<SimLocus>& errorloci() {
  static const std::vector<SimLocus> loci{{2, 0, 0.01, 0.01}, {2, 0, 0.0, 0.02}, {2, 0, 0.0, 0.005},
                                          {2, 0, 0.01, 0.01}, {2, 0, 0.0, 0.01}, {2, 0, 0.0, 0.01}};
  return loci;
}

// One connected cluster of nf fathers and nm mothers (labels base + 1..):
// a chain of matings joins every parent, `links` further random matings,
// 1..maxkids offspring per mating. Offspring are numbered from `next` on.
inline std::vector<Triple> clustertriples(std::mt19937& rng, int nf, int nm, int links, int maxkids, int base,
                                          int& next) {
  std::vector<std::pair<int, int>> pairs{{1, 1}};
  int f = 1, m = 1;
  while (f < nf || m < nm) {
    if (f < nf && (f <= m || m == nm))
      ++f;
    else
      ++m;
    pairs.push_back({f, m});
  }
  for (int k = 0; k < links; ++k) {
    const std::pair<int, int> p{1 + static_cast<int>(rng() % static_cast<unsigned>(nf)),
                                1 + static_cast<int>(rng() % static_cast<unsigned>(nm))};
    if (std::find(pairs.begin(), pairs.end(), p) == pairs.end()) pairs.push_back(p);
  }
  std::vector<Triple> rows;
  for (const auto& [a, b] : pairs) {
    const int kids = 1 + static_cast<int>(rng() % static_cast<unsigned>(maxkids));
    for (int k = 0; k < kids; ++k) rows.push_back({base + a, base + b, next++});
  }
  return rows;
}

struct MoveSample {
  int haplodiploid = 0;
  int priortype = 0;
  const std::vector<SimLocus>* loci = &errorfreeloci();
  int singles = 3;     // unrelated offspring, each a cluster of its own
  int candidates = 0;  // candidate fathers, with the genotypes of the first offspring
  // Keep the layered peeling's pruning of the start-up (the run's default
  // precision): a cluster's value then depends on how its rows are grouped.
  bool pruning = false;
};

// What the search holds besides the records: the current prior term and the
// largest paternal and maternal sibships.
struct SearchState {
  std::array<double, 2> lp{0.0, 0.0};
  FArray<std::int16_t, 1> maxsib = farray_of<std::int16_t, 1>(2);
  FArray<std::int32_t, 1> crnumassign = farray_of<std::int32_t, 1>(4);
};

// Largest size n with sibshipsizedist(n, s) != 0.
inline int largestsibship(int s) {
  const auto& d = variables.sibshipsizedist;
  for (auto n = d.ubound(1); n >= 1; --n)
    if (d(n, s) != 0) return static_cast<int>(n);
  return 0;
}

// The prior of the current configuration (recounting sibshipsizedist under
// the sibship-size prior) and the assignment counts.
inline double currentprior(FArray<std::int32_t, 1>& counts) {
  const auto& v = variables;
  double prior = 0.0;
  configurationprior(currentconfig(), counts, prior, {v.smplsize, v.smplsize}, {v.crnumfamily(1), v.crnumfamily(2)});
  return prior;
}

// Prepares the sample of the triples (plus unrelated offspring), puts its true
// configuration into crindivloc, scores every cluster and builds the cluster
// slots as a run start does; crloglikelihood = prior + candidate term + the
// cluster values.
inline SearchState preparemoves(Data d, const std::vector<Triple>& rows, const MoveSample& s);
inline SearchState preparemoves(std::mt19937& rng, const std::vector<Triple>& rows, const MoveSample& s) {
  SimOptions o;
  o.haplodiploid = s.haplodiploid;
  o.missing = 0.05;
  return preparemoves(simulate(rng, rows, s.singles, *s.loci, o, 2), rows, s);
}
// The same for a sample given as data: the offspring of the triples first,
// then s.singles unrelated ones.
inline SearchState preparemoves(Data d, const std::vector<Triple>& rows, const MoveSample& s) {
  for (int c = 1; c <= s.candidates; ++c)
    d.fathers.push_back({"c" + std::to_string(c), d.offspring[static_cast<std::size_t>(c - 1)].raw, 2});
  preparesample(d, *s.loci, s.priortype);
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  std::map<int, int> fathers, mothers;
  for (const Triple& t : rows) {
    v.crindivloc(t.offspring, 1) = fathers.try_emplace(t.father, static_cast<int>(fathers.size()) + 1).first->second;
    v.crindivloc(t.offspring, 2) = mothers.try_emplace(t.mother, static_cast<int>(mothers.size()) + 1).first->second;
  }
  for (int k = 1; k <= s.singles; ++k) {
    const int i = n - s.singles + k;
    v.crindivloc(i, 1) = static_cast<int>(fathers.size()) + k;
    v.crindivloc(i, 2) = static_cast<int>(mothers.size()) + k;
  }
  v.crnumfamily(1) = static_cast<int>(fathers.size()) + s.singles;
  v.crnumfamily(2) = static_cast<int>(mothers.size()) + s.singles;
  for (int i = 1; i <= n; ++i) v.inferparent(i, 1) = v.inferparent(i, 2) = 0;
  v.fulllikelihoodmethodq = 1;
  v.maxmatings(1) = v.maxmatings(2) = n;
  // No pruning in the layered peeling: a cluster's value then does not depend
  // on the order of the rows it is built from (beyond rounding).
  if (!s.pruning) v.prec1 = v.prec2 = v.prec3 = 0.0;
  v.markerid.reallocate(v.numloci);
  for (int l = 1; l <= v.numloci; ++l) v.markerid(l) = "L" + std::to_string(l);

  FArray<std::int16_t, 1> maxhalfsib = farray_of<std::int16_t, 1>(4);
  setinitconfiglogl(1, maxhalfsib);
  setinitcluster();
  a.lastfamilyid.fill(0);

  // The candidate marks of a run (the search allocates them at its start).
  if (!a.selectedprntq.allocated()) a.selectedprntq.allocate(Bounds(0, std::max(v.numcandidate(1), v.numcandidate(2))));
  SearchState st;
  st.lp[0] = currentprior(st.crnumassign);
  double cand = 0.0;
  computeparentlogl(currentconfig(), cand);
  v.crloglikelihood = st.lp[0] + cand;
  for (int c = 1; c <= v.crnumfamily(3); ++c) v.crloglikelihood += v.crfamilylogl(c);
  st.maxsib(1) = static_cast<std::int16_t>(largestsibship(1));
  st.maxsib(2) = static_cast<std::int16_t>(largestsibship(2));
  return st;
}

// Parents and clusters (by definition) of a configuration given as parents.
struct Config {
  std::vector<int> father{0}, mother{0}, cluster{0};  // index 0 unused
  int nclusters = 0;
};
inline Config currentparents() {
  const auto& v = variables;
  Config c;
  for (int i = 1; i <= v.smplsize; ++i) {
    c.father.push_back(v.crindivloc(i, 1));
    c.mother.push_back(v.crindivloc(i, 2));
  }
  return c;
}
inline void numberclusters(Config& c) {
  oracle::Parentage p;
  p.father.assign(c.father.begin() + 1, c.father.end());
  p.mother.assign(c.mother.begin() + 1, c.mother.end());
  const std::vector<int> k = oracle::clusters(p);
  c.cluster.assign(1, 0);
  c.cluster.insert(c.cluster.end(), k.begin(), k.end());
  c.nclusters = *std::max_element(k.begin(), k.end());
}

// Every cluster of the configuration rescored alone by updatefamilylogl; the
// work rows of indivloc1 (those of a filled move) are kept.
inline std::vector<double> clusterscores(Config& c) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::vector<std::int32_t> keep = a.indivloc1.storage();
  numberclusters(c);
  FArray<std::int32_t, 2> rows{"clusterscores"};
  rows.allocate(v.smplsize, 3);
  for (int i = 1; i <= v.smplsize; ++i) {
    rows(i, 1) = c.father[static_cast<std::size_t>(i)];
    rows(i, 2) = c.mother[static_cast<std::size_t>(i)];
    rows(i, 3) = c.cluster[static_cast<std::size_t>(i)];
  }
  v.inferparentprt = view(v.inferparent);
  v.indivorder = view(v.number1tgt);
  FArray<double, 1> logl{"logl"};
  logl.allocate(c.nclusters);
  updatefamilylogl({view(rows), view(v.inferparent), 0.0}, view(logl), c.nclusters);
  std::copy(keep.begin(), keep.end(), a.indivloc1.data());
  return {logl.storage().begin(), logl.storage().end()};
}

// The current configuration's log likelihood recounted: prior (sibshipsizedist
// recounted), candidate term and every cluster rescored.
inline double recountlogl() {
  auto& v = variables;
  FArray<std::int32_t, 1> counts = farray_of<std::int32_t, 1>(4);
  Config c = currentparents();
  const std::vector<double> scores = clusterscores(c);
  double total = currentprior(counts);
  double cand = 0.0;
  computeparentlogl(currentconfig(), cand);
  total += cand;
  for (const double x : scores) total += x;
  v.indivlocprt = view(v.crindivloc);
  return total;
}

}  // namespace vorpel::testing
