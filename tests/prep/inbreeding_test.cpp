// The inbreeding coefficient from the heterozygote deficit and the selfing
// rate from identity disequilibrium: on simulated monoecious samples against
// the inbreeding the simulation put in, and on small tables whose values
// follow from the definitions.
#include "prep/inbreeding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/runsequence.hpp"
#include "likelihood/driverfixture.hpp"
#include "programstages.hpp"
#include "simulator.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

struct Estimates {
  double F = 0.0, id = 0.0;
};

// Simulates a monoecious sample of 500 offspring of distinct parent pairs, a
// share s of them selfed, at 30 loci; runs the start-up stages on its project
// and returns both estimates.
Estimates simulated(double s, int seed) {
  const testing::TempDir dir;
  sim::SimParams par;
  par.seed = seed;
  par.numsex = 1;
  par.families = 500;
  par.famsize = 1.0;
  par.famdist = "fixed";
  par.loci = 30;
  par.alleles = 6;
  par.selfing = s;
  par.inbreeding = 1;
  const sim::Simulation simulation = sim::simulate(par);
  testing::writefile("vorpel2.dat", sim::projecttext(simulation));
  Estimates e;
  testing::runuptosearch(
      [&](int&, int) {
        e.F = 0.5;
        initialinbcoe(e.F);
        e.id = identity();
      },
      [](Stages& st) {
        st.pairrelation = [] {};
        st.setcluster = [] {};
      });
  return e;
}

TEST(InbreedingEstimates, FollowTheSelfingRateOfSimulatedSamples) {
  const Estimates outbred = simulated(0.0, 5);
  EXPECT_LE(std::abs(outbred.F), 0.03);
  EXPECT_LE(outbred.id, 0.05);
  double previous = outbred.id;
  for (const double s : {0.3, 0.6}) {
    const Estimates e = simulated(s, 7);
    EXPECT_NEAR(e.F, s / 2.0, 0.05) << s;
    EXPECT_GT(e.id, previous) << s;
    previous = e.id;
  }
}

// A small sample loaded as the reader would, with the start-up stages.
void load(const std::vector<std::vector<std::pair<int, int>>>& genotypes, const std::vector<int>& dominant) {
  testing::Data d;
  d.numsex = 1;
  d.dominant = dominant;
  int k = 0;
  for (const auto& g : genotypes) d.offspring.push_back({"o" + std::to_string(++k), g, 2});
  std::vector<testing::SimLocus> loci(dominant.size());
  testing::preparesample(d, loci);
}

TEST(InbreedingEstimates, DegenerateTablesGiveTheirFixedValues) {
  // Only dominant loci: 0, whatever the value on entry.
  load({{{1, 1}}, {{2, 2}}, {{1, 1}}}, {1});
  double F = 0.4;
  initialinbcoe(F);
  EXPECT_EQ(F, 0.0);

  // Everybody homozygous for one and the same allele at every codominant
  // locus (the dominant one is not counted): no heterozygosity to lose, 0.
  load({{{11, 11}, {1, 1}}, {{11, 11}, {2, 2}}, {{11, 11}, {1, 1}}}, {0, 1});
  F = 0.4;
  initialinbcoe(F);
  EXPECT_EQ(F, 0.0);

  // One usable locus (the other has every offspring heterozygous): -1.
  load({{{1, 2}, {1, 2}}, {{1, 1}, {1, 3}}, {{2, 2}, {2, 3}}}, {0, 0});
  EXPECT_EQ(identity(), -1.0);

  // Heterozygosity spread evenly (no individual heterozygous at both loci
  // more often than by chance): J <= 0 gives 0.
  load({{{1, 2}, {1, 1}}, {{1, 1}, {1, 2}}, {{1, 2}, {1, 1}}, {{1, 1}, {1, 2}}}, {0, 0});
  EXPECT_EQ(identity(), 0.0);
}

// Hardy-Weinberg proportions give F near 0; a full heterozygote deficit at
// every locus gives the clip 0.99 of the iteration's value 1.
TEST(InbreedingEstimates, HeterozygoteDeficitSetsTheCoefficient) {
  load({{{1, 1}, {1, 2}}, {{1, 2}, {2, 2}}, {{2, 1}, {1, 1}}, {{2, 2}, {2, 1}}}, {0, 0});
  double F = 0.5;
  initialinbcoe(F);
  EXPECT_NEAR(F, 0.0, 1e-12);

  load({{{1, 1}, {2, 2}}, {{2, 2}, {1, 1}}, {{1, 1}, {1, 1}}, {{2, 2}, {2, 2}}}, {0, 0});
  F = 0.0;
  initialinbcoe(F);
  EXPECT_DOUBLE_EQ(F, 0.99);
}

}  // namespace
}  // namespace vorpel
