// Golden texts of the best-configuration files written from hand-set states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/text.hpp"
#include "results/errorrate.hpp"
#include "results/resultstage.hpp"
#include "statefixture.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

// Three offspring: O1 and O3 full sibs (father *1, mother #1) in cluster 1,
// O2 alone (father *2, mother #2) in cluster 2.
void setthree() {
  // The arguments are the number of sexes, then the father, mother and cluster of each offspring.
  // The labels are derived from this state, so setbestparentid has to follow it and come before
  // any writer that prints parents.
  testing::setbeststate(testing::best(2, {1, 2, 1}, {1, 2, 1}, {1, 2, 1}));
  setbestparentid();
}

TEST(BestFiles, BestClusterGroupsOffspringByCluster) {
  const testing::TempDir dir;
  setthree();
  // The probabilities are indexed by cluster and not by offspring, so two values are enough for
  // three offspring.
  FArray<double, 1> prob;
  prob.allocate(2);
  prob(1) = 0.98765;
  prob(2) = 1.0;
  writebestcluster(prob);
  const std::string text = testing::readfile("t.BestCluster");
  const std::string header =
      "ClusterIndex Probability          OffspringID             FatherID             MotherID\n";
  EXPECT_EQ(header.size(), 88u);  // 87 characters and the line end
  const std::string lines =
      "           1      0.9877                   O1                   *1                   #1\n"
      "           1      0.9877                   O3                   *1                   #1\n"
      "           2      1.0000                   O2                   *2                   #2\n";
  // O3 is expected before O2, because the rows go by cluster first and by offspring within a
  // cluster. The value 0.98765 appears with four decimals as 0.9877.
  EXPECT_EQ(text, header + lines);
}

TEST(BestFiles, BestFSFamilyListsMembersUpToTheLargestFamily) {
  const testing::TempDir dir;
  setthree();
  FArray<double, 1> inc, exc;
  // There is room for three families, the most that three offspring can form. Only two exist, so
  // the third element is never set and must not appear in the file.
  inc.allocate(3);
  exc.allocate(3);
  inc(1) = 0.9, exc(1) = 0.85, inc(2) = 1.0, exc(2) = 0.5;
  writebestfsfamily(inc, exc);
  // The heading has as many member columns as the largest family, here two. The shorter row of O2
  // simply ends after its one name, without a trailing comma.
  EXPECT_EQ(testing::readfile("t.BestFSFamily"),
            "FullSibshipIndex Prob(Inc.) Prob(Exc.)    Member1,Member2\n"
            "               1     0.9000     0.8500    O1,O3\n"
            "               2     1.0000     0.5000    O2\n");
}

TEST(BestFiles, BestFSFamilyHeaderOfSingletonsEndsWithMember1) {
  const testing::TempDir dir;
  // The two offspring share neither parent, which makes every family a single member.
  testing::setbeststate(testing::best(2, {1, 2}, {1, 2}, {1, 2}));
  setbestparentid();
  FArray<double, 1> inc, exc;
  inc.allocate(2);
  exc.allocate(2);
  // The probabilities are left unset because only the heading line is compared below.
  writebestfsfamily(inc, exc);
  const std::string text = testing::readfile("t.BestFSFamily");
  EXPECT_EQ(text.substr(0, text.find('\n')), "FullSibshipIndex Prob(Inc.) Prob(Exc.)    Member1");
}

TEST(BestFiles, BestConfigAndItsSortedCopy) {
  const testing::TempDir dir;
  setthree();
  writebestconfig();
  const std::string header = "         OffspringID             FatherID             MotherID  ClusterIndex\n";
  EXPECT_EQ(header.size(), 77u);
  const std::string o1 = "                  O1                   *1                   #1             1\n";
  const std::string o2 = "                  O2                   *2                   #2             2\n";
  const std::string o3 = "                  O3                   *1                   #1             1\n";
  // Both files hold the same rows: the first keeps the sample order O1, O2, O3, and the ordered
  // copy brings cluster 1 together as O1, O3, O2.
  EXPECT_EQ(testing::readfile("t.BestConfig"), header + o1 + o2 + o3);
  EXPECT_EQ(testing::readfile("t.BestConfig_Ordered"), header + o1 + o3 + o2);
}

