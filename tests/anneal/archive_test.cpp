// The configuration archive: packing and unpacking of records, the
// signature, and insertions against a model of the rules (window, duplicate
// test, placement, cap, floor); mode 2 with the cluster tables of a
// simulated sample; what a chain of real moves leaves in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/chain.hpp"
#include "annealfixture.hpp"
#include "chainfixture.hpp"
#include "config/config.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "equalityoracle.hpp"
#include "initfixture.hpp"
#include "oracle/recount.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::RandomConfig;
using testing::Sample;

// A configuration with its clusters, put in crindivloc and inferparent.
struct Offered {
  RandomConfig c;
  std::vector<int> cluster;
  int nclusters = 0;
};

Offered withclusters(const RandomConfig& c) {
  oracle::Parentage p{c.father, c.mother, variables.numsex == 1};
  Offered o{c, oracle::clusters(p), 0};
  o.nclusters = *std::max_element(o.cluster.begin(), o.cluster.end());
  return o;
}

// The current configuration with log likelihood logl.
ConfigView current(double logl) {
  ConfigView c = currentconfig();
  c.logl = logl;
  return c;
}

// Puts o into the current configuration; returns it with log likelihood logl.
ConfigView put(const Offered& o, double logl) {
  auto& v = variables;
  testing::putconfig(o.c);
  for (int i = 1; i <= v.smplsize; ++i) v.crindivloc(i, 3) = o.cluster[static_cast<std::size_t>(i - 1)];
  return current(logl);
}

void offer(const Offered& o, double logl, int mode) {
  archiveconfigadd(put(o, logl), mode, o.nclusters);
}

// Whether record r holds the configuration o (its father and mother rows).
bool holds(const ConfigRecord& r, const Offered& o) {
  for (int i = 1; i <= variables.smplsize; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    if (unpackconfig(r.patrow(i)) != o.c.father[k] || unpackconfig(r.matrow(i)) != o.c.mother[k]) return false;
  }
  return true;
}

std::vector<double> archivedlogl() {
  std::vector<double> out;
  for (const ConfigRecord& r : annealvariables.configarchive) out.push_back(r.logl);
  return out;
}

TEST(ConfigRecord, PackingKeepsZeroToUnsignedSixteenBits) {
  for (const int x : {0, 1, 32767, 32768, 65535}) EXPECT_EQ(unpackconfig(packconfig(x)), x);
  EXPECT_EQ(packconfig(0), -32768);
  EXPECT_EQ(packconfig(1), -32767);
  EXPECT_EQ(packconfig(32767), -1);
}

TEST(ConfigRecord, ParentsDenseSparseOrAbsentAndUnpackedAgain) {
  Sample s;
  s.n = 10;
  s.cand1 = s.cand2 = 12;
  testing::setsample(s);
  std::mt19937 rng(3);
  for (const int withfather : {5, 4, 0}) {
    SCOPED_TRACE(withfather);
    auto c = testing::randomconfig(rng, 4, 3, 0.0);
    for (int i = 0; i < withfather; ++i) c.cand1[static_cast<std::size_t>(2 * i)] = 12 - i;
    c.cand2[3] = 7;
    const Offered o = withclusters(c);
    ConfigRecord r = newconfig(put(o, -12.5), o.nclusters);
    if (withfather == 0) {
      EXPECT_FALSE(r.dadprnt.allocated());
    } else {
      EXPECT_EQ(r.dadprnt.ubound(1), withfather == 5 ? 10 : 4);
      EXPECT_EQ(r.dadprnt.ubound(2), withfather == 5 ? 1 : 2);
    }
    EXPECT_EQ(r.mumprnt.ubound(2), 2);
    EXPECT_EQ(r.numclus, o.nclusters);
    ConfigView back = unpackedconfig();
    EXPECT_EQ(convertconfig(r, 1, back), -12.5);
    EXPECT_EQ(back.logl, -12.5);
    for (int i = 1; i <= s.n; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      EXPECT_EQ(variables.offtgt(i, 1), c.father[k]);
      EXPECT_EQ(variables.offtgt(i, 2), c.mother[k]);
      EXPECT_EQ(variables.offtgt(i, 3), o.cluster[k]);
      EXPECT_EQ(variables.prnttgt(i, 1), c.cand1[k]);
      EXPECT_EQ(variables.prnttgt(i, 2), c.cand2[k]);
    }
  }
}

