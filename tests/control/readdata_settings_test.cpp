// The project file's run settings (items 1 to 21): every check with its exact
// message, and the settings derived from the items and the run options.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "control/errorstop.hpp"
#include "control/readdata.hpp"
#include "control/shared_data/variables.hpp"
#include "projectfixture.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::dataerror;
using testing::errorfileof;
using testing::projecttext;
using testing::readproject;

// Feeds the project-file reader texts made from a valid base file with chosen items replaced, and
// checks either the complete error text of a stopped read or the settings left after a good one.
// projecttext builds the text, readproject and readvalid read it, and errorfileof returns what a
// stopping read reported. The settings are taken from the global variables, so they have to be
// checked or copied before the next read replaces them. Run options are passed as a callback that
// sets fields of that same global.
struct ErrorCase {
  // Maps an item number to the text that replaces the item. The text may contain newlines, so one
  // entry can supply several lines: for item 14, "1\n2@\n1 2@\n0.5 x" gives the indicator, the
  // allele count, the allele names and the frequencies.
  std::map<int, std::string> changes;
  std::string expected;  // the whole error file
};

// Complete error texts are compared, so a changed word or a missing echo of the bad value fails
// the row. Items 7 and 9 are changed together in one row because 1 is accepted for either item
// alone and refused for the pair.
TEST(ReadSettings, EachCheckStopsWithItsMessage) {
  const std::string line = "Error in reading line ";
  const std::string integer = "It must be an integer.";
  const ErrorCase cases[] = {
      {{{3, "32768"}}, dataerror("The offspring sample size should be in the range [1, 32767]!")},
      {{{3, "0"}}, dataerror("The offspring sample size should be in the range [1, 32767]!")},
      {{{3, "-4"}}, dataerror("The offspring sample size should be in the range [1, 32767]!")},
      {{{3, "1.0"}}, dataerror(line + "3, Offspring Sample Size. " + integer + " But it reads \"1.0\"")},
      {{{3, "3*5"}}, dataerror(line + "3, Offspring Sample Size. " + integer)},  // repeat counts refused
      {{{3, ",20"}}, dataerror(line + "3, Offspring Sample Size. " + integer)},  // empty value refused
      {{{4, "0"}}, dataerror("The number of loci should be > 0!")},
      // Only the first 9 characters count: 000000000 is 0 loci.
      {{{4, "00000000012"}}, dataerror("The number of loci should be > 0!")},
      {{{4, "x"}}, dataerror(line + "4, Number of Loci. " + integer + " But it reads \"x\"")},
      {{{5, "12a"}}, dataerror(line + "5, Random Number Seed. " + integer + " But it reads \"12a\"")},
      {{{6, "2"}}, dataerror("The indicator for updating allele frequency should be either 0 or 1!")},
      {{{7, "3"}}, dataerror("The indicator should be 2/1 for Dioecious/Monoecious!")},
      {{{8, "-1"}}, dataerror("The indicator should be 0/1 for absense/presence of inbreeding!")},
      {{{9, "2"}}, dataerror("The indicator for species ploidy should be either 0 (diploid) or 1 (haplodiploid)!")},
      {{{9, "y"}}, dataerror(line + "9, Indicator (2/1) for Diploid/HaploDiploid. " + integer + " But it reads \"y\"")},
      {{{7, "1"}, {9, "1"}}, dataerror("For monoecious species, only diploid model is implemented!")},
      {{{10, "-1 0"}}, dataerror("Max numbers of matings per male & female should be 0 (Unconstrained) or > 0!")},
      {{{10, "1 x"}},
       dataerror(line + "10, Max numbers of matings per male and female. " + integer + " But it reads \"1  x\"\n")},
      {{{11, "5"}}, dataerror("The indicator for clone inference should be either 0 for No or 1 for Yes!")},
      {{{12, "2"}}, dataerror("The indicator for full sibship size scaling should be either 0 for No or 1 for Yes!")},
      {{{13, "5"}},
       dataerror("The indicator for sibship prior should be either 0 (No Prior), 1 (Weak Prior), 2 (Medium "
                 "Prior), 3 (Strong Prior), 4 (Optimal Prior for Ne)!")},
      // Means above the sample size (20), or not numbers.
      {{{13, "1 21 2"}}, dataerror("The mean sibship size (paternal or maternal) is either too big or too small!")},
      {{{13, "3 2 0"}}, dataerror("The mean sibship size (paternal or maternal) is either too big or too small!")},
      {{{13, "2 5 x"}}, dataerror("Error in reading mean paternal & maternal sibship size!")},
      {{{13, "4 100 x"}}, dataerror("Error in reading prior Ne & prior male/female ratio!")},
      {{{13, "4 0.5 1"}}, dataerror("The prior effective size (Ne) is either too big or too small!")},
      {{{13, "4 3e9 1"}}, dataerror("The prior effective size (Ne) is either too big or too small!")},
      {{{13, "4 100 9.9e-9"}}, dataerror("The prior male to female sex ratio is either too big or too small!")},
      {{{14, "2"}}, dataerror("The indicator for allele frequency should be either 0 (unknown) or 1 (known)!")},
      {{{14, "1\n2 2 0"}}, dataerror("The number of alleles should be > 0!")},
      {{{14, "1\n@"}}, dataerror("The number of alleles should be > 0!")},
      {{{14, "1\n2 x 2"}}, dataerror("Error in reading population allele number per locus")},
      {{{14, "1\n2 3 2\n1 2@\n.5 .5"}},
       dataerror("Population alleles & frequencies given once by @ for all loci, but the numbers of alleles "
                 "differ between loci!")},
      {{{14, "1\n2@\n1 2@\n0.5 x"}}, dataerror("Error in reading population alleles & frequencies per locus")},
      {{{14, "1\n1@\n7\n1.0\n7\nnan\n"}}, dataerror("Error in reading population alleles & frequencies per locus")},
      {{{15, "0"}}, dataerror("The number of runs should be > 0!")},
      {{{15, "1.5"}}, dataerror("Error in reading Number of Runs. " + integer + " But it reads \"1.5\"")},
      {{{16, "5"}},
       dataerror("The length of a run should be either 0 (very short), 1 (short), 2 (medium), 3 (long) or 4 (very "
                 "long)!")},
      {{{17, "2"}},
       dataerror("The indicator MonitorMethod should be either 0 (by Iterate#) or 1 (by Time in seconds)!")},
      {{{18, "0"}}, dataerror("The MonitorInterval should be > 0!")},
      {{{19, "2"}}, dataerror("The indicator for platform should be either 1 (Windows) or 0 (Others)!")},
      {{{20, "3"}},
       dataerror("The indicator for analysis method should be 1 (FL: Full Likelihood), 0 (PS: Pairwise Score), "
                 "or 2 (PS guided FL)!")},
      {{{21, "4"}}, dataerror("The LikelihoodPrecision should be 0/1/2/3 for low/medium/high/very high precision!")},
  };
  // Must exist before the first read and last to the end of the test, because reading works with
  // files under relative names such as exout.data.
  testing::TempDir dir;
  for (const auto& c : cases) {
    const std::string text = projecttext(c.changes);
    // On failure at most the first 400 characters of the text are printed; substr gives the whole
    // text when it is shorter.
    EXPECT_EQ(errorfileof([&] { readproject(text); }), c.expected) << text.substr(0, 400);
  }
}

