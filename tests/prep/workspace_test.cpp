// Work space after initialize: bounds, start values and the arrays that exist
// only for some kinds of data.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "control/errorstop.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/initialize.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::Data;

// n offspring, c1 candidate fathers and c2 candidate mothers at two loci.
Data sample(int n, int c1, int c2, int numsex = 2) {
  Data d;
  d.numsex = numsex;
  d.dominant = {0, 1};
  // Every offspring has the same genotypes, 1/2 at the first locus and 1/1 at the dominant second
  // one, so samples of different size differ in their counts and names alone. A count of zero
  // leaves that candidate list empty.
  for (int i = 1; i <= n; ++i) d.offspring.push_back({"o" + std::to_string(i), {{1, 2}, {1, 1}}});
  for (int c = 1; c <= c1; ++c) d.fathers.push_back({"f" + std::to_string(c), {{1, 1}, {2, 2}}});
  for (int c = 1; c <= c2; ++c) d.mothers.push_back({"m" + std::to_string(c), {{2, 2}, {1, 1}}});
  return d;
}

// "(lo:hi, lo:hi)" of an allocated array, "-" otherwise.
template <typename T, int R>
std::string bounds(const FArray<T, R>& a) {
  // An unallocated array gives "-", so one string comparison checks both that an array exists and
  // which bounds it has. A 5 by 3 array reads "(1:5, 1:3)".
  if (!a.allocated()) return "-";
  std::string s = "(";
  for (int d = 1; d <= R; ++d)
    s += (d > 1 ? ", " : "") + std::to_string(a.lbound(d)) + ":" + std::to_string(a.ubound(d));
  return s + ")";
}

TEST(WorkSpace, ScratchVectorsCoverSampleAndCandidates) {
  struct Case {
    int n, c1, c2, numsex, length;
  };
  // N = max((3 - numsex) n + max(n, 100), largest candidate count).
  const Case cases[] = {{20, 5, 3, 2, 120}, {200, 50, 50, 1, 600}, {10, 500, 2, 2, 500}, {150, 0, 0, 2, 300}};
  // The rows reach their lengths in different ways: 20 + 100 = 120, where the floor of 100
  // applies; 400 + 200 = 600 for one sex; 500, because the candidates exceed 10 + 100 = 110; and
  // 150 + 150 = 300 with no candidates at all.
  for (const Case& c : cases) {
    Data d = sample(c.n, c.c1, c.c2, c.numsex);
    testing::loaddata(d);
    initialize();
    const auto& v = variables;
    const auto& a = annealvariables;
    const std::string want = "(1:" + std::to_string(c.length) + ")";
    EXPECT_EQ(bounds(v.kdxtgt), want);
    EXPECT_EQ(bounds(v.ldxtgt), want);
    EXPECT_EQ(bounds(a.selectedprntidxq1), want);
    EXPECT_EQ(bounds(a.selectedprntidxq2), want);
    EXPECT_EQ(bounds(a.selectedprntidxq3), want);
    EXPECT_EQ(bounds(a.selectedindivq), want);
    // ASSERT leaves the test at the first wrong element, where EXPECT could print hundreds of
    // messages for one bad array.
    for (int k = 1; k <= c.length; ++k) {
      ASSERT_EQ(a.selectedprntidxq1(k), 0);
      ASSERT_EQ(a.selectedprntidxq2(k), 0);
      ASSERT_EQ(a.selectedprntidxq3(k), 0);
      // The elements are pointers that all start at one shared target, falsetgt. Comparing the
      // address as well as the value 0 also catches a pointer to some other zero.
      ASSERT_EQ(a.selectedindivq(k), &a.falsetgt);
      ASSERT_EQ(*a.selectedindivq(k), 0);
    }
    ASSERT_EQ(bounds(v.number1tgt), "(1:" + std::to_string(3 * c.n) + ")");
    // The index list starts as the identity, with three entries per offspring.
    for (int k = 1; k <= 3 * c.n; ++k) ASSERT_EQ(v.number1tgt(k), k);
  }
}

