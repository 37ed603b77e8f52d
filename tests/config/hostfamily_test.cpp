// Host family of a sibship move: scripted draws give the host the rule names and
// the exact number of draws on each branch; seeded calls over random
// configurations of every data kind keep the properties of a proposal.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/driver.hpp"
#include "tests/config/proposaldriver.hpp"

namespace vorpel::testing {
namespace {

// Offspring given as (father label, mother label, ploidy).
using Offspring = std::array<int, 3>;

void loadfamilies(DataKind kind, const std::vector<Offspring>& offs, int ncand = 0) {
  setuprun(kind, static_cast<int>(offs.size()));
  ParentLabels p;
  for (const auto& [g, h, pl] : offs) {
    p.father.push_back(g);
    p.mother.push_back(h);
    p.ploidy.push_back(pl);
  }
  loadconfiguration(p);
  setupcandidates(ncand, ncand);
}

FArray<std::int32_t, 1> moverrecord(int x) {
  auto& v = variables;
  auto& a = annealvariables;
  a.moveindiv = x;
  a.movefamily(1) = v.crindivloc(x, 1);
  a.movefamily(2) = v.crindivloc(x, 2);
  familybuild0(v.crindivloc(x, 3), 1);
  FArray<std::int32_t, 1> ids;
  ids.allocate(3);
  for (int j = 1; j <= 3; ++j) ids(j) = a.indivclusterid(x, j == 1 ? 3 : j - 1);
  return ids;
}

// Runs findhostfamilyid on scripted draws; returns the number of draws.
std::int64_t scripted(int slot, FArray<std::int32_t, 1>& ids, std::vector<double> draws) {
  ran2script(std::move(draws));
  ran2resetcount();
  findhostfamilyid(slot, ids);
  const std::int64_t n = ran2drawcount();
  EXPECT_EQ(ran2scriptleft(), 0) << "scripted draws left over";
  ran2unscript();
  return n;
}

// A cluster of three fathers and two mothers: offspring 1 (1,1), 2 (2,1),
// 3 (3,2), 4 (1,2); local ids follow the labels.
const std::vector<Offspring> kThreeTwo = {{1, 1, 2}, {2, 1, 2}, {3, 2, 2}, {1, 2, 2}};

struct HostCase {
  std::string name;
  std::vector<double> draws;
  std::array<int, 2> hostid;  // expected local ids; 0 = failure
};

TEST(HostFamily, ScriptedDrawsOfADiploidMover) {
  const std::vector<HostCase> cases = {
      // np = (3, 2): a new father exactly below u = 0.1·3/5 = 0.06.
      {"new father below 0.06", {0.0599, 0.9}, {4, 2}},
      {"existing father at 0.06", {0.06, 0.9}, {1, 2}},
      {"mother new below 0.04", {0.5, 0.0399}, {2, 3}},
      // The current family is redrawn; every retry counts.
      {"current family retried", {0.06, 0.3, 0.5, 0.3}, {2, 1}},
      {"both new retried", {0.01, 0.01, 0.9, 0.9}, {3, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loadfamilies(DataKind::polygamous, kThreeTwo);
    auto ids = moverrecord(1);
    EXPECT_EQ(scripted(1, ids, c.draws), static_cast<std::int64_t>(c.draws.size()));
    ASSERT_NE(ids(2), -1);
    const auto& a = annealvariables;
    EXPECT_EQ(a.hostfamilyid(1), c.hostid[0]);
    EXPECT_EQ(a.hostfamilyid(2), c.hostid[1]);
    for (int s = 1; s <= 2; ++s) {
      const int id = a.hostfamilyid(s);
      const int expect = id > a.nparent1(s) ? variables.crnumfamily(s) + 1 : a.parentidx1(a.lparent1(s) + id);
      EXPECT_EQ(a.hostfamily(s), expect);
    }
  }
}

TEST(HostFamily, NinetyNineTriesThenFailure) {
  loadfamilies(DataKind::polygamous, kThreeTwo);
  auto ids = moverrecord(1);
  std::vector<double> draws;
  for (int t = 1; t <= 99; ++t) draws.insert(draws.end(), {0.06, 0.3});  // always the current family
  EXPECT_EQ(scripted(1, ids, draws), 198);
  EXPECT_EQ(ids(2), -1);
}

TEST(HostFamily, LabelsPinTheParentOrEndTheMove) {
  // Every member shares both labels of the mover: no move, no draw.
  loadfamilies(DataKind::polygamous, kThreeTwo);
  for (int i = 1; i <= 4; ++i) {
    variables.knownsibship(i, 1) = 5;
    variables.knownsibship(i, 2) = 7;
  }
  auto ids = moverrecord(1);
  EXPECT_EQ(scripted(1, ids, {}), 0);
  EXPECT_EQ(ids(2), -1);

  // One father whose offspring all carry the mover's paternal label: he is
  // pinned, drawn without a draw; only the mother is drawn.
  loadfamilies(DataKind::polygamous, {{1, 1, 2}, {1, 2, 2}, {1, 2, 2}});
  for (int i = 1; i <= 3; ++i) variables.knownsibship(i, 1) = 3;
  ids = moverrecord(1);
  EXPECT_EQ(scripted(1, ids, {0.9}), 1);
  EXPECT_EQ(annealvariables.hostfamilyid(1), 1);
  EXPECT_EQ(annealvariables.hostfamilyid(2), 2);

  // A label of the mover alone: a changed parent is kept back when u2 <= 0.125.
  for (const double u2 : {0.125, 0.126}) {
    loadfamilies(DataKind::polygamous, kThreeTwo);
    variables.knownsibship(1, 1) = 9;
    ids = moverrecord(1);
    EXPECT_EQ(scripted(1, ids, {0.9, u2, 0.9}), 3);
    EXPECT_EQ(annealvariables.hostfamilyid(1), u2 <= 0.125 ? 1 : 3) << u2;
  }
}

TEST(HostFamily, LargeClusterChangesOneParent) {
  // np = (4, 4): both drawn parents existing, then one parent changes.
  const std::vector<Offspring> chain = {{1, 1, 2}, {1, 2, 2}, {2, 2, 2}, {2, 3, 2}, {3, 3, 2}, {3, 4, 2}, {4, 4, 2}};
  for (const auto& [u, other, expect] : std::vector<std::array<double, 3>>{{0.2, 0.8, 4}, {0.7, 0.8, 4}}) {
    loadfamilies(DataKind::polygamous, chain);
    auto ids = moverrecord(1);
    EXPECT_EQ(scripted(1, ids, {0.5, 0.6, u, other}), 4);
    const auto& a = annealvariables;
    if (u < 0.5) {
      EXPECT_EQ(a.hostfamilyid(1), static_cast<int>(expect));
      EXPECT_EQ(a.hostfamilyid(2), 1);
    } else {
      EXPECT_EQ(a.hostfamilyid(1), 1);
      EXPECT_EQ(a.hostfamilyid(2), static_cast<int>(expect));
    }
  }
}

TEST(HostFamily, HaploidMoverJoinsAFamilyWithHaploidSons) {
  // Mother 1 has a diploid family with father 1 and a haploid one with father 2.
  loadfamilies(DataKind::haplodiploid, {{1, 1, 2}, {2, 1, 1}, {1, 2, 2}, {3, 2, 1}});
  auto ids = moverrecord(4);
  EXPECT_EQ(scripted(1, ids, {0.2, 0.1}), 2);
  EXPECT_EQ(annealvariables.hostfamilyid(1), 2);
  EXPECT_EQ(annealvariables.hostfamilyid(2), 1);
  // Drawing its own mother again is retried.
  loadfamilies(DataKind::haplodiploid, {{1, 1, 2}, {2, 1, 1}, {1, 2, 2}, {3, 2, 1}});
  ids = moverrecord(4);
  EXPECT_EQ(scripted(1, ids, {0.9, 0.1, 0.2, 0.1}), 4);
  EXPECT_EQ(annealvariables.hostfamilyid(2), 1);
}

TEST(HostFamily, BestCandidateRedirectOfTheChangingParent) {
  // Ten candidate fathers; father 3's offspring carry candidate 7, the mover's
  // best father. The father changes (to local 2), the mother stays.
  const double g = 80.0 / (std::log(3.0) + 80.0);
  for (const double u : {g, 0.99}) {
    loadfamilies(DataKind::polygamous, kThreeTwo, 10);
    assigncandidate(variables.crindivloc(3, 1), 1, 7);
    derivecandidates();
    setbestlist(1, 1, {7}, {1.0}, 0.5f);
    auto ids = moverrecord(1);
    EXPECT_EQ(scripted(1, ids, {0.5, 0.3, u}), 3);
    EXPECT_EQ(annealvariables.hostfamilyid(1), u > g ? 3 : 2) << u;
  }
  // A list holding only the mover's own candidate: no redirect draw at all;
  // a malformed list without any admissible slot: the gate draw, no redirect.
  loadfamilies(DataKind::polygamous, kThreeTwo, 10);
  assigncandidate(variables.crindivloc(1, 1), 1, 7);
  derivecandidates();
  setbestlist(1, 1, {7}, {1.0}, 0.5f);
  auto ids = moverrecord(1);
  EXPECT_EQ(scripted(1, ids, {0.5, 0.3}), 2);
  setbestlist(1, 1, {7, 7}, {0.5, 1.0}, 0.5f);
  ids = moverrecord(1);
  EXPECT_EQ(scripted(1, ids, {0.5, 0.3, 0.999}), 3);
  EXPECT_EQ(annealvariables.hostfamilyid(1), 2);
}

TEST(HostFamily, SlotTwoDrawsNewOrHostParents) {
  // Host cluster: offspring 3..5 with fathers 3, 4 and mother 3.
  loadfamilies(DataKind::polygamous, {{1, 1, 2}, {2, 1, 2}, {3, 3, 2}, {4, 3, 2}, {4, 3, 2}});
  auto ids = moverrecord(1);
  familybuild0(variables.crindivloc(3, 3), 2);
  // np = (2, 1): new father below 0.1·2/3; the mother is the host mother.
  EXPECT_EQ(scripted(2, ids, {0.05, 0.5}), 2);
  const auto& a = annealvariables;
  EXPECT_EQ(a.hostfamilyid(1), 3);
  EXPECT_EQ(a.hostfamily(1), variables.crnumfamily(1) + 1);
  EXPECT_EQ(a.hostfamily(2), variables.crindivloc(3, 2));
  EXPECT_EQ(ids(2), a.indivclusterid(1, 1)) << "slot 2 writes the mover record only on failure";
}

TEST(HostFamily, MonoeciousSlotTwoRetriesAReverseFamily) {
  // Individuals are numbered by their labels. Host cluster: families (3, 4),
  // (4, 5), (6, 3); local fathers 3, 4, 6 and mothers 4, 5, 3.
  loadfamilies(DataKind::monoecious, {{1, 2, 2}, {3, 4, 2}, {4, 5, 2}, {6, 3, 2}});
  variables.allowinbreeding = 0;
  auto ids = moverrecord(1);
  familybuild0(variables.crindivloc(2, 3), 2);
  const auto& a = annealvariables;
  ASSERT_EQ(a.nparent2(1), 3);
  ASSERT_EQ(a.nparent2(2), 3);
  // Father 4 with mother 3 is the reverse of family (3, 4): retried. Then
  // father 3 with mother 5, and the role-swap draw (0.1, not taken).
  EXPECT_EQ(scripted(2, ids, {0.5, 0.9, 0.2, 0.5, 0.5}), 5);
  EXPECT_EQ(a.hostfamily(1), 3);
  EXPECT_EQ(a.hostfamily(2), 5);
  EXPECT_EQ(a.hostfamilyid(1), 1);
  EXPECT_EQ(a.hostfamilyid(2), 2);
  // The swap taken (u < 0.1) exchanges the roles and recomputes both local ids.
  loadfamilies(DataKind::monoecious, {{1, 2, 2}, {3, 4, 2}, {4, 5, 2}, {6, 3, 2}});
  variables.allowinbreeding = 0;
  ids = moverrecord(1);
  familybuild0(variables.crindivloc(2, 3), 2);
  EXPECT_EQ(scripted(2, ids, {0.2, 0.5, 0.05}), 3);
  EXPECT_EQ(a.hostfamily(1), 5);
  EXPECT_EQ(a.hostfamily(2), 3);
  EXPECT_EQ(a.hostfamilyid(1), 4) << "individual 5 is no father of the host cluster";
  EXPECT_EQ(a.hostfamilyid(2), 3);
}

TEST(HostFamily, SelfingMergeOnSlotTwoRecomputesTheLocalId) {
  // Selfing model: u < prbself merges the host into one individual. The mover
  // is not a parent of the host cluster, so k = round(u') + 1 decides.
  loadfamilies(DataKind::monoecious, {{1, 2, 2}, {3, 4, 2}, {4, 5, 2}, {6, 3, 2}});
  auto ids = moverrecord(1);
  familybuild0(variables.crindivloc(2, 3), 2);
  // Host (3, 5); merge (0.1 < 0.5) keeping slot 1 (u' = 0.2): both 3.
  EXPECT_EQ(scripted(2, ids, {0.2, 0.5, 0.1, 0.2}), 4);
  const auto& a = annealvariables;
  EXPECT_EQ(a.hostfamily(1), 3);
  EXPECT_EQ(a.hostfamily(2), 3);
  EXPECT_EQ(a.hostfamilyid(1), 1);
  EXPECT_EQ(a.hostfamilyid(2), 3) << "individual 3 is the host cluster's third mother";
}

// The labels of the mover leave no move at all (checked by definition).
bool deadend(int x) {
  const auto& v = variables;
  int ks[3] = {0, v.knownsibship(x, 1), v.knownsibship(x, 2)};
  for (int s = 1; s <= 2; ++s) {
    if (ks[s] == 0 || v.sibshipdone(s) != 0) continue;
    for (int i = 1; i <= v.smplsize; ++i) {
      if (v.crindivloc(i, 3) != v.crindivloc(x, 3)) continue;
      const int l = v.knownsibship(i, s);
      if (ks[s] > 0 ? l != ks[s] : l >= 0) ks[s] = 0;
    }
    if (ks[1] == 0) break;
  }
  if (ks[1] == 0) return false;
  return v.allowinbreeding == v.numsex ? ks[1] < 0 && ks[2] < 0 : ks[2] != 0;
}

// Both parents of the mover are pinned by labels its whole one-parent
// cluster shares: every try draws nothing and redraws the current family.
bool bothpinned(int x) {
  const auto& v = variables;
  const auto& a = annealvariables;
  for (int s = 1; s <= 2; ++s) {
    const int ks = v.knownsibship(x, s);
    if (ks == 0 || a.nparent1(s) > 1 || v.offploid(x) != 2) return false;
    for (int i = 1; i <= v.smplsize; ++i)
      if (v.crindivloc(i, 3) == v.crindivloc(x, 3) && v.knownsibship(i, s) != ks) return false;
  }
  return true;
}

// The local id of global parent g among the parents of sex s of a focal slot.
int localid(int slot, int s, int g) {
  const auto& a = annealvariables;
  const auto& np = slot == 1 ? a.nparent1 : a.nparent2;
  if (g > variables.crnumfamily(s)) return np(s) + 1;
  for (int j = 1; j <= np(s); ++j)
    if ((slot == 1 ? a.parentidx1(a.lparent1(s) + j) : a.parentidx2((s == 2 ? np(1) : 0) + j)) == g) return j;
  return np(s) + 1;
}

// Whether focal slot 2 holds the family of father g and mother h.
bool inslot2(int g, int h) {
  const auto& a = annealvariables;
  for (int f = 1; f <= a.numberfsfamily2; ++f)
    if (a.parentidx2(a.familyidx2(f, 1)) == g && a.parentidx2(a.nparent2(1) + a.familyidx2(f, 2)) == h) return true;
  return false;
}

// Monoecious cluster of individuals 1 to 3 (numbered by their labels):
// families (1, 2) with the mover 1 and offspring 2, (2, 3) and (3, 1); local
// fathers 1, 2, 3 and mothers 2, 3, 1. The selfed variant gives the mover the
// family (1, 1): local fathers 1, 2, 3 and mothers 1, 2, 3.
const std::vector<Offspring> kMono = {{1, 2, 2}, {1, 2, 2}, {2, 3, 2}, {3, 1, 2}};
const std::vector<Offspring> kMonoSelfed = {{1, 1, 2}, {1, 2, 2}, {2, 3, 2}, {3, 1, 2}};

struct MonoCase {
  std::string name;
  const std::vector<Offspring>* cluster;
  bool knownparent;  // the mover has a known father: no reverse-family draw
  std::vector<double> draws;
  std::array<int, 2> host;  // expected global numbers
};

TEST(HostFamily, ScriptedMonoeciousBranchesOfSlotOne) {
  // Draw order per try: father, mother; the selfing merge against prbself
  // (0.5); the draw of step (b) with its follow-ups; the reverse-family draw;
  // the role-swap draw (0.1) with its slot-1 follow-up.
  const std::vector<MonoCase> cases = {
      // Host (2, 1); u = 0.1 < 0.2 and u2 = 0.3 < prbself: the host father is
      // the mover's mother, so the mother slot takes him (a selfer).
      {"selfer among the mover's parents", &kMono, false, {0.5, 0.9, 0.9, 0.1, 0.3}, {2, 2}},
      // No selfer (0.7): k = round(0.2) + 1 = 1 takes local mother
      // 1 + round(0.4 * 2) = 2, individual 3; reverse draw 0.6, swap draw 0.5.
      {"borrowed mother", &kMono, false, {0.5, 0.9, 0.9, 0.1, 0.7, 0.2, 0.4, 0.6, 0.5}, {3, 1}},
      // A new father (u = 0.01 < 0.05): the mother slot takes local father
      // 1 + round(0.6 * 2) = 2; with a new host parent no reverse draw.
      {"new father, borrowed father", &kMono, false, {0.01, 0.9, 0.9, 0.1, 0.7, 0.6, 0.5}, {4, 2}},
      // Host (3, 2); u = 0.6 changes nothing; reverse draw 0.4 < 0.5 finds the
      // family (2, 3) and exchanges the host.
      {"reverse family", &kMono, false, {0.9, 0.1, 0.9, 0.6, 0.4, 0.5}, {2, 3}},
      {"reverse draw at 0.5", &kMono, false, {0.9, 0.1, 0.9, 0.6, 0.5, 0.5}, {3, 2}},
      {"known parent, no reverse draw", &kMono, true, {0.9, 0.1, 0.9, 0.6, 0.5}, {3, 2}},
      // Role swap taken (0.05 < 0.1): u' = 0.1 < 0.2 gives the mover's own
      // parents exchanged, u' = 0.5 exchanges the host.
      {"swap to the mover's parents", &kMono, false, {0.9, 0.1, 0.9, 0.6, 0.5, 0.05, 0.1}, {2, 1}},
      {"swap of the host", &kMono, false, {0.9, 0.1, 0.9, 0.6, 0.5, 0.05, 0.5}, {2, 3}},
      // Selfed mover, host (2, 3), 0.2 <= u = 0.3 < 0.5: m = round(u2); slot
      // 2 - m takes slot m + 1.
      {"selfed mover, m = 1", &kMonoSelfed, false, {0.5, 0.9, 0.9, 0.3, 0.7}, {3, 3}},
      {"selfed mover, m = 0", &kMonoSelfed, false, {0.5, 0.9, 0.9, 0.3, 0.2}, {2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loadfamilies(DataKind::monoecious, *c.cluster);
    ASSERT_EQ(variables.allowinbreeding, 1);
    if (c.knownparent) {
      setknownparent(1, 1, 1);
      derivecandidates();
    }
    auto ids = moverrecord(1);
    ASSERT_EQ(annealvariables.nparent1(1), 3);
    ASSERT_EQ(annealvariables.nparent1(2), 3);
    EXPECT_EQ(scripted(1, ids, c.draws), static_cast<std::int64_t>(c.draws.size()));
    ASSERT_NE(ids(2), -1);
    const auto& a = annealvariables;
    EXPECT_EQ(a.hostfamily(1), c.host[0]);
    EXPECT_EQ(a.hostfamily(2), c.host[1]);
    for (int s = 1; s <= 2; ++s) EXPECT_EQ(a.hostfamilyid(s), localid(1, s, a.hostfamily(s))) << "sex " << s;
  }
}

class HostFamilySeeded : public ::testing::TestWithParam<DataKind> {};

TEST_P(HostFamilySeeded, CallsKeepTheProposalProperties) {
  // 10,000 calls per data kind in 40 random configurations (10^5 would take
  // about 30 s per kind in the sanitizer build); the properties of every
  // returned host are checked against the configuration.
  constexpr int kConfigs = 40, kCalls = 250;
  {
    const DataKind kind = GetParam();
    TestRng rng(91 + static_cast<int>(kind));
    int failures = 0, successes = 0;
    for (int cfg = 0; cfg < kConfigs; ++cfg) {
      randomcandidateconfiguration(kind, 40, rng);
      seedrandom(1000 + cfg, 0);
      const auto& v = variables;
      const auto& a = annealvariables;
      for (int call = 0; call < kCalls; ++call) {
        const int x = rng.uniform(1, v.smplsize);
        auto ids = moverrecord(x);
        int slot = 1;
        if (v.crnumfamily(3) > 1 && rng.chance(0.4)) {
          int hc = v.crindivloc(x, 3);
          while (hc == v.crindivloc(x, 3)) hc = rng.uniform(1, v.crnumfamily(3));
          familybuild0(hc, 2);
          slot = 2;
        }
        ran2resetcount();
        findhostfamilyid(slot, ids);
        ASSERT_TRUE(scratchclean());
        if (ids(2) == -1) {
          ++failures;
          // Failure without a draw is exactly the dead end of the labels or
          // two pinned parents (99 tries, none of which draws).
          ASSERT_EQ(ran2drawcount() == 0, slot == 1 && (deadend(x) || bothpinned(x))) << "mover " << x;
          continue;
        }
        ++successes;
        ASSERT_FALSE(slot == 1 && deadend(x));
        const int h1 = a.hostfamily(1), h2 = a.hostfamily(2);
        const bool new1 = h1 > v.crnumfamily(1), new2 = h2 > v.crnumfamily(2);
        // One new individual in both roles of a monoecious host is one new
        // (selfing) parent, not two.
        ASSERT_FALSE(new1 && new2 && h1 != h2) << "two new parents";
        if (v.numsex == 2) {
          ASSERT_FALSE(new1 && new2) << "two new parents";
          if (slot == 1) {
            ASSERT_FALSE(h1 == a.movefamily(1) && h2 == a.movefamily(2));
          }
        }
        if (v.offploid(x) == 1) {
          ASSERT_FALSE(new2) << "a haploid mover with a new mother";
        }
        if (v.numsex == 1 && slot == 2 && !new1 && !new2 && h1 != h2) {
          ASSERT_FALSE(inslot2(h2, h1));
        }
        for (int s = 1; s <= 2; ++s)
          ASSERT_EQ(a.hostfamilyid(s), localid(slot, s, a.hostfamily(s))) << "sex " << s << " slot " << slot;
      }
    }
    EXPECT_GT(successes, 0);
    RecordProperty("failures", failures);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostFamilySeeded, ::testing::ValuesIn(kAllKinds), kindlabel);

}  // namespace
}  // namespace vorpel::testing