// The file ending before an item is complete is a read error of that item.
TEST(ReadSettings, FileEndingEarlyIsAnErrorOfTheItem) {
  testing::TempDir dir;
  const auto lines = testing::settinglines();
  // Gives items 1 to n, each with its line end; item 1 is at index 0. For example, firstlines(12)
  // + "2 3" ends inside item 13: the prior type 2 and one mean are present, the second mean is
  // missing.
  auto firstlines = [&](int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += lines[static_cast<std::size_t>(k)] + "\n";
    return s;
  };
  EXPECT_EQ(errorfileof([&] { readproject(""); }), dataerror("Error in reading line 1, Dataset Name", ""));
  // Blank lines are skipped while an item is looked for, so they do not count as an empty output
  // name.
  EXPECT_EQ(errorfileof([&] { readproject(firstlines(1) + "\n\n"); }),
            dataerror("Error in reading line 2, Output File Name", ""));
  // Item 10 needs two values. The single 0 is valid, but the file ends where the second is
  // expected, and with no text to show the message has no "But it reads" part.
  EXPECT_EQ(errorfileof([&] { readproject(firstlines(9) + "0\n"); }),
            dataerror("Error in reading line 10, Max numbers of matings per male and female. It must be an integer."));
  EXPECT_EQ(errorfileof([&] { readproject(firstlines(12) + "2 3"); }),
            dataerror("Error in reading mean paternal & maternal sibship size!"));
  // Item 21 is the last setting, so a file with exactly 20 items fails there and not earlier.
  EXPECT_EQ(errorfileof([&] { readproject(firstlines(20)); }),
            dataerror("Error in reading Likelihood Precision. It must be an integer."));
}

