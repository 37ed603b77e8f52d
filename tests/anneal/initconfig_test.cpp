// Clusters of a configuration and their log likelihoods against recounts and
// the brute-force oracle; the precision ladder through the scoring seam; the
// two stop messages of an impossible initial configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/annealwork.hpp"
#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "initfixture.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/dataprocess.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::Triple;

// The rows of cluster u as (father, mother, offspring) triples.
std::vector<Triple> clusterrows(int u) {
  // Rows come out in ascending offspring number, and an unused cluster number gives an empty list.
  // The triples are copies, so they stay valid whatever is later loaded into the shared variables.
  const auto& v = variables;
  std::vector<Triple> rows;
  for (int i = 1; i <= v.smplsize; ++i)
    if (v.crindivloc(i, 3) == u) rows.push_back({v.crindivloc(i, 1), v.crindivloc(i, 2), i});
  return rows;
}

// Size entries of a cluster by direct count: fathers, mothers, largest
// full-sib family, full-sib families, most mates of a father, of a mother.
std::array<int, 6> sizeentries(const std::vector<Triple>& rows) {
  // Counting goes through distinct keys, so repeated pairs raise a family's size but not the
  // number of parents or mates. Rows (1,1), (1,1), (1,2) give one father, two mothers, a largest
  // family of 2, two families, two mates for the father and one for each mother: {1, 2, 2, 2, 2,
  // 1}.
  std::map<std::pair<int, int>, int> fam;
  std::map<int, std::set<int>> matesf, matesm;
  for (const Triple& t : rows) {
    ++fam[{t.father, t.mother}];
    matesf[t.father].insert(t.mother);
    matesm[t.mother].insert(t.father);
  }
  // The slot order must match the first index of clustersize, shifted by one, because the test
  // compares slot j - 1 with clustersize(j, u). Slots 2, 4 and 5 start at 0 and are raised to
  // their maxima below.
  std::array<int, 6> e{
      static_cast<int>(matesf.size()), static_cast<int>(matesm.size()), 0, static_cast<int>(fam.size()), 0, 0};
  for (const auto& [k, n] : fam) e[2] = std::max(e[2], n);
  for (const auto& [k, s] : matesf) e[4] = std::max(e[4], static_cast<int>(s.size()));
  for (const auto& [k, s] : matesm) e[5] = std::max(e[5], static_cast<int>(s.size()));
  return e;
}

// The oracle's value of cluster u: the defined prior term of its full-sib
// families plus the brute-force locus sum.
double oraclecluster(int u, int priortype) {
  const auto& v = variables;
  // The order matters: the cluster is loaded first, preparevariable then splits it into full-sib
  // families, and only after that do numfsibship and clusterfamilysize describe this cluster.
  testing::loadstructure(clusterrows(u));
  std::int32_t flag = -1;
  preparevariable(flag, v.numberfsfamily, 0, 0);
  std::vector<int> sizes;
  for (int f = 1; f <= likelihoodvar.numfsibship; ++f) sizes.push_back(likelihoodvar.clusterfamilysize(f));
  double loci = 0.0;
  // A locus with fewer than two observed alleles is left out of the sum, so the expected value has
  // no term for it.
  for (int l = 1; l <= v.numloci; ++l)
    if (v.obsnumallele(l) >= 2) loci += testing::oraclelocuslogl(l);
  return testing::definedprior(priortype, sizes) + loci;
}

