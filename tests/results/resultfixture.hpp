// Fixture of the result-stage tests: a simulated project goes through the
// program's start-up stages; in place of the search, the archive is filled
// from the true pedigree (the truth first, then alternatives with chosen log
// likelihoods, each made a record by newconfig); then the run ends as the
// program's does: the choice of the best run, output, the merge of the part
// files and the effective-size estimate.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "control/commands.hpp"
#include "control/parallel.hpp"
#include "control/runsequence.hpp"
#include "control/shared_data/absorbvar.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/familyloglvar.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "oracle/recount.hpp"
#include "prep/genotypeprob.hpp"
#include "programstages.hpp"
#include "simulator.hpp"
#include "testutil.hpp"

namespace vorpel::testing {

// One configuration as parent labels per offspring (1..n in file order; one
// pool of labels in a monoecious species) and assigned candidates per sex.
struct LabelConfig {
  std::vector<int> father, mother;
  std::vector<int> cand1, cand2;
};

struct ResultRun {
  sim::Simulation sim;
  LabelConfig truth;
};

// The true pedigree of a simulation: a haploid son takes the father of a
// diploid maternal sib, else one of his own; the true parent's candidate
// number where it is a candidate.
inline LabelConfig truthconfig(const sim::Simulation& s) {
  LabelConfig c;
  int fresh = static_cast<int>(s.indiv.size()) + 1;
  auto candidate = [&](int sex, int who) {
    const auto& list = s.candidates[static_cast<std::size_t>(sex - 1)];
    const auto it = std::find(list.begin(), list.end(), who);
    return it == list.end() || who < 0 ? 0 : static_cast<int>(it - list.begin()) + 1;
  };
  for (const int o : s.offspring) {
    const auto& x = s.indiv[static_cast<std::size_t>(o)];
    int g = x.father;
    if (g < 0) {
      for (const int o2 : s.offspring) {
        const auto& y = s.indiv[static_cast<std::size_t>(o2)];
        if (y.mother == x.mother && y.father >= 0) {
          g = y.father;
          break;
        }
      }
      if (g < 0) g = fresh++;
    }
    c.father.push_back(g + 1);
    c.mother.push_back(x.mother + 1);
    c.cand1.push_back(x.father >= 0 ? candidate(1, x.father) : 0);
    c.cand2.push_back(candidate(2, x.mother));
  }
  return c;
}

// Alternative k (1-based): the truth with offspring k given new parents of its
// own and no assigned candidates.
inline LabelConfig alternative(const LabelConfig& truth, int k) {
  LabelConfig c = truth;
  const auto i = static_cast<std::size_t>(k - 1);
  c.father[i] = 1000000 + k;
  c.mother[i] = 2000000 + k;
  c.cand1[i] = c.cand2[i] = 0;
  return c;
}

// Puts a configuration into crindivloc (dense parent numbers by first
// appearance, clusters by union-find) and inferparent; returns the cluster count.
inline int putlabels(const LabelConfig& c) {
  auto& v = variables;
  const int n = v.smplsize;
  oracle::Parentage p;
  p.onesex = v.numsex == 1;
  p.father = c.father;
  p.mother = c.mother;
  const std::vector<int> clusters = oracle::clusters(p);
  std::map<int, int> fathers, mothers;
  auto& mothermap = v.numsex == 1 ? fathers : mothers;
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    v.crindivloc(i, 1) = fathers.try_emplace(c.father[k], static_cast<int>(fathers.size()) + 1).first->second;
    v.crindivloc(i, 2) = mothermap.try_emplace(c.mother[k], static_cast<int>(mothermap.size()) + 1).first->second;
    v.crindivloc(i, 3) = clusters[k];
    v.inferparent(i, 1) = v.numcandidate(1) > 0 ? c.cand1[k] : 0;
    v.inferparent(i, 2) = v.numcandidate(2) > 0 ? c.cand2[k] : 0;
  }
  v.crnumfamily(1) = static_cast<int>(fathers.size());
  v.crnumfamily(2) = static_cast<int>(mothermap.size());
  v.crnumfamily(3) = *std::max_element(clusters.begin(), clusters.end());
  return v.crnumfamily(3);
}

