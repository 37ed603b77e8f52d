// The locus driver on tree structures (every parent absorbable) loaded from
// triples, against the brute-force oracle: error-free and error loci,
// multi-allelic (coded tables, the many-allele table) and two-allele,
// dominant, diploid, haplodiploid and monoecious. The same structures
// evaluated again in another order give identical values, so no cache of the
// engine (slice cache, dominant tables, grown storage) leaks between loci or
// structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"
#include "oracle/familylikelihood.hpp"
#include "prep/dataprocess.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "structureloader.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::Data;
using testing::Person;
using testing::Triple;

struct LocusSpec {
  int K;
  int dominant;
  double droprate;
  double othererror;
  bool noisy;  // offspring genotypes drawn at random (many alleles per family)
};

struct TreeCase {
  std::string name;
  int numsex;
  int hd;
  std::vector<LocusSpec> loci;
  int maxparents;  // 2..maxparents parents per structure
  int maxkids;     // 1..maxkids offspring per family
  int structures;
};

// Error-free loci are exact. At error loci the kernels work in single
// precision; two approximations of the method allow more: the error tables drop
// parent pairs and entries far below the family's best one, which the
// parents' priors weigh up when every offspring is mistyped (noisy loci), and
// haplodiploid tables at loci with dropout only give impossible observations
// the weight 1e-6.
double tolerance(const LocusSpec& s, int hd) {
  if (s.droprate + s.othererror <= 0.0) return 1e-10;
  if (s.noisy || (hd == 1 && s.othererror <= 0.0)) return 5e-4;
  return 1e-6;
}

// A random tree of n parents with its offspring appended to d: each new parent
// forms a family with one parent already in the tree. Two sexes: fathers and
// mothers numbered apart; one sex: one numbering, random roles. Genotypes are
// Mendelian from random parent genotypes, a few offspring untyped or given a
// random genotype (all random at a noisy locus); with haploid fathers some
// offspring are haploid sons.
std::vector<Triple> randomtree(std::mt19937& rng, const TreeCase& c, int n, Data& d) {
  auto uni = [&](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
  std::vector<int> sex{1, 2}, label{1, 1};
  if (c.numsex == 1) label = {1, 2};
  std::vector<std::array<int, 2>> fam{{0, 1}};
  int nf = 1, nm = 1;
  while (static_cast<int>(sex.size()) < n) {
    const int x = uni(static_cast<int>(sex.size()));
    const int y = static_cast<int>(sex.size());
    if (c.numsex == 1) {
      sex.push_back(0);
      label.push_back(y + 1);
      fam.push_back(uni(2) == 0 ? std::array<int, 2>{x, y} : std::array<int, 2>{y, x});
      continue;
    }
    const int s = 3 - sex[static_cast<std::size_t>(x)];
    sex.push_back(s);
    label.push_back(s == 1 ? ++nf : ++nm);
    fam.push_back(s == 1 ? std::array<int, 2>{y, x} : std::array<int, 2>{x, y});
  }
  const auto L = c.loci.size();
  std::vector<std::vector<std::array<int, 2>>> g(sex.size(), std::vector<std::array<int, 2>>(L));
  for (auto& p : g)
    for (std::size_t l = 0; l < L; ++l) p[l] = {1 + uni(c.loci[l].K), 1 + uni(c.loci[l].K)};
  std::vector<Triple> rows;
  for (const auto& [fa, mo] : fam) {
    const int kids = 1 + uni(c.maxkids);
    for (int i = 0; i < kids; ++i) {
      const int ploidy = c.hd == 1 && i > 0 && uni(4) == 0 ? 1 : 2;
      std::vector<std::pair<int, int>> raw;
      for (std::size_t l = 0; l < L; ++l) {
        const LocusSpec& s = c.loci[l];
        const auto& gf = g[static_cast<std::size_t>(fa)][l];
        const auto& gm = g[static_cast<std::size_t>(mo)][l];
        int a = c.hd == 1 ? gf[0] : gf[static_cast<std::size_t>(uni(2))], b = gm[static_cast<std::size_t>(uni(2))];
        const int r = uni(12);
        if (r == 0 || s.noisy) a = 1 + uni(s.K), b = 1 + uni(s.K);
        if (ploidy == 1) a = b;
        if (s.dominant != 0) a = b = a == 1 || b == 1 ? 1 : 2;
        if (r == 1) a = b = 0;
        raw.push_back({a, b});
      }
      d.offspring.push_back(Person{"o" + std::to_string(d.offspring.size() + 1), raw, ploidy});
      rows.push_back({label[static_cast<std::size_t>(fa)], label[static_cast<std::size_t>(mo)],
                      static_cast<int>(d.offspring.size())});
    }
  }
  return rows;
}

// Adds offspring outside any structure that give every locus all its alleles,
// loads d with the loci's error rates and runs the start-up stages.
void preparedata(Data& d, const std::vector<LocusSpec>& loci) {
  for (const LocusSpec& s : loci) {
    d.dominant.push_back(s.dominant);
    d.droprate.push_back(s.droprate);
    d.othererrorrate.push_back(s.othererror);
  }
  for (int x = 1; x <= 12; ++x) {
    std::vector<std::pair<int, int>> raw;
    for (const LocusSpec& s : loci)
      raw.push_back(s.dominant != 0 ? std::pair{1 + x % 2, 1 + x % 2} : std::pair{1 + (x - 1) % s.K, 1 + x % s.K});
    d.offspring.push_back(Person{"x" + std::to_string(x), raw, 2});
  }
  testing::loaddata(d);
  auto& v = variables;
  v.likelihoodprecision = 1;
  initialize();
  dataprocess();
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, v.numloci);
  }
  v.inferparentprt = {};
}

