// Selfing-aware and family-corrected allele frequencies and their cache.
#include "prep/selfingfreq.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "control/checkdata.hpp"
#include "control/shared_data/variables.hpp"
#include "control/threads.hpp"
#include "prep/dataprocess.hpp"
#include "prep/initialize.hpp"
#include "selfingdata.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::capturestdout;
using testing::Data;
using testing::Person;
using testing::readfile;
using testing::TempDir;
using testing::writefile;
using Freqs = std::vector<std::vector<double>>;

// The frequency vectors max(2, n_l) long, locus by locus.
Freqs frequencies() {
  const auto& v = variables;
  Freqs f;
  for (int l = 1; l <= v.numloci; ++l) {
    f.emplace_back();
    for (int a = 1; a <= std::max(2, v.obsnumallele(l)); ++a) f.back().push_back(v.obsallelefre(l)(a));
  }
  return f;
}

void expectnear(const Freqs& got, const Freqs& want, double tol, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t l = 0; l < want.size(); ++l) {
    ASSERT_EQ(got[l].size(), want[l].size()) << what;
    for (std::size_t a = 0; a < want[l].size(); ++a)
      EXPECT_NEAR(got[l][a], want[l][a], tol) << what << " locus " << l + 1;
  }
}

// Genotype codes of individual i (offspring, then the candidates) at locus l.
std::pair<int, int> gtype(int i, int l) {
  const auto& v = variables;
  if (i <= v.smplsize) return {v.indivgtype(1, i, l), v.indivgtype(2, i, l)};
  return {v.cndgtype(1, i - v.smplsize, l), v.cndgtype(2, i - v.smplsize, l)};
}

// Log likelihood of the codominant genotypes of every individual given its
// inbreeding value f_i: P(a/a) = (1 - f) q_a^2 + f q_a, P(a/b) = 2 (1 - f) q_a q_b.
double loglikelihood(const Freqs& q, const std::vector<double>& f) {
  const auto& v = variables;
  double ll = 0;
  for (int i = 1; i <= static_cast<int>(f.size()); ++i)
    for (int l = 1; l <= v.numloci; ++l) {
      const auto [a, b] = gtype(i, l);
      if (a <= 0 || v.obsnumallele(l) < 2) continue;
      const double fi = f[static_cast<std::size_t>(i) - 1];
      const double qa = q[l - 1][a - 1], qb = q[l - 1][b - 1];
      ll += std::log(a == b ? (1 - fi) * qa * qa + fi * qa : 2 * (1 - fi) * qa * qb);
    }
  return ll;
}

TEST(SelfingFrequencies, ValuesStayInRange) {
  const testing::SelfingSample samples[] = {
      {40, 10, 4, 4, 0, 0.4, 0.05, 1},
      {30, 0, 3, 6, 2, 0.7, 0.1, 2},
      {25, 8, 2, 2, 3, 0.0, 0.0, 3},
      {60, 20, 5, 3, 1, 0.9, 0.2, 4},
  };
  for (const auto& s : samples) {
    TempDir dir;
    testing::loadselfing(s);
    testing::prepare();
    FArray<double, 1> f;
    const int iterations = selfingiteration(f);
    EXPECT_GE(iterations, 1);
    EXPECT_LE(iterations, 2000);
    const auto q = frequencies();
    for (int l = 1; l <= variables.numloci; ++l) {
      const int n = variables.obsnumallele(l);
      double sum = 0;
      for (int a = 1; a <= n; ++a) {
        EXPECT_GE(q[l - 1][a - 1], 0.0) << "seed " << s.seed;
        sum += q[l - 1][a - 1];
      }
      if (n > 1) {
        EXPECT_NEAR(sum, 1.0, 1e-12) << "seed " << s.seed << " locus " << l;
      }
    }
    ASSERT_EQ(f.size(), static_cast<std::size_t>(s.offspring + s.candidates));
    for (int i = 1; i <= static_cast<int>(f.size()); ++i) {
      EXPECT_GE(f(i), 0.0) << "seed " << s.seed;
      EXPECT_LE(f(i), 0.5) << "seed " << s.seed;
    }
  }
}