TEST(SetInitConfigLogl, ClustersAndValuesOfSimulatedPedigrees) {
  std::mt19937 rng(24024);
  struct Kind {
    int numsex, haplodiploid;
  };
  // Cycling three kinds by rep % 3 and two priors by rep % 2 meets all six combinations within the
  // first six repetitions; the last three repeat earlier ones with new random pedigrees.
  const Kind kinds[] = {{2, 0}, {1, 0}, {2, 1}};
  for (int rep = 0; rep < 9; ++rep) {
    const Kind k = kinds[rep % 3];
    SCOPED_TRACE(std::to_string(rep) + " numsex " + std::to_string(k.numsex));
    const int priortype = rep % 2 == 0 ? 1 : 2;
    testing::preparepedigree(rng, k.numsex, k.haplodiploid, priortype);
    auto& v = variables;
    auto& a = annealvariables;
    v.fulllikelihoodmethodq = 1;
    FArray<std::int16_t, 1> maxhalfsib = farray_of<std::int16_t, 1>(4);
    setinitconfiglogl(1, maxhalfsib);

    // The comparison is on the cluster numbers themselves and not just on the grouping, so a
    // renumbering of the same clusters would fail here.
    const auto want = oracle::clusters(testing::parentage());
    int top = 0;
    for (int i = 1; i <= v.smplsize; ++i) {
      EXPECT_EQ(v.crindivloc(i, 3), want[static_cast<std::size_t>(i - 1)]) << i;
      top = std::max(top, want[static_cast<std::size_t>(i - 1)]);
    }
    ASSERT_EQ(v.crnumfamily(3), top);
    int largesthalf[2] = {0, 0};
    // The scores are copied out before the first oracle call, so the comparison does not depend on
    // what loading single clusters leaves in the shared state.
    std::vector<double> values;
    for (int u = 1; u <= top; ++u) values.push_back(v.crfamilylogl(u));
    for (int u = 1; u <= top; ++u) {
      const auto rows = clusterrows(u);
      EXPECT_EQ(a.clustersizet(u), static_cast<int>(rows.size()));
      const auto e = sizeentries(rows);
      // A monoecious individual in both roles is one father and one mother entry.
      for (int j = 1; j <= 6; ++j) EXPECT_EQ(a.clustersize(j, u), e[static_cast<std::size_t>(j - 1)]) << u << "/" << j;
      // With one sex, both roles are tallied in perfather, so a parent's offspring as father and
      // as mother add up and a selfed offspring counts twice. permother then stays empty, and both
      // maxima below are taken from the same tally.
      std::map<int, int> perfather, permother;
      for (const Triple& t : rows) {
        ++perfather[t.father];
        ++(k.numsex == 1 ? perfather : permother)[t.mother];
      }
      for (const auto& [p, n] : perfather) largesthalf[0] = std::max(largesthalf[0], n);
      for (const auto& [p, n] : (k.numsex == 1 ? perfather : permother)) largesthalf[1] = std::max(largesthalf[1], n);
      const double expect = oraclecluster(u, priortype);
      // Clusters of one or two offspring come from the single-precision pair tables.
      const double tol = rows.size() <= 2 ? 1e-5 : 1e-9;
      // The tolerance is relative: an expected value of -50 allows a gap of 5e-4 for a cluster of
      // one or two offspring and 5e-8 for a larger one.
      EXPECT_NEAR(values[static_cast<std::size_t>(u - 1)], expect, tol * std::fabs(expect)) << u;
    }
    // Under the sibship-size prior the running maxima hold the largest half-sib families.
    EXPECT_EQ(maxhalfsib(1), priortype == 1 ? largesthalf[0] : 0);
    EXPECT_EQ(maxhalfsib(2), priortype == 1 ? largesthalf[1] : 0);
    EXPECT_EQ(v.likelihoodprecision, 1);
  }
}

TEST(SetInitConfigLogl, ModeZeroFormsClustersOnly) {
  std::mt19937 rng(5);
  testing::preparepedigree(rng, 2, 0, 1);
  auto& v = variables;
  // The value 7.0 is a marker no scoring has produced; finding it unchanged at the end shows that
  // mode 0 wrote no cluster score.
  for (int u = 1; u <= v.smplsize; ++u) v.crfamilylogl(u) = 7.0;
  FArray<std::int16_t, 1> maxhalfsib = farray_of<std::int16_t, 1>(4);
  v.displayq = 1;
  const std::string screen = testing::capturestdout([&] { setinitconfiglogl(0, maxhalfsib); });
  EXPECT_EQ(v.crindivloc(v.smplsize, 3), v.crnumfamily(3));
  EXPECT_EQ(screen.rfind("Computing likelihood of initial config\n", 0), 0u) << screen;
  const std::string done = "\r  Done for all " + std::to_string(v.crnumfamily(3)) + " families" + std::string(23, ' ');
  ASSERT_LE(v.crnumfamily(3), 9);  // too few ticks to end the line
  // Only the tail is compared, because the progress ticks before it depend on the number of
  // clusters. The carriage return and the padding blanks are part of the expected text.
  EXPECT_EQ(screen.substr(screen.size() - done.size()), done);
  for (int u = 1; u <= v.smplsize; ++u) EXPECT_EQ(v.crfamilylogl(u), 7.0);
  EXPECT_EQ(maxhalfsib(1), 0);
}

