// The check mode: sound configurations (a run start and after accepted
// special moves) pass every check, with the log likelihood recomputed; each
// corrupted state stops with its number, its exact lines on standard output
// and "STOP #code" on the error stream.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "config/checks.hpp"
#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "control/errorstop.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/fullmovefixture.hpp"
#include "testutil.hpp"

namespace vorpel::testing {
namespace {

// The generator and the running number next pass from the first batch to the second, so changing
// the order of the calls changes the sample a given seed produces.
std::vector<Triple> sample(std::mt19937& rng) {
  int next = 1;
  std::vector<Triple> rows = clustertriples(rng, 3, 4, 1, 3, 100, next);
  const auto more = clustertriples(rng, 2, 3, 0, 3, 200, next);
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// The kept values of the search for the current configuration.
struct Kept {
  // A copy, so a test can corrupt the kept state and still restore it from the original.
  SearchState st;
  std::array<std::int32_t, 2> famcount{};
  double parentlogl = 0.0;
  std::int32_t accepted = 1;
};

// The family counts are read at the time of the call, so build a new Kept after each move that may
// change the number of families.
Kept keptof(const SearchState& st) {
  Kept k;
  k.st = st;
  k.famcount = {variables.crnumfamily(1), variables.crnumfamily(2)};
  return k;
}

void check(const Kept& k) {
  // The iterate number 42 is arbitrary, but the expected messages below repeat it.
  checkresult(42, k.st.crnumassign, k.st.maxsib, k.famcount, k.st.lp, k.parentlogl, k.accepted);
}

// Candidate tables as the search keeps them with no assignment.
void nocandidates() {
  // Run this after preparemoves, as it sizes the tables by the sample and candidate counts. The
  // tables are global and may survive from an earlier test, so the assignments and the unassigned
  // marks are refilled even when already allocated.
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  if (!v.inferparent2.allocated()) v.inferparent2.allocate(n, 2);
  v.inferparent2.fill(0);
  const int cmax = std::max({v.numcandidate(1), v.numcandidate(2), 1});
  if (!a.unassignedcnd.allocated()) a.unassignedcnd.allocate(cmax, 2);
  a.unassignedcnd.fill(1);
  if (!v.knownprntq.allocated()) v.knownprntq.allocate(cmax, 2);
}

TEST(CheckResult, SoundConfigurationsPass) {
  std::mt19937 rng(28301);
  for (int rep = 0; rep < 4; ++rep) {
    SCOPED_TRACE(rep);
    MoveSample s;
    // Alternates the two prior settings over the four repetitions.
    s.priortype = rep % 2;
    s.candidates = 2;
    SearchState st = preparemoves(rng, sample(rng), s);
    nocandidates();
    auto& v = variables;
    for (const int mode : {1, 2}) {
      v.checkmode = mode;
      Kept k = keptof(st);
      EXPECT_NO_THROW(check(k));
      // The same state must also pass when the last proposal was not accepted.
      k.accepted = 0;
      EXPECT_NO_THROW(check(k));
    }
    // After an accepted reversal of the largest cluster, as the search leaves it.
    int c = 1;
    // On a tie the lowest cluster number stays, because only a strictly larger cluster replaces
    // it.
    for (int u = 1; u <= v.crnumfamily(3); ++u)
      if (annealvariables.clustersizet(u) > annealvariables.clustersizet(c)) c = u;
    int first = 1;
    while (v.crindivloc(first, 3) != c) ++first;
    // The first draw lies in the middle of the interval that belongs to offspring first when 0 to
    // 1 is cut into smplsize equal parts. For offspring 3 of 12 it is 2.5 / 12, about 0.208, well
    // away from the rounding edges at 2 / 12 and 3 / 12.
    ran2script({(first - 0.5) / v.smplsize, 0.01, 0.5});
    std::int32_t accepted = 0;
    reversal(st.lp, 1e9, st.crnumassign, accepted, st.maxsib, 1.0);
    ran2unscript();
    // A refused reversal is no failure here; there is then no new configuration to check. After an
    // accepted one the cluster index is rebuilt before the check, and keptof reads the family
    // counts afresh.
    if (accepted == 1) {
      setindivclusterindex();
      EXPECT_NO_THROW(check(keptof(st)));
    }
  }
}

// A corruption of the sound state and the report it must give.
struct Corruption {
  const char* name;
  const char* code;
  int haplodiploid;
  // May change the kept values, the global tables or both, since the check compares the one with
  // the other.
  std::function<void(Kept&)> corrupt;
  // The expected standard output after the blank line and the dataset line
  // (empty: only the code is checked).
  std::string tail;
  // False for the reports that begin directly with the dataset line.
  bool blankfirst = true;
};

// Lets the test framework print a failing parameter by its name instead of dumping the bytes of
// the structure.
void PrintTo(const Corruption& c, std::ostream* os) {
  *os << c.name;
}

class CheckStops : public ::testing::TestWithParam<Corruption> {};

TEST_P(CheckStops, StopWithTheirNumberAndLines) {
  const Corruption& c = GetParam();
  std::mt19937 rng(28311);
  MoveSample s;
  s.priortype = 1;
  s.haplodiploid = c.haplodiploid;
  s.candidates = 2;
  SearchState st = preparemoves(rng, sample(rng), s);
  nocandidates();
  // Mode 2 includes the recomputed log likelihood, without which the LogL case would not stop.
  variables.checkmode = 2;
  Kept k = keptof(st);
  // The state must pass before it is corrupted, so that the stop that follows can be put down to
  // the corruption alone.
  ASSERT_NO_THROW(check(k));
  c.corrupt(k);
  std::string err;
  // The error stream is captured inside the capture of standard output, and its text is taken out
  // before the outer capture ends, so the two streams can be compared separately.
  const std::string out = capturestdout([&] {
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(check(k), FatalStop);
    err = ::testing::internal::GetCapturedStderr();
  });
  EXPECT_EQ(err, std::string("STOP ") + c.code + "\n");
  const std::string head = std::string(c.blankfirst ? "\n" : "") + "Error in running dataset: fixture.\n";
  // This has to end the test on failure: taking the text after the heading throws when the output
  // is shorter than the heading.
  ASSERT_GE(out.size(), head.size()) << out;
  EXPECT_EQ(out.substr(0, head.size()), head);
  if (!std::string(c.tail).empty()) {
    EXPECT_EQ(out.substr(head.size()), c.tail);
  }
}

// Offspring of a father.
std::vector<int> childrenof(int father) {
  std::vector<int> out;
  for (int i = 1; i <= variables.smplsize; ++i)
    if (variables.crindivloc(i, 1) == father) out.push_back(i);
  return out;
}

// A father with two offspring or more.
int bigfather() {
  int f = 1;
  while (childrenof(f).size() < 2) ++f;
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CheckStops,
    ::testing::Values(
        Corruption{"Scratch", "#00", 0, [](Kept&) { annealvariables.selectedprntidxq2(5) = 1; },
                   "SelectedPrntIdxQ2(:) <> 0\n", false},
        Corruption{"InferParent2", "#01", 0, [](Kept&) { variables.inferparent(3, 1) = 1; },
                   "Error in InferParent2, iterate        42\n     1     3     1    -1     0\n"},
        Corruption{"HaploidWithCandidateFather", "#01", 0,
                   [](Kept&) {
                     // Both assignment tables get the same candidate here, unlike in the case
                     // before, so the report comes from a haploid offspring having a candidate
                     // father and not from a disagreement between the tables.
                     auto& v = variables;
                     v.offploid(3) = 1;
                     v.smplsizedh(1) = 1;
                     v.inferparent(3, 1) = v.inferparent2(3, 1) = 1;
                   },
                   "Error in InferParent2, iterate        42\n     1     3     1    -1     1\n"},
        Corruption{"ParentIndex", "#1", 0, [](Kept&) { ++variables.crnumfamily(1); },
                   "Config parental index error, iterate        42\n"},
        Corruption{"Monogamy", "#2", 0, [](Kept&) { variables.monogamy(1) = 1; },
                   "MonoGamous indiv has multiple mating, iterate        42\n"},
        Corruption{"HaploidFamily", "#3", 0,
                   [](Kept&) {
                     // A haploid offspring alone with a new mother keeps its
                     // father, who has diploid offspring.
                     auto& v = variables;
                     // Taking one child of a father with at least two leaves that father another
                     // child, which is still diploid.
                     const int i = childrenof(bigfather()).back();
                     v.offploid(i) = 1;
                     v.smplsizedh(1) = 1;
                     // The mother count and the new number rise together: with 5 mothers the
                     // offspring gets mother 6 and the count becomes 6, so the parental index
                     // stays consistent.
                     v.crindivloc(i, 2) = ++v.crnumfamily(2);
                   },
                   "Haploid sib config error, iterate        42\n"},
        Corruption{"Selfer", "#4", 0,
                   [](Kept&) {
                     // A monoecious sample without selfing, one offspring
                     // with the same parent in both roles.
                     auto& v = variables;
                     v.numsex = 1;
                     v.allowinbreeding = 0;
                     v.crindivloc(1, 2) = v.crindivloc(1, 1);
                   },
                   "Error in selfer at iterate        42\n"},
        Corruption{"SibSizes", "#5", 0, [](Kept&) { ++variables.sibshipsizedist(1, 1); }, ""},
        Corruption{"SibSizeSum", "#6", 0, [](Kept& k) { k.st.maxsib(1) = 1; }, ""},
        Corruption{"KnownSibship", "#7", 0,
                   [](Kept&) {
                     // The first and last offspring have different fathers, so giving them one
                     // label makes a known sibship that the configuration splits.
                     auto& v = variables;
                     v.anyknownsibshipq(1) = 1;
                     v.knownsibship(1, 1) = 7;
                     v.knownsibship(v.smplsize, 1) = 7;
                   },
                   "SibShip split error!\n", false},
        Corruption{"KnownParent", "#8", 0,
                   [](Kept&) {
                     // The same two offspring as in the case before, but with a negative label and
                     // one known parent, which moves the report from #7 to #8.
                     auto& v = variables;
                     v.anyknownsibshipq(1) = 1;
                     v.numknownprnt(1) = 1;
                     v.knownsibship(1, 1) = -1;
                     v.knownsibship(v.smplsize, 1) = -1;
                   },
                   "SibShip split error!\n", false},
        Corruption{"Parentage", "#9", 0, [](Kept&) { variables.inferparent2(childrenof(bigfather()).front(), 1) = 1; },
                   "Parentage assigned error at iterate        42\n"},
        Corruption{"KnownReassigned", "#11", 0,
                   [](Kept&) {
                     // All children of father 1 get candidate 1 in both tables, so they agree with
                     // each other. The known parent set for one of them then makes this #11, where
                     // the next case, lacking it, gives #12.
                     auto& v = variables;
                     for (const int i : childrenof(1)) v.inferparent(i, 1) = v.inferparent2(i, 1) = 1;
                     v.indivparent(childrenof(1).front(), 1) = 1;
                   },
                   ""},
        Corruption{"Unassigned", "#12", 0,
                   [](Kept&) {
                     // The assignment itself is consistent, but candidate 1 is still marked as
                     // unassigned by nocandidates.
                     auto& v = variables;
                     for (const int i : childrenof(1)) v.inferparent(i, 1) = v.inferparent2(i, 1) = 1;
                   },
                   "Error in #assigned parents at iterate        42\nError in assignment Parent     1 of Sex     1\n"},
        Corruption{"AssignCounts", "#13", 0,
                   [](Kept&) {
                     auto& v = variables;
                     for (const int i : childrenof(1)) v.inferparent(i, 1) = v.inferparent2(i, 1) = 1;
                     // Clearing the mark removes the conflict of the case before; the kept number
                     // of assignments is still the old one, and that is what stops the run.
                     annealvariables.unassignedcnd(1, 1) = 0;
                   },
                   ""},
        Corruption{"FamilyCount", "#14", 0, [](Kept& k) { ++k.famcount[0]; }, ""},
        Corruption{"FamilyGap", "#15", 0,
                   [](Kept& k) {
                     // The last father's offspring take a number one higher.
                     auto& v = variables;
                     // The list of children is built before the loop changes any number. With 5
                     // fathers the last one's children move to 6, leaving 5 empty, while
                     // crnumfamily becomes 4 and the kept count 6.
                     for (const int i : childrenof(v.crnumfamily(1))) ++v.crindivloc(i, 1);
                     --v.crnumfamily(1);
                     k.famcount[0] = v.crnumfamily(1) + 2;
                   },
                   "Error in familyID at iterate        42\n"},
        Corruption{"Prior", "#16", 0, [](Kept& k) { k.st.lp[0] += 2e-5; }, ""},
        Corruption{"LogL", "#17", 0, [](Kept&) { variables.crloglikelihood -= 0.5; }, ""}),
    [](const ::testing::TestParamInfo<Corruption>& p) { return std::string(p.param.name); });

// A prior off by 2e-5 stops; one off by 5e-6 passes. With checkmode 1 the log
// likelihood is never recomputed.
TEST(CheckResult, TolerancesAndModes) {
  std::mt19937 rng(28321);
  MoveSample s;
  s.priortype = 1;
  s.candidates = 2;
  SearchState st = preparemoves(rng, sample(rng), s);
  nocandidates();
  auto& v = variables;
  Kept k = keptof(st);
  k.st.lp[0] += 5e-6;
  v.checkmode = 2;
  EXPECT_NO_THROW(check(k));
  // Restores the prior from the untouched original, so that the log likelihood is the only value
  // still wrong.
  k.st.lp[0] = st.lp[0];
  v.crloglikelihood -= 0.5;
  v.checkmode = 1;
  EXPECT_NO_THROW(check(k));
  // Without an accepted proposal the later checks do not run.
  v.checkmode = 2;
  // The log likelihood is still off by 0.5 and mode 2 would stop on it, so passing here shows that
  // the missing acceptance skips that check.
  k.accepted = 0;
  EXPECT_NO_THROW(check(k));
}

}  // namespace
}  // namespace vorpel::testing
