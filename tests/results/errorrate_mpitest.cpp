// The error-rate estimation with the loci shared among the processes: the
// table process 0 gathers, and the ".ErrorRate" file it writes, are those of
// a one-process run of the same data from the same state of the shared
// stream, to the bit, also with more processes than loci; and the shared
// stream is left the same on every process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/parallel.hpp"
#include "control/random.hpp"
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
  // The shared stream's state, for the second run.
  const auto idum2 = v.idum2, idum3 = v.idum3, idumiy = v.idumiy;
  const std::vector<std::int32_t> idumiv(v.idumiv.data(), v.idumiv.data() + v.idumiv.size());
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
  v.idum2 = idum2;
  v.idum3 = idum3;
  v.idumiy = idumiy;
  std::copy(idumiv.begin(), idumiv.end(), v.idumiv.data());
  v.fname = "shared";
  if (par::rank() == 0) errorratefileheader();
  estimateerrorrates(shared);
  const std::vector<double> next{ran2(), ran2()};
  std::vector<double> all(2 * static_cast<std::size_t>(par::size()));
  par::allgather(next.data(), 2, all.data());
  for (int r = 1; r < par::size(); ++r) EXPECT_EQ(all[2 * r], all[0]) << "the shared stream on process " << r;
  if (par::rank() != 0) return;
  for (int l = 1; l <= v.numloci; ++l)
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(shared(k, l), alone(k, l)) << "locus " << l << " entry " << k;
  const auto a = filelines("alone.ErrorRate");
  const auto b = filelines("shared.ErrorRate");
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GE(a.size(), 3u);
  // The first locus has both rates estimated.
  EXPECT_NE(alone(1, 1), alone(4, 1));
  EXPECT_NE(alone(5, 1), alone(8, 1));
  EXPECT_LE(alone(2, 1), alone(1, 1));
  EXPECT_LT(alone(1, 1), alone(3, 1));
  EXPECT_EQ(a, b);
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
