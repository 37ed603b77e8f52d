// Sibling dyad files: the text and binary forms agree, the refinement weights
// against the brute-force likelihoods (each haplodiploid half-sib kind with
// the weight of its own kind), pairs that share a known parent (also one that
// only the other member's family carries) keep the archive-weighted share,
// and samples with monogamous sexes get no half-sib files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/fortran_io.hpp"
#include "control/text.hpp"
#include "resultfixture.hpp"
#include "tests/likelihood/driverfixture.hpp"

namespace vorpel {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) out.push_back(s);
  return out;
}

sim::SimParams params(std::vector<std::string> settings) {
  sim::SimParams par;
  par.seed = 7;
  par.families = 5;
  par.famsize = 3.0;
  par.loci = 6;
  for (const auto& s : settings) sim::setparam(par, s);
  return par;
}

std::string base() {
  return trim(variables.fname);
}

// The records of a binary dyad file: (i, j[, kind]) and P.
struct Dyad {
  std::int32_t i = 0, j = 0, kind = 0;
  double P = 0.0;
};
std::vector<Dyad> binary(const std::string& name, bool withkind) {
  fio::UnformattedReader in(name);
  std::vector<Dyad> out;
  std::vector<std::uint8_t> rec;
  while (in.read(rec)) {
    EXPECT_EQ(rec.size(), withkind ? 20u : 16u);
    Dyad d;
    std::memcpy(&d.i, rec.data(), 4);
    std::memcpy(&d.j, rec.data() + 4, 4);
    if (withkind) std::memcpy(&d.kind, rec.data() + 8, 4);
    std::memcpy(&d.P, rec.data() + (withkind ? 12 : 8), 8);
    out.push_back(d);
  }
  return out;
}

// Text and binary files list the same pairs with the same values.
void expectagree(const std::string& text, const std::string& bin, bool withkind) {
  const auto t = lines(testing::readfile(text));
  const auto b = binary(bin, withkind);
  ASSERT_EQ(t.size(), b.size() + 1);
  EXPECT_EQ(std::filesystem::file_size(bin), (withkind ? 28u : 24u) * b.size());
  const auto& v = variables;
  for (std::size_t k = 0; k < b.size(); ++k) {
    const auto& d = b[k];
    std::string expected = trimboth(v.offspringid(d.i)) + "," + trimboth(v.offspringid(d.j)) + ",";
    if (withkind && v.haplodiploid == 1) expected += d.kind == 1 ? "PaternalSib," : "MaternalSib,";
    EXPECT_EQ(t[k + 1], expected + fio::fmt_f(d.P, 6, 3));
    EXPECT_LT(d.i, d.j);
    EXPECT_GE(d.P, 0.001);
    if (k > 0) {
      EXPECT_TRUE(b[k - 1].i < d.i || (b[k - 1].i == d.i && b[k - 1].j < d.j));
    }
  }
}

TEST(SibDyads, TextAndBinaryFilesAgree) {
  for (const char* species : {"polygamous", "haplodiploid"}) {
    SCOPED_TRACE(species);
    const testing::TempDir dir;
    testing::RunOptions o;
    o.compdyadprob = 1;
    o.alternatives = {-101.0};
    const bool hd = std::string(species) == "haplodiploid";
    testing::runresults(
        params(hd ? std::vector<std::string>{"haplodiploid=1", "haploid=0.4"} : std::vector<std::string>{"fathers=3"}),
        o);
    EXPECT_EQ(lines(testing::readfile(base() + ".FullSibDyad"))[0], "OffspringID1,OffspringID2,Probability");
    EXPECT_EQ(lines(testing::readfile(base() + ".HalfSibDyad"))[0],
              hd ? "OffspringID1,OffspringID2,Paternal/Maternal,Probability" : "OffspringID1,OffspringID2,Probability");
    expectagree(base() + ".FullSibDyad", base() + ".FSDyadUF", false);
    expectagree(base() + ".HalfSibDyad", base() + ".HSDyadUF", true);
    EXPECT_GT(binary(base() + ".FSDyadUF", false).size(), 0u);
    archiveconfigremoveall();
  }
}

