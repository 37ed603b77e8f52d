// The project file's known and excluded relationships (items 30 to 33).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/readdata.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "projectfixture.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::dataerror;
using testing::errorfileof;
using testing::Project;
using testing::readvalid;

// Offspring O1 (1/2 3/4 5/6) and O2 (1/1 3/3 5/5) at three codominant loci;
// father F1 fits O1 at every locus, F2 at none; F3 is typed at loci 1 and 3
// only and fits O1 at neither (two mismatches).
Project parentsproject() {
  // M1 carries the alleles 2, 4 and 6 twice each, and F1 carries 1, 3 and 5, so the two together
  // explain O1 at every locus without a mismatch. Tests may set either side's limit to 0 and still
  // expect these two to be accepted.
  Project p;
  p.numloci = 3;
  p.offspring = {"O1 1 2 3 4 5 6", "O2 1 1 3 3 5 5"};
  p.fathers = {"F1 1 9 3 9 5 9", "F2 7 8 7 8 7 8", "F3 7 8 0 0 7 8"};
  p.mothers = {"M1 2 2 4 4 6 6"};
  return p;
}

// The first line of a paternity section holds the number of entries and the mismatch limit, and
// the pairs of offspring and candidate follow. F2 misses O1 at three loci, so limit 2 drops it and
// limit 3 keeps it. F3 misses at loci 1 and 3 only, so limit 2 is already enough.
TEST(ReadRelations, KnownParentsWithinTheMismatchLimit) {
  struct Case {
    const char* paternity;
    // Holds the candidate's number in the order of the fathers list, or -1 when no known father
    // remains.
    std::int32_t father;  // indivparent(O1, 1)
  } cases[] = {
      {"1 0\nO1 F1", 1},
      {"1 0\nO1 F2", -1},  // three mismatches: dropped silently
      {"1 2\nO1 F2", -1},
      {"1 3\nO1 F2", 2},  // a limit of the number of loci accepts anyone
      {"1 2\nO1 F3", 3},  // the untyped locus is not counted
      {"1 1\nO1 F3", -1},
      {"1 -3\nO1 F1", 1},  // a negative limit counts as 0
      {"1 -3\nO1 F3", -1},
      {"2 0\nO1 F1\nO1 F2", 1},  // a dropped entry leaves the earlier one
      {"2 3\nO1 F1\nO1 F2", 2},  // an accepted one replaces it
      {"1,0 remark\nO1,F1 remark", 1},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p = parentsproject();
    p.paternity = c.paternity;
    // The maternity section stays the same in every row, so a change in the paternity entries must
    // not disturb column 2.
    p.maternity = "1 0\nO1 M1";
    // A failed read ends the whole test here, because the checks below index arrays that the read
    // has to fill.
    ASSERT_TRUE(readvalid(p.text())) << c.paternity;
    EXPECT_EQ(variables.indivparent(1, 1), c.father) << c.paternity;
    // O2 has no entry on either side, so both of its columns must keep -1.
    EXPECT_EQ(variables.indivparent(2, 1), -1) << c.paternity;
    EXPECT_EQ(variables.indivparent(1, 2), 1) << c.paternity;
    EXPECT_EQ(variables.indivparent(2, 2), -1) << c.paternity;
  }
}

TEST(ReadRelations, HaplodiploidKnownParents) {
  testing::TempDir dir;
  Project p;
  p.numloci = 3;
  // Item 9 set to 1 selects haplodiploidy. Fathers then have one allele per locus, and an
  // offspring with -99 as its second allele is haploid.
  p.settings = {{9, "1"}};
  p.offspring = {"O1 1 2 3 4 5 6", "O2 1 -99 3 -99 5 -99"};
  // Allele 7 occurs in no offspring, so F1 would exceed the limit of 0 at all three loci if a
  // haploid father were compared.
  p.fathers = {"F1 7 7 7"};
  p.mothers = {"M1 1 2 3 4 5 6"};
  // A haploid father never mismatches.
  p.paternity = "1 0\nO1 F1";
  p.maternity = "1 0\nO2 M1";  // a haploid offspring may have a known mother
  ASSERT_TRUE(readvalid(p.text()));
  EXPECT_EQ(variables.indivparent(1, 1), 1);
  EXPECT_EQ(variables.indivparent(2, 2), 1);

  // Only the paternity text changes. The maternity entry for O2 was accepted in the read above, so
  // the error must come from giving a haploid offspring a father.
  p.paternity = "1 0\nO2 F1";
  EXPECT_EQ(errorfileof([&] { testing::readproject(p.text()); }),
            dataerror("Haploid offspring O2 has a known father, F1, which is impossible!"));
}

