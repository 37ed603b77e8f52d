// Clone inference against its definitions: the pair clone probability and
// its caps, the partition likelihood against a brute force over every
// parental genotype, the greedy search, the clone numbers and the
// ".BestClone" file, and the combined genotypes of the members of a clone.
#include "results/clone.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "clonefixture.hpp"
#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/clonevar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "likelihood/driverfixture.hpp"
#include "prep/errormodel.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::Data;
using testing::Person;
using testing::prepare;
using testing::randomgenotypes;
using testing::sampleof;
using testing::SimLocus;

double pairprob(int i, int j) {
  return clonevar.clnpairprb(clonepairindex(i, j));
}

// ---- Pair clone probability ----

TEST(SingleClonePrb, CapOfOneMismatchInTenLoci) {
  // Offspring 1 and 2 agree at nine highly polymorphic loci and differ at one:
  // the likelihood strongly favours a clone, the cap (1 - 1.1/10.1)^16 binds.
  std::mt19937 rng(3);
  auto g = randomgenotypes(rng, 12, 10, 12);
  g[1] = g[0];
  g[1][4] = {g[0][4].first == 1 ? 2 : 1, g[0][4].second};
  if (g[1][4].first > g[1][4].second) std::swap(g[1][4].first, g[1][4].second);
  std::vector<SimLocus> loci;
  prepare(sampleof(g, 0.02, 0.02, loci), loci);
  clonesetup();
  double prob = 0.0;
  singlecloneprb(1, prob);
  const double cap = std::pow(1.0 - 1.1 / 10.1, 16);
  EXPECT_NEAR(cap, 0.158, 5e-4);
  EXPECT_FLOAT_EQ(pairprob(1, 2), static_cast<float>(cap));
  EXPECT_NEAR(prob, 1.0 - static_cast<float>(cap), 1e-6);
  // The pair value is kept: offspring 2 reads it without computing it again.
  clonevar.clnpairprb(clonepairindex(1, 2)) = 0.5f;
  singlecloneprb(2, prob);
  EXPECT_NEAR(prob, 0.5, 1e-6);
  clonerelease();
}

TEST(SingleClonePrb, HaploidNoCommonLocusAndManyMismatches) {
  std::mt19937 rng(5);
  auto g = randomgenotypes(rng, 6, 100, 3);
  // Offspring 2 is typed only where offspring 1 is not.
  for (int l = 0; l < 100; ++l) (l < 50 ? g[1] : g[0])[static_cast<std::size_t>(l)] = {0, 0};
  // Offspring 4 is offspring 3 with 26 of 100 loci changed.
  g[3] = g[2];
  for (int l = 0; l < 26; ++l) {
    auto& x = g[3][static_cast<std::size_t>(l)];
    x = x == std::pair<int, int>{1, 1} ? std::pair<int, int>{2, 2} : std::pair<int, int>{1, 1};
  }
  std::vector<SimLocus> loci;
  Data d = sampleof(g, 0.0, 0.3, loci);
  d.haplodiploid = 1;
  d.offspring[5].ploidy = 1;
  for (auto& x : d.offspring[5].raw) x.second = x.first;
  prepare(d, loci);
  clonesetup();
  double prob = 0.0;
  singlecloneprb(6, prob);
  EXPECT_EQ(prob, 1.0);
  singlecloneprb(1, prob);
  EXPECT_EQ(pairprob(1, 2), 0.0f);
  EXPECT_EQ(pairprob(1, 6), -1.0f);  // a haploid offspring is never a partner
  singlecloneprb(3, prob);
  EXPECT_EQ(pairprob(3, 4), 0.0f);
  clonerelease();
}