// Loads a structure through the configuration's builder and prepares the
// engine's family tables for it.
void loadtree(const std::vector<Triple>& rows) {
  ASSERT_EQ(testing::buildandprepare(rows), 0);
}

// The loaded engine input in the rows' own labels: per family (father label,
// mother label) its members in order, the structure's counts and, in a
// one-sex species, the individuals acting in both roles.
struct Input {
  std::map<std::pair<int, int>, std::vector<int>> families;
  int nfather = 0, nmother = 0, nfamily = 0;
  std::array<int, 2> maxmates{0, 0};
  std::set<int> bothroles;
  bool operator==(const Input&) const = default;
};

Input loaded(const std::vector<Triple>& rows) {
  const auto& v = variables;
  std::map<int, std::pair<int, int>> parentsof;  // offspring -> (father, mother) label
  for (const Triple& t : rows) parentsof[t.offspring] = {t.father, t.mother};
  Input in;
  in.nfather = v.nparent(1);
  in.nmother = v.nparent(2);
  in.nfamily = v.numberfsfamily;
  in.maxmates = {annealvariables.maxnumpartner(1), annealvariables.maxnumpartner(2)};
  std::map<int, int> fatherlabel, motherlabel;
  for (int i = 1; i <= v.nparent(1); ++i)
    for (int j = 1; j <= v.nparent(2); ++j) {
      if (v.nchild(i, j) <= 0) continue;
      std::vector<int> members;
      for (int k = 1; k <= v.nchild(i, j); ++k) members.push_back(v.familystructure(i, j)(k));
      const auto labels = parentsof.at(members.front());
      fatherlabel[i] = labels.first;
      motherlabel[j] = labels.second;
      in.families[labels] = members;
    }
  if (v.numsex == 1)
    for (int i = 1; i <= v.nparent(1); ++i)
      if (v.parentjdx(i, 1) > 0) {
        EXPECT_EQ(v.parentjdx(v.parentjdx(i, 1), 2), i);
        EXPECT_EQ(fatherlabel.at(i), motherlabel.at(v.parentjdx(i, 1)));
        in.bothroles.insert(fatherlabel.at(i));
      }
  return in;
}

// Every structure of the case against the oracle at every locus, then again in
// reverse order of structures and loci: the values are identical.
class TreeDriver : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeDriver, TreeStructuresEqualTheOracleInAnyOrder) {
  const TreeCase& c = GetParam();
  std::mt19937 rng(424242);
  Data d;
  d.numsex = c.numsex;
  d.haplodiploid = c.hd;
  d.ploidy1 = c.hd == 1 ? 1 : 2;
  std::vector<std::vector<Triple>> trees;
  for (int r = 0; r < c.structures; ++r)
    trees.push_back(randomtree(rng, c, 2 + static_cast<int>(rng() % static_cast<unsigned>(c.maxparents - 1)), d));
  preparedata(d, c.loci);
  const auto& v = variables;
  std::vector<std::vector<double>> first(trees.size(), std::vector<double>(static_cast<std::size_t>(v.numloci) + 1));
  int possible = 0;
  for (std::size_t r = 0; r < trees.size(); ++r) {
    SCOPED_TRACE(r);
    loadtree(trees[r]);
    for (int l = 1; l <= v.numloci; ++l) {
      SCOPED_TRACE(l);
      const LocusSpec& s = c.loci[static_cast<std::size_t>(l - 1)];
      if (s.dominant == 0) {
        ASSERT_EQ(v.obsnumallele(l), s.K);
      }
      const double got = first[r][static_cast<std::size_t>(l)] = testing::enginelocuslogl(l);
      const double want = testing::oraclelocuslogl(l);
      if (want <= kImpossibleLogL) {
        EXPECT_LE(got, kImpossibleLogL);
      } else {
        ++possible;
        EXPECT_NEAR(got, want, tolerance(s, c.hd));
      }
    }
  }
  EXPECT_GT(possible, c.structures * v.numloci / 2);
  for (std::size_t r = trees.size(); r-- > 0;) {
    SCOPED_TRACE(r);
    loadtree(trees[r]);
    for (int l = v.numloci; l >= 1; --l)
      EXPECT_EQ(testing::enginelocuslogl(l), first[r][static_cast<std::size_t>(l)]) << l;
  }
}