TEST(ConfigRecord, MonogamyLeavesRowsOut) {
  Sample s;
  s.n = 4;
  s.monogamy1 = s.monogamy2 = 1;
  testing::setsample(s);
  auto& v = variables;
  const int fam[4] = {2, 1, 2, 3};
  for (int i = 1; i <= 4; ++i) v.crindivloc(i, 1) = v.crindivloc(i, 2) = v.crindivloc(i, 3) = fam[i - 1];
  ConfigRecord both = newconfig(current(-1.0), 3);
  EXPECT_TRUE(both.patrow.allocated());
  EXPECT_FALSE(both.matrow.allocated());
  EXPECT_FALSE(both.clusrow.allocated());
  v.offtgt.fill(0);
  ConfigView back = unpackedconfig();
  convertconfig(both, 1, back);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(v.offtgt(i, j), fam[i - 1]);
  // One monogamous sex: the cluster is the other sex's family.
  v.monogamy(2) = 0;
  v.allmonogamy = 0;
  for (int i = 1; i <= 4; ++i) v.crindivloc(i, 2) = 5 - i;
  ConfigRecord one = newconfig(current(-1.0), 3);
  EXPECT_TRUE(one.matrow.allocated());
  EXPECT_FALSE(one.clusrow.allocated());
  convertconfig(one, 1, back);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(v.offtgt(i, 3), v.offtgt(i, 2));
}