// With OFN the output name comes from the command line, but item 2 must still
// be readable.
TEST(ReadSettings, OutputNameOptionStillNeedsItemTwo) {
  testing::TempDir dir;
  // The trailing blanks are deliberate: the name has to come out trimmed in fname.
  const auto ofn = [] { variables.outputfilename = "fromoption  "; };
  ASSERT_TRUE(testing::readvalid(projecttext(), ofn));
  EXPECT_EQ(variables.fname, "fromoption");
  // With item 1 alone in the file the read still stops at item 2, although the option already
  // supplies the name.
  EXPECT_EQ(errorfileof([&] { readproject(testing::settinglines()[0] + "\n", ofn); }),
            dataerror("Error in reading line 2, Output File Name", ""));
}

// The reads run in a fixed order: first with no exout.data present, so that a leftover of the path
// test would be noticed, then with one whose content must survive.
TEST(ReadSettings, OutputPathIsTestedWithoutTouchingAnExistingSnapshot) {
  testing::TempDir dir;
  ASSERT_TRUE(testing::readvalid(projecttext()));
  EXPECT_FALSE(std::filesystem::exists("exout.data"));  // made and removed again

  // Opening this file in a mode that truncates it would pass the path test but lose the text
  // compared below.
  testing::writefile("exout.data", "previous snapshot\n");
  ASSERT_TRUE(testing::readvalid(projecttext()));
  EXPECT_EQ(testing::readfile("exout.data"), "previous snapshot\n");

  // An unquoted slash ends a word, so a path is written in quotes.
  ASSERT_TRUE(testing::readvalid(projecttext({{2, "res/out"}})));
  // Without quotes "res/out" is cut at the slash, which leaves a plain name in the current
  // directory, and the read succeeds.
  EXPECT_EQ(variables.fname, "res");
  // The quotes keep the slash, so the name points into a directory that was not created. The
  // expected text is spelled out here because its last line names this path instead of the base
  // project's output name.
  EXPECT_EQ(errorfileof([&] {
              readproject(projecttext({{2, "'nodir/out'"}}));
            }),
            "Error in project name or path: nodir/out\n"
            "Program stopped in subroutine ReadData, dataset = nodir/out.\n");
  // Only process 0 tests the path.
  ASSERT_TRUE(testing::readvalid(projecttext({{2, "'nodir/out'"}}), [] { variables.threadid = 1; }));
  // The same path that stopped process 0 is accepted and stored when threadid is 1.
  EXPECT_EQ(variables.fname, "nodir/out");
}

TEST(ReadSettings, MissingProjectFile) {
  testing::TempDir dir;
  // Resetting the global removes the output name of an earlier read, which would otherwise appear
  // after "dataset =" in the expected message.
  variables = Variables{};
  // The blanks on both sides check that the name is trimmed before it is reported.
  variables.inputfilename = "  absent.dat  ";
  EXPECT_EQ(errorfileof([] { readdata(); }),
            "Input file absent.dat does not exist!\nProgram stopped in subroutine ReadData, dataset = .\n");
}