const LocusSpec kFour{4, 0, 0.0, 0.0, false}, kTwo{2, 0, 0.0, 0.0, false}, kDom{2, 1, 0.0, 0.0, false};
const LocusSpec kFourErr{4, 0, 0.02, 0.01, false}, kTwoErr{2, 0, 0.02, 0.01, false};
const LocusSpec kFiveDrop{5, 0, 0.03, 0.0, false}, kDomErr{2, 1, 0.02, 0.01, false};
const LocusSpec kEightErr{8, 0, 0.02, 0.01, false}, kTwelveNoisy{12, 0, 0.01, 0.02, true};
const LocusSpec kTenNoisy{10, 0, 0.03, 0.01, true};

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeDriver,
    ::testing::Values(TreeCase{"errorfree", 2, 0, {kFour, kTwo, kDom}, 6, 3, 16},
                      TreeCase{"errorfree_haplodiploid", 2, 1, {kFour, kTwo, kDom}, 6, 3, 16},
                      TreeCase{"errors", 2, 0, {kFourErr, kTwoErr, kFiveDrop, kDomErr}, 5, 3, 12},
                      TreeCase{"errors_haplodiploid", 2, 1, {kFourErr, kTwoErr, kFiveDrop, kDomErr}, 5, 3, 12},
                      // Error-free dominant loci after loci with errors: no table of an earlier locus stands in.
                      TreeCase{"mixed", 2, 0, {kFourErr, kDom, kTwoErr, kDom}, 5, 3, 12},
                      TreeCase{"mixed_haplodiploid", 2, 1, {kFourErr, kDom, kTwoErr, kDom}, 5, 3, 12},
                      TreeCase{"manyalleles", 2, 0, {kEightErr, kTwelveNoisy, kTenNoisy}, 3, 6, 8},
                      TreeCase{"manyalleles_haplodiploid", 2, 1, {kEightErr, kTwelveNoisy, kTenNoisy}, 3, 6, 8},
                      TreeCase{"monoecious", 1, 0, {kFour, kTwo, kDom}, 6, 3, 16},
                      TreeCase{"monoecious_errors", 1, 0, {kFourErr, kTwoErr, kFiveDrop, kDomErr}, 5, 3, 12},
                      TreeCase{"monoecious_manyalleles", 1, 0, {kEightErr, kTwelveNoisy}, 3, 6, 8}),
    [](const auto& param) { return param.param.name; });

// The configuration's family-structure builder (familybuild0, through the
// cluster slot) and the engine tests' loader give the same engine input from
// the same rows (families, parents, mates and roles, up to numbering) and the
// same locus values.
TEST(BuilderContract, BuilderAndTestLoaderGiveTheSameEngineInput) {
  for (int numsex = 1; numsex <= 2; ++numsex)
    for (int hd = 0; hd <= 2 - numsex; ++hd) {
      SCOPED_TRACE(numsex * 10 + hd);
      const TreeCase c{"", numsex, hd, {kFourErr, kTwo}, 7, 3, 8};
      std::mt19937 rng(8675309);
      Data d;
      d.numsex = numsex;
      d.haplodiploid = hd;
      d.ploidy1 = 2 - hd;
      std::vector<std::vector<Triple>> trees;
      for (int r = 0; r < c.structures; ++r)
        trees.push_back(randomtree(rng, c, 2 + static_cast<int>(rng() % static_cast<unsigned>(c.maxparents - 1)), d));
      preparedata(d, c.loci);
      for (const auto& rows : trees) {
        testing::loadstructure(rows);
        std::int32_t flag = -1;
        preparevariable(flag, variables.numberfsfamily, 0, 0);
        ASSERT_EQ(flag, 0);
        const Input fromloader = loaded(rows);
        const double a1 = testing::enginelocuslogl(1), a2 = testing::enginelocuslogl(2);
        loadtree(rows);
        EXPECT_TRUE(loaded(rows) == fromloader);
        EXPECT_EQ(testing::enginelocuslogl(1), a1);
        EXPECT_EQ(testing::enginelocuslogl(2), a2);
      }
    }
}

