// Effective population size: the Ne formula and its sentinels, the rounding
// into 32 bits, the sib-pair counts against a direct pair enumeration, the
// non-random-mating coefficient, the sampling interval, the heterozygote-
// excess estimate against hand computation, the ".Ne" file, and the
// estimates on simulated random-mating samples.
#include "results/effectivesize.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "errorfixture.hpp"
#include "results/results.hpp"
#include "simulator.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

constexpr std::int32_t INF = kInfiniteNe;

// ---- Rounding into 32 bits ----

TEST(RoundSaturate, HalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(roundsaturate(2.5), 3);
  EXPECT_EQ(roundsaturate(-2.5), -3);
  EXPECT_EQ(roundsaturate(2.4999), 2);
  EXPECT_EQ(roundsaturate(2147483646.4), 2147483646);
  EXPECT_EQ(roundsaturate(2147483646.5), INF);
  EXPECT_EQ(roundsaturate(1e300), INF);
  EXPECT_EQ(roundsaturate(std::numeric_limits<double>::infinity()), INF);
  EXPECT_EQ(roundsaturate(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(roundsaturate(std::nan("")), INF);
  EXPECT_EQ(roundsaturate(std::nan(""), 0), 0);
}

// ---- nevalue ----

struct NeCase {
  int numsex, haplodiploid, N;
  std::int64_t t, u;
  double alpha;
  int v;
  std::int32_t ne;
};

class NeValue : public ::testing::TestWithParam<NeCase> {};

TEST_P(NeValue, FromPairCounts) {
  const NeCase k = GetParam();
  auto& v = variables;
  v.numsex = k.numsex;
  v.haplodiploid = k.haplodiploid;
  v.smplsize = k.N;
  EXPECT_EQ(nevalue(k.t, k.u, k.alpha, k.v), k.ne);
}

// Values worked by hand: e = (N - v)(N - v - 1)/2, Ne = round(1/f).
INSTANTIATE_TEST_SUITE_P(Cases, NeValue,
                         ::testing::Values(NeCase{2, 0, 20, 0, 0, 0.3, 0, INF},          // no pair: infinite
                                           NeCase{2, 0, 20, 10, 10, 0.0, 0, 38},         // f = 0.25 * 20 / 190
                                           NeCase{2, 0, 20, 10, 10, 0.2, 0, 24},         // (3a + 1) = 1.6: 23.75
                                           NeCase{2, 0, 20, 10, 10, 0.0, 5, 21},         // e = 105
                                           NeCase{2, 0, 20, 10, 10, 0.0, 19, INF},       // N - v = 1: no pair left
                                           NeCase{2, 0, 20, 1, 0, 0.0, 20, INF},         // N - v = 0
                                           NeCase{2, 1, 20, 10, 10, 0.0, 0, 57},         // (2t + u) / 9e = 30 / 1710
                                           NeCase{1, 0, 20, 10, 10, 0.0, 0, 38},         // h = 0
                                           NeCase{1, 0, 20, 20, 10, 1.0 / 3.0, 0, 19},   // h = 0.5: first formula
                                           NeCase{1, 0, 20, 20, 10, 0.5, 0, 30},         // h = 2/3, d = 1/6: 29.85
                                           NeCase{1, 0, 20, 20, 10, 9.0 / 11.0, 0, 50},  // h = 0.9, d = 0.4: 50.07
                                           NeCase{1, 0, 20, 20, 10, 0.99, 0, 77},        // h > 0.9: 76.75
                                           NeCase{2, 0, 100000, 1, 0, 0.0, 0, INF},      // f below 2^-31
                                           NeCase{2, 0, 32767, 3000000000LL, 0, 0.0, 0, 1}));  // counts beyond 32 bits

// ---- Sib-pair counts ----

struct PairKind {
  int numsex, haplodiploid, allmonogamy, haploid;  // haploid: number of haploid offspring
};

// The counts by enumerating every pair, as defined.
SibPairs pairsbydefinition() {
  const auto& v = variables;
  const int N = v.smplsize;
  SibPairs p;
  auto F = [&](int i) { return v.offtgt(i, 1); };
  auto M = [&](int i) { return v.offtgt(i, 2); };
  if (v.smplsizedh(1) == 0) {
    for (int i = 2; i <= N; ++i)
      for (int j = 1; j < i; ++j) {
        if (v.numsex == 1) {
          p.t += (F(j) == F(i)) + (F(j) == M(i)) + (M(j) == F(i)) + (M(j) == M(i));
        } else {
          p.t += F(j) == F(i);
          p.u += M(j) == M(i);
        }
      }
    if (v.numsex == 2 && v.allmonogamy == 1 && v.haplodiploid == 0) p.u = p.t;
    if (v.numsex == 2 && v.haplodiploid == 1) p.u *= 4;
    return p;
  }
  const double D = v.smplsizedh(1), G = v.smplsizedh(2);
  double td = 0, ud = 0, c1 = 0, c2 = 0;
  for (int i = 2; i <= N; ++i)
    for (int j = 1; j < i; ++j) {
      const int k = v.offploid(i) + v.offploid(j);
      if (k == 4) {
        td += F(j) == F(i);
        ud += M(j) == M(i);
      } else if (k == 2) {
        c1 += M(j) == M(i);
      } else {
        c2 += M(j) == M(i);
      }
    }
  const double O = static_cast<double>((static_cast<std::int64_t>(N) * (N - 1)) / 2);
  const double P = G * (G - 1) / 2, H = P + 0.01, J = D * (D - 1) / 2 + 0.01, I = D * G + 0.01;
  p.t = P > 0 ? std::llround(td * O / P) : 0;
  double x = 4 * ((ud / H) * H * H + (c1 / J) * J * J + (c2 / I) * I * I) / (I * I + J * J + H * H);
  if (D == 1) x /= 3;
  p.u = std::llround(x * O);
  return p;
}

class SibPairCounts : public ::testing::TestWithParam<PairKind> {};

TEST_P(SibPairCounts, EqualPairEnumeration) {
  const PairKind k = GetParam();
  std::mt19937 rng(91);
  auto& v = variables;
  for (int rep = 0; rep < 20; ++rep) {
    variables = Variables{};
    const int N = 6 + static_cast<int>(rng() % 30);
    v.smplsize = N;
    v.numsex = k.numsex;
    v.haplodiploid = k.haplodiploid;
    v.allmonogamy = k.allmonogamy;
    v.offtgt.allocate(N, 3);
    v.prnttgt.allocate(N, 2);
    v.offploid.allocate(N);
    const int nf = 1 + static_cast<int>(rng() % 6), nm = 1 + static_cast<int>(rng() % 6);
    const int haploid = std::min(k.haploid, N);
    for (int i = 1; i <= N; ++i) {
      v.offploid(i) = static_cast<std::int8_t>(i <= haploid ? 1 : 2);
      ++v.smplsizedh(v.offploid(i));
      v.offtgt(i, 1) = 1 + static_cast<int>(rng() % static_cast<unsigned>(nf));
      v.offtgt(i, 2) = k.numsex == 1 ? 1 + static_cast<int>(rng() % static_cast<unsigned>(nf))
                                     : 1 + static_cast<int>(rng() % static_cast<unsigned>(nm));
    }
    const SibPairs want = pairsbydefinition();
    const SibPairs got = sibpaircounts();
    EXPECT_EQ(got.t, want.t) << rep;
    EXPECT_EQ(got.u, want.u) << rep;
    EXPECT_EQ(got.v, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SibPairCounts,
                         ::testing::Values(PairKind{2, 0, 0, 0}, PairKind{2, 0, 1, 0}, PairKind{2, 1, 0, 0},
                                           PairKind{1, 0, 0, 0}, PairKind{2, 1, 0, 4}, PairKind{2, 1, 0, 1},
                                           PairKind{2, 1, 0, 1000}));

// Two offspring with the same parents contribute 2 in a monoecious species,
// and so do two whose parents appear in swapped roles; a selfed offspring
// with one of its parent's outbred offspring 2 as well.
TEST(SibPairCounts, MonoeciousRoles) {
  variables = Variables{};
  auto& v = variables;
  v.smplsize = 2;
  v.numsex = 1;
  v.offtgt.allocate(2, 3);
  v.prnttgt.allocate(2, 2);
  v.smplsizedh(2) = 2;
  const std::array<std::array<int, 4>, 4> cases{{{1, 2, 1, 2}, {1, 2, 2, 1}, {3, 3, 3, 4}, {1, 2, 3, 4}}};
  const std::array<int, 4> want{2, 2, 2, 0};
  for (std::size_t c = 0; c < cases.size(); ++c) {
    v.offtgt(1, 1) = cases[c][0];
    v.offtgt(1, 2) = cases[c][1];
    v.offtgt(2, 1) = cases[c][2];
    v.offtgt(2, 2) = cases[c][3];
    EXPECT_EQ(sibpaircounts().t, want[c]) << c;
    EXPECT_EQ(sibpaircounts().u, 0);
  }
}

// v counts distinct sampled offspring assigned as candidate parents.
TEST(SibPairCounts, OffspringAssignedAsParents) {
  variables = Variables{};
  auto& v = variables;
  v.smplsize = 5;
  v.offtgt.allocate(5, 3);
  v.prnttgt.allocate(5, 2);
  v.smplsizedh(2) = 5;
  v.numcandidate(1) = 3;
  v.numcandidate(2) = 2;
  v.numcndinoffspring(1) = 1;
  v.numcndinoffspring(2) = 1;
  v.cndinoffspring.allocate(3, 2);
  v.cndinoffspring(2, 1) = 4;  // candidate father 2 is offspring 4
  v.cndinoffspring(1, 2) = 5;  // candidate mother 1 is offspring 5
  const std::array<int, 5> fathers{2, 2, 1, 0, 3}, mothers{1, 0, 2, 1, 0};
  for (int i = 1; i <= 5; ++i) {
    v.offtgt(i, 1) = i;
    v.offtgt(i, 2) = i;
    v.prnttgt(i, 1) = fathers[static_cast<std::size_t>(i - 1)];
    v.prnttgt(i, 2) = mothers[static_cast<std::size_t>(i - 1)];
  }
  EXPECT_EQ(sibpaircounts().v, 2);
  v.numcndinoffspring(2) = 0;
  EXPECT_EQ(sibpaircounts().v, 1);
}

// ---- Data sets read through the program's preparation ----

// A diploid sample given as allele pairs per offspring and locus (raw names).
void preparegenotypes(const std::vector<std::vector<std::pair<int, int>>>& offspring,
                      const std::vector<int>& dominant) {
  testing::Data d;
  d.dominant = dominant;
  int k = 0;
  for (const auto& g : offspring) d.offspring.push_back({"o" + std::to_string(++k), g, 2});
  std::vector<testing::SimLocus> loci;
  for (int dom : dominant) loci.push_back({2, dom, 0.0, 0.0});
  testing::preparesample(d, loci, 1);
}

TEST(AlfaProb, NegativeLogLikelihoodByHand) {
  // Locus 1 codominant: 1/1, 1/2, 2/2, 2/2; locus 2 dominant: phenotypes 1, 1, 2, 2.
  preparegenotypes({{{11, 11}, {1, 1}}, {{11, 12}, {1, 1}}, {{12, 12}, {2, 2}}, {{12, 12}, {2, 2}}}, {0, 1});
  const auto& v = variables;
  // The preparation numbers the alleles by decreasing frequency: 12 is allele 1.
  ASSERT_EQ(v.rawallele(1)(1), 12);
  const double q1 = v.obsallelefre(1)(1), q2 = v.obsallelefre(1)(2), d2 = v.obsallelefre(2)(2);
  for (double a : {-0.3, 0.0, 0.25}) {
    const double want = -(2 * std::log(q1 * (1 - a) + a) + std::log(q2 * (1 - a) + a) + std::log(1 - a) +
                          2 * std::log(1 + d2 * (1 - a)) + 2 * std::log(d2 * (1 - a) + a));
    EXPECT_NEAR(alfaprob(a), want, 1e-12) << a;
  }
  // A homozygote impossible at this alpha: the guarded logarithm.
  EXPECT_GE(alfaprob(-1.0), 1e299);
}

// Offspring genotypes drawn with inbreeding coefficient F: homozygous by
// descent with probability F.
std::vector<std::vector<std::pair<int, int>>> inbredsample(std::mt19937& rng, int n, int loci, double F) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const std::array<double, 4> p{0.4, 0.3, 0.2, 0.1};
  auto allele = [&] {
    double x = u(rng);
    for (int a = 0; a < 4; ++a)
      if ((x -= p[static_cast<std::size_t>(a)]) < 0) return 11 + a;
    return 14;
  };
  std::vector<std::vector<std::pair<int, int>>> out;
  for (int i = 0; i < n; ++i) {
    std::vector<std::pair<int, int>> g;
    for (int l = 0; l < loci; ++l) {
      const int a = allele();
      g.push_back({a, u(rng) < F ? a : allele()});
    }
    out.push_back(g);
  }
  return out;
}

TEST(AlfaEstimate, FindsTheInbreedingOfTheSample) {
  std::mt19937 rng(5);
  for (const double F : {0.0, 0.4}) {
    preparegenotypes(inbredsample(rng, 300, 5, F), {0, 0, 0, 0, 0});
    double alpha = -7.0;
    alfaestimate(alpha);
    EXPECT_NEAR(alpha, F, 0.1) << F;
    // A grid value.
    EXPECT_NEAR(alpha * 100.0, std::round(alpha * 100.0), 1e-9);
  }
}

// ---- Sampling interval ----

TEST(GeneticSampling, InfiniteNeGivesTheWholeRange) {
  std::array<std::int32_t, 2> ci{};
  geneticsampling(2147483601, 0.5f, ci);
  EXPECT_EQ(ci, (std::array<std::int32_t, 2>{1, INF}));
}

TEST(GeneticSampling, NoSpreadBracketsTheSampleSizeAndLargeSpreadReachesInfinity) {
  variables.idum = -17;
  std::array<std::int32_t, 2> ci{};
  // Without spread every value is a sample of 20 offspring from Poisson(2)
  // families: h(h - 1)/l lies near h - 1.
  geneticsampling(20, 0.0f, ci);
  EXPECT_LE(ci[0], ci[1]);
  EXPECT_GE(ci[0], 8);
  EXPECT_LE(ci[1], 60);
  EXPECT_LE(ci[0], 19);
  EXPECT_GE(ci[1], 19);
  // Half the draws of 1/(2 Ne) fall at or below zero.
  geneticsampling(20, 1.0f, ci);
  EXPECT_EQ(ci[1], INF);
}

// ---- Heterozygote excess ----

// Two-allele loci of N = 22 offspring (the last two untyped): a locus with
// h heterozygotes and the others split between the homozygotes.
std::vector<std::vector<std::pair<int, int>>> hetsample(const std::vector<int>& hets) {
  const int N = 22;
  std::vector<std::vector<std::pair<int, int>>> out(N);
  for (int h : hets)
    for (int i = 0; i < N; ++i) {
      std::pair<int, int> g{0, 0};
      if (i < h)
        g = {11, 12};
      else if (i < 20)
        g = (i - h) % 2 == 0 ? std::pair<int, int>{11, 11} : std::pair<int, int>{12, 12};
      out[static_cast<std::size_t>(i)].push_back(g);
    }
  return out;
}

// The estimate worked from its definition for those loci (q the t quantile).
void hetbyhand(const std::vector<int>& hets, double q, std::int32_t& ne, std::array<std::int32_t, 2>& ci) {
  const double N = 22;
  double S = 0, Q = 0;
  for (int h : hets) {
    const int homs = 20 - h;
    const double A1 = h + 2.0 * ((homs + 1) / 2), A2 = h + 2.0 * (homs / 2);
    double sum = 0;
    for (double A : {A1, A2}) {
      const double p = A / (A1 + A2);
      sum += (h / N) / (p * (1 - p) * 4 * N / (2 * N - 1));
    }
    const double D = sum / 2 - 1;
    S += D;
    Q += std::pow(2 / (1 / (D + 1) + 1 / D), 2);
  }
  const double L = static_cast<double>(hets.size());
  const double D = S / L;
  ne = static_cast<std::int32_t>(std::lround(0.5 / D + 0.5 / (D + 1)));
  const double x = 1.0 / ne;
  const double s = std::sqrt(std::fabs(Q / L - x * x));
  const double hw = q * s / std::sqrt(L);
  ci = {static_cast<std::int32_t>(std::lround(1 / (x + hw))),
        x - hw > 0 ? static_cast<std::int32_t>(std::lround(1 / (x - hw))) : INF};
  if (ci[1] < 1) ci[1] = INF;
}

struct HetCase {
  int loci;
  double q;
};

class HeterozygoteExcess : public ::testing::TestWithParam<HetCase> {};

TEST_P(HeterozygoteExcess, MatchesHandComputationWithTheTQuantile) {
  const HetCase k = GetParam();
  const std::array<int, 4> pattern{11, 12, 13, 10};
  std::vector<int> hets;
  for (int l = 0; l < k.loci; ++l) hets.push_back(pattern[static_cast<std::size_t>(l % 4)]);
  preparegenotypes(hetsample(hets), std::vector<int>(static_cast<std::size_t>(k.loci), 0));
  std::int32_t ne = 0, want = 0;
  std::array<std::int32_t, 2> ci{}, wantci{};
  heterozygoteexcess(ne, ci);
  hetbyhand(hets, k.q, want, wantci);
  EXPECT_EQ(ne, want);
  EXPECT_EQ(ci, wantci);
  EXPECT_LT(ci[0], ne);
  EXPECT_GT(ci[1], ne);
}

INSTANTIATE_TEST_SUITE_P(Loci, HeterozygoteExcess,
                         ::testing::Values(HetCase{51, 2.009}, HetCase{52, 1.96}, HetCase{4, 3.182}));

TEST(HeterozygoteExcess, Sentinels) {
  std::int32_t ne = 0;
  std::array<std::int32_t, 2> ci{};
  const std::array<std::int32_t, 2> whole{0, INF};
  // Only dominant loci: nothing to use.
  preparegenotypes({{{1, 1}}, {{2, 2}}, {{1, 1}}}, {1});
  heterozygoteexcess(ne, ci);
  EXPECT_EQ(ne, INF);
  EXPECT_EQ(ci, whole);
  // A heterozygote deficit.
  preparegenotypes(hetsample({6, 8}), {0, 0});
  heterozygoteexcess(ne, ci);
  EXPECT_EQ(ne, INF);
  EXPECT_EQ(ci, whole);
  // A wide spread over two loci: the upper bound is infinite.
  preparegenotypes(hetsample({20, 10}), {0, 0});
  heterozygoteexcess(ne, ci);
  std::int32_t want = 0;
  std::array<std::int32_t, 2> wantci{};
  hetbyhand({20, 10}, 12.71, want, wantci);
  EXPECT_EQ(ne, want);
  EXPECT_EQ(ci, wantci);
  EXPECT_EQ(ci[1], INF);
}

// ---- sibne and the ".Ne" file ----

// Puts the current configuration (the best one of the fixture) into the archive.
void archivecurrent(double logl) {
  auto& v = variables;
  archiveconfigadd({view(v.crindivloc), view(v.inferparent), logl}, 3, v.crnumfamily(3));
}

// Values of the ".Ne" file: Ne, lower and upper bound of blocks 1, 2 and the
// heterozygote-excess block, in file order.
std::vector<std::int64_t> nevalues(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::vector<std::int64_t> out;
  while (std::getline(in, line))
    if (line.rfind("Ne", 0) == 0 || line.rfind("CI95", 0) == 0) out.push_back(std::stoll(line.substr(9)));
  return out;
}

TEST(SibNe, NoSharedParentGivesInfiniteNeAndTheWholeRange) {
  std::mt19937 rng(3);
  const std::vector<testing::SimLocus> loci{{3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}};
  std::vector<testing::Triple> rows;
  for (int i = 1; i <= 8; ++i) rows.push_back({i, i, i});
  testing::preparesample(testing::simulate(rng, rows, 0, loci), loci, 1);
  testing::setfamilies(rows);
  auto& v = variables;
  for (int i = 1; i <= v.smplsize; ++i) v.inferparent(i, 1) = v.inferparent(i, 2) = 0;
  testing::makebest();
  const testing::TempDir dir;
  v.fname = "lone";
  archivecurrent(-50.0);
  sibne();
  const auto values = nevalues(testing::readfile("lone.Ne"));
  ASSERT_EQ(values.size(), 9u);
  for (int m = 0; m < 2; ++m) {
    EXPECT_EQ(values[static_cast<std::size_t>(3 * m)], INF);
    EXPECT_EQ(values[static_cast<std::size_t>(3 * m + 1)], 1);
    EXPECT_EQ(values[static_cast<std::size_t>(3 * m + 2)], INF);
  }
  archiveconfigremoveall();
}

// An empty archive has no configuration to count sib pairs in: both
// sibship estimates are written as not estimable (not as an infinite Ne);
// the heterozygote-excess block does not depend on the archive.
TEST(SibNe, EmptyArchive) {
  std::mt19937 rng(4);
  const std::vector<testing::SimLocus> loci{{3, 0, 0.0, 0.0}};
  std::vector<testing::Triple> rows;
  for (int i = 1; i <= 6; ++i) rows.push_back({1, 1, i});
  testing::preparesample(testing::simulate(rng, rows, 0, loci), loci, 1);
  const testing::TempDir dir;
  variables.fname = "empty";
  ASSERT_TRUE(annealvariables.configarchive.empty());
  sibne();
  const std::string text = testing::readfile("empty.Ne");
  const auto values = nevalues(text);
  ASSERT_EQ(values.size(), 9u);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(values[k], -1) << k;
  EXPECT_NE(values[6], -1);
  std::size_t notes = 0;
  for (std::size_t at = 0;
       (at = text.find("(No estimate because of no archived configuration)", at)) != std::string::npos; ++at)
    ++notes;
  EXPECT_EQ(notes, 2u);
}

// The whole file of a small sample with sib pairs and two archived
// configurations. The first record's pair counts are t = 3 + 1 + 3 and
// u = 1 + 3 + 3 among N = 10: Ne(1) = round(45 / (0.25 * 14)) = 13; with the
// alpha of the genotypes, 0.17, Ne(2) = round(1 / (1.51 * 0.25 * 14 / 45)) = 9.
TEST(SibNe, FileLayout) {
  std::mt19937 rng(8);
  const std::vector<testing::SimLocus> loci{{4, 0, 0.0, 0.0}, {3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0}};
  const std::vector<testing::Triple> rows{{1, 1, 1}, {1, 1, 2}, {1, 2, 3}, {2, 2, 4}, {2, 2, 5},
                                          {3, 3, 6}, {3, 3, 7}, {3, 3, 8}, {4, 4, 9}, {5, 5, 10}};
  testing::preparesample(testing::simulate(rng, rows, 0, loci), loci, 1);
  testing::setfamilies(rows);
  auto& v = variables;
  for (int i = 1; i <= v.smplsize; ++i) v.inferparent(i, 1) = v.inferparent(i, 2) = 0;
  testing::makebest();
  const testing::TempDir dir;
  v.fname = "layout";
  v.fulllikelihoodmethodq = 1;
  v.idum = -5;
  archivecurrent(-40.0);
  v.crindivloc(10, 1) = v.crindivloc(9, 1);  // a second configuration: 9 and 10 paternal sibs
  archivecurrent(-41.0);
  sibne();
  const std::string hy(100, '-');
  const std::string text = testing::readfile("layout.Ne");
  const std::string want = hy + "\nEstimates by Vorpel full likelihood method : Assuming random mating\n" + hy +
                           "\n"
                           "Alpha   =          0.00\n"
                           "Ne      =            13\n"
                           "CI95(L) =             6\n"
                           "CI95(U) =            37\n" +
                           hy + "\nEstimates by Vorpel full likelihood method : Assuming nonrandom mating\n" + hy +
                           "\n"
                           "Alpha   =          0.17\n"
                           "Ne      =             9\n"
                           "CI95(L) =             4\n"
                           "CI95(U) =            29\n"
                           "\n" +
                           hy + "\nEstimates by heterozygote excess method\n" + hy +
                           "\n"
                           "Ne(Het) =    2147483647\n"
                           "CI95(L) =             0\n"
                           "CI95(U) =    2147483647\n";
  EXPECT_EQ(text, want);
  archiveconfigremoveall();
}

// A random-mating sample of 200 offspring of 10 fathers and 10 mothers, the
// true configuration archived: the sibship Ne is near 20 and its interval
// covers 20 in most samples.
TEST(SibNe, RandomMatingSamplesOfTwentyParents) {
  int covered = 0;
  for (int seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    const testing::TempDir dir;
    sim::SimParams p;
    p.seed = seed;
    p.fathers = 10;
    p.mothers = 10;
    p.families = 200;
    p.famsize = 1.0;
    p.famdist = "fixed";
    p.loci = 3;
    const sim::Simulation s = sim::simulate(p);
    testing::preparesimulated(s);
    auto& v = variables;
    v.fname = "rm";
    archivecurrent(-100.0);
    sibne();
    const auto values = nevalues(testing::readfile("rm.Ne"));
    ASSERT_EQ(values.size(), 9u);
    EXPECT_GE(values[0], 10);
    EXPECT_LE(values[0], 40);
    covered += values[1] <= 20 && 20 <= values[2];
    archiveconfigremoveall();
  }
  EXPECT_GE(covered, 15);
}

// Offspring of four parents show a heterozygote excess large enough for a
// finite estimate.
TEST(SibNe, FourParentsGiveAFiniteHeterozygoteExcessNe) {
  const testing::TempDir dir;
  sim::SimParams p;
  p.seed = 2;
  p.fathers = 2;
  p.mothers = 2;
  p.families = 4;
  p.famsize = 50.0;
  p.famdist = "fixed";
  p.loci = 10;
  p.alleles = 5;
  const sim::Simulation s = sim::simulate(p);
  testing::preparesimulated(s);
  std::int32_t ne = 0;
  std::array<std::int32_t, 2> ci{};
  heterozygoteexcess(ne, ci);
  EXPECT_LT(ne, 20);
  EXPECT_GE(ne, 1);
  EXPECT_LT(ci[0], INF);
}

}  // namespace
}  // namespace vorpel
