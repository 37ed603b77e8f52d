// Sibling dyad files: the text and binary forms agree, pairs that share a
// known parent keep the archive-weighted share, and samples with monogamous
// sexes get no half-sib files.
#include <gtest/gtest.h>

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
