// Family tables of a loaded structure against a direct recount from the
// (father, mother, offspring) triples of simulated pedigrees.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/configwork.hpp"
#include "control/errorstop.hpp"
#include "control/readdata.hpp"
#include "control/shared_data/absorbvar.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/dataprocess.hpp"
#include "prep/genotypestore.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "simulator.hpp"
#include "structureloader.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::Triple;

// Runs the start-up stages on a simulated project; returns the simulation.
sim::Simulation prepared(const std::vector<std::string>& settings) {
  // Each setting is a "key=value" string applied in list order to the default parameters. The
  // project file is written under a relative name, so both callers create their TempDir before
  // calling this.
  sim::SimParams par;
  for (const auto& kv : settings) sim::setparam(par, kv);
  const sim::Simulation s = sim::simulate(par);
  testing::writefile("sim.dat", sim::projecttext(s));
  // The start-up stages work on global state. Replacing all four structures with fresh ones keeps
  // tables from the previous case out of this one.
  variables = Variables{};
  annealvariables = AnnealVariables{};
  likelihoodvar = LikelihoodVar{};
  absorbvar = AbsorbVar{};
  variables.inputfilename = "sim.dat";
  // A FatalStop becomes a non-fatal test failure carrying the program's own error file, so the
  // simulation is still returned and the caller goes on.
  try {
    readdata();
    initialize();
    dataprocess();
    initialfsprob(1, 1, variables.numloci);
  } catch (const FatalStop&) {
    ADD_FAILURE() << testing::readfile("Vorpel2.ErrorMessage");
  }
  return s;
}

// The expected side of the comparison. Parents appear here under their labels from the simulation;
// checkrecount turns those into local numbers itself.
struct Truth {
  std::vector<Triple> rows;
  std::map<int, int> candidate[2];  // parent label -> candidate number, per sex
  std::map<int, int> ploidy;        // offspring number -> ploidy
};

// The true pedigree as triples; haploid sons get a dummy father per mother.
// Every true parent that is a candidate is assigned to its offspring.
Truth truth(const sim::Simulation& s) {
  Truth t;
  auto& v = variables;
  v.inferparent.reallocate(v.smplsize, 2);
  for (int sx = 1; sx <= 2; ++sx) {
    const auto& c = s.candidates[static_cast<std::size_t>(sx - 1)];
    // Numbers start at 1 because 0 stands for "no candidate" in inferparent.
    for (std::size_t k = 0; k < c.size(); ++k) t.candidate[sx - 1][c[k]] = static_cast<int>(k) + 1;
  }
  for (std::size_t n = 0; n < s.offspring.size(); ++n) {
    const auto& x = s.indiv[static_cast<std::size_t>(s.offspring[n])];
    const int o = static_cast<int>(n) + 1;
    // The dummy label is negative, so it cannot equal the index of a real individual: a missing
    // father with mother 7 gives -1007. Sons of the same mother share it and so form one family.
    const int father = x.father >= 0 ? x.father : -1000 - x.mother;
    t.rows.push_back({father, x.mother, o});
    t.ploidy[o] = x.ploidy;
    for (int sx = 1; sx <= 2; ++sx) {
      const int label = sx == 1 ? father : x.mother;
      const auto it = t.candidate[sx - 1].find(label);
      v.inferparent(o, sx) = it != t.candidate[sx - 1].end() ? it->second : 0;
    }
  }
  // The view is taken after reallocate, so that it refers to the current storage.
  variables.inferparentprt = view(variables.inferparent);
  return t;
}

