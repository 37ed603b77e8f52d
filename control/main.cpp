// vorpel2p: pedigree reconstruction from multilocus genotypes.
#include <new>

#include "control/commands.hpp"
#include "control/errorstop.hpp"
#include "control/parallel.hpp"
#include "control/runsequence.hpp"
#include "control/shared_data/variables.hpp"

int main(int argc, char** argv) {
  using namespace vorpel;
  try {
    try {
      initializethreads(&argc, &argv);
      commandargs.assign(argv + 1, argv + argc);
      runsequence(defaultstages());
    } catch (const std::bad_alloc&) {
      stoponerror(0, "vorpel2p");
    }
  } catch (const FatalStop& stop) {
    return finishfatalstop(stop);
  } catch (const NormalEnd&) {
  }
  par::finalize();
  return 0;
}