TEST(SingleClonePrb, MultiAllelicCacheOnAndOffAgree) {
  std::mt19937 rng(11);
  auto g = randomgenotypes(rng, 10, 8, 5);
  g[3] = g[1];
  g[3][2] = {0, 0};
  g[7] = g[5];
  std::vector<SimLocus> loci;
  prepare(sampleof(g, 0.01, 0.02, loci), loci);
  std::vector<double> with, without;
  for (std::int64_t limit : {std::int64_t{6000000}, std::int64_t{0}}) {
    clonevar.podyadlimit = limit;
    clonesetup();
    EXPECT_EQ(clonevar.podyadlogl3.allocated(), limit > 0);
    for (int i = 1; i <= 10; ++i) {
      double p = 0.0;
      singlecloneprb(i, p);
      (limit > 0 ? with : without).push_back(p);
    }
    clonerelease();
  }
  EXPECT_EQ(with, without);
  EXPECT_LT(with[1], 0.5);  // offspring 2 and 4 look like clones
}

// ---- Partition likelihood against the definition ----

using Pair = std::array<std::int32_t, 2>;

Pair readpair(const FView<std::int16_t>& column, int i, int K) {
  std::int16_t g = 0;
  getgtype(g, column, i, K, variables.l23g);
  return g > 0 ? Pair{variables.genotypeid(1, g), variables.genotypeid(2, g)} : Pair{0, 0};
}

// Brute force: every parental genotype over all alleles, one true genotype
// per clone by Mendelian segregation, every sample observed through the error
// model; candidate parents enter through their observation probabilities.
double brutelogl(const std::vector<std::int32_t>& members, const std::vector<std::int32_t>& bounds, Pair parents) {
  const auto& v = variables;
  double total = 0.0;
  const bool haploidoff = v.offploid(members[0]) == 1;
  for (int l = 1; l <= v.numloci; ++l) {
    const int K = v.obsnumallele(l);
    if (K < 2) continue;
    const auto& p = v.obsallelefre(l);
    std::vector<std::array<int, 3>> gen;  // (a, b, ploidy) of a parent
    auto prior = [&](int s, int a, int b) {
      double w = v.ploidy(s) == 1 ? p(a) : p(a) * p(b) * (a == b ? 1.0 : 2.0);
      if (parents[static_cast<std::size_t>(s - 1)] > 0) {
        const Pair c =
            readpair(v.cndgtype2(l), (s - 1) * v.numcandidate(1) + parents[static_cast<std::size_t>(s - 1)], K);
        if (c[0] > 0) w *= v.ploidy(s) == 1 ? prbgtophaploid(c[0], a, l) : prbgtop(a, b, c[0], c[1], l);
      }
      return w;
    };
    auto genos = [&](int s) {
      std::vector<Pair> out;
      for (int a = 1; a <= K; ++a)
        for (int b = v.ploidy(s) == 1 ? a : a; b <= (v.ploidy(s) == 1 ? a : K); ++b) out.push_back({a, b});
      return out;
    };
    double S = 0.0;
    auto fathers = haploidoff ? std::vector<Pair>{{1, 1}} : genos(1);
    for (const Pair& F : fathers)
      for (const Pair& M : genos(2)) {
        double w = (haploidoff ? 1.0 : prior(1, F[0], F[1])) * prior(2, M[0], M[1]);
        double prod = 1.0;
        for (std::size_t k = 1; k < bounds.size(); ++k) {
          double f = 0.0;
          std::vector<Pair> kids;
          if (haploidoff) {
            kids = {{M[0], 0}, {M[1], 0}};
          } else {
            for (int x : {F[0], F[1]})
              for (int y : {M[0], M[1]}) kids.push_back({x, y});
          }
          for (const Pair& t : kids) {
            double q = 1.0;
            for (int pos = bounds[k - 1]; pos < bounds[k]; ++pos) {
              const Pair o = readpair(v.indivgtype2(l), members[static_cast<std::size_t>(pos)], K);
              if (o[0] <= 0) continue;
              q *= t[1] == 0 ? prbgtophaploid(o[0], t[0], l)
                             : prbgtop(std::min(t[0], t[1]), std::max(t[0], t[1]), o[0], o[1], l);
            }
            f += q / static_cast<double>(kids.size());
          }
          prod *= f;
        }
        S += w * prod;
      }
    total += std::log(S);
  }
  return total;
}

struct LoglCase {
  int seed;
  int haploid;     // haploid offspring (haplodiploid species)
  int candidates;  // candidate parents given
};

class FsConfigLogl : public ::testing::TestWithParam<LoglCase> {};

