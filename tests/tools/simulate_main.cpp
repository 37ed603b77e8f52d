// vorpel_simulate: draws a pedigree and writes a project file and a truth file.
//
//   vorpel_simulate project=sim.dat truth=sim.truth seed=7 families=20 loci=10 ...
//
// Every other key=value sets the field of the same name of SimParams
// (tests/tools/simulator.hpp). Exit status 0 on success, 2 on bad settings.
#include <cstdio>
#include <exception>
#include <string>

#include "simulator.hpp"

int main(int argc, char** argv) {
  using namespace vorpel::sim;
  SimParams par;
  std::string project = "vorpel2.dat", truth = "vorpel2.truth";
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      if (a == "-h" || a == "-help" || a == "--help") {
        std::printf("usage: vorpel_simulate [project=FILE] [truth=FILE] [key=value ...]\n");
        return 0;
      }
      if (a.rfind("project=", 0) == 0)
        project = a.substr(8);
      else if (a.rfind("truth=", 0) == 0)
        truth = a.substr(6);
      else
        setparam(par, a);
    }
    const Simulation s = simulate(par);
    writefiles(s, project, truth);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorpel_simulate: %s\n", e.what());
    return 2;
  }
  return 0;
}
