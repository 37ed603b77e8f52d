// The data snapshot: its two files byte for byte, the comparison at a later
// start, and which intermediate files a change of data removes.
#include "control/checkdata.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::capturestdout;
using testing::errorfileof;
using testing::readfile;
using testing::TempDir;
using testing::writefile;

// A data set as the project-file reader and the recoding leave it: n diploid
// offspring, L codominant loci (locus 2 with three alleles, the others two),
// two candidate fathers and one candidate mother, no known relationships.
void dataset(int n, int L) {
  // Starting from a fresh Variables drops arrays and flags an earlier test or case left behind, so
  // whatever the snapshot reads has to be allocated or set again below.
  variables = Variables{};
  auto& v = variables;
  v.fname = "snap";
  // The numbers are shifted by one: midfilename(1) is snap.MidResult2 and midfilename(5) is
  // snap.MidResult6, the five MidResult names in the deleted list further down.
  for (int k = 1; k <= 5; ++k) v.midfilename(k) = "snap.MidResult" + std::to_string(k + 1);
  v.smplsize = n;
  v.numloci = L;
  v.maxmatings(1) = 2;
  v.maxmatings(2) = 3;
  v.numsex = 2;
  v.ploidy(1) = 2;
  v.ploidy(2) = 2;
  v.dominantmarker.allocate(L);
  v.droprate.allocate(L);
  v.othererrorrate.allocate(L);
  v.obsnumallele.allocate(L);
  v.obsnumallele.fill(2);
  if (L >= 2) v.obsnumallele(2) = 3;
  v.indivgtype.allocate(2, n, L);
  v.offspringid.allocate(n);
  v.offploid.allocate(n);
  v.offploid.fill(2);
  for (int i = 1; i <= n; ++i) {
    v.offspringid(i) = "off" + std::to_string(i);
    for (int l = 1; l <= L; ++l) {
      const int k = v.obsnumallele(l);
      // Varies the genotypes by offspring and locus, with the smaller code stored first. Offspring
      // 1 gets 1/2 at locus 1 (k = 2: a = 1 + 2 % 2 = 1, b = 1 + 3 % 2 = 2) and 1/2 at locus 2 (k
      // = 3: a = 1 + 3 % 3 = 1, b = 1 + 4 % 3 = 2). The allele-order cases of WhatCountsAsAChange
      // need these two heterozygotes.
      const int a = 1 + (i + l) % k, b = 1 + (2 * i + l) % k;
      v.indivgtype(1, i, l) = static_cast<std::int8_t>(std::min(a, b));
      v.indivgtype(2, i, l) = static_cast<std::int8_t>(std::max(a, b));
    }
  }
  v.propprntsampled(1) = 0.5;
  v.propprntsampled(2) = 0.25;
  v.numcandidate(1) = 2;
  v.numcandidate(2) = 1;
  v.allcandidate = 3;
  v.cndparentid.allocate(Bounds(0, 2), 2);
  v.cndparentid(1, 1) = "dad1";
  v.cndparentid(2, 1) = "dad2";
  v.cndparentid(1, 2) = "mum1";
  // Both sexes share one candidate index, fathers first: 1 and 2 are the fathers, 3 is the mother.
  // The mother's index is therefore numcandidate(1) + 1 and moves when the number of fathers
  // changes.
  v.cndgtype.allocate(2, 3, L);
  for (int c = 1; c <= 3; ++c)
    for (int l = 1; l <= L; ++l) {
      v.cndgtype(1, c, l) = 1;
      v.cndgtype(2, c, l) = static_cast<std::int8_t>(1 + c % 2);
    }
  v.indivparent.allocate(n, 2);
  // -1 stands for no known parent. The golden text then has a count of 0 for that sex and no
  // lists.
  v.indivparent.fill(-1);
  v.knownsibship.allocate(n, 2);
}

