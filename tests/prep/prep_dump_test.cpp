// The start-up stages end to end on a project file: readdata, initialize and
// dataprocess, with every expected value derived by hand from the file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/errorstop.hpp"
#include "control/readdata.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "dumpproject.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

void startup() {
  testing::startupfromdumpproject();
}

TEST(PrepDump, ConstantsSeedsAndNames) {
  testing::TempDir dir;
  startup();
  const auto& v = variables;
  EXPECT_NEAR(v.prec1, 1e-4, 1e-18);
  EXPECT_NEAR(v.prec3, 1e-5, 1e-19);
  EXPECT_EQ(v.sexid(1), "*");
  EXPECT_EQ(v.sexid(2), "#");
  EXPECT_EQ(v.idum3, -12345);
  EXPECT_EQ(v.idum, -(12345 + 5 * v.threadid));
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(v.midfilename(k), ljust("dump.MidResult" + std::to_string(k + 1), 999));
  EXPECT_EQ(v.chkidx1, 1);
  EXPECT_EQ(v.chkidx2, 2);
  EXPECT_EQ(v.logk.ubound(1), 16);
  EXPECT_NEAR(v.factorial(16), std::lgamma(17.0), 1e-12);
  for (int s = 1; s <= 2; ++s) {
    EXPECT_DOUBLE_EQ(v.logprior(1, s), std::log(0.5));
    EXPECT_DOUBLE_EQ(v.logprior(2, s), std::log(0.5));
    EXPECT_EQ(v.sibshipdone(s), 0);
  }
  // Fathers: O2 may have 1 of 2, O3..O8 both: ceiling(13 / 7). Mothers: O8
  // is mother 2 and excludes itself: ceiling((7 x 3 + 2) / 8).
  EXPECT_EQ(v.meannumcandidate(1), 2);
  EXPECT_EQ(v.meannumcandidate(2), 3);
  // N = 8 + max(8, 100).
  EXPECT_EQ(v.kdxtgt.ubound(1), 108);
  EXPECT_EQ(annealvariables.selectedindivq.ubound(1), 108);
  EXPECT_EQ(v.indivclusteridx.ubound(1), 108);
  EXPECT_EQ(v.indivclusterf.ubound(1), 108);
  EXPECT_FALSE(v.indivclusterj.allocated());
}

TEST(PrepDump, RecodedAllelesFrequenciesAndIdentifiers) {
  testing::TempDir dir;
  startup();
  const auto& v = variables;
  // Locus 1: 150 seen first, 7 counted copies against 15 of 152 (the mothers
  // O8 and F1 are not counted again), so 152 becomes allele 1.
  EXPECT_EQ(v.rawallele(1)(1), 152);
  EXPECT_EQ(v.rawallele(1)(2), 150);
  EXPECT_DOUBLE_EQ(v.obsallelefre(1)(1), 15.0 / 22.0);
  EXPECT_DOUBLE_EQ(v.obsallelefre(1)(2), 7.0 / 22.0);
  EXPECT_EQ(v.indivgtype(1, 2, 1), 2);  // O2 150/150
  EXPECT_EQ(v.indivgtype(2, 2, 1), 2);
  EXPECT_EQ(v.indivgtype(1, 4, 1), 1);  // O4 152/152
  EXPECT_EQ(v.indivgtype(1, 1, 1), 1);  // O1 150/152 -> (1, 2)
  EXPECT_EQ(v.indivgtype(2, 1, 1), 2);
  // Locus 2: 11, 12, 13 counted 7, 8 and 7 times; 13/11 of O3 is written (1, 3).
  EXPECT_DOUBLE_EQ(v.obsallelefre(2)(1), 7.0 / 22.0);
  EXPECT_DOUBLE_EQ(v.obsallelefre(2)(2), 8.0 / 22.0);
  EXPECT_DOUBLE_EQ(v.obsallelefre(2)(3), 7.0 / 22.0);
  EXPECT_EQ(v.indivgtype(1, 3, 2), 1);
  EXPECT_EQ(v.indivgtype(2, 3, 2), 3);
  // Locus 3 (dominant): 10 of 22 counted copies recessive, no dropout.
  EXPECT_NEAR(v.obsallelefre(3)(2), std::sqrt(10.0 / 22.0), 1e-15);
  for (int l = 1; l <= 3; ++l) {
    double sum = 0.0;
    for (int k = 1; k <= v.obsnumallele(l); ++k) sum += v.obsallelefre(l)(k);
    EXPECT_NEAR(sum, 1.0, 1e-15) << "locus " << l;
  }
  EXPECT_EQ(v.maxobsnumallele, 3);
  EXPECT_EQ(v.maxnumgenotype, 6);
  EXPECT_EQ(v.l23g(1), 3);
  EXPECT_EQ(v.l23g(2), 4);
  EXPECT_EQ(v.locus2logl.ubound(2), 2);
  for (int g = 0; g <= v.maxnumgenotype; ++g) EXPECT_EQ(v.genotypeid2(v.genotypeid(1, g), v.genotypeid(2, g)), g);
  EXPECT_FALSE(v.rawalleleid.allocated());
}

}  // namespace
}  // namespace vorpel
