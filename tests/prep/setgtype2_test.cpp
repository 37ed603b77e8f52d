// The unpacked copy of this process's two-allele offspring genotypes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "control/packedstore.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/genotypestore.hpp"

namespace vorpel {
namespace {

// 11 offspring at loci 1..4, loci 1, 3 and 4 with two alleles (locus2 =
// 1, 3, 4) and locus 2 with five; allele pairs drawn so that every code and
// several words occur. The store is packed as the table set-up does.
struct Store {
  FArray<std::int16_t, 1> words;
  std::vector<std::array<std::int8_t, 2>> alleles[5];  // [l][i - 1]
};

Store packsample() {
  auto& v = variables;
  const auto rank = v.threadid, size = v.numthreads;
  v = Variables{};
  likelihoodvar = LikelihoodVar{};
  v.threadid = rank;
  v.numthreads = size;
  const int n = 11, nl = 4;
  v.smplsize = n;
  v.numloci = nl;
  v.maxobsnumallele = 5;
  v.l23g(1) = 3;
  v.l23g(2) = 6;
  v.genotypeid2.allocate(Bounds(0, 5), Bounds(0, 5));
  v.obsnumallele.allocate(nl);
  const int k[5] = {0, 2, 5, 2, 2};
  for (int l = 1; l <= nl; ++l) v.obsnumallele(l) = k[l];
  v.locus2.allocate(Bounds(0, 3));
  v.locus2(0) = 3;
  v.locus2(1) = 1;
  v.locus2(2) = 3;
  v.locus2(3) = 4;

  Store s;
  const std::array<std::int8_t, 2> pairs[4] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}};
  for (int l = 1; l <= nl; ++l)
    for (int i = 1; i <= n; ++i) s.alleles[l].push_back(pairs[(i * (l + 1) + l) % 4]);
  s.words.allocate(3 * 2 + n);  // two words per two-allele locus, n ids for locus 2
  v.indivgtype2.allocate(nl);
  std::int64_t at = 0;
  for (int l = 1; l <= nl; ++l) {
    const std::int64_t len = k[l] > 2 ? n : 2;
    v.indivgtype2(l) = view(s.words, at + 1, len);
    at += len;
    if (k[l] > 2) continue;
    const FView<std::int16_t>& locuscolumn = v.indivgtype2(l);
    for (int i = 1; i <= n; ++i) setgtype(s.alleles[l][i - 1], locuscolumn, i, k[l], v.genotypeid2);
  }
  return s;
}

// The code of an allele pair: 0 missing, a for a/a, 3 for the heterozygote.
int expectedcode(const std::array<std::int8_t, 2>& a) {
  return a[0] == 0 ? 0 : (a[0] == a[1] ? a[0] : 3);
}

TEST(SetGtype2, UnpacksThisProcesssTwoAllelePositions) {
  struct Case {
    int first, last;
  };
  for (const Case c : {Case{1, 3}, Case{2, 3}, Case{3, 2}}) {
    const Store s = packsample();
    auto& v = variables;
    v.l2thread(1) = c.first;
    v.l2thread(2) = c.last;
    setgtype2();
    const auto& g1 = likelihoodvar.indivgtype1;
    ASSERT_TRUE(g1.allocated());
    EXPECT_EQ(g1.lbound(1), 1);
    EXPECT_EQ(g1.ubound(1), 11);
    EXPECT_EQ(g1.lbound(2), c.first);
    EXPECT_EQ(g1.ubound(2), c.last);
    int heterozygotes = 0;
    for (int p = c.first; p <= c.last; ++p)
      for (int i = 1; i <= 11; ++i) {
        const auto& pair = s.alleles[v.locus2(p)][i - 1];
        // A heterozygote reads 3 here although the store returns its id 6.
        EXPECT_EQ(g1(i, p), expectedcode(pair)) << "offspring " << i << " position " << p;
        heterozygotes += expectedcode(pair) == 3;
      }
    if (c.last >= c.first) {
      EXPECT_GT(heterozygotes, 0);
    }
  }
}

}  // namespace
}  // namespace vorpel
