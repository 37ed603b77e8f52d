// The packed genotype store: bit layout, round trips, untouched neighbours.
#include <gtest/gtest.h>

#include <vector>

#include "control/packedstore.hpp"

namespace vorpel {
namespace {

// Identifier of the allele pair a <= b with K alleles, by the closed form of
// the lexical order: homozygotes 1..K, then (1,2), (1,3), ..., (K-1,K).
std::int16_t expectedid(int a, int b, int K) {
  if (a > b) std::swap(a, b);
  if (a == 0) return 0;
  if (a == b) return static_cast<std::int16_t>(a);
  return static_cast<std::int16_t>(K + (a - 1) * K - (a - 1) * a / 2 + (b - a));
}

// The pair table as the data preparation fills it, by enumeration.
FArray<std::int16_t, 2> genotypeid2of(int K) {
  FArray<std::int16_t, 2> t("genotypeid2");
  t.allocate(Bounds(0, K), Bounds(0, K));
  std::int16_t next = static_cast<std::int16_t>(K);
  for (int a = 1; a <= K; ++a) {
    t(a, a) = static_cast<std::int16_t>(a);
    t(a, 0) = static_cast<std::int16_t>(a);
    t(0, a) = static_cast<std::int16_t>(-a);
    for (int b = a + 1; b <= K; ++b) {
      ++next;
      t(a, b) = next;
      t(b, a) = next;
    }
  }
  return t;
}

FArray<std::int16_t, 1> l23gof(std::int16_t from, std::int16_t to) {
  FArray<std::int16_t, 1> l("l23g");
  l.allocate(2);
  l(1) = from;
  l(2) = to;
  return l;
}

// A column of the given length and its view.
struct Column {
  FArray<std::int16_t, 1> words{"column"};
  FView<std::int16_t> at;
  explicit Column(std::int64_t len) {
    words.allocate(len);
    at = view(words);
  }
};

TEST(PackedStore, BitLayoutOfTheWords) {
  const auto id2 = genotypeid2of(2);
  const auto none = l23gof(0, 0);
  Column col(gtypecolumnlength(17, 2));
  ASSERT_EQ(col.words.size(), 3u);
  setgtype({1, 2}, col.at, 8, 2, id2);  // code 3 in bits 14-15 of word 1
  EXPECT_EQ(static_cast<std::uint16_t>(col.words(1)), 0xC000u);
  EXPECT_EQ(col.words(2), 0);
  setgtype({2, 2}, col.at, 9, 2, id2);  // code 2 in bits 0-1 of word 2
  EXPECT_EQ(col.words(2), 2);
  setgtype({1, 1}, col.at, 3, 2, id2);  // code 1 in bits 4-5 of word 1
  EXPECT_EQ(static_cast<std::uint16_t>(col.words(1)), 0xC010u);
  setgtype({2, 2}, col.at, 17, 2, id2);  // code 2 in bits 0-1 of word 3
  EXPECT_EQ(col.words(3), 2);
  // The pair (2, 1) is stored as code 2: only a smaller first allele means 3.
  setgtype({2, 1}, col.at, 16, 2, id2);
  EXPECT_EQ(static_cast<std::uint16_t>(col.words(2)), 0x8002u);
  std::int16_t g = -1;
  getgtype(g, col.at, 8, 2, none);
  EXPECT_EQ(g, 3);
  getgtype(g, col.at, 16, 2, none);
  EXPECT_EQ(g, 2);
}

TEST(PackedStore, RoundTripOfEveryGenotype) {
  struct Case {
    int k;                // alleles at the locus
    int K;                // most alleles at any locus
    std::int16_t l1, l2;  // the heterozygote translation
  };
  for (const Case c : {Case{2, 2, 0, 0}, Case{2, 5, 3, 6}, Case{5, 5, 3, 6}, Case{1, 1, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << "k = " << c.k << ", K = " << c.K);
    const auto id2 = genotypeid2of(c.K);
    const auto l23g = l23gof(c.l1, c.l2);
    // Every genotype of the locus, missing included, smaller allele first.
    std::vector<std::array<std::int8_t, 2>> genotypes = {{0, 0}};
    for (int a = 1; a <= c.k; ++a)
      for (int b = a; b <= c.k; ++b) genotypes.push_back({static_cast<std::int8_t>(a), static_cast<std::int8_t>(b)});
    // What reading gives back: at a two-allele locus the heterozygote is 3, or
    // its identifier K + 1 when some locus has three or more alleles.
    auto expected = [&](const std::array<std::int8_t, 2>& gt) -> std::int16_t {
      if (c.k > 2) return expectedid(gt[0], gt[1], c.K);
      if (gt[0] != gt[1]) return static_cast<std::int16_t>(c.K > 2 ? c.K + 1 : 3);
      return gt[0];
    };
    const int n = 17;
    // Every individual takes every genotype in turn while the others hold a
    // shifted pattern that must survive each write.
    for (std::size_t shift = 0; shift < genotypes.size(); ++shift) {
      Column col(gtypecolumnlength(n, c.k));
      auto patternof = [&](int i) { return genotypes[(static_cast<std::size_t>(i) + shift) % genotypes.size()]; };
      for (int i = 1; i <= n; ++i) setgtype(patternof(i), col.at, i, c.k, id2);
      for (int target = 1; target <= n; ++target) {
        for (const auto& gt : genotypes) {
          setgtype(gt, col.at, target, c.k, id2);
          std::int16_t g = -1;
          getgtype(g, col.at, target, c.k, l23g);
          ASSERT_EQ(g, expected(gt)) << "individual " << target << " genotype " << int(gt[0]) << "/" << int(gt[1]);
        }
        setgtype(patternof(target), col.at, target, c.k, id2);
        for (int i = 1; i <= n; ++i) {
          std::int16_t g = -1;
          getgtype(g, col.at, i, c.k, l23g);
          ASSERT_EQ(g, expected(patternof(i))) << "neighbour " << i << " after writing " << target;
        }
      }
    }
  }
}

TEST(PackedStore, IdentifierOfEitherOrderAtAManyAlleleLocus) {
  const auto id2 = genotypeid2of(7);
  const auto l23g = l23gof(3, 8);
  Column col(gtypecolumnlength(4, 7));
  ASSERT_EQ(col.words.size(), 4u);
  setgtype({3, 5}, col.at, 1, 7, id2);
  setgtype({5, 3}, col.at, 2, 7, id2);
  EXPECT_EQ(col.words(1), col.words(2));
  EXPECT_EQ(col.words(1), expectedid(3, 5, 7));
  // Identifier 3 at a many-allele locus is the homozygote 3/3, not translated.
  setgtype({3, 3}, col.at, 3, 7, id2);
  std::int16_t g = -1;
  getgtype(g, col.at, 3, 7, l23g);
  EXPECT_EQ(g, 3);
}

}  // namespace
}  // namespace vorpel