TEST(CharacterValue, RelabellingInvariantSignature) {
  Sample s;
  s.n = 3;
  testing::setsample(s);
  auto& v = variables;
  for (const auto& labels : {std::vector<int>{5, 5, 2}, std::vector<int>{2, 2, 5}}) {
    for (int i = 1; i <= 3; ++i) v.crindivloc(i, 3) = labels[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(charactervalue(currentconfig(), 5), 3);
  }
  // A label above the count given reads safely.
  v.crindivloc(2, 3) = 40000;
  EXPECT_EQ(charactervalue(currentconfig(), 2), charactervalue(currentconfig(), 3));
}

// The rules of the archive, on lists of (logl, configuration).
struct Model {
  struct Entry {
    double logl;
    Offered o;
  };
  std::vector<Entry> list;

  static bool equal(const Offered& x, const Offered& y) {
    return testing::samepartition(x.c.father, y.c.father) && testing::samepartition(x.c.mother, y.c.mother) &&
           x.c.cand1 == y.c.cand1 && x.c.cand2 == y.c.cand2;
  }
  void offer(const Offered& o, double logl, int mode) {
    if (!list.empty() && mode != 3) {
      const double r = std::min(1e-5 * std::fabs(logl), 10.0);
      for (const Entry& e : list)
        if (e.logl > logl - r && e.logl < logl + r && equal(e.o, o)) return;
    }
    auto at = list.begin();
    if (!list.empty() && logl < list.front().logl)
      while (at != list.end() && at->logl > logl) ++at;
    list.insert(at, {logl, o});
    if (mode != 3 && list.size() > 1000) list.pop_back();
  }
  std::vector<double> logls() const {
    std::vector<double> out;
    for (const Entry& e : list) out.push_back(e.logl);
    return out;
  }
};

TEST(ArchiveConfigAdd, RandomInsertionsFollowTheRules) {
  Sample s;
  s.n = 7;
  s.cand1 = 3;
  s.haplodiploid = 1;  // no exchange of fathers and mothers: the model compares columns as they are
  testing::setsample(s);
  std::mt19937 rng(515);
  // A few configurations, offered again relabelled, at chosen distances.
  std::vector<Offered> pool;
  for (int k = 0; k < 5; ++k) pool.push_back(withclusters(testing::randomconfig(rng, 3, 3, 0.3)));
  auto relabelled = [&](const Offered& o) {
    Offered x = o;
    for (auto& f : x.c.father) f = 50 - f;
    for (auto& m : x.c.mother) m = 10 + m;
    std::map<int, int> seen;
    x.c.father = testing::densify(x.c.father, seen);
    seen.clear();
    x.c.mother = testing::densify(x.c.mother, seen);
    return withclusters(x.c);
  };
  Model model;
  const double base = -1000.0;  // window 0.01
  const double steps[] = {0.0, 0.004, -0.004, 0.01, -0.01, 0.02, 0.0099999};
  for (int rep = 0; rep < 300; ++rep) {
    SCOPED_TRACE(rep);
    const int k = static_cast<int>(rng() % pool.size());
    const Offered o = rep % 2 == 0 ? pool[static_cast<std::size_t>(k)] : relabelled(pool[static_cast<std::size_t>(k)]);
    const double logl = base - 0.05 * k + steps[rng() % 7] - (rep % 50 == 49 ? 1.0 : 0.0);
    const int mode = rep % 10 == 9 ? 3 : 1;
    offer(o, logl, mode);
    model.offer(o, logl, mode);
    ASSERT_EQ(archivedlogl(), model.logls());
    ASSERT_TRUE(testing::scratchclear());
  }
  EXPECT_EQ(archivesize(), static_cast<int>(model.list.size()));
  // The floor: records at it stay, records below go.
  variables.minloglikelihood = model.list[model.list.size() / 2].logl;
  archiveconfigremove();
  for (double x : archivedlogl()) EXPECT_GE(x, variables.minloglikelihood);
  EXPECT_EQ(archivedlogl().back(), variables.minloglikelihood);
  variables.minloglikelihood = 0.0;
  archiveconfigremove();
  EXPECT_TRUE(annealvariables.configarchive.empty());
}

TEST(ArchiveConfigAdd, TiesAndTheHead) {
  Sample s;
  s.n = 5;
  testing::setsample(s);
  std::mt19937 rng(8);
  auto& a = annealvariables;
  std::vector<Offered> configs;
  for (int k = 0; k < 4; ++k) configs.push_back(withclusters(testing::randomconfig(rng, 5, 5)));
  offer(configs[0], -50.0, 3);
  offer(configs[1], -60.0, 3);
  offer(configs[2], -60.0, 3);  // before the record of equal logl
  ASSERT_EQ(archivesize(), 3);
  EXPECT_EQ(a.configarchive.back().logl, -60.0);
  EXPECT_TRUE(holds(*std::next(a.configarchive.begin()), configs[2]));
  EXPECT_TRUE(holds(a.configarchive.back(), configs[1]));
  offer(configs[3], -50.0, 3);  // equal to the head's: the new head
  EXPECT_TRUE(holds(a.configarchive.front(), configs[3]));
  // Mode 3 inserts a duplicate; modes 1 and 2 do not.
  offer(configs[3], -50.0, 3);
  EXPECT_EQ(archivesize(), 5);
  offer(configs[3], -50.0, 1);
  EXPECT_EQ(archivesize(), 5);
  archiveconfigremoveall();
  EXPECT_EQ(archivesize(), 0);
  archiveconfigremoveall();
}

TEST(ArchiveConfigAdd, CapOfAThousand) {
  Sample s;
  s.n = 3;
  testing::setsample(s);
  std::mt19937 rng(9);
  const Offered o = withclusters(testing::randomconfig(rng, 2, 2));
  for (int k = 0; k < 1000; ++k) offer(o, -100.0 - k, 1);  // windows apart: no test
  EXPECT_EQ(archivesize(), 1000);
  offer(o, -5000.0, 1);  // worse than all: made and freed at once
  EXPECT_EQ(archivesize(), 1000);
  EXPECT_EQ(annealvariables.configarchive.back().logl, -1099.0);
  offer(o, -50.0, 2);  // better: the worst goes
  EXPECT_EQ(archivesize(), 1000);
  EXPECT_EQ(annealvariables.configarchive.front().logl, -50.0);
  EXPECT_EQ(annealvariables.configarchive.back().logl, -1098.0);
  offer(o, -6000.0, 3);  // mode 3 never trims
  EXPECT_EQ(archivesize(), 1001);
  archiveconfigremoveall();
}

// Mode 1 tests every cluster of the offered configuration: a record that
// joins two of them is a different configuration.
TEST(ArchiveConfigAdd, JoinedClustersAreNoDuplicate) {
  Sample s;
  s.n = 3;
  testing::setsample(s);
  RandomConfig alone{{1, 2, 3}, {1, 2, 3}, {0, 0, 0}, {0, 0, 0}};
  RandomConfig joined{{1, 1, 2}, {1, 1, 2}, {0, 0, 0}, {0, 0, 0}};
  offer(withclusters(joined), -20.0, 1);
  offer(withclusters(alone), -20.0001, 1);  // inside the window of 0.0002
  EXPECT_EQ(archivesize(), 2);
  archiveconfigremoveall();
}

// ---- Equality in a monoecious sample ----

// Six offspring of one sex: each offspring's two parents (one numbering) and
// its two assigned candidates.
struct MonoConfig {
  std::vector<std::pair<int, int>> parents;
  std::vector<std::pair<int, int>> candidates;
};

// Full sibs 1 and 2, their half sibs 3 and 6, and two lone offspring: 4
// selfed, 5 not.
MonoConfig monobase() {
  return {{{1, 2}, {1, 2}, {1, 3}, {4, 4}, {5, 6}, {3, 2}}, {{1, 2}, {1, 2}, {0, 3}, {0, 0}, {0, 0}, {0, 0}}};
}

Offered monooffered(const MonoConfig& m) {
  RandomConfig c;
  for (std::size_t i = 0; i < m.parents.size(); ++i) {
    c.father.push_back(m.parents[i].first);
    c.mother.push_back(m.parents[i].second);
    c.cand1.push_back(variables.numcandidate(1) > 0 ? m.candidates[i].first : 0);
    c.cand2.push_back(variables.numcandidate(2) > 0 ? m.candidates[i].second : 0);
  }
  return withclusters(c);
}

// The cluster table of a configuration: slot k holds the members of cluster
// k in increasing order.
void putslots(const Offered& o) {
  auto& v = variables;
  v.indivcluster.reallocate(o.nclusters);
  for (int k = 1; k <= o.nclusters; ++k) {
    std::vector<std::int16_t> members;
    for (int i = 1; i <= v.smplsize; ++i)
      if (o.cluster[static_cast<std::size_t>(i - 1)] == k) members.push_back(static_cast<std::int16_t>(i));
    v.indivcluster(k).allocate(static_cast<std::int64_t>(members.size()));
    std::copy(members.begin(), members.end(), v.indivcluster(k).data());
  }
}

// The archive's judgement (mode 1 or 2): the base and then the other
// configuration offered, 0.1 apart; true when it keeps one record.
bool archivedasone(const Offered& base, const Offered& other, int mode) {
  annealvariables.numindiv(2) = 0;  // mode 2: no moved offspring to follow
  for (const auto& [o, logl] : {std::pair{&base, -50.0}, std::pair{&other, -50.1}}) {
    putslots(*o);
    offer(*o, logl, mode);
  }
  const bool one = archivesize() == 1;
  archiveconfigremoveall();
  return one;
}

// The chain's judgement: the other configuration as the current one against
// the base as the best, at the same log likelihood.
bool equalsbest(const Offered& base, const Offered& other) {
  auto& v = variables;
  double logl = -50.0;
  put(base, logl);
  const int n = v.smplsize;
  int top = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= 3; ++j) v.btindivloc(i, j) = v.crindivloc(i, j);
    for (int s = 1; s <= 2; ++s) v.btinferparent(i, s) = v.inferparent(i, s);
    top = std::max({top, v.crindivloc(i, 1), v.crindivloc(i, 2)});
  }
  v.btnumfamily(1) = v.btnumfamily(2) = top;
  v.btnumfamily(3) = base.nclusters;
  put(other, logl);
  top = 0;
  for (int i = 1; i <= n; ++i) top = std::max({top, v.crindivloc(i, 1), v.crindivloc(i, 2)});
  v.crnumfamily(1) = v.crnumfamily(2) = top;
  v.crnumfamily(3) = other.nclusters;
  putslots(other);
  v.crloglikelihood = v.btloglikelihood = logl;
  std::int32_t flag = -1;
  equalconfigtest(flag);
  return flag == 1;
}

