// The error-rate estimation with the loci shared among the processes: the
// table process 0 gathers, and the ".ErrorRate" file it writes, agree with a
// one-process run of the same data (the start points differ, so within the
// tolerance of the minimiser), also with more processes than loci.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "errorfixture.hpp"
#include "prep/errormodel.hpp"
#include "prep/initialfsprob.hpp"
#include "results/errorrate.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

std::vector<std::string> filelines(const std::string& name) {
  std::istringstream in(testing::readfile(name));
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

void compareruns(const std::vector<testing::SimLocus>& loci, unsigned seed) {
  std::mt19937 rng(seed);  // the same data on every process
  testing::preparesmall(rng, 2, loci, true);
  const testing::TempDir dir;
  auto& v = variables;
  const std::vector<double> drop(&v.droprate(1), &v.droprate(1) + v.numloci);
  const std::vector<double> other(&v.othererrorrate(1), &v.othererrorrate(1) + v.numloci);
  FArray<double, 2> alone, shared;
  {
    const par::SoloScope solo;
    v.fname = "alone";
    errorratefileheader();
    estimateerrorrates(alone);
  }
  // Back to the given rates and tables before the shared run.
  for (int l = 1; l <= v.numloci; ++l) {
    v.droprate(l) = drop[static_cast<std::size_t>(l - 1)];
    v.othererrorrate(l) = other[static_cast<std::size_t>(l - 1)];
  }
  phenotypegivengenotype(1, v.numloci);
  for (int l = 1; l <= v.numloci; ++l) initialfsprob(2, l, l);
  v.fname = "shared";
  if (par::rank() == 0) errorratefileheader();
  estimateerrorrates(shared);
  if (par::rank() != 0) return;
  for (int l = 1; l <= v.numloci; ++l)
    for (int k = 1; k <= 8; ++k) EXPECT_NEAR(shared(k, l), alone(k, l), 2e-3) << "locus " << l << " entry " << k;
  const auto a = filelines("alone.ErrorRate");
  const auto b = filelines("shared.ErrorRate");
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GE(a.size(), 3u);
  // The first locus has both rates estimated.
  EXPECT_NE(alone(1, 1), alone(4, 1));
  EXPECT_NE(alone(5, 1), alone(8, 1));
  EXPECT_LE(alone(2, 1), alone(1, 1));
  EXPECT_LT(alone(1, 1), alone(3, 1));
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::stringstream sa(a[i]), sb(b[i]);
    std::string x, y;
    bool first = true;
    while (std::getline(sa, x, ',') && std::getline(sb, y, ',')) {
      if (first || i == 0)
        EXPECT_EQ(x, y);
      else
        EXPECT_NEAR(std::stod(x), std::stod(y), 2.1e-3) << a[i] << " / " << b[i];
      first = false;
    }
  }
}

TEST(EstimateErrorRatesShared, AgreesWithOneProcess) {
  const std::vector<testing::SimLocus> loci{
      {3, 0, 0.03, 0.02}, {2, 0, 0.04, 0.0}, {4, 0, 0.0, 0.03}, {2, 1, 0.02, 0.01}, {3, 0, 0.02, 0.02}};
  compareruns(loci, 77);
}

TEST(EstimateErrorRatesShared, MoreProcessesThanLoci) {
  const std::vector<testing::SimLocus> loci{{3, 0, 0.03, 0.02}, {2, 0, 0.04, 0.01}};
  compareruns(loci, 78);
}

}  // namespace
}  // namespace vorpel
