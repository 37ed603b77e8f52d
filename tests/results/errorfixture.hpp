// Samples for the tests of the error-rate estimation and of Ne: a small
// simulated pedigree prepared through the start-up stages (optionally with
// candidate parents), or a project of the pedigree simulator read by the
// program's reader; in both the true families become the best configuration,
// with the clusters and cluster tables the result stage builds before its
// error-rate step.
#pragma once

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "config/config.hpp"
#include "control/readdata.hpp"
#include "control/shared_data/absorbvar.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/driverfixture.hpp"
#include "prep/dataprocess.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "simulator.hpp"
#include "testutil.hpp"

namespace vorpel::testing {

// Makes the current family columns (crindivloc 1:2, crnumfamily 1:2) and
// inferparent the best configuration, then forms the clusters and the
// cluster tables as the result stage does before estimating error rates.
inline void makebest() {
  auto& v = variables;
  FArray<std::int16_t, 1> maxhalfsib = farray_of<std::int16_t, 1>(4);
  v.indivlocprt = view(v.crindivloc);
  v.inferparentprt = view(v.inferparent);
  setinitconfiglogl(0, maxhalfsib);
  setinitcluster();
  v.kdxtgt.fill(0);
  for (int i = 1; i <= v.smplsize; ++i) {
    for (int j = 1; j <= 3; ++j) v.btindivloc(i, j) = v.crindivloc(i, j);
    for (int s = 1; s <= 2; ++s) v.btinferparent(i, s) = v.inferparent(i, s);
  }
  for (int j = 1; j <= 3; ++j) v.btnumfamily(j) = v.crnumfamily(j);
  v.indivlocprt = view(v.crindivloc);
  v.inferparentprt = view(v.btinferparent);
}

// Writes dense family numbers (one numbering in a monoecious species) from
// the (father, mother, offspring) triples into crindivloc and crnumfamily.
inline void setfamilies(const std::vector<Triple>& rows) {
  auto& v = variables;
  std::map<int, int> fathers, mothers;
  auto& mothermap = v.numsex == 1 ? fathers : mothers;
  for (const Triple& t : rows) {
    v.crindivloc(t.offspring, 1) = fathers.try_emplace(t.father, static_cast<int>(fathers.size()) + 1).first->second;
    v.crindivloc(t.offspring, 2) =
        mothermap.try_emplace(t.mother, static_cast<int>(mothermap.size()) + 1).first->second;
  }
  v.crnumfamily(1) = static_cast<int>(fathers.size());
  v.crnumfamily(2) = v.numsex == 1 ? v.crnumfamily(1) : static_cast<int>(mothers.size());
}

// Two pedigree trees and two unrelated offspring at the given loci; with
// candidates, two candidate fathers and two candidate mothers of random
// genotypes, candidate father 1 assigned to the offspring of father 1.
// The best configuration is the true one.
inline std::vector<Triple> preparesmall(std::mt19937& rng, int numsex, const std::vector<SimLocus>& loci,
                                        bool candidates) {
  std::vector<Triple> rows = randomtree(rng, 3, 3);
  auto second = randomtree(rng, 3, 2, static_cast<int>(rows.size()) + 1);
  for (auto& t : second) {
    t.father += 100;
    t.mother += 100;
    rows.push_back(t);
  }
  if (numsex == 1)
    for (auto& t : rows)
      if (t.mother == t.father) t.mother += 50;
  const int extra = 2;
  SimOptions o;
  o.replaced = 0.1;
  Data d = simulate(rng, rows, extra, loci, o, numsex);
  if (candidates) {
    auto person = [&](const std::string& id) {
      Person p{id, {}, 2};
      for (const auto& s : loci) {
        const int a = 1 + static_cast<int>(rng() % static_cast<unsigned>(s.K));
        const int b = 1 + static_cast<int>(rng() % static_cast<unsigned>(s.K));
        if (s.dominant != 0)
          p.raw.push_back({a == 1 || b == 1 ? 1 : 2, a == 1 || b == 1 ? 1 : 2});
        else
          p.raw.push_back({10 + a, 10 + b});
      }
      return p;
    };
    d.fathers = {person("F1"), person("F2")};
    // A monoecious candidate is listed as a father and as a mother.
    d.mothers = numsex == 2 ? std::vector<Person>{person("M1"), person("M2")} : d.fathers;
  }
  preparesample(d, loci, 1);
  const int n = variables.smplsize;
  for (int k = 1; k <= extra; ++k) rows.push_back({1000 + k, 2000 + k, n - extra + k});
  setfamilies(rows);
  auto& v = variables;
  for (int i = 1; i <= n; ++i) {
    v.inferparent(i, 1) = candidates && v.crindivloc(i, 1) == 1 ? 1 : 0;
    v.inferparent(i, 2) = 0;
  }
  v.markerid.reallocate(v.numloci);
  for (int l = 1; l <= v.numloci; ++l) v.markerid(l) = "L" + std::to_string(l);
  makebest();
  return rows;
}

// Reads the simulator's project (in the current folder) and prepares it; the
// true families (no candidates assigned) become the best configuration.
// Returns the truth as triples in offspring numbers.
inline std::vector<Triple> preparesimulated(const sim::Simulation& s) {
  writefile("sim.dat", sim::projecttext(s));
  variables = Variables{};
  annealvariables = AnnealVariables{};
  likelihoodvar = LikelihoodVar{};
  absorbvar = AbsorbVar{};
  variables.inputfilename = "sim.dat";
  readdata();
  initialize();
  dataprocess();
  initialfsprob(1, 1, variables.numloci);
  std::vector<Triple> rows;
  for (std::size_t k = 0; k < s.offspring.size(); ++k) {
    const auto& x = s.indiv[static_cast<std::size_t>(s.offspring[k])];
    rows.push_back({x.father, x.mother, static_cast<int>(k) + 1});
  }
  setfamilies(rows);
  auto& v = variables;
  for (int i = 1; i <= v.smplsize; ++i) v.inferparent(i, 1) = v.inferparent(i, 2) = 0;
  makebest();
  return rows;
}

// The lines of ".ErrorRate" after the header, split into fields.
inline std::vector<std::vector<std::string>> errorratelines() {
  std::istringstream in(readfile(variables.fname + ".ErrorRate"));
  std::string line;
  std::getline(in, line);
  std::vector<std::vector<std::string>> out;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string x;
    while (std::getline(ss, x, ',')) f.push_back(x);
    out.push_back(f);
  }
  return out;
}

}  // namespace vorpel::testing