// Fathers and mothers are looked up in separate pools: F1 is valid as a father, but the third row
// names it as a mother and is rejected. The last row needs an ID that is both an offspring and a
// candidate father, which the extra father entry provides.
TEST(ReadRelations, KnownParentErrors) {
  struct Case {
    const char *paternity, *maternity;
    std::string expected;
  } cases[] = {
      {"1 0\nO9 F1", "0 0", dataerror("Offspring ID, O9, not found in the offspring pool!")},
      {"1 0\nO1 F9", "0 0", dataerror("Candidate ID, F9, not found in the male candidate pool!")},
      {"0 0", "1 0\nO1 F1", dataerror("Candidate ID, F1, not found in the female candidate pool!")},
      {"x 0", "0 0", dataerror("Error in reading known paternity")},
      {"1 0\nO2 O2", "0 0", dataerror("Offspring O2 is given as its own known father in the known paternity section!")},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p = parentsproject();
    p.fathers.push_back("O2 1 1 3 3 5 5");  // offspring O2 is also a candidate father
    p.paternity = c.paternity;
    p.maternity = c.maternity;
    // The whole error text is compared, so a change of wording or punctuation in a message fails
    // the row.
    EXPECT_EQ(errorfileof([&] { testing::readproject(p.text()); }), c.expected) << c.paternity << c.maternity;
  }
}

// Offspring A to E; sibship lists given for the fathers.
TEST(ReadRelations, KnownSibshipLabels) {
  // A section gives the number of lists, then each list as its size and its members. In the first
  // row A B and C D start as two groups, and the third list, B D, links them, so A to D must all
  // end with one label.
  struct Case {
    const char* lists;
    const char* groups;  // per offspring A..E: equal letters share a label, '.' none
  } cases[] = {
      {"3\n2 A B\n2 C D\n2 B D", "aaaa."},  // overlapping lists joined completely
      {"2\n2 A B\n2 B C", "aaa.."},
      {"2\n2 A B\n2 C D", "aabb."},
      {"2\n2 A B\n1 C", "aa..."},  // a single member keeps no label
      {"1\n3 A B\nE", "aa..a"},    // a list continues on the next line
      {"2\n2 A A\n0", "....."},    // one offspring twice is still one
      {"4\n2 A B\n2 C D\n2 E A\n2 D E", "aaaaa"},
      {"0 remark", "....."},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p;
    p.numloci = 1;
    p.offspring = {"A 1 1", "B 1 1", "C 1 1", "D 1 1", "E 1 1"};
    p.paternalsibs = c.lists;
    // The maternal list is the same in every row and names only D and E, so the maternal labels
    // must not depend on what the paternal lists join.
    p.maternalsibs = "1\n2 D E";
    ASSERT_TRUE(readvalid(p.text())) << c.lists;
    const auto& v = variables;
    for (int i = 1; i <= 5; ++i) {
      const char gi = c.groups[i - 1];
      // Label values are not fixed by the test. A positive value means the offspring is in a known
      // sibship.
      EXPECT_EQ(v.knownsibship(i, 1) > 0, gi != '.') << c.lists << " offspring " << i;
      for (int j = 1; j < i; ++j) {
        // Pairs with an unlabelled member are skipped, since the check above already covers them
        // and two missing labels would compare as equal. For aabb. the pair C and B has letters b
        // and a, so their labels must differ.
        if (gi != '.' && c.groups[j - 1] != '.') {
          EXPECT_EQ(v.knownsibship(i, 1) == v.knownsibship(j, 1), gi == c.groups[j - 1]) << c.lists << " " << i << j;
        }
      }
    }
    EXPECT_EQ(v.knownsibship(1, 2), 0);
    // Checked before the equality below, which two zeros would also satisfy.
    EXPECT_GT(v.knownsibship(4, 2), 0);
    EXPECT_EQ(v.knownsibship(4, 2), v.knownsibship(5, 2));
  }
}

