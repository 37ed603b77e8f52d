#include <gtest/gtest.h>

#include "control/shared_data/variables.hpp"
#include "locusfixture.hpp"
#include "prep/errormodel.hpp"

namespace vorpel {
namespace {

using testing::LocusSetup;

// The stored per-code values reproduce the closed form for every true and
// observed pair of every locus kind.
TEST(ErrorTables, LookupsReproduceTheModelForEveryPair) {
  testing::setloci({{2, 0, 0.01, 0.02}, {5, 0, 0.1, 0.05}, {2, 1, 0.02, 0.03}, {7, 0, 0.0, 0.0}, {3, 0, 0.3, 0.4}});
  testing::ownblocks();
  phenotypegivengenotype(1, variables.numloci);
  for (int l = 1; l <= variables.numloci; ++l) {
    const int n = variables.obsnumallele(l);
    const double dr = variables.droprate(l), E = errscale(n, variables.othererrorrate(l));
    if (variables.dominantmarker(l) != 0) {
      for (auto [t1, t2] : {std::pair{1, 1}, {1, 2}, {2, 2}})
        for (int o = 1; o <= 2; ++o) EXPECT_EQ(prbgtop(t1, t2, o, o, l), prbg_p(o, 0, t1, t2, n, dr, E, 0));
      continue;
    }
    for (int t1 = 1; t1 <= n; ++t1)
      for (int t2 = t1; t2 <= n; ++t2)
        for (int o1 = 1; o1 <= n; ++o1)
          for (int o2 = o1; o2 <= n; ++o2)
            EXPECT_EQ(prbgtop(t1, t2, o1, o2, l), prbg_p(o1, o2, t1, t2, n, dr, E, 0))
                << "locus " << l << " true " << t1 << "/" << t2 << " seen " << o1 << "/" << o2;
  }
}

// Under selfing a two-allele codominant locus with dropout but no other errors
// is given a trace of other errors; without dropout or without selfing it is not.
TEST(ErrorTables, SelfingTraceOfOtherErrors) {
  struct Case {
    int numsex, allowinbreeding;
    double dr;
    bool raised;
  };
  for (const Case& c :
       {Case{1, 1, 0.01, true}, Case{1, 1, 0.0, false}, Case{2, 0, 0.01, false}, Case{1, 0, 0.01, false}}) {
    testing::setloci({{2, 0, c.dr, 0.0}, {3, 0, c.dr, 0.0}});
    variables.numsex = c.numsex;
    variables.allowinbreeding = c.allowinbreeding;
    testing::ownblocks();
    phenotypegivengenotype(1, 2);
    const double E = c.raised ? 1e-6 : 0.0;
    for (int code = 1; code <= 7; ++code)
      EXPECT_EQ(variables.transrate(1)(code), prbg_p(1, 2, 1, 2, 2, c.dr, E, code)) << code;
    // Three alleles: never raised.
    EXPECT_EQ(variables.transrate(2)(6), 0.0);
    EXPECT_EQ(variables.transrate(1)(6) > 0.0, c.raised);
  }
}

TEST(ErrorTables, DominantPhenotypeTwoIsTheComplement) {
  testing::setloci({{2, 1, 0.05, 0.1}});
  testing::ownblocks();
  phenotypegivengenotype(1, 1);
  for (auto [t1, t2] : {std::pair{1, 1}, {1, 2}, {2, 2}}) {
    EXPECT_EQ(prbgtop(t1, t2, 2, 2, 1), 1.0 - variables.transrate(1)(t1 + t2 - 1));
    EXPECT_EQ(prbgtop(t1, t2, 1, 1, 1), variables.transrate(1)(t1 + t2 - 1));
  }
}

TEST(ErrorTables, HaploidRowsSumToOne) {
  for (double e : {0.0, 0.01, 0.3}) {
    testing::setloci({{2, 0, 0.0, e}, {6, 0, 0.1, e}, {1, 0, 0.0, e}});
    variables.haplodiploid = 1;
    testing::ownblocks();
    variables.transratehaploid.fill(-7.0);
    phenotypegivengenotype(1, 3);
    for (int l = 1; l <= 2; ++l) {
      const int n = variables.obsnumallele(l);
      double sum = 0.0;
      for (int o = 1; o <= n; ++o) sum += prbgtophaploid(1, o, l);
      EXPECT_NEAR(sum, 1.0, 1e-15);
      EXPECT_EQ(prbgtophaploid(2, 1, l), prbgtophaploid(1, 2, l));
      EXPECT_DOUBLE_EQ(prbgtophaploid(2, 2, l), prbg_p(2, 0, 2, 0, n, 0.0, errscale(n, e), 0));
    }
    // A locus with fewer than two alleles is left alone.
    EXPECT_EQ(variables.transratehaploid(1, 3), -7.0);
  }
}

}  // namespace
}  // namespace vorpel