// Fixes the result of the unchanged base project. The other tests alter single items of this
// project, so a change to the base lines has to be matched here and in their expected values.
TEST(ReadSettings, BaseProjectValues) {
  testing::TempDir dir;
  ASSERT_TRUE(testing::readvalid(projecttext()));
  const auto& v = variables;
  EXPECT_EQ(v.datasetname, "Example");
  EXPECT_EQ(v.fname, "exout");
  EXPECT_EQ(v.smplsize, 20);
  ASSERT_EQ(v.stroffidx.size(1), 20);
  // An offspring index is kept as left-justified text padded with blanks to five characters, the
  // width that the largest sample size, 32767, needs.
  EXPECT_EQ(v.stroffidx(7), "7    ");
  EXPECT_EQ(v.stroffidx(20), "20   ");
  EXPECT_EQ(v.numloci, 3);
  EXPECT_EQ(v.i_seed, 1234);
  EXPECT_EQ(v.numsex, 2);
  EXPECT_EQ(v.allowinbreeding, 0);
  EXPECT_EQ(v.inbreeding, 0.0);
  EXPECT_EQ(v.haplodiploid, 0);
  EXPECT_EQ(v.ploidy(1), 2);
  EXPECT_EQ(v.ploidy(2), 2);
  EXPECT_EQ(v.priortype, 0);
  // Without a prior both numbers are set to 1e99 instead of keeping values from the file.
  EXPECT_EQ(v.ewenmeannumprnt(1), 1e99);
  EXPECT_EQ(v.ewenmeannumprnt(2), 1e99);
  EXPECT_EQ(v.popallelefreknownq, 0);
  // The allele tables are allocated when item 14 says the frequencies are known; here they must
  // stay unallocated.
  EXPECT_FALSE(v.popnumallele.allocated());
  EXPECT_EQ(v.numrun, 2);
  EXPECT_EQ(v.lengthrun, 1);
  EXPECT_EQ(v.monitormethod, 0);
  EXPECT_EQ(v.monitorinterval, 1000);
  // A carriage return followed by 41 blanks, 42 characters in all.
  EXPECT_EQ(v.blkln, "\r" + std::string(41, ' '));
  for (int k = 1; k <= 5; ++k) EXPECT_TRUE(v.errmsg(k).empty()) << k;
}

// Settings that depend on other items and on the run options.
struct DerivedCase {
  // Label printed when a check of the row fails, since many rows have the same expected values.
  const char* what;
  std::map<int, std::string> changes;
  // Has to agree with item 3: a row that changes the sample size to 14 also asks for 14 records.
  int n;  // offspring records in the file
  // Run option given through the callback, not an item of the file. With 0 the clone setting ends
  // up 0 although the base project asks for clones.
  std::int32_t compfsprob;
  // Expected values.
  std::int32_t updateallelefre, fulllikelihoodmethodq, quicksearchq, likelihoodprecision;
  // A limit of 0 in item 10 becomes the sample size: "0 3 remark" gives 20 and 3 with 20
  // offspring. A long token is cut first, so "0000000041" is read as 000000004, which is 4.
  std::int32_t maxmatings1, maxmatings2, allowclone, fsscaleq, ploidy1;
  bool haploidfathers = false;  // candidate fathers with one value per locus
};