// The iteration is an expectation-maximisation of the likelihood above, with
// each inbreeding value kept at or below 0.5: where it stops, no small move of
// a frequency pair or of one inbreeding value raises the likelihood. Every
// individual is inbred and typed at many loci; a value that still ends near 0
// is left out, as the iteration closes in on 0 only slowly.
TEST(SelfingFrequencies, EndsAtAMaximumOfTheLikelihood) {
  TempDir dir;
  testing::loadselfing({60, 15, 30, 4, 0, 1.0, 0.05, 8, 0.4});
  initialize();
  dataprocess();
  // Run again from the frequencies reached, for the inbreeding values.
  FArray<double, 1> fa;
  selfingiteration(fa);
  const Freqs q = frequencies();
  std::vector<double> f(fa.storage().begin(), fa.storage().end());
  const double best = loglikelihood(q, f);
  const double d = 2e-3;
  int moves = 0;
  for (int l = 1; l <= variables.numloci; ++l) {
    const int n = variables.obsnumallele(l);
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) {
        if (a == b || q[l - 1][b] < 2 * d) continue;
        Freqs moved = q;
        moved[l - 1][a] += d;
        moved[l - 1][b] -= d;
        EXPECT_LE(loglikelihood(moved, f), best + 1e-9) << "locus " << l;
        ++moves;
      }
  }
  for (std::size_t i = 0; i < f.size(); ++i)
    for (double step : {-d, d}) {
      if (f[i] < 0.05) continue;
      std::vector<double> moved = f;
      moved[i] += step;
      if (moved[i] < 0 || moved[i] > 0.5) continue;
      EXPECT_LE(loglikelihood(q, moved), best + 1e-9) << "individual " << i + 1 << " f " << f[i] << " step " << step;
      ++moves;
    }
  EXPECT_GT(moves, 100);
}

// Without homozygotes every typed individual is outbred and the frequencies
// are the plain allele counts of offspring and candidates; an individual
// missing everywhere gets the cap 0.5.
TEST(SelfingFrequencies, NoHomozygotes) {
  TempDir dir;
  Data d;
  d.numsex = 1;
  d.dominant = {0, 0};
  d.offspring = {
      {"o1", {{1, 2}, {5, 7}}}, {"o2", {{1, 3}, {5, 7}}}, {"o3", {{2, 3}, {5, 7}}}, {"o4", {{1, 2}, {5, 7}}}};
  d.fathers = {{"c1", {{1, 3}, {5, 7}}}, {"c2", {{0, 0}, {0, 0}}}};
  d.mothers = d.fathers;
  testing::loaddata(d);
  variables.allowinbreeding = 1;
  testing::prepare();
  FArray<double, 1> f;
  const int iterations = selfingiteration(f);
  EXPECT_LE(iterations, 2);
  // Allele counts: 1: 4, 2: 3, 3: 3 of 10; 5 and 7: 5 each.
  expectnear(frequencies(), {{0.4, 0.3, 0.3}, {0.5, 0.5}}, 1e-15, "plain counts");
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(f(i), 0.0) << i;
  EXPECT_EQ(f(6), 0.5);
}

// Frequencies at the edge (an allele at 0 or 1 where its phenotype or its
// homozygotes were seen) make denominators of the update zero; the iteration
// goes on without a value that is not a number.
TEST(SelfingFrequencies, EdgeFrequenciesGiveNoNaN) {
  const struct {
    const char* what;
    int locus;
    std::vector<double> forced;
  } cases[] = {
      {"dominant, recessive allele at 0", 3, {1.0, 0.0}},
      {"dominant, recessive allele at 1", 3, {0.0, 1.0}},
      {"codominant, one allele at 0", 1, {0.0, 0.5, 0.5}},
      {"codominant, one allele at 1", 1, {1.0, 0.0, 0.0}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing::loadselfing({30, 5, 2, 3, 1, 0.6, 0.0, 17});
    testing::prepare();
    ASSERT_EQ(variables.obsnumallele(c.locus), static_cast<int>(c.forced.size())) << c.what;
    for (std::size_t a = 0; a < c.forced.size(); ++a)
      variables.obsallelefre(c.locus)(static_cast<int>(a) + 1) = c.forced[a];
    FArray<double, 1> f;
    selfingiteration(f);
    for (const auto& locus : frequencies()) {
      double sum = 0;
      for (double q : locus) {
        EXPECT_TRUE(std::isfinite(q)) << c.what;
        sum += q;
      }
      EXPECT_NEAR(sum, 1.0, 1e-12) << c.what;
    }
    for (int i = 1; i <= static_cast<int>(f.size()); ++i) {
      EXPECT_TRUE(f(i) >= 0.0 && f(i) <= 0.5) << c.what << " individual " << i;
    }
  }
}

TEST(SelfingFrequencies, ThreadCountDoesNotMatter) {
  if (!threads::available()) GTEST_SKIP() << "built without threads";
  Freqs results[2];
  std::vector<double> inbreeding[2];
  const int counts[2] = {1, 4};
  for (int k = 0; k < 2; ++k) {
    TempDir dir;
    threads::set_num_threads(counts[k]);
    testing::loadselfing({3000, 300, 4, 5, 1, 0.6, 0.05, 11});
    testing::prepare();
    // Once more from the starting frequencies, for the inbreeding values too.
    for (int l = 1; l <= variables.numloci; ++l)
      for (int a = 1; a <= variables.obsnumallele(l); ++a) variables.obsallelefre(l)(a) = variables.obsallelefre0(a, l);
    FArray<double, 1> f;
    selfingiteration(f);
    results[k] = frequencies();
    inbreeding[k].assign(f.storage().begin(), f.storage().end());
  }
  expectnear(results[1], results[0], 1e-12, "4 threads against 1");
  ASSERT_EQ(inbreeding[0].size(), inbreeding[1].size());
  for (std::size_t i = 0; i < inbreeding[0].size(); ++i) EXPECT_NEAR(inbreeding[1][i], inbreeding[0][i], 1e-12);
}

// --- The cache -------------------------------------------------------------

std::string le32(std::uint32_t n) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[static_cast<std::size_t>(k)] = static_cast<char>((n >> (8 * k)) & 255);
  return s;
}