// A list may hold at most as many IDs as there are offspring, here 5, and repeats count: A B C D E
// A is refused as 6 IDs although it names only five offspring.
TEST(ReadRelations, KnownSibshipErrors) {
  struct Case {
    const char* haplodiploid;
    const char *paternal, *maternal;
    std::string expected;
  } cases[] = {
      {"0", "x", "0",
       dataerror("Error in reading known paternal sibship\n"
                 "An integer expected for number of known sibship, but reads \"x\"\n")},
      {"0", "0", "1.5",
       dataerror("Error in reading known maternal sibship\n"
                 "An integer expected for number of known sibship, but reads \"1.5\"\n")},
      {"0", "1\n2 A Q", "0", dataerror("Offspring ID, Q, not found in the offspring pool!")},
      {"0", "1\n6 A B C D E A", "0", dataerror("Known paternal sibship 1 lists 6 IDs, more than the 5 allowed!")},
      {"0", "1\n2 A", "0", dataerror("Error in reading known paternal sibship")},  // the file ends
      // A huge count reads the following lines as lists until the file ends.
      {"0", "999999999", "0", dataerror("Error in reading known paternal sibship")},
      {"1", "1\n2 A E", "0", dataerror("Haploid offspring E has a known paternal sibship, which is impossible!")},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p;
    p.numloci = 1;
    p.settings = {{9, c.haplodiploid}};
    // E is haploid only in the haplodiploid row. The other rows need it diploid, so that nothing
    // but the sibship section can raise the error.
    p.offspring = {"A 1 1", "B 1 1", "C 1 1", "D 1 1", std::string(c.haplodiploid) == "1" ? "E 1 -99" : "E 1 1"};
    p.paternalsibs = c.paternal;
    p.maternalsibs = c.maternal;
    std::string text = p.text();
    // The searched text is five characters long, so the cut falls right after A. The list promises
    // two IDs, and without the cut the reader would take the second one from the text that
    // follows.
    if (std::string(c.paternal) == "1\n2 A") text = text.substr(0, text.find("1\n2 A") + 5);
    EXPECT_EQ(errorfileof([&] { testing::readproject(text); }), c.expected) << c.paternal;
  }
}

// Two offspring X and Y with known parents or sibships against monogamy.
TEST(ReadRelations, KnownRelationshipsAgainstMonogamy) {
  // Expected when the two share the father's side but differ on the mother's side and both sexes
  // are monogamous. The texts are compared character by character, line breaks and indents
  // included.
  const std::string a1 =
      "Known relationships and parameters in conflict!\n"
      "Offspring X & Y share the same known father or\n"
      "  the same known paternal sibship,\n"
      "  but are indicated to come from different known mothers or\n"
      "  different known maternal sibships\n"
      "  where females are monogomous.\n"
      "Program is stopping.";
  // Expected when the two share the mother's side but differ on the father's side and only females
  // are monogamous.
  const std::string b1 =
      "Known relationships and parameters in conflict!\n"
      "Offspring X & Y have different known fathers or\n"
      "  different known paternal sibships,\n"
      "  but are indicated to come from the same mother\n"
      "  or the same maternal sibship\n"
      "  where females are monogomous.\n"
      "Program is stopping.";
  // Expected when only males are monogamous. The extra spaces before the word males are part of
  // the text and fill it to the width of females.
  const std::string b2 =
      "Known relationships and parameters in conflict!\n"
      "Offspring X & Y have different known mothers or\n"
      "  different known maternal sibships,\n"
      "  but are indicated to come from the same father\n"
      "  or the same paternal sibship\n"
      "  where   males are monogomous.\n"
      "Program is stopping.";
  struct Case {
    // Two flags, first for males and then for females, where 1 means monogamous. The same parents,
    // one father with two mothers, pass under 0 1, give b2 under 1 0 and give a1 under 1 1.
    const char* matings;
    const char *paternity, *maternity, *paternalsibs, *maternalsibs;
    std::string expected;  // "" = accepted
  } cases[] = {
      // Monogamous females: one mother with two fathers is a conflict.
      {"0 1", "2 0\nX F1\nY F2", "2 0\nX M1\nY M1", "0", "0", dataerror(b1)},
      {"0 1", "2 0\nX F1\nY F2", "0 0", "0", "1\n2 X Y", dataerror(b1)},
      // One father with two mothers does not break female monogamy.
      {"0 1", "2 0\nX F1\nY F1", "2 0\nX M1\nY M2", "0", "0", ""},
      {"1 1", "2 0\nX F1\nY F1", "2 0\nX M1\nY M2", "0", "0", dataerror(a1)},
      {"1 1", "0 0", "2 0\nX M1\nY M2", "1\n2 X Y", "0", dataerror(a1)},
      // Monogamous males: the father with two mothers is the conflict.
      {"1 0", "2 0\nX F1\nY F1", "2 0\nX M1\nY M2", "0", "0", dataerror(b2)},
      {"1 0", "2 0\nX F1\nY F2", "2 0\nX M1\nY M1", "0", "0", ""},
      // Polygamy: anything goes.
      {"0 0", "2 0\nX F1\nY F2", "2 0\nX M1\nY M1", "0", "0", ""},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p;
    p.numloci = 1;
    p.settings = {{10, c.matings}};
    // Every offspring and candidate has the genotype 1 1, so all known parents pass the mismatch
    // limit of 0 and only the monogamy check can stop the read.
    p.offspring = {"X 1 1", "Y 1 1"};
    p.fathers = {"F1 1 1", "F2 1 1"};
    p.mothers = {"M1 1 1", "M2 1 1"};
    p.paternity = c.paternity;
    p.maternity = c.maternity;
    // Sibship lists count like known parents: a maternal list with X and Y conflicts with two
    // different fathers just as a shared known mother does.
    p.paternalsibs = c.paternalsibs;
    p.maternalsibs = c.maternalsibs;
    const std::string what = std::string(c.matings) + " | " + c.paternity + " | " + c.maternity;
    if (c.expected.empty()) {
      EXPECT_TRUE(readvalid(p.text())) << what;
    } else {
      EXPECT_EQ(errorfileof([&] { testing::readproject(p.text()); }), c.expected) << what;
    }
  }
}