// ln L of offspring given as (offspring, father, mother) labels with
// untyped parents, summed over the loci by the brute-force oracle (prior term
// not included).
double oraclelogl(const std::vector<std::array<int, 3>>& rows) {
  const auto& v = variables;
  double sum = 0.0;
  for (int l = 1; l <= v.numloci; ++l) {
    oracle::Structure s;
    std::map<std::pair<int, int>, int> parent;  // (sex, label) -> index
    auto index = [&](int sex, int label) {
      const auto [it, added] = parent.try_emplace({sex, label}, static_cast<int>(s.parents.size()));
      if (added) {
        oracle::Parent p;
        p.ploidy = v.ploidy(sex);
        if (v.allowinbreeding == 1) p.F = v.inbreeding;
        s.parents.push_back(p);
      }
      return it->second;
    };
    std::map<std::pair<int, int>, std::size_t> family;
    for (const auto& [o, f, m] : rows) {
      const std::pair<int, int> key{index(1, f), index(2, m)};
      const auto [it, added] = family.try_emplace(key, s.families.size());
      if (added) s.families.push_back({key.first, key.second, {}});
      s.families[it->second].offspring.push_back({testing::storedobs(o, l, false), v.offploid(o) == 1 ? 1 : 2});
    }
    sum += oracle::locuslogl(s, l);
  }
  return sum;
}

// One archived record (the truth, weight 1): a pair of full sibs has P = m_1
// and a pair of half sibs P = m_2, the normalised exponentials of the
// oracle's likelihoods of the pair as unrelated, full sibs and half sibs of
// the first qualifying kind.
TEST(SibDyads, RefinementWeighsThePairByTheOracleLikelihoods) {
  const testing::TempDir dir;
  testing::RunOptions o;
  o.compdyadprob = 1;
  const auto run = testing::runresults(params({"fathers=3", "loci=4", "alleles=3"}), o);
  const auto& v = variables;
  ASSERT_EQ(v.numknownprnt(1) + v.numknownprnt(2), 0);
  ASSERT_EQ(v.numcandidate(1) + v.numcandidate(2), 0);
  ASSERT_EQ(v.haplodiploid, 0);
  for (int l = 1; l <= v.numloci; ++l) ASSERT_GE(v.obsnumallele(l), 2);
  // The half-sib structure: a common mother when mothers are not
  // monogamous, else a common father.
  const int t = v.monogamy(2) == 0 ? 1 : 2;
  ASSERT_EQ(v.monogamy(3 - t), 0);
  std::map<std::pair<int, int>, double> fs, hs;
  for (const auto& d : binary(base() + ".FSDyadUF", false)) fs[{d.i, d.j}] = d.P;
  for (const auto& d : binary(base() + ".HSDyadUF", true)) hs[{d.i, d.j}] = d.P;
  auto single = [](int i) { return oraclelogl({{i, 1, 1}}); };
  int full = 0, half = 0;
  for (int i = 1; i <= v.smplsize; ++i)
    for (int j = i + 1; j <= v.smplsize; ++j) {
      const auto a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(j - 1);
      const bool samef = run.truth.father[a] == run.truth.father[b];
      const bool samem = run.truth.mother[a] == run.truth.mother[b];
      if (!samef && !samem) continue;
      const double L0 = single(i) + single(j);
      const double L1 = oraclelogl({{i, 1, 1}, {j, 1, 1}}) + testing::definedprior(v.priortype, {2});
      const double L2 = (t == 1 ? oraclelogl({{i, 1, 1}, {j, 2, 1}}) : oraclelogl({{i, 1, 1}, {j, 1, 2}})) +
                        testing::definedprior(v.priortype, {1, 1});
      const double top = std::max({L0, L1, L2});
      const double E = std::exp(L0 - top) + std::exp(L1 - top) + std::exp(L2 - top);
      const bool fullsibs = samef && samem;
      const double want = std::exp((fullsibs ? L1 : L2) - top) / E;
      auto& file = fullsibs ? fs : hs;
      const auto it = file.find({i, j});
      if (want < 0.001) {
        EXPECT_TRUE(it == file.end()) << i << "," << j;
        continue;
      }
      ASSERT_TRUE(it != file.end()) << i << "," << j << " expected " << want;
      EXPECT_NEAR(it->second, want, 1e-9) << i << "," << j;
      ++(fullsibs ? full : half);
    }
  EXPECT_GT(full, 0);
  EXPECT_GT(half, 0);
  archiveconfigremoveall();
}