// Item 20 decides three settings. Method 1 gives full likelihood without quick search, method 2
// gives both, and method 0 gives quick search alone. Method 0 also forces the precision to 1, even
// when item 21 says 3, and turns a requested frequency update from 1 into 2. Known frequencies
// switch updating off whatever item 6 says.
TEST(ReadSettings, DerivedSettings) {
  // After the label and the changes come the record count, the option, then the expected values in
  // field order. In the base row, "20, 1, 1, 1, 0, 2" means 20 records, option 1, updating 1, full
  // likelihood 1, quick search 0 and precision 2.
  const DerivedCase cases[] = {
      {"base: full likelihood", {}, 20, 1, 1, 1, 0, 2, 20, 20, 1, 1, 2},
      {"method 0 with updating", {{20, "0"}}, 20, 1, 2, 0, 1, 1, 20, 20, 1, 1, 2},
      {"method 0 without updating", {{20, "0"}, {6, "0"}, {21, "3"}}, 20, 1, 0, 0, 1, 1, 20, 20, 1, 1, 2},
      {"method 2", {{20, "2"}, {21, "0"}}, 20, 1, 1, 1, 1, 0, 20, 20, 1, 1, 2},
      {"known frequencies, method 0", {{14, "1\n1@\n7@\n1.0"}, {20, "0"}}, 20, 1, 0, 0, 1, 1, 20, 20, 1, 1, 2},
      {"two zeros for the matings", {{10, "0,0"}}, 20, 1, 1, 1, 0, 2, 20, 20, 1, 1, 2},
      {"one limit", {{10, "0 3 remark"}}, 20, 1, 1, 1, 0, 2, 20, 3, 1, 1, 2},
      {"long token: first 9 characters", {{10, "0000000041 1"}}, 20, 1, 1, 1, 0, 2, 4, 1, 1, 1, 2},
      {"option FSP 0 clears clones", {}, 20, 0, 1, 1, 0, 2, 20, 20, 0, 1, 2},
      {"14 offspring: no size scaling", {{3, "14"}, {10, "0 0"}}, 14, 1, 1, 1, 0, 2, 14, 14, 1, 0, 2},
      {"15 offspring: size scaling kept", {{3, "15"}}, 15, 1, 1, 1, 0, 2, 15, 15, 1, 1, 2},
      {"haplodiploid fathers are haploid", {{9, "1"}}, 20, 1, 1, 1, 0, 2, 20, 20, 1, 1, 1, true},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    // The record count and the form of the fathers' genotypes are passed along with the changes,
    // because the records must fit items 3 and 9 for the read to get through.
    ASSERT_TRUE(testing::readvalid(projecttext(c.changes, c.n, c.haploidfathers),
                                   [&] { variables.compfsprob = c.compfsprob; }));
    const auto& v = variables;
    EXPECT_EQ(v.updateallelefre, c.updateallelefre) << c.what;
    EXPECT_EQ(v.fulllikelihoodmethodq, c.fulllikelihoodmethodq) << c.what;
    EXPECT_EQ(v.quicksearchq, c.quicksearchq) << c.what;
    EXPECT_EQ(v.likelihoodprecision, c.likelihoodprecision) << c.what;
    EXPECT_EQ(v.maxmatings(1), c.maxmatings1) << c.what;
    EXPECT_EQ(v.maxmatings(2), c.maxmatings2) << c.what;
    EXPECT_EQ(v.allowclone, c.allowclone) << c.what;
    EXPECT_EQ(v.fsscaleq, c.fsscaleq) << c.what;
    EXPECT_EQ(v.ploidy(1), c.ploidy1) << c.what;
    // Females stay diploid in all rows, the haplodiploid one included, so this value needs no
    // column.
    EXPECT_EQ(v.ploidy(2), 2) << c.what;
  }
}

// The upper edge of the range whose first refused value, 32768, is in the error table. The file
// really holds 32767 offspring records, and the last index fills its five characters without
// padding.
TEST(ReadSettings, SampleSizeLimitIsAccepted) {
  testing::TempDir dir;
  ASSERT_TRUE(testing::readvalid(projecttext({{3, "32767"}}, 32767)));
  EXPECT_EQ(variables.smplsize, 32767);
  EXPECT_EQ(variables.stroffidx(32767), "32767");
}

TEST(ReadSettings, SeedOptionReplacesTheItem) {
  testing::TempDir dir;
  // Thirteen digits would overflow a 32-bit integer; the cut to nine keeps the value at 123456789.
  ASSERT_TRUE(testing::readvalid(projecttext({{5, "1234567890123"}})));
  EXPECT_EQ(variables.i_seed, 123456789);  // characters after the 9th are not looked at
  // The option takes the place of the valid seed 1234 in item 5, and a negative value is passed
  // through unchanged.
  ASSERT_TRUE(testing::readvalid(projecttext(), [] { variables.newseed = -77; }));
  EXPECT_EQ(variables.i_seed, -77);
}

TEST(ReadSettings, SibshipPriors) {
  testing::TempDir dir;
  struct Case {
    const char* line;
    std::int32_t type;
    // The two reals after the type: mean paternal and maternal sibship size for types 1 to 3,
    // effective size and male to female ratio for type 4, and 1e99 for both with type 0.
    double a, b;
  } cases[] = {
      {"0 abc def", 0, 1e99, 1e99},  // further words ignored without a prior
      {"1 20 20", 1, 20.0, 20.0},    // means equal to the sample size accepted
      {"3,1.5,2.5 remark", 3, 1.5, 2.5},
      {"4 1 2147483647", 4, 1.0, 2147483647.0},
      // The smallest ratio is single-precision 1e-8 (9.99999993922529e-9): a
      // double comparison with 1e-8 would refuse this ratio.
      {"4 100 9.99999995e-9", 4, 100.0, 9.99999995e-9},
      {"2\n3\n4", 2, 3.0, 4.0},  // the reals may follow on the next lines
  };
  for (const auto& c : cases) {
    // Item 14's line follows the prior's lines.
    ASSERT_TRUE(testing::readvalid(projecttext({{13, c.line}, {14, "0"}})));
    EXPECT_EQ(variables.priortype, c.type) << c.line;
    // Compared exactly, so the reals must be kept in double precision; a detour through single
    // precision would change 9.99999995e-9.
    EXPECT_EQ(variables.ewenmeannumprnt(1), c.a) << c.line;
    EXPECT_EQ(variables.ewenmeannumprnt(2), c.b) << c.line;
  }
}

