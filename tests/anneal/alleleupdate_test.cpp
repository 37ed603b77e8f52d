// The allele-frequency update: the blend of given estimates, the frequency
// file, re-estimation towards the parents' frequencies on a simulated sample,
// the refresh and rescoring without re-estimation, the rejected attempts and
// the rollback, the archive that falls below its floor, and the between-phase
// mode that only writes the file and refreshes.
#include "anneal/alleleupdate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "config/prior.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/readallelefre.hpp"
#include "prep/setthreadtask.hpp"
#include "tests/anneal/alleleupdatefixture.hpp"
#include "testutil.hpp"

namespace vorpel::testing {
namespace {

bool samebits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Frequency tables alone: locus l has alleles[l - 1] alleles.
void frequencytables(const std::vector<int>& alleles) {
  variables = Variables{};
  auto& v = variables;
  const int L = static_cast<int>(alleles.size());
  v.numloci = L;
  v.maxobsnumallele = *std::max_element(alleles.begin(), alleles.end());
  v.obsnumallele.allocate(L);
  v.obsallelefre.allocate(L);
  int total = 0;
  for (const int n : alleles) total += std::max(2, n);
  v.obsallelefretgt.allocate(total);
  v.obsallelefretgt.fill(0.0);
  v.obsallelefre0.allocate(std::max(v.maxobsnumallele, 2), L);
  int first = 1;
  for (int l = 1; l <= L; ++l) {
    v.obsnumallele(l) = alleles[static_cast<std::size_t>(l - 1)];
    v.obsallelefre(l) = view(v.obsallelefretgt, first, std::max(2, v.obsnumallele(l)));
    first += std::max(2, v.obsnumallele(l));
  }
  v.midfilename(3) = "fixture.MidResult4";
}

// The archive's records are freed when a test ends.
class Update : public ::testing::Test {
 protected:
  void TearDown() override { archiveconfigremoveall(); }
};

TEST(BlendAlleleFre, EstimateSavedAndInitialFrequencies) {
  frequencytables({3, 2});
  auto& v = variables;
  const double initial[2][3] = {{0.2, 0.4, 0.4}, {0.5, 0.5, 0.0}};
  for (int l = 1; l <= 2; ++l)
    for (int a = 1; a <= 3; ++a) v.obsallelefre0(a, l) = initial[l - 1][a - 1];
  std::vector<double> estimate{0.6, 0.3, 0.1}, saved{0.5, 0.25, 0.25};
  blendallelefre(1, view(std::span<const double>(estimate)), view(std::span<const double>(saved)));
  EXPECT_DOUBLE_EQ(v.obsallelefre(1)(1), 0.565);
  EXPECT_DOUBLE_EQ(v.obsallelefre(1)(2), 0.3 * 0.8 + 0.25 * 0.15 + 0.4 * 0.05);
  EXPECT_DOUBLE_EQ(v.obsallelefre(1)(3), 0.1 * 0.8 + 0.25 * 0.15 + 0.4 * 0.05);
  // The weights add to 1: equal inputs are kept.
  std::vector<double> half{0.5, 0.5};
  blendallelefre(2, view(std::span<const double>(half)), view(std::span<const double>(half)));
  EXPECT_DOUBLE_EQ(v.obsallelefre(2)(1), 0.5);
  EXPECT_DOUBLE_EQ(v.obsallelefre(2)(2), 0.5);
  // With one process the exchange leaves every locus as it is.
  const std::vector<double> before = frequencies();
  FArray<std::uint8_t, 1> own{"own"};
  own.allocate(2);
  own.fill(1);
  exchangeallelefre(view(own));
  EXPECT_TRUE(samebits(frequencies(), before));
}

// Every locus with two or more alleles is estimated by exactly one process,
// whatever the number of processes: the exchange then adds one value and zeros.
TEST(UpdateLoci, EachLocusOnExactlyOneProcess) {
  for (const int n2 : {0, 1, 5, 7}) {
    for (const int n3 : {0, 2, 3, 8}) {
      for (int np = 1; np <= 4; ++np) {
        variables = Variables{};
        auto& v = variables;
        v.locus2.allocate(Bounds(0, n2));
        v.locus3.allocate(Bounds(0, n3));
        v.locus2(0) = n2;
        v.locus3(0) = n3;
        for (int k = 1; k <= n2; ++k) v.locus2(k) = 2 * k;
        for (int k = 1; k <= n3; ++k) v.locus3(k) = 2 * k + 1;
        std::vector<int> seen(static_cast<std::size_t>(2 * (n2 + n3) + 2), 0);
        v.numthreads = np;
        for (int r = 0; r < np; ++r) {
          v.threadid = r;
          setthreadtask(n2, v.l2thread(1), v.l2thread(2));
          std::vector<std::int32_t> loci = updateloci();
          // Two-allele loci first.
          EXPECT_TRUE(std::is_partitioned(loci.begin(), loci.end(), [](int l) { return l % 2 == 0; }));
          for (const int l : loci) ++seen[static_cast<std::size_t>(l)];
        }
        for (int k = 1; k <= n2; ++k) EXPECT_EQ(seen[static_cast<std::size_t>(2 * k)], 1) << n2 << " " << np;
        for (int k = 1; k <= n3; ++k) EXPECT_EQ(seen[static_cast<std::size_t>(2 * k + 1)], 1) << n3 << " " << np;
      }
    }
  }
}

TEST(WriteAlleleFreFile, OneRecordPerLocusThenTheNextPhase) {
  const TempDir dir;
  frequencytables({3, 2, 1});
  auto& v = variables;
  const double f[] = {0.5, 0.25, 0.125, 0.75, 0.25, 1.0};
  setfrequencies({f[0], f[1], f[2], f[3], f[4], f[5], 0.0});
  writeallelefrefile(1);
  EXPECT_EQ(readfile("fixture.MidResult4"),
            "   5.00000000000000000E-01   2.50000000000000000E-01   1.25000000000000000E-01\n"
            "   7.50000000000000000E-01   2.50000000000000000E-01\n"
            "   1.00000000000000000E+00\n"
            "        2\n");
  // The start-up reader takes back every bit and the phase.
  const std::vector<double> odd{1.0 / 3.0, 2.0 / 7.0, 1.0 - 1.0 / 3.0 - 2.0 / 7.0, 0.1, 0.9, 1.0, 0.0};
  setfrequencies(odd);
  writeallelefrefile(4);
  setfrequencies(std::vector<double>(7, 0.0));
  int status = -1, phase = 0;
  readmidresult4(status, phase);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(phase, 5);
  EXPECT_TRUE(samebits(frequencies(), odd));
  (void)v;
}

// Sum over loci and alleles of |frequency - the parents' frequency| (the
// program numbers the alleles of a locus by first appearance).
double distancetotruth(const FamilySample& s) {
  const auto& v = variables;
  double d = 0.0;
  for (int l = 1; l <= v.numloci; ++l)
    for (int a = 1; a <= v.obsnumallele(l); ++a) {
      const int raw = v.rawallele(l)(a);
      d += std::fabs(v.obsallelefre(l)(a) -
                     s.truth[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(raw - 11)]);
    }
  return d;
}

TEST_F(Update, FrequenciesApproachThoseOfTheParents) {
  // Families of very different sizes: counting the offspring's alleles gives
  // the parents of large families too much weight; the update counts each
  // parent once.
  static const std::vector<SimLocus> loci{{4, 0, 0.0, 0.0}, {3, 0, 0.0, 0.0}, {2, 0, 0.0, 0.0},
                                          {5, 0, 0.0, 0.0}, {3, 0, 0.0, 0.0}, {1, 0, 0.0, 0.0}};
  std::mt19937 rng(35101);
  FamilySample s = familysample(rng, 30, 8, loci);
  MoveSample m;
  m.loci = &loci;
  m.singles = 0;
  m.priortype = 0;
  SearchState st = preparemoves(s.d, s.rows, m);
  bestiscurrent(st);
  auto& v = variables;
  v.updateallelefre = 1;
  const double before = distancetotruth(s);
  const double monomorphic = v.obsallelefre(6)(1);
  for (int k = 0; k < 4; ++k) {
    std::int32_t attempt = 1;
    double cand = 0.0;
    update(cand, st.lp[0], v.btconfigprior, attempt, 1, 1, 0);
    ASSERT_EQ(attempt, 1);
    for (int l = 1; l <= v.numloci; ++l) {
      double sum = 0.0;
      for (int a = 1; a <= v.obsnumallele(l); ++a) sum += v.obsallelefre(l)(a);
      EXPECT_NEAR(sum, 1.0, 1e-12) << l;
    }
  }
  const double after = distancetotruth(s);
  EXPECT_LT(after, 0.5 * before) << before << " -> " << after;
  EXPECT_EQ(v.obsallelefre(6)(1), monomorphic);
  // The best configuration's score follows the new frequencies and is higher.
  EXPECT_GT(v.btloglikelihood, v.crloglikelihood - 1e-9);
}

std::vector<Triple> sample(std::mt19937& rng) {
  int next = 1;
  std::vector<Triple> rows = clustertriples(rng, 3, 3, 1, 3, 100, next);
  const auto more = clustertriples(rng, 2, 2, 0, 3, 200, next);
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// A sample with candidates and the sibship-size prior; best = current, archived.
SearchState updatestate(std::uint32_t seed) {
  std::mt19937 rng(seed);
  MoveSample m;
  m.priortype = 1;
  m.candidates = 2;
  SearchState st = preparemoves(rng, sample(rng), m);
  bestiscurrent(st);
  return st;
}

TEST_F(Update, WithoutReestimationRefreshesAndRescores) {
  SearchState st = updatestate(35111);
  auto& v = variables;
  v.updateallelefre = 0;
  const std::vector<double> freqs = frequencies();
  // Stale caches and cluster values that the refresh must replace.
  const double indiv1 = v.indivlogl(1), cand1 = v.candidatelogl(1, 1), cluster1 = v.crfamilylogl(1);
  v.indivlogl(1) = 5.0;
  v.candidatelogl(1, 1) = 5.0;
  v.crfamilylogl(1) += 3.0;
  std::int32_t attempt = 1;
  double cand = 0.0;
  update(cand, st.lp[0], v.btconfigprior, attempt, 1, 1, 0);
  EXPECT_EQ(attempt, 1);
  EXPECT_EQ(v.indivlocprt.data(), v.crindivloc.data());
  EXPECT_TRUE(samebits(frequencies(), freqs));
  EXPECT_EQ(v.indivlogl(1), indiv1);
  EXPECT_EQ(v.candidatelogl(1, 1), cand1);
  EXPECT_NEAR(v.crfamilylogl(1), cluster1, 1e-9 * std::fabs(cluster1));
  double fresh = 0.0;
  computeparentlogl(currentconfig(), fresh);
  EXPECT_EQ(cand, fresh);
  Config c = currentparents();
  const std::vector<double> scores = clusterscores(c);
  double total = st.lp[0] + cand;
  for (int k = 1; k <= v.crnumfamily(3); ++k) {
    EXPECT_EQ(v.crfamilylogl(k), scores[static_cast<std::size_t>(k - 1)]) << k;
    total += scores[static_cast<std::size_t>(k - 1)];
  }
  EXPECT_NEAR(v.crloglikelihood, total, 1e-9 * std::fabs(total));
  EXPECT_NEAR(v.btloglikelihood, v.crloglikelihood, 1e-9 * std::fabs(total));
  EXPECT_EQ(v.bestlogl, v.btloglikelihood);
  // The archived copy of the configuration is rescored with the prior of
  // the configuration itself.
  ASSERT_EQ(archivesize(), 1);
  EXPECT_NEAR(annealvariables.configarchive.front().logl, v.crloglikelihood, 1e-9 * std::fabs(total));
}

struct Rejection {
  const char* name;
  std::int32_t attempt, attempts;
  bool final;
};
void PrintTo(const Rejection& r, std::ostream* os) {
  *os << r.name;
}
class UpdateRejected : public ::testing::TestWithParam<Rejection> {
 protected:
  void TearDown() override { archiveconfigremoveall(); }
};

// The best configuration's kept score is set far above what the new
// frequencies give it, so every trial rejects them.
TEST_P(UpdateRejected, FrequenciesAndSizesAsAtEntry) {
  const Rejection& r = GetParam();
  SearchState st = updatestate(35121);
  auto& v = variables;
  v.updateallelefre = 1;
  const double truebest = v.btloglikelihood;
  v.btloglikelihood += 100.0;
  const std::vector<double> freqs = frequencies();
  const std::vector<std::int32_t> sizes = v.sibshipsizedist.storage();
  const std::vector<double> clusters = v.crfamilylogl.storage();
  const double crl = v.crloglikelihood;
  std::int32_t attempt = r.attempt;
  double cand = 0.0;
  update(cand, st.lp[0], v.btconfigprior, attempt, r.attempts, 1, 0);
  EXPECT_TRUE(samebits(frequencies(), freqs));
  EXPECT_EQ(v.sibshipsizedist.storage(), sizes);
  if (!r.final) {
    EXPECT_EQ(attempt, 0);
    EXPECT_EQ(v.btloglikelihood, truebest + 100.0);
    EXPECT_EQ(v.crfamilylogl.storage(), clusters);
    EXPECT_EQ(v.crloglikelihood, crl);
  } else {
    // Rolled back: the run goes on with the frequencies of entry and the
    // best configuration scored under them.
    EXPECT_EQ(attempt, r.attempt);
    EXPECT_NEAR(v.btloglikelihood, truebest, 1e-9 * std::fabs(truebest));
    EXPECT_NEAR(v.crloglikelihood, crl, 1e-9 * std::fabs(crl));
  }
}

INSTANTIATE_TEST_SUITE_P(Attempts, UpdateRejected,
                         ::testing::Values(Rejection{"NotFinal", 1, 2, false}, Rejection{"Final", 2, 2, true}),
                         [](const ::testing::TestParamInfo<Rejection>& p) { return std::string(p.param.name); });

TEST_F(Update, ArchiveBelowTheFloorKeepsOnlyTheBest) {
  SearchState st = updatestate(35131);
  auto& v = variables;
  auto& a = annealvariables;
  v.updateallelefre = 0;
  archiveconfigremoveall();
  // Two archived configurations kept with scores near the best: every
  // offspring in one full-sib family (impossible at these loci), then every
  // offspring alone. The walk stops at the first.
  const int n = v.smplsize;
  FArray<std::int32_t, 2> rows{"rows"}, none{"none"};
  rows.allocate(n, 3);
  none.allocate(n, 2);
  none.fill(0);
  for (int i = 1; i <= n; ++i) rows(i, 1) = rows(i, 2) = rows(i, 3) = i;
  archiveconfigadd({view(rows), view(none), v.btloglikelihood - 1.0}, 3, n);
  for (int i = 1; i <= n; ++i) rows(i, 1) = rows(i, 2) = rows(i, 3) = 1;
  archiveconfigadd({view(rows), view(none), v.btloglikelihood - 0.5}, 3, 1);
  ASSERT_EQ(archivesize(), 2);
  std::int32_t attempt = 1;
  double cand = 0.0;
  update(cand, st.lp[0], v.btconfigprior, attempt, 1, 1, 0);
  ASSERT_EQ(archivesize(), 1);
  EXPECT_EQ(a.configarchive.front().logl, v.btloglikelihood);
  ConfigView unpacked = unpackedconfig();
  convertconfig(a.configarchive.front(), 1, unpacked);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(v.offtgt(i, j), v.btindivloc(i, j)) << i << "," << j;
  EXPECT_EQ(v.indivlocprt.data(), v.btindivloc.data());
  EXPECT_EQ(v.minloglikelihood, v.bestlogl - 10.0);
}

TEST_F(Update, BetweenPhasesWritesTheFileAndOnlyRefreshes) {
  SearchState st = updatestate(35141);
  const TempDir dir;
  auto& v = variables;
  v.updateallelefre = 2;
  v.midfilename(3) = "fixture.MidResult4";
  const std::vector<double> freqs = frequencies();
  const std::vector<double> clusters = v.crfamilylogl.storage();
  const double crl = v.crloglikelihood, btl = v.btloglikelihood;
  std::int32_t attempt = 1;
  double x = 0.0, y = 0.0, z = 0.0;
  update(x, y, z, attempt, 1, 3, 0);
  const std::vector<double> updated = frequencies();
  EXPECT_FALSE(samebits(updated, freqs));
  EXPECT_EQ(v.crfamilylogl.storage(), clusters);
  EXPECT_EQ(v.crloglikelihood, crl);
  EXPECT_EQ(v.btloglikelihood, btl);
  EXPECT_EQ(v.indivlocprt.data(), v.btindivloc.data());
  setfrequencies(freqs);
  int status = -1, phase = 0;
  readmidresult4(status, phase);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(phase, 4);
  EXPECT_TRUE(samebits(frequencies(), updated));
}

}  // namespace
}  // namespace vorpel::testing