// Recounts families, mates and candidates from the rows and compares them with the global tables.
// loadstructure and preparevariable must have run on the same rows first. A failing ASSERT leaves
// this function but not the calling test.
void checkrecount(const Truth& t) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  const int monoecious = v.numsex == 1;
  // Local numbers by first appearance, as a builder gives them.
  std::vector<int> fathers, mothers;
  // Gives a label its 1-based position in the list and appends it when new: labels 7, 3, 7 become
  // 1, 2, 1.
  auto localof = [](std::vector<int>& list, int label) {
    auto it = std::find(list.begin(), list.end(), label);
    if (it == list.end()) {
      list.push_back(label);
      return static_cast<int>(list.size());
    }
    return static_cast<int>(it - list.begin()) + 1;
  };
  std::map<std::pair<int, int>, std::vector<int>> pairs;
  // Offspring are appended in row order, and the comparison of family members below relies on that
  // order.
  for (const Triple& r : t.rows) pairs[{localof(fathers, r.father), localof(mothers, r.mother)}].push_back(r.offspring);
  const int np1 = static_cast<int>(fathers.size()), np2 = static_cast<int>(mothers.size());
  ASSERT_EQ(lv.numfsibship, static_cast<int>(pairs.size()));
  ASSERT_EQ(lv.nallparent, np1 + np2);

  // Both sexes share one index: fathers take 1 to np1 and mother j sits at np1 + j. With two
  // fathers, mother 1 is entry 3; entry 0 stays unused.
  std::vector<int> families(static_cast<std::size_t>(np1 + np2) + 1, 0), allkids(families), mates(families);
  int numchild = 0, numchildh = 0, largest = 0;
  // Collects the numbers of families and of childless pairs alike, so a number given twice
  // anywhere in the table is caught.
  std::set<int> used;
  for (const auto& [pr, kids] : pairs) {
    const auto [i, j] = pr;
    const int f = lv.fsibid(i, j);
    // These bounds must hold before f is used as an index below.
    ASSERT_GE(f, 1);
    ASSERT_LE(f, lv.numfsibship);
    EXPECT_TRUE(used.insert(f).second);
    EXPECT_EQ(lv.clusterfamily(1, f), i);
    EXPECT_EQ(lv.clusterfamily(2, f), j);
    std::vector<int> diploid;
    for (int o : kids)
      if (t.ploidy.at(o) == 2) diploid.push_back(o);
    numchild += static_cast<int>(diploid.size());
    numchildh += static_cast<int>(kids.size() - diploid.size());
    largest = std::max(largest, static_cast<int>(diploid.size()));
    // Haploid sons are left out of this size, so a family of sons alone has size 0 yet still
    // counts in numfsibship.
    EXPECT_EQ(lv.clusterfamilysize(f), static_cast<int>(diploid.size()));
    std::vector<int> listed;
    // familyindivloc holds cumulative end positions: ends 0, 3, 5 place family 2 at positions 4
    // and 5.
    for (int k = lv.familyindivloc(f - 1) + 1; k <= lv.familyindivloc(f); ++k) listed.push_back(v.familyindiv(k));
    EXPECT_EQ(listed, diploid);
    ++families[static_cast<std::size_t>(i)];
    ++families[static_cast<std::size_t>(np1 + j)];
    // Unlike the family size, this total includes haploid sons.
    allkids[static_cast<std::size_t>(i)] += static_cast<int>(kids.size());
    allkids[static_cast<std::size_t>(np1 + j)] += static_cast<int>(kids.size());
  }
  // Pairs without offspring get their own numbers above the families, never 0.
  for (int i = 1; i <= np1; ++i)
    for (int j = 1; j <= np2; ++j)
      if (pairs.count({i, j}) == 0) {
        EXPECT_TRUE(lv.fsibid(i, j) > lv.numfsibship && used.insert(lv.fsibid(i, j)).second);
      }
  EXPECT_EQ(v.numchild, numchild);
  EXPECT_EQ(lv.numchildh, numchildh);
  EXPECT_EQ(lv.maxfsibsize, largest);
  for (int p = 1; p <= np1 + np2; ++p) {
    EXPECT_EQ(lv.hsib2(p), families[static_cast<std::size_t>(p)]) << p;
    EXPECT_EQ(v.hsfamilysize(p), allkids[static_cast<std::size_t>(p)]) << p;
    std::vector<int> expected, got;
    for (const auto& [pr, kids] : pairs) {
      if (p <= np1 && pr.first == p) expected.push_back(pr.second);
      if (p > np1 && pr.second == p - np1) expected.push_back(pr.first);
    }
    // Entry 0 holds the number of mates and the list starts at 1. It is compared unsorted, so the
    // stored mates must be in ascending order.
    for (int k = 1; k <= lv.mate1(0, p); ++k) got.push_back(lv.mate1(k, p));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << "mates of parent " << p;
    // The candidate behind each parent; a father of haploid sons only has none.
    const int sex = p <= np1 ? 1 : 2;
    const int label =
        sex == 1 ? fathers[static_cast<std::size_t>(p - 1)] : mothers[static_cast<std::size_t>(p - np1 - 1)];
    int cand = 0;
    if (v.allcandidate > 0) {
      const auto it = t.candidate[sex - 1].find(label);
      if (it != t.candidate[sex - 1].end()) cand = it->second;
      // An individual of a monoecious species may be listed as a candidate under the other sex.
      // Its own sex's list wins; 2 - sex is the index of the other one, 1 for fathers and 0 for
      // mothers.
      if (monoecious) {
        const auto other = t.candidate[2 - sex].find(label);
        if (cand == 0 && other != t.candidate[2 - sex].end()) cand = other->second;
      }
    }
    // This comes after the lookup because it overrides it: one diploid offspring is enough for the
    // father to keep his candidate.
    if (sex == 1 && numchildh > 0) {
      bool diploid = false;
      for (const auto& [pr, kids] : pairs)
        if (pr.first == p)
          for (int o : kids) diploid = diploid || t.ploidy.at(o) == 2;
      if (!diploid) cand = 0;
    }
    EXPECT_EQ(lv.knownprt(p), cand) << "candidate of parent " << p;
  }
  for (int f = 1; f <= lv.numfsibship; ++f) {
    const int i = lv.clusterfamily(1, f), j = lv.clusterfamily(2, f);
    // A family is marked -1 when either parent has no other family. With two sexes and pairs
    // (1,1), (1,2), (2,2), the first and last are marked, while (1,2) gets 0 because both its
    // parents have two families. In a monoecious species the parent must also have no number in
    // the other role.
    const bool single =
        monoecious ? (families[static_cast<std::size_t>(i)] == 1 && v.parentjdx(i, 1) < 1) ||
                         (families[static_cast<std::size_t>(np1 + j)] == 1 && v.parentjdx(j, 2) < 1)
                   : families[static_cast<std::size_t>(i)] == 1 || families[static_cast<std::size_t>(np1 + j)] == 1;
    EXPECT_EQ(lv.fsprobidx(f), single ? -1 : 0) << f;
  }
  // Haploid sons grouped by mother.
  if (numchildh > 0) {
    for (int j = 1; j <= np2; ++j) {
      // Multisets leave the order within a mother free but still expose a son listed twice.
      std::multiset<int> expected, got;
      for (const auto& [pr, kids] : pairs)
        if (pr.second == j)
          for (int o : kids)
            if (t.ploidy.at(o) == 1) expected.insert(o);
      for (int k = lv.familyindivloch(j - 1) + 1; k <= lv.familyindivloch(j); ++k) got.insert(lv.familyindivh(k));
      EXPECT_EQ(got, expected) << "sons of mother " << j;
    }
  }
  EXPECT_EQ(lv.anyknownprtq(1), (lv.anyknownprtq(2) != 0 || lv.anyknownprtq(3) != 0) ? 1 : 0);
}