// Haplodiploid sample, one archived record (the truth): both half-sib kinds
// are weighed against unrelated and full sibs, and each row takes the weight
// of its own kind: paternal half sibs the likelihood of a common father (two
// mothers), maternal half sibs that of a common mother (two fathers). The
// sample has pairs of both kinds whose two weights differ.
TEST(SibDyads, HaplodiploidHalfSibsTakeTheWeightOfTheirOwnKind) {
  const testing::TempDir dir;
  testing::RunOptions o;
  o.compdyadprob = 1;
  const auto run = testing::runresults(params({"haplodiploid=1", "haploid=0.3", "families=5", "famsize=4", "fathers=3",
                                               "mothers=3", "loci=4", "alleles=3", "seed=5"}),
                                       o);
  const auto& v = variables;
  ASSERT_EQ(v.haplodiploid, 1);
  ASSERT_EQ(v.numknownprnt(1) + v.numknownprnt(2), 0);
  ASSERT_EQ(v.numcandidate(1) + v.numcandidate(2), 0);
  ASSERT_EQ(v.monogamy(1), 0);
  ASSERT_EQ(v.monogamy(2), 0);
  std::map<std::array<int, 3>, double> written;  // (i, j, 0 full sibs / 1 paternal / 2 maternal)
  for (const auto& d : binary(base() + ".FSDyadUF", false)) written[{d.i, d.j, 0}] = d.P;
  for (const auto& d : binary(base() + ".HSDyadUF", true)) written[{d.i, d.j, d.kind}] = d.P;
  auto single = [](int i) { return oraclelogl({{i, 1, 1}}); };
  auto diploid = [&](int i) { return v.offploid(i) == 2 ? 1 : 0; };
  std::array<int, 3> checked{0, 0, 0};
  std::array<int, 3> differ{0, 0, 0};  // pairs whose two half-sib weights differ
  for (int i = 1; i <= v.smplsize; ++i)
    for (int j = i + 1; j <= v.smplsize; ++j) {
      const auto a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(j - 1);
      const bool samem = run.truth.mother[a] == run.truth.mother[b];
      const bool samef = run.truth.father[a] == run.truth.father[b];
      // The relationship of the record: sons have no father.
      int kind = -1;
      if (diploid(i) == 1 && diploid(j) == 1)
        kind = samef && samem ? 0 : (samef ? 1 : (samem ? 2 : -1));
      else if (samem)
        kind = diploid(i) + diploid(j) == 0 ? 0 : 2;
      if (kind < 0) continue;
      // The prior counts the diploid offspring of each family.
      const double L0 = single(i) + single(j);
      const double L1 =
          oraclelogl({{i, 1, 1}, {j, 1, 1}}) + testing::definedprior(v.priortype, {diploid(i) + diploid(j)});
      const double mother =
          oraclelogl({{i, 1, 1}, {j, 2, 1}}) + testing::definedprior(v.priortype, {diploid(i), diploid(j)});
      const double father =
          oraclelogl({{i, 1, 1}, {j, 1, 2}}) + testing::definedprior(v.priortype, {diploid(i), diploid(j)});
      const double top = std::max({L0, L1, mother, father});
      const double E = std::exp(L0 - top) + std::exp(L1 - top) + std::exp(mother - top) + std::exp(father - top);
      const std::array<double, 3> weight{std::exp(L1 - top) / E, std::exp(father - top) / E,
                                         std::exp(mother - top) / E};
      const double want = weight[static_cast<std::size_t>(kind)];
      const auto it = written.find({i, j, kind});
      if (want < 0.001) {
        EXPECT_TRUE(it == written.end()) << i << "," << j << " kind " << kind;
        continue;
      }
      ASSERT_TRUE(it != written.end()) << i << "," << j << " kind " << kind << " expected " << want;
      EXPECT_NEAR(it->second, want, 1e-9) << i << "," << j << " kind " << kind;
      // Nothing of the other half-sib kind: the record holds one relationship.
      if (kind > 0) {
        EXPECT_TRUE(written.find({i, j, 3 - kind}) == written.end()) << i << "," << j;
      }
      ++checked[static_cast<std::size_t>(kind)];
      if (kind > 0 && std::fabs(weight[1] - weight[2]) > 0.01) ++differ[static_cast<std::size_t>(kind)];
    }
  EXPECT_GT(checked[0], 0);
  EXPECT_GT(differ[1], 0);
  EXPECT_GT(differ[2], 0);
  archiveconfigremoveall();
}

TEST(SibDyads, FullSibsWithAKnownFatherKeepTheirArchiveShare) {
  const testing::TempDir dir;
  testing::RunOptions o;
  o.compdyadprob = 1;
  o.alternatives = {-102.0};
  const auto run = testing::runresults(params({"candfathers=1", "knownfathers=12"}), o);
  const auto& v = variables;
  std::map<std::pair<int, int>, double> fs;
  for (const auto& d : binary(base() + ".FSDyadUF", false)) fs[{d.i, d.j}] = d.P;
  const double W = 1.0 + std::exp(-2.0);
  int checked = 0;
  for (int i = 1; i <= v.smplsize; ++i)
    for (int j = i + 1; j <= v.smplsize; ++j) {
      const auto a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(j - 1);
      const bool fullsibs = run.truth.father[a] == run.truth.father[b] && run.truth.mother[a] == run.truth.mother[b];
      if (!fullsibs || v.indivparent(i, 1) < 1 || v.indivparent(i, 1) != v.indivparent(j, 1)) continue;
      // Offspring 1 stands apart in the second record; every other pair is
      // full sibs in both and so certain.
      const double expected = i == 1 ? 1.0 / W : 1.0;
      EXPECT_DOUBLE_EQ(fs[std::make_pair(i, j)], expected) << i << "," << j;
      ++checked;
    }
  EXPECT_GT(checked, 0);
  archiveconfigremoveall();
}

