// The locus choice of genotype-guided moves and the paternal numbers of
// moved haploid offspring.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "anneal/proposal.hpp"
#include "annealfixture.hpp"
#include "chainfixture.hpp"
#include "control/packedstore.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

TEST(FindLocus, RedrawsUntilTheMoverIsTyped) {
  std::optional<testing::TempDir> dir;
  testing::preparechain(11);
  dir.emplace();
  auto& v = variables;
  resetfindlocus();
  // Offered loci: locus2 = (3) (two alleles), then locus3 = (1, 2, 4).
  ASSERT_EQ(v.numloci23, 4);
  ASSERT_EQ(v.locus2(0), 1);
  ASSERT_EQ(v.locus2(1), 3);
  // Offspring 2 typed at locus 3 only.
  for (const int l : {1, 2, 4}) setgtype({0, 0}, v.indivgtype2(l), 2, v.obsnumallele(l), v.genotypeid2);
  setgtype({1, 2}, v.indivgtype2(3), 2, v.obsnumallele(3), v.genotypeid2);
  annealvariables.moveindiv = 2;
  ASSERT_TRUE(typedatofferedlocus(2));
  std::int32_t mode = 0, locus = 0;
  std::int16_t g = 0;
  ran2resetcount();
  ran2script({0.9, 0.6, 0.1});  // positions 4 and 3 (untyped), then 1 (locus 3)
  findlocus(1, 0, mode, g, locus);
  ran2unscript();
  EXPECT_EQ(ran2drawcount(), 3);
  EXPECT_EQ(locus, 3);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(g, offspringgtype(2, 3));
  EXPECT_GT(g, 0);
  // Untyped at every offered locus: no genotype-guided choice is offered.
  setgtype({0, 0}, v.indivgtype2(3), 2, v.obsnumallele(3), v.genotypeid2);
  EXPECT_FALSE(typedatofferedlocus(2));
}

TEST(AdjustHapConfig, MovedHaploidSonsTakeTheFatherOfAStayingSon) {
  testing::Sample s;
  s.n = 5;
  s.haploids = 3;  // offspring 1..3 haploid
  testing::setsample(s);
  auto& a = annealvariables;
  a.indivlocidx.allocate(5, 3);
  a.numindivlocidx.reallocate(3);
  a.indivloc3.allocate(5, 1);
  // Rows: 1 haploid 1 stays (father 4, mother 7); 2 haploid 2 moves (father 9,
  // mother 7); 3 haploid 3 moves (father 9, mother 8: no staying son of 8);
  // 4 diploid 4 moves (father 9, mother 7).
  const int rows[4][3] = {{4, 7, 1}, {9, 7, 2}, {9, 8, 3}, {9, 7, 4}};
  for (int r = 1; r <= 4; ++r) {
    a.indivloc2(r, 1) = rows[r - 1][0];
    a.indivloc2(r, 2) = rows[r - 1][1];
    a.indivloc2(r, 4) = rows[r - 1][2];
  }
  a.numindivlocidx(2) = 1;
  a.indivlocidx(1, 2) = 1;
  a.numindivlocidx(3) = 3;
  a.indivlocidx(1, 3) = 2;
  a.indivlocidx(2, 3) = 3;
  a.indivlocidx(3, 3) = 4;
  adjusthapconfig();
  EXPECT_EQ(a.indivloc2(2, 1), 4);
  EXPECT_EQ(a.indivloc2(3, 1), 9);
  EXPECT_EQ(a.indivloc2(4, 1), 9);
  EXPECT_TRUE(testing::scratchclear());
  // Only diploid offspring move: nothing changes.
  a.indivlocidx(1, 3) = 4;
  a.numindivlocidx(3) = 1;
  a.indivloc2(4, 1) = 9;
  adjusthapconfig();
  EXPECT_EQ(a.indivloc2(4, 1), 9);
}

}  // namespace
}  // namespace vorpel
