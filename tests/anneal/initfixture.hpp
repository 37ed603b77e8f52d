// Simulated samples with a known configuration for the tests of the initial
// clusters: two pedigree trees and a few unrelated offspring, prepared by
// the start-up stages, with the true families written into crindivloc.
#pragma once

#include <map>
#include <random>
#include <string>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "likelihood/driverfixture.hpp"
#include "oracle/recount.hpp"

namespace vorpel::testing {

struct Pedigree {
  std::vector<Triple> rows;  // labels as drawn: fathers and mothers apart unless numsex = 1
  int n = 0;
};

// Error-free loci of every codominant kind, so that the oracle matches to rounding.
inline const std::vector<SimLocus>& exactloci() {
  static const std::vector<SimLocus> loci{{4, 0, 0.0, 0.0}, {3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}, {5, 0, 0.0, 0.0}};
  return loci;
}

// Two trees and three unrelated offspring at the given loci, prepared; the
// true families (dense numbers, one numbering in a monoecious species) in
// crindivloc(:, 1:2).
inline Pedigree preparepedigree(std::mt19937& rng, int numsex, int haplodiploid, int priortype,
                                const std::vector<SimLocus>& loci = exactloci()) {
  Pedigree p;
  p.rows = randomtree(rng, 2 + static_cast<int>(rng() % 3), 3);
  auto second = randomtree(rng, 2 + static_cast<int>(rng() % 3), 3, static_cast<int>(p.rows.size()) + 1);
  for (auto& t : second) {
    t.father += 100;
    t.mother += 100;
    p.rows.push_back(t);
  }
  // Selfing belongs to the selfing model only: a monoecious parent mates
  // with another individual.
  if (numsex == 1)
    for (auto& t : p.rows)
      if (t.mother == t.father) t.mother += 50;
  const int extra = 3;
  SimOptions o;
  o.haplodiploid = haplodiploid;
  preparesample(simulate(rng, p.rows, extra, loci, o, numsex), loci, priortype);
  auto& v = variables;
  p.n = v.smplsize;
  for (int k = 1; k <= extra; ++k) p.rows.push_back({1000 + k, 2000 + k, p.n - extra + k});
  std::map<int, int> fathers, mothers;
  auto& mothermap = numsex == 1 ? fathers : mothers;
  for (const Triple& t : p.rows) {
    v.crindivloc(t.offspring, 1) = fathers.try_emplace(t.father, static_cast<int>(fathers.size()) + 1).first->second;
    const int m = numsex == 1 ? t.mother : t.mother + 500000;
    v.crindivloc(t.offspring, 2) = mothermap.try_emplace(m, static_cast<int>(mothermap.size()) + 1).first->second;
  }
  v.crnumfamily(1) = static_cast<int>(fathers.size());
  v.crnumfamily(2) = numsex == 1 ? v.crnumfamily(1) : static_cast<int>(mothers.size());
  for (int i = 1; i <= p.n; ++i) v.inferparent(i, 1) = v.inferparent(i, 2) = 0;
  v.markerid.reallocate(v.numloci);
  for (int l = 1; l <= v.numloci; ++l) v.markerid(l) = "L" + std::to_string(l);
  return p;
}

// The configuration's parentage in the recount oracle's form.
inline oracle::Parentage parentage() {
  const auto& v = variables;
  oracle::Parentage c;
  c.onesex = v.numsex == 1;
  for (int i = 1; i <= v.smplsize; ++i) {
    c.father.push_back(v.crindivloc(i, 1));
    c.mother.push_back(v.crindivloc(i, 2));
  }
  return c;
}

}  // namespace vorpel::testing
