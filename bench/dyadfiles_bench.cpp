// The sibling dyad files of the result stage: 1000 simulated offspring
// (250 families, 12 loci) prepared by the start-up stages, an archive of 1000
// records (the true pedigree and 999 alternatives, each with one offspring
// moved to parents of its own), then the pass over all pairs with the
// likelihood refinement of the open ones. Run it under mpiexec to deal the
// rows of pairs to the processes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "anneal/anneal.hpp"
#include "control/commands.hpp"
#include "control/errorstop.hpp"
#include "control/parallel.hpp"
#include "control/runsequence.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "oracle/recount.hpp"
#include "prep/genotypeprob.hpp"
#include "results/resultstage.hpp"
#include "simulator.hpp"

namespace {

using namespace vorpel;

constexpr int kRecords = 1000;

std::vector<double> weights;
std::filesystem::path folder;
double total = 0.0;

// The pedigree as parent labels per offspring; alternative k moves offspring k.
void putconfig(const sim::Simulation& s, int moved) {
  auto& v = variables;
  oracle::Parentage p;
  for (const int o : s.offspring) {
    const auto& x = s.indiv[static_cast<std::size_t>(o)];
    p.father.push_back(x.father + 1);
    p.mother.push_back(x.mother + 1);
  }
  if (moved > 0) {
    p.father[static_cast<std::size_t>(moved - 1)] = 1000000 + moved;
    p.mother[static_cast<std::size_t>(moved - 1)] = 2000000 + moved;
  }
  const std::vector<int> clusters = oracle::clusters(p);
  std::map<int, int> fathers, mothers;
  for (int i = 1; i <= v.smplsize; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    v.crindivloc(i, 1) = fathers.try_emplace(p.father[k], static_cast<int>(fathers.size()) + 1).first->second;
    v.crindivloc(i, 2) = mothers.try_emplace(p.mother[k], static_cast<int>(mothers.size()) + 1).first->second;
    v.crindivloc(i, 3) = clusters[k];
    v.inferparent(i, 1) = v.inferparent(i, 2) = 0;
  }
}

void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  sim::SimParams par;
  par.seed = 17;
  par.families = 250;
  par.famsize = 4.0;
  par.famdist = "fixed";
  par.loci = 12;
  par.alleles = 8;
  par.output = "bench";
  const sim::Simulation s = sim::simulate(par);
  folder = std::filesystem::temp_directory_path() / ("vorpel-dyadbench-" + std::to_string(par::rank()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  {
    std::ofstream out("vorpel2.dat");
    out << sim::projecttext(s);
  }
  variables.threadid = par::rank();
  variables.numthreads = par::size();
  Stages st = defaultstages();
  st.getcommands = [] {
    const auto rank = variables.threadid, size = variables.numthreads;
    commandargs.clear();
    getcommands();
    variables.threadid = rank;
    variables.numthreads = size;
    variables.displayq = 0;
  };
  st.pairrelation = st.setcluster = [] {};
  // In place of the search: the archive, then stop before the results.
  st.anneal = [&](int&, int) {
    auto& v = variables;
    auto& a = annealvariables;
    singleindivlikelihood(v.inbreeding, v.smplsize, 0, v.indivlogl);
    for (int k = 0; k < kRecords; ++k) {
      putconfig(s, k);
      const double logl = -1000.0 - 0.01 * k;
      a.configarchive.push_back(newconfig({view(v.crindivloc), view(v.inferparent), logl},
                                          *std::max_element(&v.crindivloc(1, 3), &v.crindivloc(v.smplsize, 3) + 1)));
      weights.push_back(std::exp(logl + 1000.0));
      total += weights.back();
    }
    v.btloglikelihood = -1000.0;
    throw NormalEnd{};
  };
  try {
    runsequence(st);
  } catch (const NormalEnd&) {
  }
  auto& v = variables;
  v.btinferparent.reallocate(v.smplsize, 2);
  v.parallelq = variables.numthreads > 1 ? 1 : 0;
}

void BM_SibDyadFiles(benchmark::State& state) {
  setup();
  for (auto _ : state) sibdyadfiles(weights, total);
  state.counters["processes"] = par::size();
}
BENCHMARK(BM_SibDyadFiles)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  vorpel::par::init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::current_path(folder.parent_path(), ec);
    std::filesystem::remove_all(folder, ec);
  }
  vorpel::par::finalize();
  return 0;
}