// The archive of records (configuration, log likelihood), in the given order.
inline void fillarchive(const std::vector<std::pair<LabelConfig, double>>& records) {
  auto& v = variables;
  auto& a = annealvariables;
  archiveconfigremoveall();
  for (const auto& [config, logl] : records) {
    const int count = putlabels(config);
    a.configarchive.push_back(newconfig({view(v.crindivloc), view(v.inferparent), logl}, count));
  }
  v.btloglikelihood = records.front().second;
}

struct RunOptions {
  // Log likelihoods of the alternatives after the truth (-100).
  std::vector<double> alternatives;
  int errestimate = 0;
  int compfsprob = 1;
  int compdyadprob = 0;
  // Changes of the records after the start-up (before the search's place).
  std::function<void()> adjust;
  // Changes of every archived configuration (the truth and the alternatives)
  // before it is filed.
  std::function<void(LabelConfig&)> record;
};

// Simulates par, writes the project in the current folder and runs the
// program on it with the archive in place of the search. All processes.
inline ResultRun runresults(const sim::SimParams& par, const RunOptions& o = {}) {
  // Module records fresh, as at a program start (the process keeps its rank).
  archiveconfigremoveall();
  const auto rank = variables.threadid, size = variables.numthreads;
  freshmodules();
  variables.threadid = rank;
  variables.numthreads = size;
  ResultRun r;
  r.sim = sim::simulate(par);
  r.truth = truthconfig(r.sim);
  // Written whole under another name first: the processes of a job share the
  // folder, and none may read a file another is still writing.
  const std::string part = "vorpel2.dat." + std::to_string(par::rank());
  writefile(part, sim::projecttext(r.sim));
  std::filesystem::rename(part, "vorpel2.dat");
  Stages s = defaultstages();
  s.getcommands = [&] {
    commandargs.clear();
    getcommands();
    auto& v = variables;
    v.threadid = rank;
    v.numthreads = size;
    v.displayq = 0;
    v.errestimate = o.errestimate;
    v.compfsprob = o.compfsprob;
    v.compdyadprob = o.compdyadprob;
  };
  s.pairrelation = [] {};
  s.setcluster = [] {};
  s.anneal = [&](int&, int) {
    // What the search's set-up leaves for the results: each offspring's log
    // likelihood as an unrelated individual.
    singleindivlikelihood(variables.inbreeding, variables.smplsize, 0, variables.indivlogl);
    if (o.adjust) o.adjust();
    std::vector<std::pair<LabelConfig, double>> records{{r.truth, -100.0}};
    for (std::size_t k = 0; k < o.alternatives.size(); ++k)
      records.emplace_back(alternative(r.truth, static_cast<int>(k) + 1), o.alternatives[k]);
    if (o.record)
      for (auto& rec : records) o.record(rec.first);
    fillarchive(records);
  };
  runsequence(s);
  return r;
}

// A folder shared by all processes (process 0 names it), removed at the end.
class SharedDir {
 public:
  SharedDir() : previous_(std::filesystem::current_path()) {
    std::string name(512, '\0');
    if (par::rank() == 0) {
      const auto p = std::filesystem::temp_directory_path() / ("vorpel-results-" + std::to_string(::getpid()));
      std::filesystem::create_directories(p);
      name.replace(0, p.string().size(), p.string());
    }
    par::broadcast(name.data(), name.size(), 0);
    path_ = name.c_str();
    std::filesystem::current_path(path_);
  }
  ~SharedDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    par::barrier();
    if (par::rank() == 0) std::filesystem::remove_all(path_, ec);
  }
  SharedDir(const SharedDir&) = delete;
  SharedDir& operator=(const SharedDir&) = delete;

 private:
  std::filesystem::path previous_, path_;
};

}  // namespace vorpel::testing