// A monoecious configuration is the same pedigree as another when a renaming
// of the parents turns every offspring's unordered pair of parents into its
// pair in the other, and every offspring has the same unordered pair of
// assigned candidates. So an offspring selfed in one and not in the other
// makes them differ, also when it is alone in its cluster, while the order in
// which an offspring's parents or candidates are listed does not count. The
// archive (both modes) and the chain's comparison with the best judge alike,
// without candidates and with them.
TEST(ArchiveConfigAdd, MonoeciousSelfingAndCandidateOrder) {
  struct Case {
    const char* name;
    std::function<void(MonoConfig&)> change;
    bool same;
    bool needscandidates;
  };
  const std::vector<Case> cases{
      {"unchanged", [](MonoConfig&) {}, true, false},
      {"parents renamed and listed the other way",
       [](MonoConfig& m) {
         const int to[7] = {0, 6, 4, 1, 5, 2, 3};
         for (std::size_t i = 0; i < m.parents.size(); ++i) {
           auto& [p, q] = m.parents[i];
           p = to[p];
           q = to[q];
           if (i % 2 == 0) std::swap(p, q);
         }
       },
       true, false},
      {"lone selfed offspring outcrossed", [](MonoConfig& m) { m.parents[3].second = 7; }, false, false},
      {"lone offspring selfed",
       [](MonoConfig& m) {
         m.parents[4] = {6, 6};
       },
       false, false},
      {"full sib selfed",
       [](MonoConfig& m) {
         m.parents[1] = {1, 1};
       },
       false, false},
      {"candidates listed the other way",
       [](MonoConfig& m) { std::swap(m.candidates[0].first, m.candidates[0].second); }, true, true},
      {"one candidate listed the other way",
       [](MonoConfig& m) { std::swap(m.candidates[2].first, m.candidates[2].second); }, true, true},
      {"another candidate", [](MonoConfig& m) { m.candidates[1].second = 3; }, false, true},
      {"candidate taken twice", [](MonoConfig& m) { m.candidates[2].first = 3; }, false, true},
  };
  for (const int candidates : {0, 3}) {
    for (const Case& c : cases) {
      if (c.needscandidates && candidates == 0) continue;
      SCOPED_TRACE(std::string(c.name) + (candidates > 0 ? ", with candidates" : ", without candidates"));
      Sample s;
      s.n = 6;
      s.numsex = 1;
      s.cand1 = s.cand2 = candidates;
      testing::setsample(s);
      MonoConfig changed = monobase();
      c.change(changed);
      const Offered base = monooffered(monobase()), other = monooffered(changed);
      EXPECT_EQ(archivedasone(base, other, 1), c.same);
      EXPECT_EQ(archivedasone(base, other, 2), c.same);
      EXPECT_EQ(equalsbest(base, other), c.same);
      EXPECT_TRUE(testing::scratchclear());
    }
  }
}

