// vorpel2p: pedigree reconstruction from multilocus genotypes.
#include <exception>

#include "control/commands.hpp"
#include "control/errorstop.hpp"
#include "control/parallel.hpp"
#include "control/runsequence.hpp"
#include "control/shared_data/variables.hpp"

// Runs the default stages and turns each way of ending into an exit status; NormalEnd is an
// ordinary finish that goes on to par::finalize.
int main(int argc, char** argv) {
  using namespace vorpel;
  try {
    stoponoutofmemory("vorpel2p", [&] {
      initializethreads(&argc, &argv);
      commandargs.assign(argv + 1, argv + argc);
      runsequence(defaultstages());
    });
  } catch (const FatalStop& stop) {
    // The error paths return here, without reaching par::finalize below.
    return finishfatalstop(stop);
  } catch (const NormalEnd&) {
  } catch (const std::exception& e) {
    return finishinternalerror(e.what());
  }
  par::finalize();
  return 0;
}