TEST(WorkSpace, ArraysThatDependOnTheKindOfData) {
  struct Case {
    int numsex, allmonogamy, allowinbreeding, haplodiploid;
    bool familytables, clusterj, inb, inbself, self, selfprnt, haploid;
  };
  // In these rows the family tables are absent just for two sexes with allmonogamy set.
  // indivclusterj, indivloglself and i1bflag go with one sex, selfprnt with two, inbindivlogl with
  // allowinbreeding, and inbindivloglself needs one sex and inbreeding together.
  const Case cases[] = {
      // numsex, allmono, inbreeding, haplodiploid | cluster family tables, indivclusterj,
      // inbindivlogl, inbindivloglself, indivloglself + i1bflag, selfprnt, transratehaploid
      {2, 0, 0, 0, true, false, false, false, false, true, false},
      {2, 1, 0, 0, false, false, false, false, false, true, false},
      {2, 1, 1, 1, false, false, true, false, false, true, true},
      {2, 0, 1, 0, true, false, true, false, false, true, false},
      {1, 0, 0, 0, true, true, false, false, true, false, false},
      {1, 1, 1, 0, true, true, true, true, true, false, false},
  };
  const int n = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE("numsex " + std::to_string(c.numsex) + " allmonogamy " + std::to_string(c.allmonogamy) +
                 " allowinbreeding " + std::to_string(c.allowinbreeding) + " haplodiploid " +
                 std::to_string(c.haplodiploid));
    testing::loaddata(sample(n, 3, 3, c.numsex));
    auto& v = variables;
    // The settings are made after loading and before initialize, which has to see them to choose
    // the arrays it allocates.
    v.allmonogamy = c.allmonogamy;
    v.allowinbreeding = c.allowinbreeding;
    v.haplodiploid = c.haplodiploid;
    initialize();
    const auto& lv = likelihoodvar;
    // The upper bound is n + 100, here 7 + 100, the same limit as in the slot loop at the end of
    // this test.
    const std::string slots = "(1:107)";
    EXPECT_EQ(bounds(v.indivcluster), slots);
    EXPECT_EQ(bounds(v.indivcluster1), c.familytables ? slots : "-");
    EXPECT_EQ(bounds(v.indivcluster2), c.familytables ? slots : "-");
    EXPECT_EQ(bounds(v.indivclustern), c.familytables ? slots : "-");
    EXPECT_EQ(bounds(v.indivclusterm), c.familytables ? slots : "-");
    EXPECT_EQ(bounds(v.indivclusterf), c.familytables ? slots : "-");
    EXPECT_EQ(bounds(v.indivclusterj), c.clusterj ? slots : "-");
    EXPECT_EQ(bounds(v.inbindivlogl), c.inb ? "(1:7)" : "-");
    EXPECT_EQ(bounds(v.inbindivloglself), c.inbself ? "(1:7)" : "-");
    EXPECT_EQ(bounds(v.indivloglself), c.self ? "(1:7)" : "-");
    EXPECT_EQ(bounds(lv.i1bflag), c.self ? "(1:10)" : "-");
    EXPECT_EQ(bounds(lv.selfprnt), c.selfprnt ? "(0:0)" : "-");
    EXPECT_EQ(bounds(v.transratehaploid), c.haploid ? "(1:2, 1:2)" : "-");
    // The flag sits in the loop condition, so an array that does not exist for this row is never
    // indexed.
    for (int i = 1; c.inb && i <= n; ++i) EXPECT_EQ(v.inbindivlogl(i), 1.0);
    for (int i = 1; c.inbself && i <= n; ++i) EXPECT_EQ(v.inbindivloglself(i), 1.0);
    for (int k = 0; c.selfprnt && k <= 0; ++k) EXPECT_EQ(lv.selfprnt(k), 0);
    for (int k = 1; c.self && k <= 10; ++k) EXPECT_EQ(lv.i1bflag(k), 0);
    // Sibship sizes run from 0 to n with two sexes, here 7, and to 2n with one sex, here 14.
    const int sizes = (3 - c.numsex) * n;
    EXPECT_EQ(bounds(v.sibshipsizedist), "(0:" + std::to_string(sizes) + ", 1:" + std::to_string(c.numsex) + ")");
    for (int k = 0; k <= sizes; ++k)
      for (int s = 1; s <= c.numsex; ++s) EXPECT_EQ(v.sibshipsizedist(k, s), 0);
    // The cluster tables are arrays of arrays: initialize allocates the outer one, while the list
    // inside each slot must still be unallocated.
    for (int slot = 1; slot <= n + 100; ++slot) {
      EXPECT_FALSE(v.indivcluster(slot).allocated());
      if (c.familytables) {
        EXPECT_FALSE(v.indivclusterf(slot).allocated());
      }
    }
  }
}

