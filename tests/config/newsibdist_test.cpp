// Sibship-size counts of a move: the worked examples give their change
// lists; over filled moves of every data kind the counts after the call equal
// a recount of the proposed configuration, the bounds never fall, and adding
// the listed changes back restores the counts.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/checkdriver.hpp"
#include "tests/config/driver.hpp"
#include "tests/config/proposaldriver.hpp"

namespace vorpel::testing {
namespace {

using Change = std::array<int, 2>;  // size, families before minus after

// Holds the arguments of one newsibdist call: bounds(1..2) go in as the bounds of the two sexes
// and bounds(3..4) come back, while lengths(s) tells how many entries of sex s were listed and has
// to be kept for undosibdist.
struct SibCall {
  FArray<std::int16_t, 1> lengths{"lengths"}, bounds{"bounds"};
  FArray<std::int32_t, 1> sizes{"sizes"};
  SibCall(int b1, int b2, int c1 = 0, int c2 = 0) {
    lengths.allocate(2);
    bounds.allocate(4);
    bounds(1) = static_cast<std::int16_t>(b1);
    bounds(2) = static_cast<std::int16_t>(b2);
    sizes.allocate(2);
    sizes(1) = c1;
    sizes(2) = c2;
  }
  // The list itself is in the shared variables.sibsize, not in this object, so read it before
  // another newsibdist call writes its own.
  std::vector<Change> changes(int s) const {
    std::vector<Change> out;
    for (int j = 1; j <= lengths(s); ++j) out.push_back({variables.sibsize(1, j, s), variables.sibsize(2, j, s)});
    return out;
  }
};

// Families (1, 1) of offspring 1, 2, 3 and (2, 2) of offspring 4, 5.
void twofamilies(DataKind kind = DataKind::polygamous) {
  // The vectors start with a filler so that offspring i sits at index i. The counting comes last
  // because it needs the loaded families.
  setuprun(kind, 5);
  ParentLabels p;
  p.father = {0, 1, 1, 1, 2, 2};
  p.mother = {0, 1, 1, 1, 2, 2};
  p.ploidy = {0, 2, 2, 2, 2, 2};
  loadconfiguration(p);
  setupcandidates(0, 0);
  setuprelations();
  countsibships();
}

struct ExampleCase {
  const char* name;
  ProposalTables move;
  std::vector<Change> changes;  // both sexes alike
};

TEST(NewSibDist, DocumentedExamples) {
  // Offspring 1 leaves family (1, 1) for (2, 2): the families of 3 and 2 become 2 and 3, so each
  // size has one family before and one after, and 1 - 1 = 0.
  ProposalTables threetotwo;
  threetotwo.hostkind = 2;
  threetotwo.host = {2, 2, 2};
  threetotwo.rows = {{2, 2, 1, 3}, {2, 2, 4, 2}, {2, 2, 5, 2}, {1, 1, 2, 1}, {1, 1, 3, 1}};
  // Offspring 4 goes the other way: size 2 has 1 family before and 0 after, giving 1, and size 4
  // has 0 before and 1 after, giving -1.
  ProposalTables twotothree;
  twotothree.hostkind = 2;
  twotothree.host = {1, 1, 1};
  twotothree.rows = {{1, 1, 4, 3}, {1, 1, 1, 2}, {1, 1, 2, 2}, {1, 1, 3, 2}, {2, 2, 5, 1}};
  const std::vector<ExampleCase> cases = {
      // Sizes 3 and 2 before and after: listed with change 0, counts unchanged.
      {"3 to 2", threetotwo, {{3, 0}, {2, 0}}},
      // Families of 2 and 3 become families of 1 and 4.
      {"2 to 3", twotothree, {{2, 1}, {3, 1}, {4, -1}, {1, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    twofamilies();
    deriverelations();
    writeproposal(c.move);
    const auto rows = tablerows();
    // Has to be a copy, because newsibdist changes the counts in place.
    const FArray<std::int32_t, 2> before = variables.sibshipsizedist;
    SibCall call(2, 3);
    newsibdist(call.lengths, call.bounds, c.move.hostkind, call.sizes);
    for (int s = 1; s <= 2; ++s) EXPECT_EQ(call.changes(s), c.changes) << "sex " << s;
    EXPECT_TRUE(sibshipsmatch(rows));
    // A bound rises to the largest listed size, even one with change 0. Sex 1 enters with 2 and
    // ends at 3 or 4; sex 2 enters with 3, so its result is max(3, top).
    const int top = c.changes.size() == 4 ? 4 : 3;
    EXPECT_EQ(call.bounds(3), top);
    EXPECT_EQ(call.bounds(4), std::max(3, top));
    undosibdist(call.lengths);
    EXPECT_EQ(variables.sibshipsizedist.storage(), before.storage());
  }
}

TEST(NewSibDist, ParentageMoveOnlyCarriesTheBounds) {
  twofamilies();
  ProposalTables p;
  p.movingtype = 2;
  p.hostkind = 0;
  p.fathers = {{1, 0, 1}};
  deriverelations();
  writeproposal(p);
  const FArray<std::int32_t, 2> before = variables.sibshipsizedist;
  SibCall call(4, 6);
  // The 9 is a marker: with host kind 0 the lengths are not written, so a caller can't take them
  // as the length of a list.
  call.lengths(1) = call.lengths(2) = 9;
  newsibdist(call.lengths, call.bounds, 0, call.sizes);
  EXPECT_EQ(call.bounds(3), 4);
  EXPECT_EQ(call.bounds(4), 6);
  EXPECT_EQ(call.lengths(1), 9);
  EXPECT_EQ(call.lengths(2), 9);
  EXPECT_EQ(variables.sibshipsizedist.storage(), before.storage());
}

TEST(NewSibDist, AllMonogamousCountsClustersAndCopiesToMothers) {
  twofamilies(DataKind::allmonogamous);
  ProposalTables p;
  p.hostkind = 2;
  p.host = {2, 2, 2};
  p.rows = {{2, 2, 1, 3}, {2, 2, 4, 2}, {2, 2, 5, 2}, {1, 1, 2, 1}, {1, 1, 3, 1}};
  deriverelations();
  writeproposal(p);
  const auto rows = tablerows();
  // The last two arguments are the present cluster sizes, 3 for the mover's and 2 for the host's.
  // Both bounds start at 1 to show them rising to 3.
  SibCall call(1, 1, 3, 2);
  newsibdist(call.lengths, call.bounds, 2, call.sizes);
  EXPECT_EQ(call.changes(1), (std::vector<Change>{{3, 0}, {2, 0}}));
  EXPECT_EQ(call.changes(2), call.changes(1));
  EXPECT_EQ(call.bounds(3), 3);
  EXPECT_EQ(call.bounds(4), 3);
  for (int n = 0; n <= 5; ++n) EXPECT_EQ(variables.sibshipsizedist(n, 2), variables.sibshipsizedist(n, 1)) << n;
  EXPECT_TRUE(sibshipsmatch(rows));
}

class NewSibDistSeeded : public ::testing::TestWithParam<DataKind> {};

TEST_P(NewSibDistSeeded, CountsEqualARecountAndUndoRestoresThem) {
  const DataKind kind = GetParam();
  TestRng rng(61 + static_cast<int>(kind));
  int calls = 0;
  for (int cfg = 0; cfg < 20; ++cfg) {
    randomcandidateconfiguration(kind, 40, rng, true);
    deriverelations();
    countsibships();
    for (int m = 0; m < 100; ++m) {
      MoveSpec move;
      const int hostkind = rng.uniform(1, 3);
      if (!randommove(hostkind, rng, move)) continue;
      fillmove(move);
      const auto rows = tablerows();
      const FArray<std::int32_t, 2> before = variables.sibshipsizedist;
      const int b1 = rng.uniform(1, 6), b2 = rng.uniform(1, 6);
      // Just host kind 2 has an existing host cluster to measure; the other kinds pass 0.
      const int host = hostkind == 2 ? annealvariables.clustersizet(move.hostcluster) : 0;
      SibCall call(b1, b2, annealvariables.clustersizet(variables.crindivloc(move.mover, 3)), host);
      newsibdist(call.lengths, call.bounds, hostkind, call.sizes);
      ++calls;
      ASSERT_TRUE(sibshipsmatch(rows)) << "move of " << move.mover << ", host kind " << hostkind;
      ASSERT_GE(call.bounds(3), b1);
      // One-sex data has a single column of counts, hence the limit numsex instead of 2.
      for (int s = 1; s <= variables.numsex; ++s)
        for (const auto& [size, change] : call.changes(s)) ASSERT_GE(call.bounds(s + 2), size);
      ASSERT_TRUE(scratchclean());
      // The move isn't accepted, so its changes must be taken back before the next move is filled
      // from the same configuration.
      undosibdist(call.lengths);
      ASSERT_EQ(variables.sibshipsizedist.storage(), before.storage());
    }
  }
  // Moves that can't be drawn are skipped, so this makes sure that enough of the 2000 attempts
  // were really tested.
  EXPECT_GT(calls, 500);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NewSibDistSeeded, ::testing::ValuesIn(kAllKinds), kindlabel);

}  // namespace
}  // namespace vorpel::testing