// Mode 2 on a simulated sample with its cluster tables: a configuration
// offered again after a move and its reverse is found.
TEST(ArchiveConfigAdd, ModeTwoFindsAConfigurationOfferedAgain) {
  std::mt19937 rng(31);
  testing::preparepedigree(rng, 2, 0, 1);
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  FArray<std::int16_t, 1> maxhalfsib = farray_of<std::int16_t, 1>(4);
  auto rebuild = [&] {
    setinitconfiglogl(0, maxhalfsib);
    setinitcluster();
    v.kdxtgt.fill(0);  // the slot builder's own use of the list
  };
  rebuild();
  a.numindiv(2) = 0;
  archiveconfigadd(current(-500.0), 2, v.crnumfamily(3));
  std::vector<int> start;
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= n; ++i) start.push_back(v.crindivloc(i, j));

  // Moves of one and of two offspring (the last two, lone offspring) into
  // the family of offspring 1, then back.
  for (const int moved : {1, 2}) {
    SCOPED_TRACE(moved);
    for (int k = 0; k < moved; ++k) {
      const int x = n - k;
      v.crindivloc(x, 1) = v.crindivloc(1, 1);
      v.crindivloc(x, 2) = v.crindivloc(1, 2);
    }
    // Family numbers without gaps.
    for (int col = 1; col <= 2; ++col) {
      std::vector<int> labels;
      for (int i = 1; i <= n; ++i) labels.push_back(v.crindivloc(i, col));
      const auto dense = testing::canonical(labels);
      for (int i = 1; i <= n; ++i) v.crindivloc(i, col) = dense[static_cast<std::size_t>(i - 1)];
    }
    // The move's record: its offspring in column 4 of indivloc2 (the slot
    // builder uses that table, so it is written last).
    auto describe = [&] {
      for (int k = 0; k < moved; ++k) a.indivloc2(k + 1, 4) = n - k;
      a.numindiv(2) = moved;
      a.moveindiv = n;
    };
    rebuild();
    describe();
    archiveconfigadd(current(-500.0 + 0.001), 2, v.crnumfamily(3));
    EXPECT_EQ(archivesize(), moved + 1);

    for (int j = 1; j <= 2; ++j)
      for (int i = 1; i <= n; ++i) v.crindivloc(i, j) = start[static_cast<std::size_t>((j - 1) * n + i - 1)];
    rebuild();
    describe();
    archiveconfigadd(current(-500.0 - 0.001), 2, v.crnumfamily(3));
    EXPECT_EQ(archivesize(), moved + 1);
    EXPECT_TRUE(testing::scratchclear());
  }
  archiveconfigremoveall();
}