// A cache file written from the layout: five loci to a record, then one
// record per remaining locus; 8-byte little-endian reals framed by lengths.
std::string cachefile(const Freqs& f) {
  std::string out;
  auto record = [&](std::size_t first, std::size_t last) {
    std::string data;
    for (std::size_t l = first; l < last; ++l)
      for (double x : f[l]) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &x, 8);
        for (int k = 0; k < 8; ++k) data += static_cast<char>((bits >> (8 * k)) & 255);
      }
    out += le32(static_cast<std::uint32_t>(data.size())) + data + le32(static_cast<std::uint32_t>(data.size()));
  };
  const std::size_t nl = f.size();
  for (std::size_t k = 0; 5 * (k + 1) <= nl; ++k) record(5 * k, 5 * k + 5);
  for (std::size_t l = nl - nl % 5; l < nl; ++l) record(l, l + 1);
  return out;
}

// Frequencies that no computation gives: a / (n (n + 1) / 2) for allele a.
Freqs marker(const Freqs& like) {
  Freqs m = like;
  for (auto& locus : m) {
    const double n = static_cast<double>(locus.size());
    for (std::size_t a = 0; a < locus.size(); ++a) locus[a] = (a + 1.0) / (n * (n + 1) / 2);
  }
  return m;
}

const testing::SelfingSample cached{30, 6, 7, 3, 1, 0.5, 0.05, 5};

// The frequencies computed without any cache.
Freqs computed() {
  testing::loadselfing(cached);
  testing::prepare();
  return frequencies();
}

TEST(SelfingFrequencies, CacheRecordsOfTwelveLoci) {
  TempDir dir;
  testing::loadselfing({50, 10, 12, 3, 0, 0.5, 0.0, 9});
  variables.displayq = 1;
  const std::string screen = capturestdout(testing::prepare);
  for (int l = 1; l <= 12; ++l) ASSERT_EQ(variables.obsnumallele(l), 3);
  EXPECT_NE(screen.find("Writing updated allele frequency...\n"), std::string::npos);
  const std::string file = readfile("selfing.InbAlleleFr");
  std::vector<std::uint32_t> lengths;
  for (std::size_t at = 0; at + 4 <= file.size();) {
    std::uint32_t n = 0;
    std::memcpy(&n, file.data() + at, 4);
    lengths.push_back(n);
    at += 4 + n + 4;
  }
  EXPECT_EQ(lengths, (std::vector<std::uint32_t>{120, 120, 24, 24}));
  EXPECT_EQ(file, cachefile(frequencies()));
}

