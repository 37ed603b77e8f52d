// Calibration of the error-rate estimation: simulated families with known
// rates, estimated by the result stage's routine. Minutes under the
// sanitizers; it runs in the optimised build (label calibration).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "errorfixture.hpp"
#include "results/errorrate.hpp"
#include "simulator.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::errorratelines;

// Simulated families with known rates at ten loci: the mean estimate is
// close to the truth, most intervals cover it, every line is ordered.
TEST(EstimateErrorRates, RecoversKnownRatesOfSimulatedData) {
  const testing::TempDir dir;
  sim::SimParams p;
  p.seed = 4;
  p.families = 30;
  p.famsize = 4.0;
  p.maxmatings = {1, 1};
  p.loci = 10;
  p.alleles = 5;
  p.dropout = 0.05;
  p.error = 0.02;
  const sim::Simulation s = sim::simulate(p);
  testing::preparesimulated(s);
  auto& v = variables;
  v.fname = "simrates";
  errorratefileheader();
  FArray<double, 2> table;
  estimateerrorrates(table);
  const auto lines = errorratelines();
  ASSERT_EQ(static_cast<int>(lines.size()), v.numloci);
  double meandrop = 0.0, meanother = 0.0;
  int coverdrop = 0, coverother = 0;
  for (int l = 1; l <= v.numloci; ++l) {
    meandrop += table(1, l) / v.numloci;
    meanother += table(5, l) / v.numloci;
    coverdrop += table(2, l) <= 0.05 && 0.05 <= table(3, l);
    coverother += table(6, l) <= 0.02 && 0.02 <= table(7, l);
    const auto& f = lines[static_cast<std::size_t>(l - 1)];
    EXPECT_LE(std::stod(f[3]), std::stod(f[2])) << l;
    EXPECT_LE(std::stod(f[2]), std::stod(f[4])) << l;
    EXPECT_LE(std::stod(f[7]), std::stod(f[6])) << l;
    EXPECT_LE(std::stod(f[6]), std::stod(f[8])) << l;
  }
  EXPECT_NEAR(meandrop, 0.05, 0.015);
  EXPECT_NEAR(meanother, 0.02, 0.015);
  EXPECT_GE(coverdrop, 8);
  EXPECT_GE(coverother, 8);
}

}  // namespace
}  // namespace vorpel