// The distinct values of a list in increasing order: values closer than 1e-6
// count as one (the running log likelihood of one configuration met twice
// may differ in its last bits).
std::vector<double> distinct(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  std::vector<double> out;
  for (const double y : x)
    if (out.empty() || y - out.back() > 1e-6) out.push_back(y);
  return out;
}

// A chain of real moves keeps in the archive the configurations it accepted
// within 10 of the best log likelihood it found, and none below: the values
// archived are the distinct values accepted (the start included) at or above
// the best minus 10.
TEST(ArchiveWindow, ChainKeepsTheConfigurationsWithinTenOfTheBest) {
  std::optional<testing::TempDir> dir;
  testing::preparechain(12, 2, 3, 3);
  dir.emplace();
  auto& v = variables;
  std::vector<double> offered;
  resetsearchhooks();
  const auto real = searchhooks().movestage;
  searchhooks().movestage = [&](ChainState& st) {
    if (st.Itr == 1) offered.push_back(v.btloglikelihood);
    MoveOutcome m = real(st);
    if (m.decision == 1) offered.push_back(v.crloglikelihood);
    m.chainend = m.chainend || st.Itr == 600;
    return m;
  };
  int flag = 1;
  anneal(flag, 5);
  resetsearchhooks();
  const double floor = v.bestlogl - 10.0;
  std::vector<double> inside;
  int near = 0, far = 0;
  for (const double x : offered) {
    ASSERT_GT(std::fabs(x - floor), 1e-6) << "an accepted value on the edge of the window";
    if (x >= floor) inside.push_back(x);
    near += x >= floor && x < floor + 5.0 ? 1 : 0;
    far += x < floor && x >= floor - 10.0 ? 1 : 0;
  }
  // The chain met configurations within 5 of the edge on both sides of it.
  ASSERT_GT(near, 0);
  ASSERT_GT(far, 0);
  const std::vector<double> want = distinct(inside);
  const std::vector<double> kept = distinct(archivedlogl());
  ASSERT_EQ(kept.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(kept[k], want[k], 1e-6) << k;
  archiveconfigremoveall();
}

}  // namespace
}  // namespace vorpel
