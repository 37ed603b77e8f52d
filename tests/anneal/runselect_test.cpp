// Per-run copies of the archive file and the choice of the best run, on
// hand-written files: which run is chosen, when the archive is reloaded, what
// the archive and the archive file hold afterwards, and the best
// configuration taken from the first record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "runfixture.hpp"

namespace vorpel {
namespace {

using testing::readfile;
using testing::record;
using testing::writefile;

// Records of 4 offspring: fathers, mothers, clusters, candidate fathers.
std::string rec(double logl, int variant) {
  const int f = 1 + variant % 2;
  return record(logl, {{1, f, 2, 3}, {1, 1, 2, 3}, {1, 1, 2, 3}, {0, variant % 4, 0, 2}});
}

class RunSelect : public ::testing::Test {
 protected:
  testing::TempDir dir;
  void SetUp() override { testing::setruns(4, 3); }
  // The archive in memory of the last run: one record.
  void lastrun(double logl) {
    writefile("out.MidResult3", rec(logl, 7));
    auto& v = variables;
    const int f[4] = {1, 2, 2, 3};
    for (int i = 1; i <= 4; ++i) {
      v.crindivloc(i, 1) = f[i - 1];
      v.crindivloc(i, 2) = f[i - 1];
      v.crindivloc(i, 3) = f[i - 1];
      v.inferparent(i, 1) = i == 4 ? 3 : 0;
    }
    archiveconfigadd({view(v.crindivloc), view(v.inferparent), logl}, 1, 3);
  }
  void TearDown() override { archiveconfigremoveall(); }
};

TEST_F(RunSelect, ATieKeepsTheEarlierRunAndItsArchiveIsReloaded) {
  writefile(testing::copyname(1), rec(-10.0, 1) + rec(-12.0, 2));
  writefile(testing::copyname(2), rec(-10.0, 3));
  writefile(testing::copyname(3), rec(-20.0, 7));
  lastrun(-20.0);
  selectrun(0);
  EXPECT_EQ(archivesize(), 2);
  EXPECT_EQ(variables.btloglikelihood, -10.0);
  // The best configuration is run 1's first record.
  const int f[4] = {1, 2, 2, 3}, c[4] = {1, 1, 2, 3};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(variables.btindivloc(i, 1), f[i - 1]);
    EXPECT_EQ(variables.btindivloc(i, 3), c[i - 1]);
  }
  EXPECT_EQ(variables.btinferparent(2, 1), 1);
  EXPECT_EQ(variables.btnumfamily(1), 3);
  EXPECT_EQ(variables.btnumfamily(3), 3);
  // The archive file now holds run 1's records in the one-line layout.
  savearchive(5);
  EXPECT_EQ(readfile("out.MidResult3"), readfile(testing::copyname(5)));
  EXPECT_EQ(readfile(testing::copyname(5)), readfile(testing::copyname(1)));
}

TEST_F(RunSelect, AMissingCopyEndsTheScan) {
  writefile(testing::copyname(1), rec(-30.0, 1));
  writefile(testing::copyname(3), rec(-5.0, 3));
  lastrun(-20.0);
  selectrun(0);
  EXPECT_EQ(variables.btloglikelihood, -30.0);
  EXPECT_EQ(archivesize(), 1);
}

TEST_F(RunSelect, TheLastRunBestReloadsNothing) {
  writefile(testing::copyname(1), rec(-30.0, 1));
  writefile(testing::copyname(2), rec(-25.0, 2));
  writefile(testing::copyname(3), rec(-20.0, 3));
  lastrun(-20.0);
  const std::string before = readfile("out.MidResult3");
  const std::string memory = testing::archivetext();
  selectrun(0);
  EXPECT_EQ(readfile("out.MidResult3"), before);
  EXPECT_EQ(testing::archivetext(), memory);
  EXPECT_EQ(variables.btloglikelihood, -20.0);
  EXPECT_EQ(variables.btinferparent(4, 1), 3);
}

TEST_F(RunSelect, OneRunOrAnEarlyEndReadsNoCopy) {
  writefile(testing::copyname(1), rec(-1.0, 1));
  lastrun(-20.0);
  variables.numrun = 1;
  selectrun(0);
  EXPECT_EQ(variables.btloglikelihood, -20.0);
  variables.numrun = 3;
  writefile(testing::copyname(2), rec(-2.0, 1));
  writefile(testing::copyname(3), rec(-3.0, 1));
  selectrun(-1);
  EXPECT_EQ(variables.btloglikelihood, -20.0);
}

TEST_F(RunSelect, ACopyStartingAtTheImpossibleValueIsNeverChosen) {
  writefile(testing::copyname(1), rec(-1e300, 1));
  writefile(testing::copyname(2), rec(-1e301 * 0.5, 1));
  writefile(testing::copyname(3), "");
  lastrun(-20.0);
  selectrun(0);
  EXPECT_EQ(variables.btloglikelihood, -20.0);
}

TEST_F(RunSelect, AFailedReadEndsTheReload) {
  // Record 2 names family 0, record 3 candidate 4 of 3, record 4 is cut short.
  writefile(testing::copyname(1),
            rec(-10.0, 1) + rec(-11.0, 2) + record(-12.0, {{0, 1, 2, 3}, {1, 1, 2, 3}, {1, 1, 2, 3}, {0, 0, 0, 0}}) +
                record(-13.0, {{1, 1, 2, 3}, {1, 1, 2, 3}, {1, 1, 2, 3}, {0, 4, 0, 0}}) + rec(-14.0, 3));
  lastrun(-20.0);
  selectrun(0);
  EXPECT_EQ(archivesize(), 2);
  writefile(testing::copyname(1), rec(-10.0, 1) + "-11.0\n1,1,2,3,\n");
  selectrun(0);
  EXPECT_EQ(archivesize(), 1);
}

TEST_F(RunSelect, AnEmptyArchiveKeepsTheBestConfiguration) {
  writefile(testing::copyname(1), "");
  variables.btloglikelihood = -7.0;
  variables.btindivloc(2, 1) = 42;
  selectrun(0);
  EXPECT_EQ(variables.btloglikelihood, -7.0);
  EXPECT_EQ(variables.btindivloc(2, 1), 42);
}

TEST(RunSelectMonogamous, OneFamilyRowGivesThreeEqualColumns) {
  const testing::TempDir dir;
  testing::setruns(4, 2, true);
  writefile(testing::copyname(1), record(-3.0, {{2, 1, 2, 3}, {0, 0, 1, 0}}));
  writefile(testing::copyname(2), record(-9.0, {{1, 1, 2, 3}, {0, 0, 0, 0}}));
  selectrun(0);
  auto& v = variables;
  EXPECT_EQ(v.btloglikelihood, -3.0);
  const int f[4] = {2, 1, 2, 3};
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(v.btindivloc(i, j), f[i - 1]);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(v.btnumfamily(j), 3);
  EXPECT_EQ(v.btinferparent(3, 1), 1);
  EXPECT_EQ(readfile("out.MidResult3"), readfile(testing::copyname(1)));
  archiveconfigremoveall();
}

TEST(SaveArchive, CopiesRecordByRecordOnOneLinePerRow) {
  const testing::TempDir dir;
  const int n = 5000;
  testing::setruns(n, 2);
  // The checkpoint writer's layout: rows split over lines.
  std::string split = " -0.12345E+04\n";
  std::string oneline;
  for (int r = 0; r < 4; ++r) {
    for (int i = 1; i <= n; ++i) {
      const int x = r == 3 ? i % 4 : 1 + i % 7;
      split += std::to_string(x) + "," + (i % 100 == 0 ? "\n" : "");
      oneline += std::to_string(x) + ",";
    }
    oneline += "\n";
  }
  writefile("out.MidResult3", split + " -0.5E+04\n1,2,\n");  // a second record cut short
  savearchive(1);
  const std::string copy = readfile(testing::copyname(1));
  EXPECT_EQ(copy, "   -1.23450000000000000000E+03\n" + oneline + "   -5.00000000000000000000E+03\n");
  // Without an archive file, no copy: an older one of that name is removed.
  std::filesystem::remove("out.MidResult3");
  savearchive(1);
  EXPECT_FALSE(std::filesystem::exists(testing::copyname(1)));
}

}  // namespace
}  // namespace vorpel