TEST_P(FsConfigLogl, EqualsBruteForce) {
  const LoglCase c = GetParam();
  std::mt19937 rng(static_cast<unsigned>(c.seed));
  const int n = 5;
  auto g = randomgenotypes(rng, n + 3, 3, 5);
  // Replicates with a typing difference, and a missing genotype.
  g[1] = g[0];
  g[1][0] = {g[0][0].first, g[0][0].first};
  g[3][2] = {0, 0};
  std::vector<SimLocus> loci;
  Data d = sampleof(g, 0.05, 0.05, loci);
  if (c.haploid != 0) {
    d.haplodiploid = 1;
    d.ploidy1 = 1;
    for (auto& o : d.offspring) {
      o.ploidy = 1;
      for (auto& x : o.raw) x.second = x.first;
    }
  }
  if (c.candidates != 0) {
    auto pg = randomgenotypes(rng, 2, 3, 5);
    if (c.haploid != 0)
      for (auto& x : pg[0]) x.second = x.first;
    d.fathers.push_back(Person{"f1", pg[0], 2});
    d.mothers.push_back(Person{"m1", pg[1], 2});
  }
  prepare(d, loci);
  setlocusorder();
  const Pair parents = c.candidates != 0 ? Pair{1, 1} : Pair{0, 0};
  const std::vector<std::int32_t> members{1, 2, 3, 4, 5};
  for (const std::vector<std::int32_t>& bounds :
       {std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}, std::vector<std::int32_t>{0, 2, 3, 4, 5},
        std::vector<std::int32_t>{0, 2, 5}, std::vector<std::int32_t>{0, 5}}) {
    double logl = 0.0;
    fsconfiglog(n, members.data(), parents, static_cast<std::int32_t>(bounds.size()) - 1, bounds.data(), logl,
                kImpossibleLogL);
    EXPECT_NEAR(logl, brutelogl(members, bounds, parents), 1e-4) << "groups " << bounds.size() - 1;
    if (c.haploid != 0) {
      EXPECT_LE(logl, 0.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FsConfigLogl,
                         ::testing::Values(LoglCase{1, 0, 0}, LoglCase{2, 0, 1}, LoglCase{3, 1, 0}, LoglCase{4, 1, 1},
                                           LoglCase{5, 0, 1}));

TEST(FsConfigLogl, DifferentSamplesAtAnErrorFreeLocusAreNoClone) {
  std::vector<SimLocus> loci;
  prepare(sampleof({{{1, 2}, {1, 1}}, {{1, 2}, {2, 2}}, {{1, 1}, {1, 2}}}, 0.0, 0.0, loci), loci);
  setlocusorder();
  const std::vector<std::int32_t> members{1, 2}, bounds{0, 2};
  double logl = 0.0;
  fsconfiglog(2, members.data(), {0, 0}, 1, bounds.data(), logl, kImpossibleLogL);
  EXPECT_EQ(logl, kImpossibleLogL);
}

// ---- Greedy search ----

TEST(FsConfig, ReplicatesJoinAndDistinctSamplesStayApart) {
  std::mt19937 rng(21);
  auto g = randomgenotypes(rng, 10, 12, 6);
  g[2] = g[0];  // offspring 1 and 3 are one individual
  std::vector<SimLocus> loci;
  prepare(sampleof(g, 0.01, 0.01, loci), loci);
  clonesetup();
  std::int32_t counter = 0, nclones = 0;
  double prob = 0.0;
  const std::vector<std::int32_t> list{1, 2, 3, 4};
  std::vector<std::int32_t> out(4), bounds(5);
  fsconfig(counter, {0, 0}, 4, list.data(), out.data(), bounds.data(), nclones, prob);
  EXPECT_EQ(nclones, 3);
  EXPECT_EQ((std::vector<std::int32_t>{out[0], out[1]}), (std::vector<std::int32_t>{1, 3}));
  EXPECT_GT(prob, 0.8);
  // Two distinct samples: no merge, two clones, the share of the singletons.
  const std::vector<std::int32_t> two{2, 4};
  fsconfig(counter, {0, 0}, 2, two.data(), out.data(), bounds.data(), nclones, prob);
  EXPECT_EQ(nclones, 2);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 4);
  EXPECT_EQ(prob, 1.0);
  // Two replicates: one merge, one clone.
  const std::vector<std::int32_t> same{1, 3};
  fsconfig(counter, {0, 0}, 2, same.data(), out.data(), bounds.data(), nclones, prob);
  EXPECT_EQ(nclones, 1);
  EXPECT_EQ(bounds[1], 2);
  EXPECT_GT(prob, 0.8);
  clonerelease();
}

TEST(Relatedness, IdenticalGenotypesGiveOne) {
  std::mt19937 rng(8);
  auto g = randomgenotypes(rng, 6, 5, 4);
  g[1] = g[0];
  std::vector<SimLocus> loci;
  prepare(sampleof(g, 0.0, 0.0, loci), loci);
  clonesetup();
  const std::vector<std::int32_t> list{1, 2};
  setsecondg(list.data(), 2);
  for (int k = 1; k <= 2; ++k)
    for (int l = 1; l <= 5; ++l) clonevar.firstg(k, l) = clonevar.secondg(k, l, 1);
  EXPECT_DOUBLE_EQ(r_li_lynch(2), 1.0);
  clonerelease();
}

// ---- Clone numbers, probabilities and the clone file ----

TEST(FindClone, CloneNumbersAndFile) {
  // One family of six: offspring 1, 3, 5 one individual, 2 and 6 another, 4 alone.
  std::mt19937 rng(31);
  auto g = randomgenotypes(rng, 12, 12, 6);
  g[2] = g[4] = g[0];
  g[5] = g[1];
  std::vector<SimLocus> loci;
  Data d = sampleof(g, 0.01, 0.01, loci);
  prepare(d, loci);
  const testing::TempDir dir;
  writevar.cloneconfig.reallocate(12);
  writevar.cloneconfig.fill(0);
  FArray<double, 1> famprob;
  FArray<std::int32_t, 1> start, size, members;
  famprob.allocate(7);
  start.allocate(7);
  size.allocate(7);
  members.allocate(12);
  famprob.fill(1.0);
  famprob(1) = 0.9;
  start(1) = 1;
  size(1) = 6;
  for (int k = 1; k <= 6; ++k) {
    start(k + 1) = 6 + k;
    size(k + 1) = 1;
  }
  for (int k = 1; k <= 12; ++k) members(k) = k;
  const std::vector<double> drop{variables.droprate(1), variables.droprate(2)};
  findclonescaled(7, famprob, start, size, members);
  EXPECT_EQ(variables.droprate(1), drop[0]);
  EXPECT_EQ(writevar.cloneconfig(1), writevar.cloneconfig(3));
  EXPECT_EQ(writevar.cloneconfig(1), writevar.cloneconfig(5));
  EXPECT_EQ(writevar.cloneconfig(2), writevar.cloneconfig(6));
  EXPECT_NE(writevar.cloneconfig(1), writevar.cloneconfig(2));
  EXPECT_NE(writevar.cloneconfig(4), writevar.cloneconfig(1));
  EXPECT_NE(writevar.cloneconfig(4), writevar.cloneconfig(2));
  const std::string text = testing::readfile("fixture.BestClone");
  // Clones in order of their smallest member; the family's clones carry its
  // probability (the partition is certain), the unrelated singletons 1.
  std::string expected =
      "CloneIndex      Prob      Member1,Member2,Member3 \n"
      "         1     0.900      s1,s3,s5\n"
      "         2     0.900      s2,s6\n"
      "         3     1.000      s4\n";
  for (int k = 4; k <= 9; ++k) expected += fmt::format("{:>10d}     1.000      s{}\n", k, k + 3);
  EXPECT_EQ(text, expected);
  EXPECT_FALSE(clonevar.clnpairprb.allocated());
}

TEST(FindClone, ProgressMarksOfTheRelatednessScreen) {
  // One family of unrelated samples: a mark every 100,000 / loci r values,
  // the line wiped afterwards.
  struct Case {
    int size, loci, marks;
  };
  for (const Case c : {Case{15, 1000, 1}, Case{15, 2000, 2}}) {
    std::mt19937 rng(9);
    std::vector<SimLocus> loci;
    prepare(sampleof(randomgenotypes(rng, c.size, c.loci, 2), 0.01, 0.01, loci), loci);
    auto& v = variables;
    v.displayq = 1;
    v.igui = 0;
    v.lineform = "(A,$)";
    v.blkln = "\r" + std::string(41, ' ');
    const testing::TempDir dir;
    const std::string screen = testing::capturestdout([&] { testing::runfindclone(1, c.size); });
    std::string marks;
    for (int k = 1; k <= c.marks; ++k) marks += std::array<const char*, 4>{"\r|", "\r/", "\r-", "\r\\"}[k % 4];
    EXPECT_EQ(screen, "Inferring clones...\n" + marks + "\r" + std::string(13, ' ')) << c.size;
  }
}

TEST(FindClone, TooManyOffspringStops) {
  // A pair table larger than the allowed size stops the run as out of
  // memory, without allocating it.
  std::mt19937 rng(5);
  std::vector<SimLocus> loci;
  prepare(sampleof(randomgenotypes(rng, 6, 4, 4), 0.01, 0.01, loci), loci);
  const testing::TempDir dir;
  clonevar.clnpairlimit = 6 * 5 / 2 - 1;
  const std::string text = testing::errorfileof([] { testing::runfindclone(2, 3); });
  EXPECT_NE(text.find("Too many offspring. Out of memory!"), std::string::npos) << text;
  EXPECT_NE(text.find("Program stopped in subroutine FindClone"), std::string::npos) << text;
  EXPECT_FALSE(clonevar.clnpairprb.allocated());
  clonevar = CloneVar{};
}

// ---- Clone genotypes ----

TEST(InferCloneGtype, MembersEndWithOneList) {
  // Offspring 1 and 2 one clone typed 1/2 and 1/1 at a locus with errors;
  // offspring 3 and 4 one clone typed alike.
  std::vector<SimLocus> loci;
  prepare(sampleof({{{11, 12}}, {{11, 11}}, {{12, 13}}, {{12, 13}}, {{13, 13}}}, 0.05, 0.02, loci), loci);
  auto& w = writevar;
  const int ne = variables.numestgenotype;
  ASSERT_GE(ne, 3);
  w.cloneconfig.reallocate(5);
  w.cloneconfig(1) = w.cloneconfig(2) = 1;
  w.cloneconfig(3) = w.cloneconfig(4) = 2;
  w.cloneconfig(5) = 3;
  w.estchildgtype.reallocate(5, ne, 2);
  w.estchildgtypeprb.reallocate(5, ne);
  w.estchildgtype.fill(0);
  w.estchildgtypeprb.fill(0.0f);
  auto put = [&](int i, int k, int a, int b, float p) {
    w.estchildgtype(i, k, 1) = static_cast<std::int8_t>(a);
    w.estchildgtype(i, k, 2) = static_cast<std::int8_t>(b);
    w.estchildgtypeprb(i, k) = p;
  };
  put(1, 1, 1, 2, 0.9f);
  put(1, 2, 1, 1, 0.09f);
  put(1, 3, 2, 2, 0.01f);  // 0.01 or less is no candidate
  put(2, 1, 1, 1, 0.8f);
  put(2, 2, 1, 2, 0.2f);
  put(3, 1, 2, 3, 0.7f);
  put(4, 1, 2, 3, 0.6f);
  inferclonegtype(1);
  for (int k = 1; k <= ne; ++k) {
    EXPECT_EQ(w.estchildgtype(1, k, 1), w.estchildgtype(2, k, 1));
    EXPECT_EQ(w.estchildgtype(1, k, 2), w.estchildgtype(2, k, 2));
    EXPECT_EQ(w.estchildgtypeprb(1, k), w.estchildgtypeprb(2, k));
  }
  // Allelic dropout explains 1/2 observed as 1/1, not the reverse.
  EXPECT_EQ(w.estchildgtype(1, 1, 1), 1);
  EXPECT_EQ(w.estchildgtype(1, 1, 2), 2);
  const double a = 1.1 * prbgtop(1, 2, 1, 2, 1) * prbgtop(1, 2, 1, 1, 1);
  const double b = 0.89 * prbgtop(1, 1, 1, 2, 1) * prbgtop(1, 1, 1, 1, 1);
  EXPECT_NEAR(w.estchildgtypeprb(1, 1), a / (a + b), 1e-6);
  EXPECT_NEAR(w.estchildgtypeprb(1, 2), b / (a + b), 1e-6);
  EXPECT_EQ(w.estchildgtypeprb(1, 3), 0.0f);
  EXPECT_EQ(w.estchildgtypeprb(4, 1), 0.6f);  // typed alike: own estimates stay
  EXPECT_EQ(w.cloneconfig(1), 1);
  EXPECT_EQ(w.cloneconfig(3), 2);
}

}  // namespace
}  // namespace vorpel

