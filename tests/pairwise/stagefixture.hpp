// Simulated projects prepared as the program prepares them before the
// pairwise stage (read, initialised, recoded, tables built), and the pair
// files read back as sets of ID pairs.
#pragma once

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control/readdata.hpp"
#include "control/shared_data/absorbvar.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/pairdyadvar.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/dataprocess.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "simulator.hpp"
#include "testutil.hpp"

namespace vorpel::testing {

// Simulates a project from key=value settings, writes and reads it, lets
// adjust change the records read and prepares the tables.
inline sim::Simulation preparestage(const std::vector<std::string>& settings,
                                    const std::function<void()>& adjust = {}) {
  sim::SimParams par;
  for (const auto& s : settings) sim::setparam(par, s);
  sim::Simulation s = sim::simulate(par);
  writefile("sim.dat", sim::projecttext(s));
  const auto rank = variables.threadid;
  const auto size = variables.numthreads;
  variables = Variables{};
  annealvariables = AnnealVariables{};
  likelihoodvar = LikelihoodVar{};
  absorbvar = AbsorbVar{};
  simuvariables = SimuVariables{};
  pairdyadvar = PairDyadVar{};
  variables.threadid = rank;
  variables.numthreads = size;
  variables.inputfilename = "sim.dat";
  readdata();
  if (adjust) adjust();
  initialize();
  dataprocess();
  initialfsprob(1, 1, variables.numloci);
  return s;
}

using IdPair = std::pair<std::string, std::string>;

// Lines after the header of a pair file, split at the first comma; the rest
// of a line (",P" or ",M") is appended to the second ID.
inline std::set<IdPair> pairsof(const std::string& text) {
  std::set<IdPair> out;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const auto c = line.find(',');
    out.insert({line.substr(0, c), line.substr(c + 1)});
  }
  return out;
}

// Offspring IDs of a simulation in file order with their true parents.
struct TruePair {
  std::string a, b;
  bool fullsib = false, halfsib = false, clone = false;
};
inline std::vector<TruePair> truepairs(const sim::Simulation& s) {
  std::vector<TruePair> out;
  for (std::size_t x = 0; x < s.offspring.size(); ++x)
    for (std::size_t y = x + 1; y < s.offspring.size(); ++y) {
      const auto& p = s.indiv[static_cast<std::size_t>(s.offspring[x])];
      const auto& q = s.indiv[static_cast<std::size_t>(s.offspring[y])];
      TruePair t{p.id, q.id};
      const bool f = p.father >= 0 && p.father == q.father;
      const bool m = p.mother == q.mother;
      t.clone = p.clonegroup > 0 && p.clonegroup == q.clonegroup;
      t.fullsib = f && m && !t.clone;
      t.halfsib = f != m;
      out.push_back(t);
    }
  return out;
}

// The comma-separated fields of each line of a result file after its header
// line (the pairwise parentage and dyad files).
inline std::vector<std::vector<std::string>> rows(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream ls(line);
    for (std::string x; std::getline(ls, x, ',');) f.push_back(x);
    out.push_back(f);
  }
  return out;
}

}  // namespace vorpel::testing