TEST(FamilyTables, EqualARecountFromTheTriples) {
  const std::vector<std::vector<std::string>> cases{
      {"seed=3", "families=12", "fathers=4", "mothers=5", "loci=4"},
      {"seed=5", "families=10", "fathers=3", "mothers=3", "candfathers=1", "candmothers=0.5", "decoyfathers=1"},
      {"seed=7", "families=8", "maxmatings=1,0", "candmothers=1"},
      {"seed=9", "numsex=1", "families=10", "selfing=0.3", "fathers=5", "candfathers=0.6"},
      {"seed=11", "haplodiploid=1", "families=8", "fathers=3", "mothers=3", "haploid=0.4", "candfathers=1",
       "candmothers=0.5"},
      {"seed=13", "haplodiploid=1", "families=6", "haploid=0.9", "loci=3"},
  };
  // Counted so that a simulation change which drops a feature from the cases fails the test
  // instead of quietly weakening it.
  int withcandidates = 0, withsons = 0, withselfing = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.front() + " " + c[1] + " " + c[2]);
    testing::TempDir dir;
    // The order matters: prepared resets the globals, truth then fills the parent assignments, and
    // the structure is loaded and prepared after both.
    const sim::Simulation s = prepared(c);
    const Truth t = truth(s);
    testing::loadstructure(t.rows);
    // Starting at -1 shows that preparevariable really sets the flag to 0.
    std::int32_t flag = -1;
    preparevariable(flag, variables.numberfsfamily, 0, 0);
    ASSERT_EQ(flag, 0);
    checkrecount(t);
    withcandidates += likelihoodvar.anyknownprtq(1);
    withsons += likelihoodvar.numchildh > 0 ? 1 : 0;
    withselfing += variables.numsex == 1 && likelihoodvar.selfprnt(0) > 0 ? 1 : 0;
    // A second, smaller structure: the tables describe it alone.
    std::vector<Triple> part(t.rows.begin(), t.rows.begin() + std::min<std::size_t>(t.rows.size(), 4));
    // The copy keeps the full candidate and ploidy maps; the recount looks up just the individuals
    // in its rows, so the extra entries do no harm.
    Truth small = t;
    small.rows = part;
    // The globals are not reset here, so entries left over from the larger structure would show up
    // in the recount.
    testing::loadstructure(part);
    preparevariable(flag, variables.numberfsfamily, 0, 0);
    checkrecount(small);
  }
  // The cases cover candidates, haploid sons and selfing parents.
  EXPECT_GE(withcandidates, 3);
  // Two cases set haplodiploid=1 and one sets numsex=1, hence the exact numbers.
  EXPECT_EQ(withsons, 2);
  EXPECT_EQ(withselfing, 1);
}