namespace vorpel {
namespace {

// ---- Relatedness screen and the record of partitions ----

TEST(LinkageGroups, MeanOfExactlyTheBoundStaysApart) {
  // Positions 1-2 and 3-4 are pairs of r = 0.9; across them r = 0.35 exactly.
  FArray<double, 2> r;
  r.allocate(4, 4);
  r.fill(0.35);
  r(1, 2) = r(2, 1) = 0.9;
  r(3, 4) = r(4, 3) = 0.9;
  auto g = linkagegroups(r, 4);
  g.erase(std::remove_if(g.begin(), g.end(), [](const auto& x) { return x.empty(); }), g.end());
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0], (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(g[1], (std::vector<std::int32_t>{3, 4}));
  // Among equal means the last pair in scan order joins: (1, 3), not (1, 2).
  FArray<double, 2> q;
  q.allocate(3, 3);
  q.fill(0.0);
  q(1, 2) = q(2, 1) = q(1, 3) = q(3, 1) = 0.5;
  g = linkagegroups(q, 3);
  EXPECT_EQ(g[0], (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(g[1], (std::vector<std::int32_t>{2}));
}

TEST(RecordLogl, AtMost999Values) {
  std::vector<double> rec;
  for (int k = 1; k <= 999; ++k) recordlogl(rec, -k);
  recordlogl(rec, -1000.0);  // below the smallest: not recorded
  EXPECT_EQ(rec.size(), 999u);
  EXPECT_EQ(*std::min_element(rec.begin(), rec.end()), -999.0);
  recordlogl(rec, -0.5);  // replaces the smallest
  EXPECT_EQ(*std::min_element(rec.begin(), rec.end()), -998.0);
  EXPECT_EQ(*std::max_element(rec.begin(), rec.end()), -0.5);
}

// ---- Simulated replicate samples ----

TEST(FindClone, SimulatedReplicatesInFullSibFamilies) {
  // Two full-sib families of 12 samples: in each, individuals sampled 1 to 3
  // times, each sample typed with 2% errors at 15 loci.
  std::vector<int> who;
  const auto g = testing::replicatesample(77, 2, {3, 2, 1, 2, 2, 2}, 15, who);
  std::vector<SimLocus> loci;
  prepare(sampleof(g, 0.01, 0.02, loci), loci);
  const testing::TempDir dir;
  testing::runfindclone(2, 12);
  const int n = static_cast<int>(g.size());
  const auto& cc = writevar.cloneconfig;
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j)
      EXPECT_EQ(cc(i) == cc(j), who[static_cast<std::size_t>(i - 1)] == who[static_cast<std::size_t>(j - 1)])
          << i << " " << j;
  // Each replicate set is one clone of high probability; a sample without
  // replicates is alone with probability at least 0.9.
  const std::string text = testing::readfile("fixture.BestClone");
  std::size_t lines = 0, at = 0;
  while ((at = text.find('\n', at) + 1) != 0) {
    if (++lines == 1) continue;
    const std::size_t begin = text.rfind('\n', at - 2) + 1;
    const std::string line = text.substr(begin, at - begin);
    const bool single = line.find(',') == std::string::npos;
    EXPECT_GE(std::stod(line.substr(10, 10)), single ? 0.9 : 0.8) << text;
  }
  EXPECT_EQ(lines, 13u);
}

}  // namespace
}  // namespace vorpel