// A known parent holds for the family that the best configuration gives its
// offspring. One parent of the known sex has three families by three mates;
// an offspring with that known parent and an offspring of another of its
// families are half sibs in every record except that offspring 1 stands apart
// in the second, so their half-sib line shows that archive share unrefined,
// whichever member of the pair is the known one. The records assign no
// candidates, as the search assigns none to the family of a known parent.
struct KnownParentCase {
  const char* name;
  std::vector<std::string> settings;
  int sex;  // of the known parent
};

class SibDyadsKnownParent : public ::testing::TestWithParam<KnownParentCase> {};

TEST_P(SibDyadsKnownParent, HalfSibsOfTheKnownParentKeepTheirArchiveShare) {
  const KnownParentCase& c = GetParam();
  const int s = c.sex;
  testing::RunOptions o;
  o.compdyadprob = 1;
  o.alternatives = {-101.0};
  o.record = [](testing::LabelConfig& r) {
    std::fill(r.cand1.begin(), r.cand1.end(), 0);
    std::fill(r.cand2.begin(), r.cand2.end(), 0);
  };
  const testing::TempDir dir;
  const auto run = testing::runresults(params(c.settings), o);
  const auto& v = variables;
  ASSERT_GT(v.numknownprnt(s), 0);
  std::map<std::array<int, 3>, double> lines;
  for (const auto& d : binary(base() + ".HSDyadUF", true)) lines[{d.i, d.j, d.kind}] = d.P;
  const int kind = v.haplodiploid == 1 && s == 2 ? 2 : 1;
  const double W = 1.0 + std::exp(-1.0);
  int knownfirst = 0, knownsecond = 0;
  for (int i = 1; i <= v.smplsize; ++i)
    for (int j = i + 1; j <= v.smplsize; ++j) {
      const bool ki = v.indivparent(i, s) > 0, kj = v.indivparent(j, s) > 0;
      if (ki == kj) continue;
      const auto a = static_cast<std::size_t>(i - 1), b = static_cast<std::size_t>(j - 1);
      const bool samef = run.truth.father[a] == run.truth.father[b];
      const bool samem = run.truth.mother[a] == run.truth.mother[b];
      const bool dip = v.offploid(i) == 2 && v.offploid(j) == 2;
      const bool halfsibs =
          s == 1 ? samef && !samem && dip : samem && (dip ? !samef : v.offploid(i) == 2 || v.offploid(j) == 2);
      if (!halfsibs) continue;
      const double share = i == 1 ? 1.0 / W : 1.0;
      const auto it = lines.find({i, j, kind});
      ASSERT_TRUE(it != lines.end()) << i << "," << j;
      EXPECT_NEAR(it->second, share, 1e-12) << i << "," << j;
      ++(ki ? knownfirst : knownsecond);
    }
  EXPECT_GT(knownfirst, 0);
  EXPECT_GT(knownsecond, 0);
  archiveconfigremoveall();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SibDyadsKnownParent,
    ::testing::Values(
        KnownParentCase{
            "KnownFather", {"families=3", "fathers=1", "mothers=3", "candfathers=1", "knownfathers=3", "seed=2"}, 1},
        KnownParentCase{"KnownFatherHaplodiploid",
                        {"haplodiploid=1", "haploid=0.2", "families=3", "famsize=4", "fathers=1", "mothers=3",
                         "candfathers=1", "knownfathers=3", "seed=2"},
                        1},
        KnownParentCase{
            "KnownMother", {"families=3", "fathers=3", "mothers=1", "candmothers=1", "knownmothers=3", "seed=2"}, 2},
        KnownParentCase{"KnownMotherHaplodiploid",
                        {"haplodiploid=1", "haploid=0.2", "families=3", "famsize=4", "fathers=3", "mothers=1",
                         "candmothers=1", "knownmothers=3", "seed=2"},
                        2}),
    [](const ::testing::TestParamInfo<KnownParentCase>& p) { return std::string(p.param.name); });

TEST(SibDyads, MonogamousSexesWriteNoHalfSibFiles) {
  const testing::TempDir dir;
  testing::RunOptions o;
  o.compdyadprob = 1;
  testing::runresults(params({"maxmatings=1,1"}), o);
  EXPECT_TRUE(std::filesystem::exists(base() + ".FullSibDyad"));
  EXPECT_FALSE(std::filesystem::exists(base() + ".HalfSibDyad"));
  EXPECT_FALSE(std::filesystem::exists(base() + ".HSDyadUF"));
  archiveconfigremoveall();
}

}  // namespace
}  // namespace vorpel