// Sets the known and excluded relationships of the golden fixture.
void relationships() {
  auto& v = variables;
  // Odd offspring get father 2 and even ones father 1, so the list of fathers in the golden text
  // reads 2,1,2,1 and a shifted entry would show.
  for (int i = 1; i <= v.smplsize; ++i) v.indivparent(i, 1) = i % 2 == 1 ? 2 : 1;
  v.knownsibship(2, 1) = 1;
  v.knownsibship(3, 1) = 1;
  v.excludedparent.allocate(v.smplsize, 2);
  // One list has a negative n and the other a positive one, because the sign is written to the
  // file as it stands (7,-1 and 5,1).
  v.excludedparent(7, 1) = ExcludedList{-1, {2}};
  v.excludedparent(5, 2) = ExcludedList{1, {1}};
  v.anyexcludedparentq(1) = 1;
  v.anyexcludedparentq(2) = 1;
  v.excludedsib.allocate(v.smplsize, 2);
  v.excludedsibshipq.allocate(v.smplsize);
  v.anyexcludedsibshipq(1) = 1;
  // Bit b of word w stands for offspring 32w + b + 1: 4 is bit 2 of word 0, giving 3, and 64 is
  // bit 6 of word 1, giving 32 + 6 + 1 = 39. Two words are used so that the index range 0,1
  // appears in the file.
  auto& set = v.excludedsib(40, 1).words;
  set.allocate(Bounds(0, 1));
  set(0) = 4;   // offspring 3
  set(1) = 64;  // offspring 39
}

// Runs setstartloc in mode 1, which compares the current data with the snapshot on disk; mode 2,
// used elsewhere in these tests, writes it. The result is -1 when a snapshot file is absent, 0
// when the data differ and 1 when they match. The start value 99 is none of these, so a result
// that was never set fails the expectation.
std::int32_t compare() {
  std::int32_t result = 99;
  setstartloc(1, result);
  return result;
}

// Written out by hand from the layout: 45 offspring, 25 loci of which 3 and 25
// dominant, one dropout rate (locus 23) and one other-error rate (locus 1).
TEST(Snapshot, TextFileGolden) {
  TempDir dir;
  dataset(45, 25);
  auto& v = variables;
  v.dominantmarker(3) = 1;
  v.dominantmarker(25) = 1;
  // Rates are written in groups of ten loci, and a group without errors is written as plain zeros.
  // Locus 23 is the third of the third group, so only that row of the dropout rates has decimals;
  // for the other-error rate of locus 1 it is the first row.
  v.droprate(23) = 0.01;
  v.othererrorrate(1) = 0.005;
  relationships();
  std::int32_t r = 0;
  setstartloc(2, r);
  // Marker types and offspring lists break after 20 values, rates after 10. Known relationships
  // come as a count, the offspring numbers and then their values, first for sex 1 and then for sex
  // 2. The excluded-sibship entry 40,0,1 gives the offspring and its first and last word index,
  // with the words on the next line.
  const std::string expected =
      "        45        25         2         3  2  0  0  0\n"
      " 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
      " 0 0 0 0 1\n"
      " 0 0 0 0 0 0 0 0 0 0\n"
      " 0 0 0 0 0 0 0 0 0 0\n"
      " 0.0000000 0.0000000 0.0100000 0.0000000 0.0000000\n"
      " 0.0050000 0.0000000 0.0000000 0.0000000 0.0000000 0.0000000 0.0000000 0.0000000 0.0000000 0.0000000\n"
      " 0 0 0 0 0 0 0 0 0 0\n"
      " 0 0 0 0 0\n"
      " 0.5000000 0.2500000         2         1\n"
      "        45\n"
      "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,\n"
      "21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,\n"
      "41,42,43,44,45,\n"
      "2,1,2,1,2,1,2,1,2,1,2,1,2,1,2,1,2,1,2,1,\n"
      "2,1,2,1,2,1,2,1,2,1,2,1,2,1,2,1,2,1,2,1,\n"
      "2,1,2,1,2,\n"
      "         0\n"
      "         2\n"
      "2,3,\n"
      "1,1,\n"
      "         0\n"
      "7,-1\n"
      "2,\n"
      "5,1\n"
      "1,\n"
      "40,0,1\n"
      "4,64,\n";
  EXPECT_EQ(readfile("snap.data"), expected);
  EXPECT_EQ(compare(), 1);
}

