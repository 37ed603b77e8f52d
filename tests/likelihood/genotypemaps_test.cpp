// Code counts of two-allele loci from both genotype stores, and the canonical
// allele order of the error-free kernel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/shared_data/familyloglvar.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/dataprocess.hpp"
#include "prep/genotypestore.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "structureloader.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

struct OrderCase {
  int haplodiploid;
  std::vector<std::int8_t> list;
  std::vector<std::int8_t> genotypes;  // pairs
  std::vector<std::int8_t> expected;
};

TEST(ReorderAlleles, CanonicalOrders) {
  const std::vector<OrderCase> cases{
      // a/b, b/c, a/d: genotype 2 holds b, so a and b swap, c becomes third, d fourth.
      {0, {1, 2, 3, 4}, {1, 2, 2, 3, 1, 4}, {2, 1, 3, 4}},
      // a/b, a/c, b/d: a recurs first; its partner c third.
      {0, {1, 2, 3, 4}, {1, 2, 1, 3, 2, 4}, {1, 2, 3, 4}},
      // Two genotypes over four alleles: unchanged.
      {0, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      // Three alleles in two genotypes: the shared one first.
      {0, {1, 2, 3}, {1, 2, 2, 3}, {2, 1, 3}},
      {0, {1, 2, 3}, {1, 2, 1, 3}, {1, 2, 3}},
      // Haplodiploid: the same swap; one genotype keeps its order.
      {1, {1, 2, 3}, {1, 2, 2, 3}, {2, 1, 3}},
      {1, {1, 2}, {1, 2}, {1, 2}},
  };
  for (const auto& c : cases) {
    variables.haplodiploid = c.haplodiploid;
    auto& lv = likelihoodvar;
    lv.locallelefs.deallocate();
    lv.locallelefs.allocate(2);
    lv.numallelefs.deallocate();
    lv.numallelefs.allocate(2);
    lv.allelefs.deallocate();
    lv.allelefs.allocate(8);
    lv.locallelefs(2) = 3;
    lv.numallelefs(2) = static_cast<int>(c.list.size());
    for (std::size_t k = 0; k < c.list.size(); ++k) lv.allelefs(4 + static_cast<int>(k)) = c.list[k];
    reorderallelefs(2, static_cast<int>(c.genotypes.size() / 2), c.genotypes.data());
    std::vector<std::int8_t> got;
    for (std::size_t k = 0; k < c.list.size(); ++k) got.push_back(lv.allelefs(4 + static_cast<int>(k)));
    EXPECT_EQ(got, c.expected);
  }
}

// Counts from the packed store and from the unpacked copy agree with a direct
// count; a family whose members are all untyped counts nothing.
TEST(Locus2Gtype, BothStoresCountTheCodes) {
  testing::Data d;
  d.dominant = {0};
  const std::vector<std::pair<int, int>> g{{1, 1}, {1, 2}, {2, 2}, {0, 0}, {1, 2},
                                           {2, 2}, {0, 0}, {0, 0}, {1, 1}, {1, 2}};
  for (std::size_t i = 0; i < g.size(); ++i) d.offspring.push_back({"o" + std::to_string(i), {g[i]}, 2});
  testing::loaddata(d);
  initialize();
  dataprocess();
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, 1);
  }
  variables.inferparentprt = {};
  testing::loadstructure(
      {{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 2, 4}, {2, 2, 5}, {2, 2, 6}, {2, 1, 7}, {2, 1, 8}, {1, 2, 9}, {1, 2, 10}});
  std::int32_t flag = 0;
  preparevariable(flag, variables.numberfsfamily, 0, 0);
  const auto& lv = likelihoodvar;
  auto expected = [&](int f, int code) {
    int n = 0;
    for (int k = lv.familyindivloc(f - 1) + 1; k <= lv.familyindivloc(f); ++k) {
      const auto o = testing::storedobs(variables.familyindiv(k), 1, false);
      if (o.missing()) continue;
      const int c = o.a1 != o.a2 ? 3 : o.a1;
      n += c == code ? 1 : 0;
    }
    return n;
  };
  for (int store = 1; store <= 2; ++store) {
    SCOPED_TRACE(store);
    if (store == 1) {
      setgtype2();
      likelihoodvar.indivg12 = 1;
      ASSERT_TRUE(lv.indivgtype1.allocated());
    }
    locus2gtype(1, 1, 1, lv.numfsibship, 3);
    for (int f = 1; f <= lv.numfsibship; ++f)
      for (int code = 1; code <= 3; ++code) EXPECT_EQ(familyloglvar.kg(code, f), expected(f, code)) << f << " " << code;
  }
  int empty = 0;
  for (int f = 1; f <= lv.numfsibship; ++f)
    empty += familyloglvar.kg(1, f) + familyloglvar.kg(2, f) + familyloglvar.kg(3, f) == 0 ? 1 : 0;
  EXPECT_EQ(empty, 1);
}

}  // namespace
}  // namespace vorpel
