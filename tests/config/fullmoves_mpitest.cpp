// The rescoring of every cluster and the move screen with the loci split over
// the processes: every process holds the same values bit for bit, and each
// equals the value one process computes alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "config/checks.hpp"
#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/fullmovefixture.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::expectsameoneveryprocess;

// The clusters of the configuration rescored with the loci split and alone.
std::vector<double> rescore() {
  auto& v = variables;
  v.inferparentprt = view(v.inferparent);
  v.indivorder = view(v.number1tgt);
  FArray<double, 1> logl{"logl"};
  logl.allocate(v.crnumfamily(3));
  updatefamilylogl(currentconfig(), view(logl), v.crnumfamily(3));
  return logl.storage();
}

TEST(UpdateFamilyLoglSplit, EveryProcessHoldsTheSerialValues) {
  std::mt19937 rng(28201);  // the same stream on every process
  for (int rep = 0; rep < 4; ++rep) {
    SCOPED_TRACE(rep);
    testing::MoveSample s;
    s.priortype = 1 + rep % 2;
    s.haplodiploid = rep == 3 ? 1 : 0;
    s.loci = rep % 2 == 0 ? &testing::errorfreeloci() : &testing::errorloci();
    int next = 1;
    std::vector<testing::Triple> rows = testing::clustertriples(rng, 3, 4, 2, 3, 100, next);
    const auto more = testing::clustertriples(rng, 3, 3, 1, 3, 200, next);
    rows.insert(rows.end(), more.begin(), more.end());
    testing::preparemoves(rng, rows, s);
    auto& v = variables;
    v.parallelq = v.numthreads > 1 ? 1 : 0;
    const std::vector<double> split = rescore();
    expectsameoneveryprocess(split);
    v.parallelq = 0;
    const std::vector<double> alone = rescore();
    ASSERT_EQ(split.size(), alone.size());
    for (std::size_t c = 0; c < split.size(); ++c) EXPECT_EQ(split[c], alone[c]) << c;
  }
}

// A move of one offspring to a new father within its cluster (its mother
// keeps it there), written into the work rows as the search leaves them.
void newfathermove(int mover) {
  const auto& v = variables;
  auto& a = annealvariables;
  const int c = v.crindivloc(mover, 3);
  a.movingtype = 1;
  a.moveindiv = mover;
  a.hostfamily(1) = v.crnumfamily(1) + 1;
  a.hostfamily(2) = v.crindivloc(mover, 2);
  a.hostfamily(3) = c;
  a.numindiv.fill(0);
  a.numindivlocidx.fill(0);
  a.numindivparentage.fill(0);
  for (int i = 1; i <= v.smplsize; ++i) {
    if (v.crindivloc(i, 3) != c) continue;
    const int row = ++a.numindiv(2);
    a.indivloc2(row, 1) = i == mover ? a.hostfamily(1) : v.crindivloc(i, 1);
    a.indivloc2(row, 2) = v.crindivloc(i, 2);
    a.indivloc2(row, 4) = i;
    const int list = i == mover ? 3 : 2;
    a.indivlocidx(++a.numindivlocidx(list), list) = row;
  }
}

TEST(ScreenSplit, EveryProcessReturnsTheSerialMargin) {
  std::mt19937 rng(28202);
  int screened = 0;
  for (int rep = 0; rep < 2; ++rep) {
    testing::MoveSample s;
    s.priortype = 1;
    s.loci = rep == 0 ? &testing::errorfreeloci() : &testing::errorloci();
    int next = 1;
    testing::preparemoves(rng, testing::clustertriples(rng, 3, 4, 2, 3, 100, next), s);
    auto& v = variables;
    auto& a = annealvariables;
    for (int mover = 1; mover < next; mover += 3) {
      newfathermove(mover);
      const std::int32_t n = a.numindiv(2);
      std::int32_t limit = a.clustersize(3, v.crindivloc(mover, 3));
      findfamilysizelimit(limit, 0);
      std::vector<double> r(2, -1e6);
      v.parallelq = v.numthreads > 1 ? 1 : 0;
      screen(r[0], n, limit, 1);
      expectsameoneveryprocess({r[0]});
      v.parallelq = 0;
      screen(r[1], n, limit, 1);
      EXPECT_EQ(r[0], r[1]) << mover;
      ++screened;
    }
  }
  EXPECT_GE(screened, 4);
}

// With checkmode 2 a sound configuration passes the check mode on every
// process, its rescoring split over the processes between barriers.
TEST(CheckResultSplit, SoundConfigurationPasses) {
  std::mt19937 rng(28203);
  testing::MoveSample s;
  s.priortype = 1;
  int next = 1;
  testing::SearchState st = testing::preparemoves(rng, testing::clustertriples(rng, 3, 4, 2, 3, 100, next), s);
  auto& v = variables;
  v.parallelq = v.numthreads > 1 ? 1 : 0;
  v.checkmode = 2;
  const std::array<std::int32_t, 2> famcount{v.crnumfamily(1), v.crnumfamily(2)};
  EXPECT_NO_THROW(checkresult(1, st.crnumassign, st.maxsib, famcount, st.lp, 0.0, 1));
}

}  // namespace
}  // namespace vorpel