TEST(Snapshot, PopulationFrequenciesGolden) {
  TempDir dir;
  dataset(2, 2);
  auto& v = variables;
  v.propprntsampled(1) = 1.0;
  v.propprntsampled(2) = 1.0;
  v.numcandidate(1) = 0;
  v.numcandidate(2) = 0;
  v.maxmatings(1) = 1;
  v.maxmatings(2) = 1;
  v.popallelefreknownq = 1;
  v.popnumallele.allocate(2);
  // Twelve alleles exceed the ten values of a row, so both the allele names and their frequencies
  // have to wrap. Locus 2 fills just the first two columns of the shared 2 by 12 tables.
  v.popnumallele(1) = 12;
  v.popnumallele(2) = 2;
  v.popallele.allocate(2, 12);
  v.popallelefre.allocate(2, 12);
  for (int k = 1; k <= 12; ++k) {
    v.popallele(1, k) = 100 + k;
    v.popallelefre(1, k) = 1.0 / 12;
  }
  v.popallele(2, 1) = 1;
  v.popallele(2, 2) = 2;
  v.popallelefre(2, 1) = 0.25;
  v.popallelefre(2, 2) = 0.75;
  std::int32_t r = 0;
  setstartloc(2, r);
  const std::string expected =
      "         2         2         1         1  2  0  0  1\n"
      "       101       102       103       104       105       106       107       108       109       110\n"
      "       111       112\n"
      " 0.0833333 0.0833333 0.0833333 0.0833333 0.0833333 0.0833333 0.0833333 0.0833333 0.0833333 0.0833333\n"
      " 0.0833333 0.0833333\n"
      "         1         2\n"
      " 0.2500000 0.7500000\n"
      " 0 0\n"
      " 0 0\n"
      " 0 0\n"
      " 1.0000000 1.0000000         0         0\n"
      "         0\n"
      "         0\n"
      "         0\n"
      "         0\n";
  EXPECT_EQ(readfile("snap.data"), expected);
  EXPECT_EQ(compare(), 1);
  // The file holds 1/12 as 0.0833333, about 3e-8 off, and the comparison above still matched. A
  // shift of 2e-5 lies beyond the tolerance and has to count as a change.
  v.popallelefre(1, 12) += 2e-5;
  EXPECT_EQ(compare(), 0);
}

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(static_cast<unsigned char>(x));
  return s;
}

// Builds one binary record: a four-byte length with the low byte first, the data, and the same
// length again. The bytes 3, 4 become 2 0 0 0 3 4 2 0 0 0. The two upper length bytes are fixed at
// zero, so the data must be shorter than 65536 bytes.
std::string framed(const std::string& data) {
  const auto n = static_cast<unsigned>(data.size());
  const std::string len = bytes({static_cast<int>(n & 255), static_cast<int>(n >> 8), 0, 0});
  return len + data + len;
}

// Pads an ID with blanks to 20 characters. The ID must not be longer: the unsigned subtraction
// would wrap round and the string constructor would throw.
std::string id20(const std::string& id) {
  return id + std::string(20 - id.size(), ' ');
}