// The scoring seam: impossible below a chosen precision level.
int possiblefrom = 0;
int calls = 0;
// Stands in for the cluster scoring and reads the precision level afresh on each call, so a retry
// after the level has been raised can succeed. The score goes back through the reference argument.
void scoredbylevel(double& logl, double, std::int32_t, std::int32_t, std::int32_t) {
  ++calls;
  logl = variables.likelihoodprecision >= possiblefrom ? -5.0 : kImpossibleLogL;
}

struct SeamScope {
  SeamScope() { annealwork::initialclusterscore = &scoredbylevel; }
  ~SeamScope() { annealwork::initialclusterscore = &familylikelihood; }
};

TEST(SetInitConfigLogl, PrecisionLadder) {
  std::mt19937 rng(11);
  testing::preparepedigree(rng, 2, 0, 2);
  auto& v = variables;
  v.fulllikelihoodmethodq = 1;
  const SeamScope seam;
  FArray<std::int16_t, 1> maxhalfsib = farray_of<std::int16_t, 1>(4);

  // Impossible at level 0, possible at 1: level 1 stays, with its thresholds.
  v.likelihoodprecision = 0;
  // Sets the thresholds of level 0 to go with the level, so the values checked after the run must
  // come from the raise to level 1.
  setprecision(0);
  possiblefrom = 1;
  calls = 0;
  setinitconfiglogl(1, maxhalfsib);
  EXPECT_EQ(v.likelihoodprecision, 1);
  EXPECT_DOUBLE_EQ(v.prec1, 0.01);
  EXPECT_DOUBLE_EQ(v.prec2, 0.01);
  EXPECT_DOUBLE_EQ(v.prec3, 0.001);
  // The first cluster is scored twice, failing at level 0 and passing at level 1, and each other
  // cluster once: four clusters would make five calls.
  EXPECT_EQ(calls, v.crnumfamily(3) + 1);  // the raised level serves the later clusters
  EXPECT_EQ(v.crfamilylogl(1), -5.0);

  // The pair-score method takes any value.
  v.fulllikelihoodmethodq = 0;
  // No level reached here is as high as 9, so every score from here on is impossible, including
  // those in the stop cases below.
  possiblefrom = 9;
  setinitconfiglogl(1, maxhalfsib);
  EXPECT_EQ(v.likelihoodprecision, 1);
  EXPECT_LE(v.crfamilylogl(1), kImpossibleLogL);

  // Impossible at every level: the kind 1 stop.
  v.fulllikelihoodmethodq = 1;
  // Starting at 1 the ladder has to climb to 3 before it stops; starting at 3 there is nothing
  // left to climb. Both must end at level 3.
  for (int start : {1, 3}) {
    v.likelihoodprecision = start;
    const std::string text = testing::errorfileof([&] { setinitconfiglogl(1, maxhalfsib); });
    EXPECT_EQ(text.rfind("Initial cluster with offspring: ", 0), 0u) << text;
    EXPECT_EQ(v.likelihoodprecision, 3);
  }
}

