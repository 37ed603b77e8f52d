// Test entry point: starts the process layer (MPI in the parallel build) as the
// program does, without the 2-second pause of the fatal stop.
#include <gtest/gtest.h>

#include <optional>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/parallel.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/pairmatrix.hpp"
#include "testutil.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vorpel::pausesenabled = false;
  // As the run sequence does: the pair matrices score pairs with haploid
  // offspring through the family likelihood.
  vorpel::setpairfamilylogl(vorpel::structurelogl);
  vorpel::initializethreads(&argc, &argv);
  // Only process 0 reports, so that mpiexec output stays readable.
  if (vorpel::par::rank() != 0) {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
  }
  // ctest runs each test in a process of its own, several at a time in one
  // folder: a file one test leaves there (the error-message file of a stop)
  // would be read by another. A process alone works in a fresh folder.
  std::optional<vorpel::testing::TempDir> own;
  if (vorpel::par::size() == 1) own.emplace();
  const int rc = RUN_ALL_TESTS();
  own.reset();
  int failed = rc != 0 ? 1 : 0;
  vorpel::par::allreduce_sum(&failed, 1);
  vorpel::par::finalize();
  return failed != 0 ? 1 : 0;
}