// Arrays sized by the sample, the candidates and the loci follow them, and the
// orders and cluster slots start as the search expects.
TEST(WorkSpace, BoundsFollowSampleCandidatesAndLoci) {
  struct Case {
    int n, c1, c2;
  };
  // The first row has more offspring than candidates, the second fewer, and the larger candidate
  // list is once the mothers' (6) and once the fathers' (7). An array sized by the wrong count
  // therefore shows up in one of the rows.
  const Case cases[] = {{9, 4, 6}, {4, 7, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " candidates " + std::to_string(c.c1) + ", " + std::to_string(c.c2));
    const int n = c.n, L = 2;
    testing::loaddata(sample(n, c.c1, c.c2));
    initialize();
    const auto& v = variables;
    const auto& a = annealvariables;
    const std::string N = std::to_string(n), C = std::to_string(std::max(c.c1, c.c2));
    const std::pair<std::string, std::string> table[] = {
        {bounds(a.indivlocidx), "(1:" + N + ", 1:3)"},
        {bounds(a.clustersizet), "(1:" + N + ")"},
        {bounds(a.indivclusterid), "(1:" + N + ", 1:3)"},
        {bounds(v.offtgt), "(1:" + N + ", 1:3)"},
        {bounds(v.prnttgt), "(1:" + N + ", 1:2)"},
        {bounds(v.indivlogl), "(1:" + N + ")"},
        {bounds(v.inferparent), "(1:" + N + ", 1:2)"},
        {bounds(a.setknownsibindiv), "(0:" + N + ", 1:2)"},
        {bounds(v.indivclusteridx), "(0:" + std::to_string(n + 100) + ")"},
        {bounds(v.candidatelogl), "(1:" + C + ", 1:2)"},
        {bounds(a.unassignedcnd), "(1:" + C + ", 1:2)"},
        {bounds(v.obsnumallele), "(1:2)"},
        {bounds(v.locusorder), "(1:2)"},
        {bounds(v.transrate), "(1:2)"},
    };
    int row = 0;
    for (const auto& [got, want] : table) EXPECT_EQ(got, want) << "row " << ++row;
    // Both orders start as the identity permutation of the offspring.
    for (int k = 1; k <= 2; ++k)
      for (int i = 1; i <= n; ++i) EXPECT_EQ(v.indivordertgt(k)(i), i);
    // Element 0 starts at 0, unlike the slots from 1 to n + 100, which start at -1.
    EXPECT_EQ(v.indivclusteridx(0), 0);
    for (int slot = 1; slot <= n + 100; ++slot) ASSERT_EQ(v.indivclusteridx(slot), -1);
    for (int l = 1; l <= L; ++l) EXPECT_EQ(v.locusorder(l), l);
  }
}

TEST(WorkSpace, ColumnViewsReadAndWriteTheirColumns) {
  const int n = 5;
  testing::loaddata(sample(n, 1, 1));
  initialize();
  auto& v = variables;
  auto& a = annealvariables;
  struct Case {
    FView<std::int32_t>* view;
    FArray<std::int32_t, 2>* array;
    int column;
  };
  // The view and its array may live in different records: clusterid belongs to annealvariables but
  // shows column 3 of crindivloc in variables.
  Case cases[] = {{&v.indivlocptr14, &a.indivloc1, 4},
                  {&v.indivlocptr21, &a.indivloc2, 1},
                  {&v.indivlocptr22, &a.indivloc2, 2},
                  {&v.indivlocptr24, &a.indivloc2, 4},
                  {&a.clusterid, &v.crindivloc, 3}};
  // The tag makes the written values distinct across cases and rows, 101 to 105 for the first view
  // and 501 to 505 for the last.
  int tag = 0;
  for (Case& c : cases) {
    ++tag;
    ASSERT_EQ(c.view->lbound(), 1);
    ASSERT_EQ(c.view->ubound(), n);
    // The whole column is written before any of it is read back through the array, so two view
    // elements that shared one place would be noticed.
    for (int i = 1; i <= n; ++i) (*c.view)(i) = 100 * tag + i;
    for (int i = 1; i <= n; ++i) EXPECT_EQ((*c.array)(i, c.column), 100 * tag + i);
  }
  // Writes through one view never reach another column.
  EXPECT_EQ(a.indivloc2(3, 3), 0);
  // No view above covers this column, so it must still hold the 0 that it had after initialize.
  EXPECT_EQ(a.indivloc1(3, 1), 0);
}

#if !defined(__SANITIZE_ADDRESS__)
// The test exists only in builds without AddressSanitizer, whose allocator by default ends the
// process itself when a request fails.
TEST(WorkSpace, FailedAllocationEndsWithTheMemoryStop) {
  testing::TempDir dir;
  testing::loaddata(sample(3, 1, 1));
  variables.fname = "big";
  // A sample far larger than the address space this process may still use.
  variables.smplsize = 400'000'000;
  // Room for 256 MB more than this process already maps.
  long pages = 0;
  // The first number in statm is the total mapped size in pages, the quantity that RLIMIT_AS
  // restricts. If the file cannot be read, pages stays 0 and the next line ends the test.
  std::ifstream("/proc/self/statm") >> pages;
  ASSERT_GT(pages, 0);
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  // Only the soft limit is lowered below, so the process may raise it back to this saved value
  // without special rights.
  const rlimit old = limit;
  // 256 << 20 is 268,435,456 bytes. Even one byte for each of the 400,000,000 individuals would
  // not fit into that.
  limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256UL << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  // The limit covers just this call and is lifted before the comparison, so that reporting a
  // failure has memory to work with.
  const std::string file = testing::errorfileof([] { initialize(); });
  setrlimit(RLIMIT_AS, &old);
  EXPECT_EQ(file,
            "Program stopped due to insufficient memory!\n"
            "Program stopped in subroutine Initialize, dataset = big.\n");
}
#endif

}  // namespace
}  // namespace vorpel
