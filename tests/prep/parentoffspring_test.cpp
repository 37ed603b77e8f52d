#include "prep/parentoffspring.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "control/shared_data/variables.hpp"
#include "locusfixture.hpp"
#include "prep/errormodel.hpp"

namespace vorpel {
namespace {

using testing::LocusSetup;

// The observation tables hold P(observed | true) for true genotypes of the
// locus's own alleles, by the number of observed alleles they carry.
TEST(ParentOffspringTables, ObservationTablesOfErrorProneLoci) {
  testing::setloci({{5, 0, 0.05, 0.02}, {2, 0, 0.1, 0.1}, {4, 0, 0.0, 0.0}, {7, 0, 0.0, 0.01}});
  testing::ownclasses();
  initialprbgtop(1, 4);
  const auto& v = variables;
  EXPECT_EQ(v.markererror3(1), 1);
  EXPECT_EQ(v.markererror3(2), 0);  // two alleles
  EXPECT_EQ(v.markererror3(3), 0);  // error-free
  EXPECT_EQ(v.markererror3(4), 2);
  ASSERT_EQ(v.prbgtophom.ubound(2), 2);
  for (int l : {1, 4}) {
    const int m = v.markererror3(l), n = v.obsnumallele(l);
    const double d = v.droprate(l), E = errscale(n, v.othererrorrate(l));
    // Observed 3/3 (homozygote A = 3): true 1/2, 3/4 and 3/3.
    EXPECT_DOUBLE_EQ(v.prbgtophom(0, m), prbg_p(3, 3, 1, 2, n, d, E, 0));
    EXPECT_DOUBLE_EQ(v.prbgtophom(1, m), prbg_p(3, 3, 3, 4, n, d, E, 0));
    EXPECT_DOUBLE_EQ(v.prbgtophom(2, m), prbg_p(3, 3, 3, 3, n, d, E, 0));
    // Observed 2/4: true 1/3, 2/3, 2/4 and 4/4.
    EXPECT_DOUBLE_EQ(v.prbgtophet(0, m), prbg_p(2, 4, 1, 3, n, d, E, 0));
    EXPECT_DOUBLE_EQ(v.prbgtophet(1, m), prbg_p(2, 4, 2, 3, n, d, E, 0));
    EXPECT_DOUBLE_EQ(v.prbgtophet(2, m), prbg_p(2, 4, 2, 4, n, d, E, 0));
    EXPECT_DOUBLE_EQ(v.prbgtophet(3, m), prbg_p(2, 4, 4, 4, n, d, E, 0));
  }
}

TEST(ParentOffspringTables, ErrorFreeMultiAllelicLociAreNotNumbered) {
  testing::setloci({{5, 0, 0.0, 0.0}, {2, 0, 0.1, 0.1}, {3, 0, 0.0, 0.0}});
  testing::ownclasses();
  initialprbgtop(1, 3);
  for (int l = 1; l <= 3; ++l) EXPECT_EQ(variables.markererror3(l), 0);
  EXPECT_FALSE(variables.prbgtophom.allocated());
  EXPECT_FALSE(variables.prbgtophet.allocated());
}

TEST(ParentOffspringTables, TinyErrorRatesGiveNearlyCertainReadings) {
  testing::setloci({{6, 0, 2e-10, 2e-10}});
  testing::ownclasses();
  initialprbgtop(1, 1);
  const auto& v = variables;
  EXPECT_NEAR(v.prbgtophom(2, 1), 1.0, 1e-9);
  EXPECT_NEAR(v.prbgtophet(2, 1), 1.0, 1e-9);
  EXPECT_NEAR(v.prbgtophom(0, 1), 0.0, 1e-9);
  EXPECT_NEAR(v.prbgtophom(1, 1), 0.0, 1e-9);
  for (int j : {0, 1, 3}) EXPECT_NEAR(v.prbgtophet(j, 1), 0.0, 1e-9);
}

// A single-locus rebuild renumbers only the loci of its range and rebuilds the
// tables for them alone.
TEST(ParentOffspringTables, SingleLocusRebuild) {
  testing::setloci({{5, 0, 0.05, 0.02}, {4, 0, 0.01, 0.0}, {6, 0, 0.02, 0.02}});
  testing::ownclasses();
  initialprbgtop(1, 3);
  EXPECT_EQ(variables.prbgtophom.ubound(2), 3);
  variables.droprate(3) = 0.2;
  initialprbgtop(3, 3);
  const auto& v = variables;
  EXPECT_EQ(v.markererror3(1), 1);
  EXPECT_EQ(v.markererror3(2), 2);
  EXPECT_EQ(v.markererror3(3), 1);
  ASSERT_EQ(v.prbgtophom.ubound(2), 1);
  EXPECT_DOUBLE_EQ(v.prbgtophom(2, 1), prbg_p(1, 1, 1, 1, 6, 0.2, errscale(6, 0.02), 0));
}

// Selfing tables: each entry is P(observed offspring | selfed parent) from the
// Mendelian 1/4, 1/2, 1/4 offspring of the parent, divided by its group's largest.
TEST(ParentOffspringTables, SelfingTables) {
  testing::setloci({{2, 0, 0.05, 0.02}, {5, 0, 0.1, 0.05}, {2, 1, 0.05, 0.02}, {3, 0, 0.0, 0.0}, {1, 0, 0.0, 0.0}});
  variables.numsex = 1;
  variables.allowinbreeding = 1;
  testing::ownclasses();
  calculateprbgtopself(1, 5);
  const auto& v = variables;
  ASSERT_EQ(v.prbgtopself.ubound(1), 4);  // three codominant classes, then one dominant
  EXPECT_EQ(v.prbgtopselftgt.size(), 35u);

  // Selfed offspring of parent (a, b) observed as (o1, o2), by enumeration.
  auto selfed = [](int a, int b, int o1, int o2, int l) {
    double s = 0.0;
    for (int x : {a, b})
      for (int y : {a, b}) s += 0.25 * prbgtop(x, y, o1, o2, l);
    return s;
  };
  struct Entry {
    int a, b, o1, o2;
  };
  // Codominant entries with a real third allele standing for "other".
  const Entry cod[7] = {{1, 1, 1, 1}, {1, 3, 1, 1}, {3, 3, 1, 1}, {1, 2, 1, 2},
                        {1, 1, 1, 2}, {1, 3, 1, 2}, {3, 3, 1, 2}};
  const Entry dom[6] = {{1, 1, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}, {2, 2, 2, 2}, {1, 2, 2, 2}, {1, 1, 2, 2}};
  struct Class {
    int l, k, entries;
    const Entry* e;
  };
  for (const Class& c : {Class{1, 1, 5, cod}, Class{2, 2, 7, cod}, Class{4, 3, 7, cod}, Class{3, 4, 6, dom}}) {
    const auto& t = v.prbgtopself(c.k);
    const auto& k = v.prbgtopselfconst(c.k);
    double g1 = 0.0, g2 = 0.0;
    for (int j = 1; j <= c.entries; ++j) {
      const Entry& e = c.e[j - 1];
      const double want = selfed(e.a, e.b, e.o1, e.o2, c.l);
      EXPECT_NEAR(t(j) * std::exp(k(j <= 3 ? 1 : 2)), want, 1e-15) << "class " << c.k << " entry " << j;
      (j <= 3 ? g1 : g2) = std::max(j <= 3 ? g1 : g2, t(j));
    }
    EXPECT_DOUBLE_EQ(g1, 1.0);
    EXPECT_DOUBLE_EQ(g2, 1.0);
  }
  // Error-free class: a 1/1 parent's selfed offspring are all seen as 1/1.
  EXPECT_EQ(v.prbgtopself(3)(1), 1.0);
  EXPECT_EQ(v.prbgtopselfconst(3)(1), 0.0);
  // Dominant: the two phenotypes of each parent add up to one.
  const auto& t = v.prbgtopself(4);
  const auto& k = v.prbgtopselfconst(4);
  for (auto [p1, p2] : {std::pair{1, 6}, {2, 5}, {3, 4}})
    EXPECT_NEAR(t(p1) * std::exp(k(1)) + t(p2) * std::exp(k(2)), 1.0, 1e-15);
}

// A later single-locus call moves that locus's class to the spare block and
// leaves the shared block as it was.
TEST(ParentOffspringTables, SelfingRebuildUsesTheSpareBlock) {
  testing::setloci({{2, 0, 0.05, 0.02}, {4, 0, 0.1, 0.05}});
  variables.numsex = 1;
  variables.allowinbreeding = 1;
  testing::ownclasses();
  calculateprbgtopself(1, 2);
  const auto& v = variables;
  const std::vector<double> before(v.prbgtopselftgt.data(), v.prbgtopselftgt.data() + 14);
  // The rebuild of locus 2 numbers it class 1 of its kind.
  variables.droprate(2) = 0.3;
  phenotypegivengenotype(2, 2);
  variables.codominantloci(2) = 1;
  variables.codominantloci(0) = 1;
  calculateprbgtopself(2, 2);
  EXPECT_EQ(v.prbgtopself(1).data(), v.prbgtopselftgt.data() + 14);
  EXPECT_EQ(v.prbgtopselfconst(1).data(), v.prbgtopselfconsttgt.data() + 4);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(v.prbgtopselftgt.data()[i], before[static_cast<std::size_t>(i)]);
  double p = 0.0;
  EXPECT_NEAR(v.prbgtopself(1)(4) * std::exp(v.prbgtopselfconst(1)(2)), prntselfedoffprob(p, 1, 2, 1, 2, 2), 1e-15);
  EXPECT_EQ(p, prntselfedoffprob(p, 1, 2, 1, 2, 2));
}

TEST(ParentOffspringTables, NothingForTwoSexes) {
  testing::setloci({{2, 0, 0.05, 0.02}});
  testing::ownclasses();
  calculateprbgtopself(1, 1);
  EXPECT_FALSE(variables.prbgtopself.allocated());
}

}  // namespace
}  // namespace vorpel