// The dominant table cache: a tree of three families (one of 22 offspring, so
// that a locus with errors needs its table) at a sequence of dominant loci.
// Loci 1 and 2 (error-free, same phenotypes) and loci 4 and 5 (with errors,
// same phenotypes) share their tables; locus 3 changes the phenotype counts,
// locus 4 the class, locus 6 is codominant and locus 7 returns to the first
// class. Every value equals a fresh evaluation of the structure and the
// oracle; the cache keys show which tables were kept.
TEST(DominantCache, SameClassReusesTablesAndAnyChangeRecomputes) {
  const LocusSpec kDomErr2{2, 1, 0.02, 0.01, false}, kThree{3, 0, 0.0, 0.0, false};
  const std::vector<LocusSpec> loci{kDom, kDom, kDom, kDomErr2, kDomErr2, kThree, kDom};
  for (int hd = 0; hd <= 1; ++hd) {
    SCOPED_TRACE(hd);
    Data d;
    d.haplodiploid = hd;
    d.ploidy1 = 2 - hd;
    // Phenotype 1 or 2 of offspring i of a family at the loci following pattern P or Q.
    std::vector<Triple> rows;
    auto add = [&](int fa, int mo, int n, int twos) {
      for (int i = 0; i < n; ++i) {
        const int p = i < n - twos ? 1 : 2, q = i == 0 ? 3 - p : p;
        std::vector<std::pair<int, int>> raw{{p, p}, {p, p}, {q, q}, {p, p}, {p, p}, {1 + i % 3, 1 + (i + 1) % 3},
                                             {p, p}};
        d.offspring.push_back(Person{"o" + std::to_string(d.offspring.size() + 1), raw, 2});
        rows.push_back({fa, mo, static_cast<int>(d.offspring.size())});
      }
    };
    add(1, 1, 22, 1);
    add(1, 2, 3, 1);
    add(2, 2, 2, 1);
    preparedata(d, loci);
    auto& v = variables;
    ASSERT_EQ(v.dominantloci(1), v.dominantloci(2));
    ASSERT_NE(v.dominantloci(1), v.dominantloci(4));
    std::vector<double> fresh(loci.size() + 1);
    for (int l = 1; l <= v.numloci; ++l) {
      loadtree(rows);
      fresh[static_cast<std::size_t>(l)] = testing::enginelocuslogl(l);
      const double want = testing::oraclelocuslogl(l);
      EXPECT_NEAR(fresh[static_cast<std::size_t>(l)], want, tolerance(loci[static_cast<std::size_t>(l - 1)], hd)) << l;
    }
    loadtree(rows);
    std::vector<std::vector<std::int32_t>> keys(loci.size() + 1);
    for (int l = 1; l <= v.numloci; ++l) {
      EXPECT_EQ(testing::enginelocuslogl(l), fresh[static_cast<std::size_t>(l)]) << l;
      for (int f = 1; f <= likelihoodvar.numfsibship; ++f)
        keys[static_cast<std::size_t>(l)].push_back(v.domfsibsave(f));
    }
    // Error-free: every family with both phenotypes (every family in
    // haplodiploid data) has a table; locus 3 moves one offspring of each
    // family, which leaves the small diploid families without a table.
    for (std::int32_t key : keys[1]) EXPECT_GE(key, 0);
    EXPECT_EQ(keys[2], keys[1]);
    EXPECT_NE(keys[3][0], keys[2][0]);
    if (hd == 1) {
      EXPECT_NE(keys[3], keys[2]);
    }
    // With errors only the family of 22 needs a table; the other keys were cleared.
    EXPECT_GE(keys[4][0], 0);
    for (std::size_t f = 1; f < keys[4].size(); ++f) EXPECT_EQ(keys[4][f], -1) << f;
    EXPECT_EQ(keys[5], keys[4]);
    EXPECT_EQ(keys[7], keys[1]);
  }
}

}  // namespace
}  // namespace vorpel