TEST(BestFiles, BestConfigWithClonesNumbersClonesByFirstAppearance) {
  const testing::TempDir dir;
  setthree();
  auto& v = variables;
  // This switch adds the CloneIndex column in front of ClusterIndex.
  v.allowclone = 1;
  writevar.cloneconfig.allocate(3);
  // The stored clone numbers 7, 3, 7 are arbitrary labels. Counted by first appearance, 7 becomes
  // 1 and 3 becomes 2, so the file shows 1, 2, 1.
  writevar.cloneconfig(1) = 7, writevar.cloneconfig(2) = 3, writevar.cloneconfig(3) = 7;
  writebestconfig();
  EXPECT_EQ(testing::readfile("t.BestConfig"),
            "         OffspringID             FatherID             MotherID    CloneIndex  ClusterIndex\n"
            "                  O1                   *1                   #1             1             1\n"
            "                  O2                   *2                   #2             2             2\n"
            "                  O3                   *1                   #1             1             1\n");
}

TEST(BestFiles, InbreedingOfADioeciousSample) {
  const testing::TempDir dir;
  setthree();
  variables.inbreeding = 0.0625;
  // With two sexes the file takes its one estimate from variables.inbreeding. The selfing values
  // passed here are not printed.
  writeinbreeding({-1.0, -1.0, -1.0}, 0.0, -1.0);
  EXPECT_EQ(testing::readfile("t.Inbreeding"),
            "           Parameter              ML-Est\n"
            "          Inbreeding              0.0625\n");
}

TEST(BestFiles, InbreedingAndSelfingOfAMonoeciousSample) {
  const testing::TempDir dir;
  testing::setbeststate(testing::best(1, {1}, {2}));
  // The triple is a selfing estimate s with its lower and upper limit, and inbreeding follows as s
  // / (2 - s): 0.2 / 1.8 = 0.1111, 0.1 / 1.9 = 0.0526 and 0.4 / 1.6 = 0.25. The Fis value F goes
  // the other way, 2F / (1 + F) = 0.5 / 1.25 = 0.4. An identity estimate of -1 prints the note
  // about useful loci.
  writeinbreeding({0.2, 0.1, 0.4}, 0.25, -1.0);
  EXPECT_EQ(testing::readfile("t.Inbreeding"),
            "              Method           Parameter                 Est              CI95-L              CI95-U\n"
            "              FL_PLS          Inbreeding              0.1111              0.0526              0.2500\n"
            "              FL_PLS             Selfing              0.2000              0.1000              0.4000\n"
            "            Fis(DHW)          Inbreeding              0.2500\n"
            "            Fis(DHW)             Selfing              0.4000\n"
            "                  ID             Selfing             -1.0000  (No estimate because of no useful loci)\n");
  // Without a selfing estimate both FL_PLS lines read -1; a useful identity estimate is printed.
  writeinbreeding({-1.0, -1.0, -1.0}, -0.1, 0.3);
  const std::string text = testing::readfile("t.Inbreeding");
  // The mark -1 is passed on as it is; put through the formula it would turn into -0.3333.
  EXPECT_NE(text.find("              FL_PLS          Inbreeding             -1.0000             -1.0000             "
                      "-1.0000\n              FL_PLS             Selfing             -1.0000             -1.0000"),
            std::string::npos);
  // A negative Fis of -0.1 would give a selfing rate of -0.2222, so the rate is expected to stop
  // at 0.
  EXPECT_NE(text.find("            Fis(DHW)             Selfing              0.0000\n"), std::string::npos);
  EXPECT_NE(text.find("                  ID             Selfing              0.3000\n"), std::string::npos);
}