// A pair without offspring between two fathers and two mothers with three
// families gets the number 4, never 0.
TEST(FamilyTables, PairWithoutOffspringGetsASpareNumber) {
  testing::TempDir dir;
  prepared({"seed=2", "families=3", "loci=2"});
  // The hand-written rows come with no parent assignments, so the view is emptied.
  variables.inferparentprt = {};
  testing::loadstructure({{1, 1, 1}, {1, 2, 2}, {2, 2, 3}});
  std::int32_t flag = -1;
  preparevariable(flag, variables.numberfsfamily, 0, 0);
  // A reference, so the later checks see the tables of the second structure.
  const auto& lv = likelihoodvar;
  EXPECT_EQ(lv.numfsibship, 3);
  // The pairs (1,1), (1,2) and (2,2) use up 1 to 3, which leaves 4 for father 2 with mother 1.
  EXPECT_EQ(lv.fsibid(2, 1), 4);
  EXPECT_EQ(lv.maxnummate, 2);
  // One father and three mothers: three families and three mates whatever the builder says.
  testing::loadstructure({{1, 1, 1}, {1, 2, 2}, {1, 3, 3}});
  // The count passed is 1 although the rows hold three families; the expected 3 must therefore
  // come from the structure itself.
  preparevariable(flag, 1, 0, 0);
  EXPECT_EQ(lv.numfsibship, 3);
  EXPECT_EQ(lv.maxnummate, 3);
}

}  // namespace
}  // namespace vorpel