// A haplodiploid set: haploid fathers contribute their one code, diploid
// mothers the sum of both; a locus with three alleles keeps every code.
TEST(Snapshot, GenotypeFileGolden) {
  TempDir dir;
  dataset(2, 3);
  auto& v = variables;
  v.haplodiploid = 1;
  v.ploidy(1) = 1;
  v.dominantmarker(3) = 1;
  v.offploid(2) = 1;
  // Indexed by offspring, locus and allele copy. Locus 1 gives the sums 1 + 2 = 3 and 2 + 2 = 4.
  // Locus 2 has three alleles, so offspring 1 writes 1 and 3 while the haploid offspring 2 writes
  // its 3 once. The dominant locus 3 gives one code each, 2 and 1.
  const int off[2][3][2] = {{{1, 2}, {1, 3}, {2, 2}}, {{2, 2}, {3, 3}, {1, 1}}};
  for (int i = 1; i <= 2; ++i)
    for (int l = 1; l <= 3; ++l)
      for (int k = 1; k <= 2; ++k) v.indivgtype(k, i, l) = static_cast<std::int8_t>(off[i - 1][l - 1][k - 1]);
  // With a single father the mother moves from candidate index 3 to 2, which is why the table
  // below has two rows.
  v.numcandidate(1) = 1;
  v.numcandidate(2) = 1;
  v.cndparentid(1, 2) = "mum1";
  const int cnd[2][3][2] = {{{2, 2}, {3, 3}, {1, 1}}, {{1, 2}, {2, 3}, {2, 2}}};
  for (int c = 1; c <= 2; ++c)
    for (int l = 1; l <= 3; ++l)
      for (int k = 1; k <= 2; ++k) v.cndgtype(k, c, l) = static_cast<std::int8_t>(cnd[c - 1][l - 1][k - 1]);
  std::int32_t r = 0;
  setstartloc(2, r);
  // Offspring come first, then fathers, then mothers; each group has one record per locus followed
  // by one record with its IDs. The mother's 1/2 at locus 1 is written as 3, her 2/3 at locus 2 as
  // two codes, and her 2/2 at the dominant locus as a single 2.
  const std::string expected = framed(bytes({3, 4})) + framed(bytes({1, 3, 3})) + framed(bytes({2, 1})) +
                               framed(id20("off1") + id20("off2")) + framed(bytes({2})) + framed(bytes({3})) +
                               framed(bytes({1})) + framed(id20("dad1")) + framed(bytes({3})) + framed(bytes({2, 3})) +
                               framed(bytes({2})) + framed(id20("mum1"));
  EXPECT_EQ(readfile("snap.GtypeData"), expected);
  EXPECT_EQ(compare(), 1);
}

// The files a change of data deletes, and some it never touches.
const std::vector<std::string> deleted = {
    "snap.MidResult2",      "snap.MidResult3",  "snap.MidResult4",  "snap.MidResult5",  "snap.MidResult6",
    "Vorpel2.ErrorMessage", "snap.FSDyadLogL",  "snap.HSDyadLogL",  "snap.DadDyadLogL", "snap.MumDyadLogL",
    "snap.BestPrntCND",     "snap.PairCluster", "snap.MHSDyadLogL", "snap.InbAlleleFr", "snap.SelfOutLogL",
    "snap.SelfSelfLogL",    "snap.PrtDyadLogL"};
// Near misses of the deleted names: one without the number, one with a further suffix and one of
// another data set. A deletion by pattern or prefix would remove some of them.
const std::vector<std::string> kept = {"snap.MidResult", "snap.MidResult3.Run1", "other.FSDyadLogL"};

void dummies() {
  for (const auto& f : deleted) writefile(f, "x");
  for (const auto& f : kept) writefile(f, "x");
}

int present(const std::vector<std::string>& files) {
  int n = 0;
  for (const auto& f : files) n += std::filesystem::exists(f) ? 1 : 0;
  return n;
}

TEST(Snapshot, FirstAndSecondStart) {
  TempDir dir;
  dataset(5, 3);
  // Turns on the progress message, so that the captured output tells a start that writes the
  // snapshot from one that finds it unchanged.
  variables.displayq = 1;
  // First start: no snapshot; nothing to delete; both files written.
  EXPECT_EQ(compare(), -1);
  EXPECT_EQ(capturestdout(checkdata), "Writing data to files...\n");
  EXPECT_TRUE(std::filesystem::exists("snap.data"));
  EXPECT_TRUE(std::filesystem::exists("snap.GtypeData"));
  // Second start on the same data: silent, every intermediate file stays.
  dummies();
  // Taken before the second start, so that the check below shows the contents of both files are
  // the same afterwards.
  const std::string before = readfile("snap.data") + readfile("snap.GtypeData");
  EXPECT_EQ(capturestdout(checkdata), "");
  EXPECT_EQ(present(deleted), static_cast<int>(deleted.size()));
  EXPECT_EQ(present(kept), static_cast<int>(kept.size()));
  EXPECT_EQ(readfile("snap.data") + readfile("snap.GtypeData"), before);
  // Only the genotype file gone: the data count as new.
  std::filesystem::remove("snap.GtypeData");
  // Both files are needed for a comparison. With one absent the result is -1, as on a first start,
  // and not 0 for changed data.
  EXPECT_EQ(compare(), -1);
}