TEST(ReadSettings, KnownAlleleFrequencies) {
  testing::TempDir dir;
  // Shorthand: locus 1's alleles and frequencies for every locus.
  ASSERT_TRUE(testing::readvalid(projecttext({{14, "1\n3@\n101 103 105@ remark\n0.2, 0.3, 0.5"}})));
  // A reference to the global, so after the second read below it shows the new tables without
  // being bound again.
  const auto& v = variables;
  ASSERT_TRUE(v.popallele.allocated());
  // The count 3@ and the lists of locus 1 are copied to all three loci, and the word after the
  // second @ is ignored.
  for (int l = 1; l <= 3; ++l) {
    EXPECT_EQ(v.popnumallele(l), 3);
    EXPECT_EQ(v.popallele(l, 1), 101);
    EXPECT_EQ(v.popallele(l, 3), 105);
    EXPECT_EQ(v.popallelefre(l, 2), 0.3);
  }
  // The base project asks for updating, but known frequencies turn it off.
  EXPECT_EQ(v.updateallelefre, 0);

  // Per locus: a line of names and a line of frequencies each.
  ASSERT_TRUE(testing::readvalid(projecttext({{14, "1\n2 3\n2\n7 8\n.4 .6\n5 6 9\n.1 .2 .7\n1 2\n0.5 0.5"}})));
  // The second dimension is the largest allele count of any locus. The counts 2, 3 and 2, spread
  // over two lines, give 3.
  ASSERT_EQ(v.popallele.size(2), 3);
  EXPECT_EQ(v.popnumallele(1), 2);
  EXPECT_EQ(v.popnumallele(2), 3);
  EXPECT_EQ(v.popallele(1, 2), 8);
  // Locus 1 has two alleles, so its third cell is padding and must be 0.
  EXPECT_EQ(v.popallele(1, 3), 0);
  EXPECT_EQ(v.popallele(2, 3), 9);
  EXPECT_EQ(v.popallelefre(2, 3), 0.7);
  EXPECT_EQ(v.popallele(3, 1), 1);
  EXPECT_EQ(v.popallelefre(3, 2), 0.5);
}

// Blank lines between items, remarks after values, commas, tabs and Windows
// line ends do not change what is read.
TEST(ReadSettings, LayoutDoesNotChangeTheSettings) {
  testing::TempDir dir;
  ASSERT_TRUE(testing::readvalid(projecttext()));
  // A copy, not a reference: the next read overwrites the global, and the comparison needs both
  // results.
  const Variables plain = variables;
  // Item 10 has tabs and a comma around its two zeros, and item 13 has extra numbers that prior
  // type 0 ignores. Neither may alter the outcome.
  std::string text = projecttext({{10, "\t0 ,\t0"}, {13, "0, 5, 6"}});
  std::string spaced;
  // Each newline becomes three Windows line ends, the last after a line of blanks and a tab. This
  // also spreads out the records after the settings, so the whole file has to tolerate the layout.
  for (char c : text) {
    if (c == '\n')
      spaced += "\r\n\r\n  \t\r\n";
    else
      spaced += c;
  }
  ASSERT_TRUE(testing::readvalid(spaced));
  const auto& v = variables;
  EXPECT_EQ(v.datasetname, plain.datasetname);
  EXPECT_EQ(v.fname, plain.fname);
  EXPECT_EQ(v.smplsize, plain.smplsize);
  EXPECT_EQ(v.maxmatings(1), plain.maxmatings(1));
  EXPECT_EQ(v.maxmatings(2), plain.maxmatings(2));
  EXPECT_EQ(v.priortype, plain.priortype);
  EXPECT_EQ(v.monitorinterval, plain.monitorinterval);
  EXPECT_EQ(v.likelihoodprecision, plain.likelihoodprecision);
}

}  // namespace
}  // namespace vorpel