// Each case starts from a snapshot of the data and a complete cache holding
// marker frequencies, damages something and starts again.
TEST(SelfingFrequencies, CacheUseAndRepair) {
  const struct {
    const char* what;
    std::function<void(const Freqs&)> damage;
    bool used;
  } cases[] = {
      {"complete cache of the same data", [](const Freqs&) {}, true},
      {"cut short",
       [](const Freqs&) {
         const auto c = readfile("selfing.InbAlleleFr");
         writefile("selfing.InbAlleleFr", c.substr(0, c.size() - 4));
       },
       false},
      {"a record one value short",
       [](const Freqs& m) {
         Freqs shorter = m;
         shorter[0].pop_back();
         writefile("selfing.InbAlleleFr", cachefile(shorter));
       },
       false},
      {"a record more",
       [](const Freqs& m) {
         Freqs longer = m;
         longer.push_back({0.5, 0.5});
         writefile("selfing.InbAlleleFr", cachefile(longer));
       },
       false},
      {"a value that is not a number",
       [](const Freqs& m) {
         Freqs bad = m;
         bad[6][1] = std::nan("");
         writefile("selfing.InbAlleleFr", cachefile(bad));
       },
       false},
      {"no snapshot", [](const Freqs&) { std::filesystem::remove("selfing.data"); }, false},
      {"data changed since the snapshot", [](const Freqs&) { variables.droprate(2) += 2e-5; }, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Freqs plain = computed();  // no cache yet, display off: nothing written
    ASSERT_FALSE(std::filesystem::exists("selfing.InbAlleleFr"));
    std::int32_t r = 0;
    setstartloc(2, r);
    const Freqs m = marker(plain);
    writefile("selfing.InbAlleleFr", cachefile(m));

    testing::loadselfing(cached);
    c.damage(m);
    const std::string before = readfile("selfing.InbAlleleFr");
    variables.displayq = 1;
    const std::string screen = capturestdout(testing::prepare);
    const bool read = screen.find("Reading updated allele frequency...") != std::string::npos;
    const bool written = screen.find("Writing updated allele frequency...") != std::string::npos;
    if (c.used) {
      expectnear(frequencies(), m, 0.0, c.what);
      EXPECT_TRUE(read && !written) << c.what;
      EXPECT_EQ(readfile("selfing.InbAlleleFr"), before) << c.what;
    } else {
      // Computed from the starting frequencies, whatever part of the cache was read.
      expectnear(frequencies(), plain, 0.0, c.what);
      EXPECT_TRUE(written) << c.what;
      EXPECT_EQ(readfile("selfing.InbAlleleFr"), cachefile(plain)) << c.what;
    }
  }
}

TEST(SelfingFrequencies, ProgressAndLargeLocusCounts) {
  TempDir dir;
  testing::loadselfing({3, 1, 1000, 2, 0, 0.5, 0.0, 13});
  variables.displayq = 1;
  const std::string screen = capturestdout(testing::prepare);
  const auto at = [&](const std::string& s) { return screen.find(s); };
  ASSERT_NE(at("Updating allele frequencies by accounting for selfing...\n"), std::string::npos);
  EXPECT_NE(at("\r Iterate:1"), std::string::npos);
  const auto w = at("Writing updated allele frequency...\n  Locus = 1 - 1000\n  Done for locus 1 - 1000\n");
  EXPECT_NE(w, std::string::npos);
  EXPECT_LT(at("Updating"), w);
}

// --- The gate and the single-family correction ------------------------------

// Dioecious data whose single-family correction can be worked out by hand:
// offspring given as (count, allele, allele), one codominant locus.
Data family(const std::vector<std::tuple<int, int, int>>& groups) {
  Data d;
  d.dominant = {0};
  int k = 0;
  for (const auto& [count, a, b] : groups)
    for (int j = 0; j < count; ++j) d.offspring.push_back({"o" + std::to_string(++k), {{a, b}}});
  return d;
}

// Loads d, prepares it without any correction (family prior above 3, no
// shared parent), and returns the frequencies before the correction.
Freqs prepared(const Data& d, double e) {
  testing::loaddata(d);
  auto& v = variables;
  v.othererrorrate(1) = e;
  v.ewenmeannumprnt(1) = v.ewenmeannumprnt(2) = 5;
  initialize();
  dataprocess();
  return frequencies();
}

TEST(SingleFamily, WorkedByHand) {
  const std::vector<std::tuple<int, int, int>> three = {{60, 1, 2}, {37, 1, 3}, {3, 2, 3}};
  // Listed so that the allele names are first seen in the order 1, 2, 3, 4 and
  // so coded alike.
  const std::vector<std::tuple<int, int, int>> four = {{4, 1, 2}, {9, 1, 3}, {6, 2, 4}, {1, 2, 3}};
  const struct {
    const char* what;
    std::vector<std::tuple<int, int, int>> groups;
    double e;
    std::vector<Person> fathers, mothers;
    int haplodiploid;
    std::vector<double> expected;  // empty: unchanged
  } cases[] = {
      // {1,1} accepted with 3 mismatches (M = 3): q = (1/3 + 17/72, 190/3, 121/3).
      {"three alleles, 3 mismatches", three, 0.01, {}, {}, 0, {41.0 / 7505, 4560.0 / 7505, 2904.0 / 7505}},
      {"three alleles, 4 mismatches", {{59, 1, 2}, {37, 1, 3}, {4, 2, 3}}, 0.01, {}, {}, 0, {}},
      // No error: M = 1, so one mismatch passes and no bonus is given.
      {"error-free, 1 mismatch",
       {{60, 1, 2}, {39, 1, 3}, {1, 2, 3}},
       0.0,
       {},
       {},
       0,
       {1.0 / 306, 184.0 / 306, 121.0 / 306}},
      {"error-free, 2 mismatches", {{60, 1, 2}, {38, 1, 3}, {2, 2, 3}}, 0.0, {}, {}, 0, {}},
      {"error rate above the limit", four, 0.2, {}, {}, 0, {}},
      // {1,1} fails on the six 2/4; {1,2} passes: q = 1/4 + (4w, 4w, 10, 6), w = 3/8.
      {"four alleles, second set", four, 0.01, {}, {}, 0, {0.0875, 0.0875, 0.5125, 0.3125}},
      {"candidates add their alleles",
       four,
       0.01,
       {{"f1", {{3, 3}}}},
       {{"m1", {{1, 1}}}},
       0,
       {3.75 / 24, 1.75 / 24, 12.25 / 24, 6.25 / 24}},
      {"haploid fathers add one allele",
       four,
       0.01,
       {{"f1", {{3, 3}}}},
       {{"m1", {{1, 1}}}},
       1,
       {3.75 / 23, 1.75 / 23, 11.25 / 23, 6.25 / 23}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Data d = family(c.groups);
    d.fathers = c.fathers;
    d.mothers = c.mothers;
    if (c.haplodiploid == 1) {
      d.haplodiploid = 1;
      d.ploidy1 = 1;
    }
    const Freqs before = prepared(d, c.e);
    singlefamilycorrection();
    const Freqs after = frequencies();
    if (c.expected.empty()) {
      expectnear(after, before, 0.0, c.what);
    } else {
      expectnear(after, {c.expected}, 1e-15, c.what);
    }
  }
}

// Which path the frequencies take, and whether the cache is written (display on).
TEST(SingleFamily, Gate) {
  const auto sample = [] {
    Data d = family({{4, 1, 2}, {9, 1, 3}, {6, 2, 4}, {1, 2, 3}});
    d.fathers = {{"f1", {{3, 3}}}, {"f2", {{1, 2}}}};
    d.mothers = {{"m1", {{1, 1}}}};
    return d;
  };
  const struct {
    const char* what;
    std::function<void()> setup;
    bool corrected;
  } cases[] = {
      {"family prior of 3 or less", [] { variables.ewenmeannumprnt(2) = 3; }, true},
      {"family prior above 3, no dominating family", [] {}, false},
      {"a known father of 16 of 20 offspring",
       [] {
         for (int i = 1; i <= 16; ++i) variables.indivparent(i, 1) = 2;
       },
       true},
      {"a known father of 15 of 20 offspring",
       [] {
         for (int i = 1; i <= 15; ++i) variables.indivparent(i, 1) = 2;
       },
       false},
      {"a maternal sibship of 16",
       [] {
         for (int i = 5; i <= 20; ++i) variables.knownsibship(i, 2) = 4;
       },
       true},
      {"population frequencies given",
       [] {
         variables.ewenmeannumprnt(2) = 3;
         variables.popallelefreknownq = 1;
       },
       false},
      {"more candidates than twice the offspring",
       [] {
         variables.ewenmeannumprnt(2) = 3;
         variables.numcandidate(2) = 39;
       },
       false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Freqs before = prepared(sample(), 0.01);
    singlefamilycorrection();
    const Freqs corrected = frequencies();
    prepared(sample(), 0.01);
    c.setup();
    variables.displayq = 1;
    capturestdout(inballelefre);
    const Freqs after = frequencies();
    const int n2 = variables.numcandidate(2);
    variables.numcandidate(2) = 1;  // back to the allocated tables
    expectnear(after, c.corrected ? corrected : before, 0.0, c.what);
    EXPECT_EQ(std::filesystem::exists("fixture.InbAlleleFr"), c.corrected) << c.what << " " << n2;
  }
}

}  // namespace
}  // namespace vorpel