// Each change is made to the data after the snapshot of the base data was
// written; changed data delete the listed files and leave a snapshot that
// matches the new data.
TEST(Snapshot, WhatCountsAsAChange) {
  // The changes work on the global variables and capture nothing, because the loop builds the base
  // data anew for each case before it calls them.
  const struct {
    const char* what;
    std::function<void()> change;
    bool changed;
  } cases[] = {
      {"nothing", [] {}, false},
      {"dropout rate + 2e-5", [] { variables.droprate(2) += 2e-5; }, true},
      {"dropout rate + 5e-6", [] { variables.droprate(2) += 5e-6; }, false},
      {"other-error rate of an error-free group + 5e-6", [] { variables.othererrorrate(1) = 5e-6; }, false},
      {"other-error rate of an error-free group + 2e-5", [] { variables.othererrorrate(1) = 2e-5; }, true},
      {"proportion sampled", [] { variables.propprntsampled(2) = 0.3; }, true},
      {"one character of an offspring ID", [] { variables.offspringid(3) = "offX"; }, true},
      {"candidate ID", [] { variables.cndparentid(2, 1) = "dad9"; }, true},
      {"1/2 to 2/1 at a two-allele locus",
       [] {
         // At a two-allele locus the file holds the sum of the codes, 3 for 1/2 and for 2/1 alike,
         // so swapping them cannot be seen. With three alleles both codes are kept, and the same
         // swap in the next case is a change.
         variables.indivgtype(1, 1, 1) = 2;
         variables.indivgtype(2, 1, 1) = 1;
       },
       false},
      {"1/2 to 2/1 at a three-allele locus",
       [] { std::swap(variables.indivgtype(1, 1, 2), variables.indivgtype(2, 1, 2)); }, true},
      {"candidate genotype", [] { variables.cndgtype(1, 3, 3) = 2; }, true},
      {"marker type", [] { variables.dominantmarker(3) = 1; }, true},
      {"number of candidates", [] { variables.numcandidate(2) = 0; }, true},
      {"known father", [] { variables.indivparent(4, 1) = 2; }, true},
      {"known mother moved", [] { std::swap(variables.indivparent(1, 2), variables.indivparent(2, 2)); }, true},
      {"known sibship", [] { variables.knownsibship(5, 2) = 3; }, true},
      {"exclusion moved to another offspring",
       [] {
         // The list itself stays the same and only its owner changes, so the comparison has to
         // cover the offspring number as well as the contents.
         variables.excludedparent(3, 1) = variables.excludedparent(1, 1);
         variables.excludedparent(1, 1) = ExcludedList{};
       },
       true},
      {"excluded list turned into a not-excluded list", [] { variables.excludedparent(1, 1).n = -1; }, true},
      {"excluded candidate", [] { variables.excludedparent(1, 1).list[0] = 1; }, true},
      {"excluded parents removed", [] { variables.excludedparent.deallocate(); }, true},
      {"excluded-sibship word", [] { variables.excludedsib(5, 2).words(0) = 3; }, true},
      {"excluded sibships of a sex dropped", [] { variables.anyexcludedsibshipq(2) = 0; }, true},
      {"sample size", [] { variables.smplsize = 4; }, true},
      {"selfing allowed", [] { variables.allowinbreeding = 1; }, true},
      {"run settings",
       [] {
         auto& v = variables;
         // Flipping the 0/1 flag makes it differ from its value at snapshot time whatever the
         // default is. None of the settings in this case belongs to the snapshot, so the
         // intermediate files must survive.
         v.fulllikelihoodmethodq = 1 - v.fulllikelihoodmethodq;
         v.priortype = 3;
         v.likelihoodprecision = 3;
         v.lengthrun = 7;
         v.numrun = 9;
         v.i_seed = 4;
         v.updateallelefre = 2;
       },
       false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dataset(5, 3);
    auto& v = variables;
    // The base data need one known mother, one excluded father list and one excluded-sibship word,
    // since several cases above move, alter or remove just these entries.
    v.indivparent(1, 2) = 1;
    v.excludedparent.allocate(5, 2);
    v.excludedparent(1, 1) = ExcludedList{1, {2}};
    v.excludedsib.allocate(5, 2);
    // The flag decides whether the words of this sex count: one case clears the flag, leaves the
    // words in place and still expects a change.
    v.anyexcludedsibshipq(2) = 1;
    v.excludedsib(5, 2).words.allocate(Bounds(0, 0));
    v.excludedsib(5, 2).words(0) = 1;
    std::int32_t r = 0;
    setstartloc(2, r);
    dummies();
    c.change();
    // The comparison has to come before checkdata, which replaces the snapshot of changed data;
    // after that call it would match in every case.
    EXPECT_EQ(compare(), c.changed ? 0 : 1) << c.what;
    capturestdout(checkdata);
    EXPECT_EQ(present(deleted), c.changed ? 0 : static_cast<int>(deleted.size())) << c.what;
    EXPECT_EQ(present(kept), static_cast<int>(kept.size())) << c.what;
    // Holds on both paths: an unchanged case still matches the old snapshot, and a changed one
    // matches the snapshot checkdata has just written.
    EXPECT_EQ(compare(), 1) << c.what;
  }
}

// Damaged snapshot files are a change of data, never an error.
TEST(Snapshot, DamagedFilesCountAsChange) {
  const struct {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"text cut short", [] { writefile("snap.data", readfile("snap.data").substr(0, 60)); }},
      {"text emptied", [] { writefile("snap.data", ""); }},
      {"text garbage", [] { writefile("snap.data", "abc,,/\n"); }},
      {"text with a line more", [] { writefile("snap.data", readfile("snap.data") + "1,\n"); }},
      {"genotypes cut short",
       [] {
         // Cuts off the closing four-byte length of the last record and one byte of its data, so
         // the file ends inside a record.
         const auto g = readfile("snap.GtypeData");
         writefile("snap.GtypeData", g.substr(0, g.size() - 5));
       }},
      {"genotypes with a record more", [] { writefile("snap.GtypeData", readfile("snap.GtypeData") + framed("x")); }},
      {"genotype record length changed",
       [] {
         // Raises the low byte of the first record's opening length from 5, one byte for each of
         // the five offspring, to 6. The closing length still says 5 and the file size does not
         // change.
         auto g = readfile("snap.GtypeData");
         g[0] = static_cast<char>(g[0] + 1);
         writefile("snap.GtypeData", g);
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dataset(5, 3);
    std::int32_t r = 0;
    setstartloc(2, r);
    c.damage();
    // The files exist, so the result is 0 and not -1. The intermediate files are then removed and
    // a sound snapshot is written, as the checks below expect.
    EXPECT_EQ(compare(), 0) << c.what;
    dummies();
    capturestdout(checkdata);
    EXPECT_EQ(present(deleted), 0) << c.what;
    EXPECT_EQ(compare(), 1) << c.what;
  }
}

TEST(Snapshot, UnwritableSnapshotStops) {
  TempDir dir;
  dataset(3, 2);
  // A directory under the snapshot's name makes opening the file for writing fail without relying
  // on file permissions, which would not stop a privileged user.
  std::filesystem::create_directory("snap.data");
  std::filesystem::create_directory("snap.GtypeData");
  const std::string err = errorfileof(checkdata);
  EXPECT_EQ(err, "Failed openning snap.data\nProgram stopped in subroutine SetStartLoc, dataset = snap.\n");
  // The directories are never deleted as if they were files.
  EXPECT_TRUE(std::filesystem::is_directory("snap.data"));
}

TEST(Snapshot, OpenDeleteFile) {
  TempDir dir;
  writefile("a.txt", "x");
  // Names may carry trailing blanks, as from a fixed-length field; they have to be trimmed or the
  // file would not be found.
  opendeletefile("a.txt   ");
  EXPECT_FALSE(std::filesystem::exists("a.txt"));
  opendeletefile("a.txt");  // absent: nothing happens
  // A name of blanks only is empty after trimming and must be passed over without an error.
  opendeletefile("   ");
  std::filesystem::create_directory("d");
  // A directory is left alone even when it is empty and could be removed. The unwritable-snapshot
  // test relies on the same rule.
  opendeletefile("d");
  EXPECT_TRUE(std::filesystem::exists("d"));
}

}  // namespace
}  // namespace vorpel
