// Validity check of a proposal: for every rule a refused proposal and an
// accepted near-copy, written directly as the move tables and candidate
// changes (case names start with the rule's number in the check's order);
// after every call the configuration and the scratch arrays are as before,
// apart from the changes the rule makes for a standing identical proposal; and
// proposals through the whole pipeline of every data kind, applied, keep the
// constraints by recount.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/checkdriver.hpp"
#include "tests/config/driver.hpp"
#include "tests/config/proposaldriver.hpp"

namespace vorpel::testing {
namespace {

using Labels = std::vector<std::array<int, 3>>;  // father, mother, ploidy per offspring

void load(DataKind kind, const Labels& offs, int ncand = 3) {
  setuprun(kind, static_cast<int>(offs.size()));
  ParentLabels p;
  for (const auto& [g, h, pl] : offs) {
    p.father.push_back(g);
    p.mother.push_back(h);
    p.ploidy.push_back(pl);
  }
  loadconfiguration(p);
  setupcandidates(ncand, ncand);
  setuprelations();
}

// Cluster A: offspring 1, 2 (1, 1), 3 (2, 1), 4 (2, 2), 7 (4, 1); cluster B:
// offspring 5, 6 (3, 3). Parent numbers follow the labels.
const Labels kBase = {{1, 1, 2}, {1, 1, 2}, {2, 1, 2}, {2, 2, 2}, {3, 3, 2}, {3, 3, 2}, {4, 1, 2}};

// Offspring 1 joins father 2 in its own cluster, as the filler lists it.
ProposalTables tofather2() {
  ProposalTables p;
  p.hostkind = 1;
  p.host = {2, 1, 1};
  p.rows = {{2, 1, 1, 3}, {1, 1, 2, 2}, {2, 1, 3, 2}, {4, 1, 7, 2}, {2, 2, 4, 2}};
  return p;
}

// A parentage move of father 1 (offspring 1 and 2) to candidate c.
ProposalTables fatherto(int c, int old = 0) {
  ProposalTables p;
  p.movingtype = 2;
  p.hostkind = 0;
  p.fathers = {{1, old, c}, {2, old, c}};
  return p;
}

// Monoecious: offspring 1, 2 of (1, 2), offspring 3 of (3, 2).
const Labels kMono = {{1, 2, 2}, {1, 2, 2}, {3, 2, 2}};

ProposalTables monomove(std::vector<std::array<int, 4>> rows) {
  ProposalTables p;
  p.hostkind = 1;
  p.rows = std::move(rows);
  p.host = {p.rows[0][0], p.rows[0][1], 1};
  return p;
}

struct RuleCase {
  std::string name;
  std::function<void()> setup;
  ProposalTables proposal;
  int expect;
};

std::vector<RuleCase> rulecases() {
  auto base = [] { load(DataKind::polygamous, kBase); };
  auto mono = [] { load(DataKind::monoecious, kMono); };
  std::vector<RuleCase> c;

  // Rule 1: host father 2 has mates 1, 2 (and the new mother 5) among the moved rows.
  c.push_back({"1 two mates within maxmatings 2",
               [&] {
                 base();
                 variables.maxmatings(1) = 2;
               },
               tofather2(), 1});
  {
    ProposalTables p = tofather2();
    p.host = {2, 5, 1};
    p.rows[0] = {2, 5, 1, 3};
    c.push_back({"1 three mates over maxmatings 2",
                 [&] {
                   base();
                   variables.maxmatings(1) = 2;
                 },
                 p, 0});
  }
  // Rule 2: the paternal label carries mother 1 along; her mates 1 and 2 in
  // the moved rows and father 4 in the cluster (offspring 7 not listed).
  {
    ProposalTables p = tofather2();
    p.host = {2, 2, 1};
    p.rows = {{2, 2, 1, 3}, {1, 1, 2, 2}, {2, 1, 3, 2}, {2, 2, 4, 2}};
    p.knownsibsex = 1;
    c.push_back({"2 mates of a carried mother within 3",
                 [&] {
                   base();
                   variables.maxmatings(2) = 3;
                 },
                 p, 1});
    c.push_back({"2 a mate in the cluster makes 3 over 2",
                 [&] {
                   base();
                   variables.maxmatings(2) = 2;
                 },
                 p, 0});
  }
  // Rule 3: no selfing without the selfing model.
  auto noself = [&] {
    mono();
    variables.allowinbreeding = 0;
  };
  c.push_back({"3 selfed row refused", noself, monomove({{3, 3, 1, 3}, {1, 2, 2, 2}}), 0});
  c.push_back({"3 other row accepted", noself, monomove({{3, 2, 1, 3}, {1, 2, 2, 2}}), 1});
  // Rule 4: monoecious monogamy: a pair sharing exactly one parent.
  auto monog = [&] {
    mono();
    variables.allmonogamy = 1;
    variables.monogamy(1) = variables.monogamy(2) = 1;
  };
  c.push_back({"4 one shared parent refused", monog, monomove({{3, 2, 1, 3}, {1, 2, 2, 2}}), 0});
  c.push_back({"4 the same couple in other roles", monog, monomove({{2, 1, 1, 3}, {1, 2, 2, 2}}), 1});
  // Rule 5: a monogamous father with a second mate.
  auto monof = [&] {
    load(DataKind::monoecious, {{1, 2, 2}, {1, 2, 2}, {3, 2, 2}, {3, 4, 2}});
    variables.monogamy(1) = 1;
  };
  c.push_back({"5 father with one mate", monof, monomove({{3, 2, 1, 3}, {1, 2, 2, 2}, {3, 2, 3, 2}}), 1});
  c.push_back(
      {"5 father with two mates", monof, monomove({{3, 2, 1, 3}, {1, 2, 2, 2}, {3, 2, 3, 2}, {3, 4, 4, 2}}), 0});
  // Rule 6: candidate father 2 is candidate mother 1, which offspring 3 has.
  auto bothsexes = [&](bool assigned) {
    return [=] {
      load(DataKind::polygamous, kBase);
      if (assigned) assigncandidate(1, 2, 1);
      setcandidateinothersex(2, 1);
    };
  };
  c.push_back({"6 candidate already a mother", bothsexes(true), fatherto(2), 0});
  c.push_back({"6 candidate free as a mother", bothsexes(false), fatherto(2), 1});
  // Offspring 1 is candidate father 2, offspring 5 candidate father 3: father
  // 1 taking offspring 5 closes a cycle when 5's father carries offspring 1.
  auto offcycle = [&](bool cycle) {
    return [=] {
      load(DataKind::polygamous, kBase);
      setoffspringcandidate(1, 1, 2);
      setoffspringcandidate(5, 1, 3);
      if (cycle) assigncandidate(3, 1, 2);
    };
  };
  c.push_back({"6 offspring candidates in a cycle", offcycle(true), fatherto(3), 0});
  c.push_back({"6 offspring candidate without cycle", offcycle(false), fatherto(3), 1});
  // Rule 7: offspring 3 (mother 1) as father of offspring 1 (mother 1).
  c.push_back({"7 a half sib as father",
               [&] {
                 base();
                 setoffspringcandidate(3, 1, 3);
               },
               fatherto(3), 0});
  c.push_back({"7 an unrelated offspring as father",
               [&] {
                 base();
                 setoffspringcandidate(5, 1, 3);
               },
               fatherto(3), 1});
  // Rule 8: 1 -> 5 (the new father) -> 6 -> 1 through sampled parents.
  auto po = [&](bool cycle) {
    return [=] {
      load(DataKind::polygamous, kBase);
      setoffspringcandidate(5, 1, 3);
      setsampledparent(5, 1, 6);
      if (cycle) setsampledparent(6, 2, 1);
    };
  };
  c.push_back({"8 a parent-offspring cycle", po(true), fatherto(3), 0});
  c.push_back({"8 no cycle", po(false), fatherto(3), 1});
  // Rule 9: offspring 1 and 2 share paternal label 5; moving 1 alone splits it.
  auto labels = [&] {
    base();
    setlabel(1, 1, 5);
    setlabel(2, 1, 5);
  };
  {
    ProposalTables split;
    split.hostkind = 2;
    split.host = {3, 3, 2};
    split.rows = {{3, 3, 1, 3}, {3, 3, 5, 2}, {3, 3, 6, 2}, {1, 1, 2, 1}};
    c.push_back({"9 a known sibship split", labels, split, 0});
    ProposalTables whole = split;
    whole.rows = {{3, 3, 1, 3}, {3, 3, 2, 3}, {3, 3, 5, 2}, {3, 3, 6, 2}};
    whole.knownsibsex = 1;
    c.push_back({"9 the whole sibship moves", labels, whole, 1});
  }
  // Every offspring in one paternal sibship: two fathers are refused.
  auto wholesample = [&] {
    load(DataKind::polygamous, {{1, 1, 2}, {1, 1, 2}, {1, 2, 2}, {1, 2, 2}});
    for (int i = 1; i <= 4; ++i) setlabel(i, 1, 9);
  };
  {
    ProposalTables p;
    p.hostkind = 1;
    p.wholesex = 1;
    p.host = {2, 1, 1};
    p.rows = {{2, 1, 1, 3}, {1, 1, 2, 2}, {1, 2, 3, 2}, {1, 2, 4, 2}};
    c.push_back({"9 whole-sample sibship, a second father", wholesample, p, 0});
    p.host = {1, 2, 1};
    p.rows[0] = {1, 2, 1, 3};
    c.push_back({"9 whole-sample sibship, one father", wholesample, p, 1});
  }
  // Rule 10: offspring 1 with known father 1 gets a candidate; offspring 1
  // carrying candidate 1 joins father 2, who carries 3.
  {
    ProposalTables p = tofather2();
    p.fathers = {{1, 0, 3}};
    c.push_back({"10 a candidate for a known parent",
                 [&] {
                   base();
                   setknownparent(1, 1, 1);
                 },
                 p, 0});
    auto cands = [&] {
      base();
      assigncandidate(1, 1, 1);
      assigncandidate(2, 1, 3);
    };
    // The check trusts a proposal without entries; an entry giving the mover
    // another candidate than father 2's is refused.
    p.fathers = {{1, 1, 2}};
    c.push_back({"10 two candidates for father 2", cands, p, 0});
    p.fathers = {{1, 1, 3}};
    c.push_back({"10 the mover takes father 2's candidate", cands, p, 1});
  }
  // Rule 11: offspring 1 and 3 may not share a father.
  c.push_back({"11 an excluded paternal sib",
               [&] {
                 base();
                 setexcludedsibs(1, 3, 1);
               },
               tofather2(), 0});
  c.push_back({"11 the excluded sib elsewhere",
               [&] {
                 base();
                 setexcludedsibs(1, 5, 1);
               },
               tofather2(), 1});
  // Rule 12: conflict lists of offspring 1 for fathers.
  auto conflict = [&](int n, std::vector<int> list) {
    return [=] {
      load(DataKind::polygamous, kBase);
      setconflict(1, 1, n, list);
    };
  };
  c.push_back({"12 offspring 3 in conflict", conflict(1, {3}), tofather2(), 0});
  c.push_back({"12 complement list leaves 4 in conflict", conflict(-1, {3}), tofather2(), 0});
  c.push_back({"12 complement list frees 3 and 4", conflict(-2, {3, 4}), tofather2(), 1});
  // Rule 13: excluded parents of offspring 1.
  auto excluded = [&](int n, std::vector<int> list) {
    return [=] {
      load(DataKind::polygamous, kBase);
      setexcludedparents(1, 1, n, list);
    };
  };
  c.push_back({"13 an excluded candidate", excluded(1, {2}), fatherto(2), 0});
  c.push_back({"13 another candidate", excluded(1, {2}), fatherto(3), 1});
  c.push_back({"13 listed among the allowed", excluded(-1, {2}), fatherto(2), 1});
  c.push_back({"13 not among the allowed", excluded(-1, {2}), fatherto(3), 0});
  c.push_back({"13 every candidate excluded", excluded(3, {1, 2, 3}), fatherto(3), 0});
  // Rule 14: candidate 1 is offspring 1's father and offspring 2's mother.
  auto monoknown = [&] {
    mono();
    setknownparent(1, 1, 1);
    setknownparent(2, 2, 1);
  };
  c.push_back({"14 the known parent left behind", monoknown, monomove({{3, 2, 1, 3}, {1, 2, 2, 2}}), 0});
  c.push_back({"14 the known parent followed", monoknown, monomove({{3, 2, 1, 3}, {1, 3, 2, 3}}), 1});
  // A selfed offspring whose known parent stands in both roles goes to two
  // individuals (refused), or to one selfing individual.
  auto selfedknown = [&] {
    load(DataKind::monoecious, {{1, 1, 2}, {1, 2, 2}, {3, 2, 2}});
    setknownparent(1, 1, 1);
    setknownparent(1, 2, 1);
  };
  c.push_back({"14 a known selfer split", selfedknown, monomove({{3, 4, 1, 3}, {1, 2, 2, 2}}), 0});
  c.push_back({"14 a known selfer kept", selfedknown, monomove({{3, 3, 1, 3}, {1, 2, 2, 2}}), 1});
  // Rule 10 in a monoecious species: individual 3 carries candidate 1 as a
  // father; as offspring 1's new mother it must carry the same.
  auto monocand = [&] {
    mono();
    assigncandidate(3, 1, 1);
  };
  {
    ProposalTables p = monomove({{1, 3, 1, 3}, {1, 2, 2, 2}, {3, 2, 3, 2}});
    p.mothers = {{1, 0, 2}};
    c.push_back({"10 another candidate in the other role", monocand, p, 0});
    p.mothers = {{1, 0, 1}};
    c.push_back({"10 the same candidate in both roles", monocand, p, 1});
  }
  // Rule 15: monogamous mothers: the moved group keeps one father.
  auto monomothers = [&] {
    mono();
    variables.monogamy(2) = 1;
  };
  c.push_back({"15 two fathers in the group", monomothers, monomove({{3, 2, 1, 3}, {1, 4, 2, 3}}), 0});
  c.push_back({"15 one father in the group", monomothers, monomove({{3, 2, 1, 3}, {3, 4, 2, 3}}), 1});
  // Rule 16: father 2 with candidate 3 for one mover and none for the other;
  // father 2 and mother 2 carrying different candidates are accepted.
  {
    ProposalTables p;
    p.hostkind = 1;
    p.host = {2, 2, 1};
    p.rows = {{2, 2, 1, 3}, {2, 2, 2, 3}, {2, 1, 3, 2}, {4, 1, 7, 2}, {2, 2, 4, 2}};
    p.fathers = {{1, 0, 3}};
    c.push_back({"16 two candidates for one father", base, p, 0});
    p.fathers = {{1, 0, 3}, {2, 0, 3}};
    c.push_back({"16 one candidate per father", base, p, 1});
    p.mothers = {{1, 0, 2}, {2, 0, 2}};
    c.push_back({"16 father 2 and mother 2 carry different candidates", base, p, 1});
  }
  // Rule 17: offspring 2 is a haploid son of mother 1.
  auto haplo = [&] { load(DataKind::haplodiploid, {{1, 1, 2}, {1, 1, 1}, {2, 1, 2}, {2, 2, 2}}); };
  {
    ProposalTables p;
    p.hostkind = 1;
    p.host = {2, 1, 1};
    p.rows = {{2, 1, 2, 3}, {1, 1, 1, 2}, {2, 1, 3, 2}, {2, 2, 4, 2}};
    c.push_back({"17 a haploid keeping its mother", haplo, p, 0});
    p.host = {2, 2, 1};
    p.rows[0] = {2, 2, 2, 3};
    c.push_back({"17 a haploid into a diploid family", haplo, p, 1});
    p.host = {3, 2, 1};
    p.rows[0] = {3, 2, 2, 3};
    c.push_back({"17 a new father beside a diploid mother", haplo, p, 0});
  }
  // Final decision: a new cluster that leaves nobody behind.
  {
    ProposalTables p;
    p.hostkind = 3;
    p.host = {5, 4, 3};
    p.rows = {{5, 4, 5, 3}, {5, 4, 6, 3}};
    c.push_back({"final new cluster, nobody left", base, p, 0});
    p.rows = {{5, 4, 5, 3}, {3, 3, 6, 1}};
    c.push_back({"final new cluster, one left", base, p, 1});
  }
  // Own cluster: the family of 1 and 2 takes a new father without changing
  // any relationship (refused), or with offspring 3 (accepted).
  {
    ProposalTables p = tofather2();
    p.host = {5, 1, 1};
    p.rows = {{5, 1, 1, 3}, {5, 1, 2, 3}, {2, 1, 3, 2}, {4, 1, 7, 2}};
    c.push_back({"final relabelled family", base, p, 0});
    p.rows = {{5, 1, 1, 3}, {5, 1, 2, 3}, {5, 1, 3, 3}, {4, 1, 7, 2}, {2, 2, 4, 2}};
    c.push_back({"final family joined by a half sib", base, p, 1});
  }
  return c;
}

TEST(CheckConfiguration, EveryRuleRefusesAndAcceptsANearCopy) {
  for (const auto& c : rulecases()) {
    SCOPED_TRACE(c.name);
    c.setup();
    const CheckOutcome out = checkproposal(c.proposal);
    EXPECT_EQ(out.flag, c.expect);
    EXPECT_EQ(out.equalconfig, 0);
    EXPECT_EQ(out.draws, 0);
    EXPECT_TRUE(out.unchanged) << out.change;
  }
}

TEST(CheckConfiguration, IdenticalProposalStandsWithRate) {
  // The family of 1 and 2 relabelled with an entry that keeps its value:
  // identical; rate 1 keeps it, rate 0 refuses it; one draw either way.
  for (const double rate : {1.0, 0.0}) {
    SCOPED_TRACE(rate);
    load(DataKind::polygamous, kBase);
    ProposalTables p = tofather2();
    p.host = {5, 1, 1};
    p.rows = {{5, 1, 1, 3}, {5, 1, 2, 3}, {2, 1, 3, 2}, {4, 1, 7, 2}};
    p.fathers = {{1, 0, 0}};
    annealvariables.rate = rate;
    auto& cs = annealvariables.clustersize;
    const int before[7] = {0, cs(1, 1), cs(2, 1), cs(3, 1), cs(4, 1), cs(5, 1), cs(6, 1)};
    const CheckOutcome out = checkproposal(p, {0.999999});
    EXPECT_EQ(out.draws, 1);
    if (rate == 1.0) {
      EXPECT_EQ(out.flag, 1);
      EXPECT_EQ(out.equalconfig, 1);
      EXPECT_EQ(annealvariables.lastfamilyid(1), 0) << "focal slot 1 (loaded by the driver) is rebuilt";
      EXPECT_EQ(cs(1, 1), before[2]);
      EXPECT_EQ(cs(2, 1), before[1]);
      EXPECT_EQ(cs(5, 1), before[6]);
      EXPECT_EQ(cs(6, 1), before[5]);
      EXPECT_EQ(cs(3, 1), before[3]);
    } else {
      EXPECT_EQ(out.flag, 0);
      EXPECT_EQ(out.equalconfig, 0);
      EXPECT_TRUE(out.unchanged) << out.change;
    }
  }
}

class CheckPipeline : public ::testing::TestWithParam<PipelineKind> {};

TEST_P(CheckPipeline, AcceptedProposalsKeepTheConstraints) {
  // 10,000 proposals per kind in 25 configurations of 40 offspring: every
  // check leaves the state as it found it; every accepted proposal has exact
  // sibship counts, and applied (one in two) keeps by recount what the
  // rules enforce.
  constexpr int kConfigs = 25, kProposals = 400;
  const PipelineKind kind = GetParam();
  TestRng rng(301 + static_cast<int>(kind));
  int stages[5] = {0, 0, 0, 0, 0}, applied = 0;
  for (int cfg = 0; cfg < kConfigs; ++cfg) {
    PipelineRun run{kind, {}};
    pipelineconfiguration(run, 40, rng);
    seedrandom(900 + cfg, 0);
    ASSERT_TRUE(constraintshold(run)) << "configuration " << cfg;
    for (int k = 0; k < kProposals; ++k) {
      const PipelineStep step = pipelineproposal(run, rng, 0.5, true);
      ++stages[step.stage];
      ASSERT_EQ(step.error, "") << "proposal " << k << " of configuration " << cfg << ", mover " << step.move.mover;
      if (!step.applied) continue;
      ++applied;
      ASSERT_TRUE(constraintshold(run)) << "proposal " << k << " of configuration " << cfg << ", mover "
                                        << step.move.mover << ", host kind " << step.move.hostkind;
    }
  }
  RecordProperty("refused", stages[3]);
  RecordProperty("accepted", stages[4]);
  EXPECT_GT(stages[3], 100);
  EXPECT_GT(applied, 100);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CheckPipeline,
                         ::testing::Values(PipelineKind::knownrelations, PipelineKind::monoeciousself,
                                           PipelineKind::monoeciousnoself, PipelineKind::haplodiploid,
                                           PipelineKind::allmonogamous, PipelineKind::matinglimit,
                                           PipelineKind::monoeciousmonogamous),
                         [](const auto& p) { return std::string(pipelinename(p.param)); });

}  // namespace
}  // namespace vorpel::testing