// Ten candidate fathers F1..F10; offspring O1 to O3.
Project excludedproject() {
  Project p;
  p.numloci = 1;
  p.offspring = {"O1 1 1", "O2 1 1", "O3 1 1"};
  // Candidates are added in number order, so F7 is candidate 7 and the expected lists can be read
  // straight from the IDs.
  for (int c = 1; c <= 10; ++c) p.fathers.push_back("F" + std::to_string(c) + " 1 1");
  return p;
}

TEST(ReadRelations, ExcludedParentStorage) {
  struct Case {
    const char* entries;
    // A positive n counts the excluded candidates in the list. A negative n means the list holds
    // the -n candidates that are not excluded: with F5 to F10 excluded, 6 of 10, the list is 1 to
    // 4 and n is -4. Excluding all ten keeps the full list, since the complement would give n = 0,
    // which stands for no exclusion.
    std::int32_t n;
    std::vector<std::int32_t> list;
  } cases[] = {
      {"1\nO1 5 F1 F2 F3 F4 F5", 5, {1, 2, 3, 4, 5}},                                    // half: the list itself
      {"1\nO1 6 F10 F9 F8 F7 F6 F5", -4, {1, 2, 3, 4}},                                  // more than half: the others
      {"1\nO1 10 F1 F2 F3 F4 F5 F6 F7 F8 F9 F10", 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // all
      {"1\nO1 2 F7\nF3", 2, {3, 7}},                                                     // ascending numbers
      {"2\nO1 1 F7\nO1 1 F2", 1, {2}},                                                   // a later entry replaces
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p = excludedproject();
    p.excludedfathers = c.entries;
    ASSERT_TRUE(readvalid(p.text())) << c.entries;
    const auto& v = variables;
    ASSERT_TRUE(v.excludedparent.allocated()) << c.entries;
    EXPECT_EQ(v.excludedparent(1, 1).n, c.n) << c.entries;
    EXPECT_EQ(v.excludedparent(1, 1).list, c.list) << c.entries;
    // O2 has no entry, and n = 0 marks that although the array itself is allocated.
    EXPECT_EQ(v.excludedparent(2, 1).n, 0) << c.entries;
    EXPECT_EQ(v.anyexcludedparentq(1), 1);
    EXPECT_EQ(v.anyexcludedparentq(2), 0);
    // Slots 0 to 10 must all be 0 after the read, whichever candidates the entries named.
    for (std::int64_t k = 0; k <= 10; ++k) EXPECT_EQ(annealvariables.selectedprntq(k), 0) << k;
  }
}

TEST(ReadRelations, ExcludedParentsOfAnOffspringThatIsACandidate) {
  testing::TempDir dir;
  Project p = excludedproject();
  p.mothers = {"M1 1 1", "O2 1 1"};  // offspring O2 is candidate mother 2
  ASSERT_TRUE(readvalid(p.text()));
  const auto& v = variables;
  // Excluded as its own mother although the section is empty.
  ASSERT_TRUE(v.excludedparent.allocated());
  // Index 2 is the mother's side. The flag is set by the self-exclusion alone, while the father's
  // side stays at 0.
  EXPECT_EQ(v.anyexcludedparentq(2), 1);
  EXPECT_EQ(v.excludedparent(2, 2).n, 1);
  EXPECT_EQ(v.excludedparent(2, 2).list, (std::vector<std::int32_t>{2}));
  EXPECT_EQ(v.excludedparent(1, 2).n, 0);
  EXPECT_EQ(v.anyexcludedparentq(1), 0);
  // Column 1: the candidate mother each offspring is; column 2: ID order.
  EXPECT_EQ(v.crindivloc(1, 1), 0);
  EXPECT_EQ(v.crindivloc(2, 1), 2);
  EXPECT_EQ(v.crindivloc(3, 1), 0);

  // Its own ID is added to its list; with M1 that is both mothers.
  p.excludedmothers = "1\nO2 1 M1";
  ASSERT_TRUE(readvalid(p.text()));
  EXPECT_EQ(v.excludedparent(2, 2).n, 2);
  EXPECT_EQ(v.excludedparent(2, 2).list, (std::vector<std::int32_t>{1, 2}));
  // An entry with no IDs clears nothing that the reader adds itself: the self-exclusion remains
  // and n is 1.
  p.excludedmothers = "1\nO2 0";
  ASSERT_TRUE(readvalid(p.text()));
  EXPECT_EQ(v.excludedparent(2, 2).n, 1);
}

TEST(ReadRelations, ExcludedParentsReleasedWhenEmpty) {
  testing::TempDir dir;
  Project p = excludedproject();
  // A count of zero or below is an empty entry. When no offspring keeps an exclusion the array is
  // released, so code must test allocated() or the side's flag before indexing it.
  p.excludedfathers = "2\nO1 0\nO2 -3";
  ASSERT_TRUE(readvalid(p.text()));
  EXPECT_FALSE(variables.excludedparent.allocated());
  EXPECT_EQ(variables.anyexcludedparentq(1), 0);
  EXPECT_EQ(variables.anyexcludedparentq(2), 0);
  // This array stays allocated when excludedparent is released, with one slot for each of the ten
  // candidate fathers and a slot 0.
  ASSERT_TRUE(annealvariables.selectedprntq.allocated());
  EXPECT_EQ(annealvariables.selectedprntq.lbound(1), 0);
  EXPECT_EQ(annealvariables.selectedprntq.ubound(1), 10);
  EXPECT_EQ(annealvariables.truetgt, 1);
  EXPECT_EQ(annealvariables.falsetgt, 0);

  // An offspring with a known father keeps no excluded fathers, whatever its entry says.
  p.paternity = "1 5\nO1 F1";
  // F99 is in no pool and is also repeated. Either would be an error for an offspring without a
  // known father, so the read succeeds only because these IDs are not checked.
  p.excludedfathers = "1\nO1 2 F99 F99";
  ASSERT_TRUE(readvalid(p.text()));
  EXPECT_EQ(variables.indivparent(1, 1), 1);
  EXPECT_FALSE(variables.excludedparent.allocated());
}

// The 11-ID row also repeats F1, yet the expected message is the one about the count, so the
// length is checked against the pool size before repeats are reported.
TEST(ReadRelations, ExcludedParentErrors) {
  struct Case {
    const char* entries;
    std::string expected;
  } cases[] = {
      {"1\nO1 2 F1 F1", dataerror("Excluded candidate, F1, for offspring O1 is repeated!")},
      {"1\nO1 2 F1 F11", dataerror("Candidate ID, F11, not found in the male Candidate pool!")},
      {"1\nO9 1 F1", dataerror("Offspring ID, O9, not found in the offspring pool!")},
      {"1\nO1 11 F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F1",
       dataerror("The excluded paternity list of offspring O1 holds 11 IDs, more than the 10 male candidates!")},
      {"1\nO1 x", dataerror("Error in reading known excluded paternity")},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p = excludedproject();
    p.excludedfathers = c.entries;
    EXPECT_EQ(errorfileof([&] { testing::readproject(p.text()); }), c.expected) << c.entries;
  }
}

// Seventy offspring O1..O70: the bit of pair (i, j), i < j, is bit (i-1) mod 32
// of word (i-1) / 32 in the set of j.
TEST(ReadRelations, ExcludedSibshipBitSets) {
  struct Case {
    // The larger offspring number owns the pair, whichever of the two the entry starts with. O40
    // gives 39, which is word 1, bit 7; O32 gives 31, the top bit of word 0; O69 gives 68, which
    // is word 2, bit 4.
    const char* entries;
    // Only the range of words that holds set bits is stored, so the lower bound need not be 0:
    // excluding O40 alone gives a set of the single word 1.
    std::int64_t lo, hi;
    std::vector<std::uint32_t> words;  // words lo..hi of the set of O70
    // Both members of a pair are marked, the named offspring and the listed one. The third row
    // therefore counts O70, O3, O40 and O32.
    int named;                         // offspring marked in excludedsibshipq
  } cases[] = {
      {"1\nO3 1 O70", 0, 0, {1u << 2}, 2},
      {"1\nO70 1 O40", 1, 1, {1u << 7}, 2},
      {"1\nO70 3 O3 O40\nO32", 0, 1, {(1u << 2) | (1u << 31), 1u << 7}, 4},
      {"2\nO70 1 O69\nO65 1 O70", 2, 2, {(1u << 4) | (1u << 0)}, 3},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p;
    p.numloci = 1;
    for (int i = 1; i <= 70; ++i) p.offspring.push_back("O" + std::to_string(i) + " 1 1");
    p.excludedpaternalsibs = c.entries;
    ASSERT_TRUE(readvalid(p.text())) << c.entries;
    const auto& v = variables;
    ASSERT_TRUE(v.excludedsib(70, 1).allocated()) << c.entries;
    const auto& w = v.excludedsib(70, 1).words;
    EXPECT_EQ(w.lbound(1), c.lo) << c.entries;
    EXPECT_EQ(w.ubound(1), c.hi) << c.entries;
    // The upper limit is capped so that an array shorter than expected fails the bound check above
    // instead of being read past its end. The cast compares the words as unsigned, as bit 31
    // requires.
    for (std::int64_t k = c.lo; k <= std::min(c.hi, w.ubound(1)); ++k)
      EXPECT_EQ(static_cast<std::uint32_t>(w(k)), c.words[static_cast<std::size_t>(k - c.lo)]) << c.entries;
    // Counts over both sides. Every pair in the rows includes O70, the largest number, so exactly
    // one set may exist.
    int sets = 0, named = 0;
    for (int i = 1; i <= 70; ++i) {
      sets += v.excludedsib(i, 1).allocated() + v.excludedsib(i, 2).allocated();
      named += v.excludedsibshipq(i);
    }
    EXPECT_EQ(sets, 1) << c.entries;
    EXPECT_EQ(named, c.named) << c.entries;
    EXPECT_EQ(v.anyexcludedsibshipq(1), 1);
    EXPECT_EQ(v.anyexcludedsibshipq(2), 0);
  }
}

// Paternal and maternal lookups of an unknown ID have slightly different wording, so each has its
// own row. The list of four IDs repeats O1 but is rejected for its length, as only three offspring
// exist.
TEST(ReadRelations, ExcludedSibshipErrorsAndAbsence) {
  struct Case {
    const char *paternal, *maternal;
    std::string expected;
  } cases[] = {
      {"1\nQ 1 O3", "0", dataerror("Offspring ID, Q, in excluded sibship section not found in the offspring pool!")},
      {"0", "1\nO3 1 Q", dataerror("Offspring ID, Q, in excluded sibship section not found in offspring pool!")},
      {"1\nO3 1 O3", "0",
       dataerror("Offspring O3 cannot be excluded as its own paternal sib in the excluded paternal sibship section!")},
      {"0", "1\nO3 4 O1 O2 O4 O1",
       dataerror("The excluded maternal sibship list of offspring O3 holds 4 IDs, more than the 3 allowed!")},
      {"1\nO3 1", "", dataerror("Error in reading known excluded paternal sibship")},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    Project p;
    p.numloci = 1;
    p.offspring = {"O1 1 1", "O2 1 1", "O3 1 1"};
    p.excludedpaternalsibs = c.paternal;
    p.excludedmaternalsibs = c.maternal;
    EXPECT_EQ(errorfileof([&] { testing::readproject(p.text()); }), c.expected) << c.paternal << c.maternal;
  }
  // With no exclusions the per-offspring arrays are left unallocated, while the flag for each side
  // can still be read and is 0.
  Project p;
  p.numloci = 1;
  p.offspring = {"O1 1 1", "O2 1 1", "O3 1 1"};
  ASSERT_TRUE(readvalid(p.text()));
  EXPECT_FALSE(variables.excludedsibshipq.allocated());
  EXPECT_FALSE(variables.excludedsib.allocated());
  EXPECT_EQ(variables.anyexcludedsibshipq(1), 0);
  // Maternal side only.
  p.excludedmaternalsibs = "1\nO2 1 O1";
  ASSERT_TRUE(readvalid(p.text()));
  EXPECT_EQ(variables.anyexcludedsibshipq(1), 0);
  EXPECT_EQ(variables.anyexcludedsibshipq(2), 1);
  // The pair is O1 and O2, stored with O2: i = 1 gives word 0, bit 0, hence the value 1.
  EXPECT_EQ(static_cast<std::uint32_t>(variables.excludedsib(2, 2).words(0)), 1u);
  // The outer array covers both sides once either has an exclusion, but a set without pairs stays
  // unallocated.
  EXPECT_FALSE(variables.excludedsib(2, 1).allocated());
  EXPECT_EQ(variables.excludedsibshipq(3), 0);
}

// The globals are filled by hand here, without a project file, so the search is tested apart from
// the reader.
TEST(ReadRelations, LocateOffspringByBisection) {
  variables = Variables{};
  auto& v = variables;
  v.smplsize = 5;
  v.offspringid.allocate(5);
  const char* ids[] = {"d", "b", "f", "a", "h"};  // ID order: a b d f h = 4 2 1 3 5
  // Stored and searched IDs are both padded to 20 characters, so they compare at equal length.
  for (int i = 1; i <= 5; ++i) v.offspringid(i) = ljust(ids[i - 1], 20);
  FArray<std::int32_t, 1> order;
  order.allocate(5);
  // Entry k is the number of the offspring whose ID comes k-th in ascending order. Bisection
  // relies on this order, because the IDs themselves are stored unsorted.
  const std::int32_t byid[] = {4, 2, 1, 3, 5};
  for (int k = 1; k <= 5; ++k) order(k) = byid[k - 1];
  const FView<const std::int32_t> ord = view(order);
  struct Case {
    const char* id;
    // Only the first n entries of the order are searched. With n = 1 that is just offspring 4, so
    // a is found and b, the second in order, gives 0.
    std::int32_t n, expected;
  } cases[] = {
      {"a", 5, 4}, {"b", 5, 2}, {"d", 5, 1}, {"f", 5, 3}, {"h", 5, 5}, {"0", 5, 0},
      {"c", 5, 0}, {"z", 5, 0}, {"g", 5, 0}, {"a", 1, 4}, {"b", 1, 0},  // a single offspring
      {"a", 2, 4}, {"b", 2, 2}, {"c", 2, 0},
  };
  for (const auto& c : cases) {
    // Starts at a value no row expects, so a miss passes only if the call itself writes 0.
    std::int32_t number = -1;
    locateoffspring(ord, c.n, ljust(c.id, 20), number);
    EXPECT_EQ(number, c.expected) << c.id << " among " << c.n;
  }
}

TEST(ReadRelations, MessagesBlankAfterReading) {
  testing::TempDir dir;
  Project p = excludedproject();
  ASSERT_TRUE(readvalid(p.text()));
  // A successful read must leave all five message lines blank, with no leftover text from its
  // checks.
  for (int k = 1; k <= 5; ++k) EXPECT_TRUE(isblank(variables.errmsg(k))) << k;
}

}  // namespace
}  // namespace vorpel