// Three known full sibs showing six alleles at two error-free loci.
TEST(InvalidConfig, IncompatibleKnownSibshipStopsWithKindOne) {
  testing::Data d;
  d.dominant = {0, 0, 0};
  // Two diploid parents carry at most four alleles, but the three Kids show 11 to 16 at the first
  // locus. At the second, 23/23 and 21/21 force both parents to be 21/23, which leaves no source
  // for the 22 of Kid-A. The third locus fits two 31/32 parents, yet the message names it too,
  // since it lists possible loci.
  d.offspring = {{"Kid-A", {{11, 12}, {21, 22}, {31, 31}}},
                 {"Kid-B", {{13, 14}, {23, 23}, {31, 32}}},
                 {"Kid-C", {{15, 16}, {21, 21}, {32, 32}}},
                 {"Other", {{11, 11}, {21, 23}, {31, 32}}}};
  testing::loaddata(d);
  auto& v = variables;
  v.likelihoodprecision = 2;
  // The same label in both columns makes the three full sibs. Other keeps no label and gets its
  // own family, hence the two paternal families expected after firstconfig.
  for (int i = 1; i <= 3; ++i) v.knownsibship(i, 1) = v.knownsibship(i, 2) = 1;
  v.markerid.allocate(3);
  v.markerid(1) = "Loc_One";
  v.markerid(2) = "Loc_Two";
  v.markerid(3) = "Loc_Three";
  initialize();
  dataprocess();
  {
    const testing::TempDir dir;
    initialfsprob(1, 1, v.numloci);
  }
  singleindivlikelihood(0.0, v.smplsize, 0, v.indivlogl);
  v.fulllikelihoodmethodq = 1;
  FArray<std::int32_t, 1> numassign = farray_of<std::int32_t, 1>(4);
  firstconfig(numassign);
  EXPECT_EQ(v.crnumfamily(1), 2);
  FArray<std::int16_t, 1> maxhalfsib = farray_of<std::int16_t, 1>(4);
  const std::string text = testing::errorfileof([&] { setinitconfiglogl(1, maxhalfsib); });
  // The error-free codominant loci with two or more alleles, grouped by allele count.
  std::string loci;
  // The bounds loc(1) + 1 to loc(3) walk the list in its stored order, which the message must
  // follow, with a comma after each name and an exclamation mark after the last.
  const auto& loc = v.locuscodomnoerrorloc;
  for (int k = loc(1) + 1; k <= loc(3); ++k)
    loci += std::string(v.markerid(v.locuscodomnoerror(k))) + (k == loc(3) ? "!" : ",");
  // Two commas and a closing mark prove that all three loci were listed, so an empty or shortened
  // loop cannot weaken the text comparison below.
  EXPECT_EQ(std::count(loci.begin(), loci.end(), ','), 2);
  EXPECT_EQ(loci.back(), '!');
  EXPECT_EQ(text,
            "Initial cluster with offspring:  Kid-A,Kid-B,Kid-C in known sibship have mismatched genotypes, "
            "possibly at loci: " +
                loci +
                "\nTo run the program, you have to:\n  1. Check and correct the known relationship, or/and\n"
                "  2. Allow for sufficiently high mistyping rates in data\nProgram stops!\n"
                "Program stopped in subroutine Anneal, dataset = fixture.\n");
}

TEST(InvalidConfig, KnownParentsAreListedOncePerSex) {
  testing::Data d;
  d.dominant = {0};
  d.offspring = {{"K1", {{1, 2}}}, {"K2", {{3, 4}}}, {"K3", {{5, 6}}}};
  d.fathers = {{"Dad-1", {{1, 3}}}, {"Dad-2", {{1, 1}}}};
  d.mothers = {{"Mum-1", {{2, 4}}}};
  testing::loaddata(d);
  auto& v = variables;
  v.markerid.allocate(1);
  v.markerid(1) = "M1";
  initialize();
  dataprocess();
  {
    const testing::TempDir dir;
    initialfsprob(1, 1, v.numloci);
  }
  // One family of the three offspring; known fathers 1, 1, 2 and mother 1.
  testing::loadstructure({{1, 1, 1}, {1, 1, 2}, {1, 1, 3}});
  // Offspring 1 contributes Dad-1 and Mum-1, offspring 2 repeats Dad-1 and adds nothing, and
  // offspring 3 adds Dad-2. That gives "Dad-1 Mum-1,Dad-2": a blank between the parents of one
  // offspring, a comma before the next entry.
  v.indivparent(1, 1) = 1;
  v.indivparent(2, 1) = 1;
  v.indivparent(3, 1) = 2;
  v.indivparent(1, 2) = 1;
  // The stop is called directly, without scoring, so the test depends only on the loaded family
  // and the known parents. Just the first line is compared, as the advice after it is covered by
  // the sibship test.
  const std::string text = testing::errorfileof([] { invalidconfig(1); });
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "Initial cluster with offspring:  K1,K2,K3, and known parents:  Dad-1 Mum-1,Dad-2 have mismatched "
            "genotypes, possibly at loci: M1!");
}

TEST(InvalidConfig, KindTwoWritesItsFiveLines) {
  testing::Data d;
  d.dominant = {0};
  d.offspring = {{"K1", {{1, 2}}}};
  testing::loaddata(d);
  // Kind 2 names no offspring or loci, so loading the data is enough and neither marker names nor
  // a configuration are set up.
  const std::string text = testing::errorfileof([] { invalidconfig(2); });
  EXPECT_EQ(text,
            "The known sibship/parentage relationships are incompatible with genotype data, or in conflit among "
            "themselves, or in conflict with other defined parameters (e.g. monogamy).\n"
            "To run the program, you have to:\n  1. Check and correct the known relationship, or/and\n"
            "  2. Allow for sufficiently high mistyping rates in data\nProgram stops!\n"
            "Program stopped in subroutine Anneal, dataset = fixture.\n");
}

}  // namespace
}  // namespace vorpel