// Loci: L1 codominant with raw names 12, 7, 9; L2 dominant showing only allele
// 1 (frequency 0.3); L3 dominant showing only allele 2; L4 codominant with one allele.
void setfrequencies() {
  testing::setbeststate(testing::best(2, {1}, {1}));
  auto& v = variables;
  v.numloci = 4;
  v.markerid.allocate(4);
  v.dominantmarker.allocate(4);
  v.obsnumallele.allocate(4);
  v.rawallele.allocate(4);
  v.obsallelefre0.allocate(3, 4);
  // The names stand in the order of the recoded alleles: at L1, recoded allele 1 is raw 12, allele
  // 2 is raw 7 and allele 3 is raw 9.
  const std::vector<std::vector<int>> names{{12, 7, 9}, {1}, {2}, {5}};
  for (int l = 1; l <= 4; ++l) {
    // The blanks around the name are there to be trimmed; the expected files show plain L1.
    v.markerid(l) = " L" + std::to_string(l) + " ";
    v.dominantmarker(l) = static_cast<std::int8_t>(l == 2 || l == 3 ? 1 : 0);
    const auto& r = names[static_cast<std::size_t>(l - 1)];
    v.obsnumallele(l) = static_cast<int>(r.size());
    // The lower bound is -1, but names are filled in from index 1 on, matching the recoded
    // alleles.
    v.rawallele(l).allocate(Bounds(-1, static_cast<int>(r.size())));
    for (std::size_t a = 0; a < r.size(); ++a) v.rawallele(l)(static_cast<int>(a) + 1) = r[a];
  }
  // The first index is the recoded allele and the second the locus, so raw allele 12 of L1 has
  // 0.5.
  v.obsallelefre0(1, 1) = 0.5, v.obsallelefre0(2, 1) = 0.2, v.obsallelefre0(3, 1) = 0.3;
  v.obsallelefre0(1, 2) = 0.3;
  v.obsallelefre0(1, 3) = 0.6;
  v.obsallelefre0(1, 4) = 1.0;
}

TEST(BestFiles, AlleleFrequenciesInRawAlleleOrderWithTheDominantForms) {
  const testing::TempDir dir;
  setfrequencies();
  FArray<double, 2> updated;
  updated.allocate(3, 4);
  // Updated values are given for L1 alone. The loci with one observed allele are expected to
  // repeat their initial frequency in the updated column.
  updated(1, 1) = 0.45, updated(2, 1) = 0.25, updated(3, 1) = 0.3;
  writeallelefreq(updated);
  // L1 comes out by raw name 7, 9, 12, which is recoded 2, 3, 1 and gives 0.2, 0.3, 0.5. The
  // dominant loci get both forms: L2 adds 1 - 0.3 = 0.7 for allele 2, while L3, which shows just
  // allele 2, reads 0 and 1 whatever its stored 0.6 says.
  EXPECT_EQ(testing::readfile("t.AlleleFreq"),
            "MarkerID,AlleleID,InitialFreq,UpdatedFreq\n"
            "L1,7,0.2000,0.2500\n"
            "L1,9,0.3000,0.3000\n"
            "L1,12,0.5000,0.4500\n"
            "L2,1,0.3000,0.3000\n"
            "L2,2,0.7000,0.7000\n"
            "L3,1,0.0000,0.0000\n"
            "L3,2,1.0000,1.0000\n"
            "L4,5,1.0000,1.0000\n");
}

TEST(BestFiles, ErrorRateHeaderAndTheLinesOfEstimatedLoci) {
  const testing::TempDir dir;
  setfrequencies();
  // The heading must be written first, because errorratefilelines adds its lines to the same file.
  errorratefileheader();
  const std::string header =
      "MarkerID,StartDropRate,DropRateEst,DropRateCI95LB,DropRateCI95UB,StartOtherErrorRate,OtherErrorRateEst,"
      "OtherErrorRateCI95LB,OtherErrorRateCI95UB\n";
  EXPECT_EQ(testing::readfile("t.ErrorRate"), header);
  FArray<double, 2> table;
  table.allocate(8, 4);
  // L1 estimated; L2 given no rates (no line); L4 has one allele (no line).
  const double l1[8] = {0.012, 0.004, 0.03, 0.01, 0.0, 0.0, 0.0, 0.0};
  // The table holds estimate, lower limit, upper limit and start rate, while the file puts the
  // start rate first: 0.012, 0.004, 0.03, 0.01 becomes 0.0100, 0.0120, 0.0040, 0.0300. Rows 5 to 8
  // hold the other error rate.
  for (int i = 1; i <= 8; ++i) table(i, 1) = l1[i - 1];
  // A start rate alone must not produce a line for a locus with a single allele.
  table(4, 4) = 0.05;
  errorratefilelines(table);
  EXPECT_EQ(testing::readfile("t.ErrorRate"), header + "L1,0.0100,0.0120,0.0040,0.0300,0.0000,0.0000,0.0000,0.0000\n");
}

}  // namespace
}  // namespace vorpel
