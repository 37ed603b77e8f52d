// Allele frequencies read at start from the between-phase file and from the
// checkpoint. The files are written here from the files' layouts.
#include "prep/readallelefre.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/fortran_io.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::TempDir;
using testing::writefile;
using Freqs = std::vector<std::vector<double>>;

// Three offspring; loci with 2, 3 and 4 observed alleles and their starting
// frequencies.
const Freqs start = {{0.6, 0.4}, {0.5, 0.3, 0.2}, {0.4, 0.3, 0.2, 0.1}};

// Resets all shared variables, so nothing taken by an earlier read survives. The argument selects
// which file, if any, readstartallelefre uses.
void dataset(int updateallelefre) {
  variables = Variables{};
  auto& v = variables;
  v.fname = "af";
  // The suffix is one above the index: midfilename(1) is af.MidResult2, the checkpoint, and
  // midfilename(3) is af.MidResult4, the between-phase file.
  for (int k = 1; k <= 5; ++k) v.midfilename(k) = ljust("af.MidResult" + std::to_string(k + 1), 999);
  v.smplsize = 3;
  v.numloci = 3;
  v.updateallelefre = updateallelefre;
  v.maxobsnumallele = 4;
  v.obsnumallele.allocate(3);
  v.obsallelefretgt.allocate(9);
  v.obsallelefre.allocate(3);
  int at = 1;
  for (int l = 1; l <= 3; ++l) {
    const int n = static_cast<int>(start[l - 1].size());
    v.obsnumallele(l) = n;
    // The loci are views into one block of 2 + 3 + 4 = 9 values, starting at 1, 3 and 6. A changed
    // allele count in start needs a new block size.
    v.obsallelefre(l) = view(v.obsallelefretgt, at, n);
    for (int a = 1; a <= n; ++a) v.obsallelefre(l)(a) = start[l - 1][a - 1];
    at += n;
  }
}

Freqs current() {
  Freqs f;
  for (int l = 1; l <= variables.numloci; ++l) {
    f.emplace_back();
    for (int a = 1; a <= variables.obsnumallele(l); ++a) f.back().push_back(variables.obsallelefre(l)(a));
  }
  return f;
}

// Loci with more than two alleles moved halfway toward 1/n.
Freqs flattened(Freqs f) {
  // The argument is a copy, so the caller's table stays as it is. The step keeps a sum of one,
  // since half of it comes from the old values and half from the n equal shares.
  for (auto& locus : f)
    if (locus.size() > 2)
      for (auto& p : locus) p = 0.5 * p + 0.5 / static_cast<double>(locus.size());
  return f;
}

void expectfreqs(const Freqs& got, const Freqs& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t l = 0; l < want.size(); ++l)
    for (std::size_t a = 0; a < want[l].size(); ++a)
      EXPECT_NEAR(got[l][a], want[l][a], 1e-15) << what << " locus " << l + 1;
}

// Nothing but the blanks on the left of each field separates the values, so w must exceed the
// longest number. That is d + 7 characters with a minus sign: 24 of 26 for d = 17, and 15 of 16
// for d = 8.
std::string frequencylines(const Freqs& f, int w, int d) {
  std::string s;
  for (const auto& locus : f) {
    for (double p : locus) s += fio::fmt_es(p, w, d);
    s += "\n";
  }
  return s;
}

// Between-phase file: one line per locus (ES26.17), then the phase (I9).
std::string midresult4(const Freqs& f, const std::string& phaseline) {
  return frequencylines(f, 26, 17) + phaseline;
}

const Freqs found = {{0.7, 0.3}, {0.2, 0.3, 0.5}, {0.25, 0.25, 0.25, 0.25}};

TEST(FrequenciesAtStart, BetweenPhaseFile) {
  const Freqs withneg = {{0.7, 0.3}, {-0.0005, 0.5, 0.5005}, {0.25, 0.25, 0.25, 0.25}};
  // Both limits are inclusive: locus 1 sums to exactly the permitted 1.05, and locus 2 holds the
  // lowest permitted value, -0.001.
  const Freqs atlimit = {{1.0, 0.05}, {-0.001, 0.5, 0.501}, {0.25, 0.25, 0.25, 0.25}};
  const Freqs over = {{0.7, 0.3}, {0.2, 0.3, 0.5}, {0.3, 0.3, 0.26, 0.2}};  // sums to 1.06
  // Locus 2 still sums to one, so only its negative value can cause the rejection.
  const Freqs below = {{0.7, 0.3}, {-0.002, 0.5, 0.502}, {0.25, 0.25, 0.25, 0.25}};
  const struct {
    const char* what;
    bool file;
    std::string content;
    int status;   // -1: any open failure
    int phase;    // -99: not written
    // Frequencies are taken all or none: a fault in the last locus also leaves the first at its
    // starting values. A fault in the phase, which comes after them, gives status 1 but keeps the
    // new frequencies.
    Freqs taken;  // frequencies after the read, before any flattening
  } cases[] = {
      {"valid, phase 3", true, midresult4(found, "        3\n"), 0, 3, found},
      {"valid, phase 1", true, midresult4(found, "        1\n"), 0, 1, found},
      {"valid, phase 6", true, midresult4(found, "        6\n"), 0, 6, found},
      {"valid, phase 0", true, midresult4(found, "        0\n"), 1, 0, found},
      {"phase missing", true, midresult4(found, ""), 1, -99, found},
      {"phase not a number", true, midresult4(found, "    three\n"), 1, -99, found},
      {"no file", false, "", -1, -99, start},
      {"a locus summing to 1.06", true, midresult4(over, "        3\n"), 1, -99, start},
      {"-0.0005 accepted", true, midresult4(withneg, "        2\n"), 0, 2, withneg},
      {"-0.001 and a sum of 1.05 accepted", true, midresult4(atlimit, "        2\n"), 0, 2, atlimit},
      {"-0.002 rejected", true, midresult4(below, "        2\n"), 1, -99, start},
      {"a locus short of a value", true, "0.7 0.3\n0.2 0.3\n0.25 0.25 0.25 0.25\n3\n", 1, -99, start},
      {"a locus with a value more", true, "0.7 0.3\n0.2 0.3 0.5 0.0\n0.25 0.25 0.25 0.25\n3\n", 1, -99, start},
      {"a locus over two lines", true, "0.7 0.3\n0.2 0.3\n0.5\n0.25 0.25 0.25 0.25\n3\n", 1, -99, start},
      {"a value that is not a number", true, "0.7 0.3\n0.2 NaN 0.5\n0.25 0.25 0.25 0.25\n3\n", 1, -99, start},
      {"file cut short", true, "0.7 0.3\n0.2 0.3 0.5\n", 1, -99, start},
      {"comma separated", true, "0.7,0.3,\n0.2,0.3,0.5,\n0.25,0.25,0.25,0.25,\n4\n", 0, 4, found},
  };
  for (const auto& c : cases) {
    // A new folder for each case; otherwise the case without a file could find the one written
    // before it.
    TempDir dir;
    dataset(2);
    if (c.file) writefile("af.MidResult4", c.content);
    // Marks that show whether the call wrote its outputs. The status must be replaced in every
    // case, the phase only when one could be read.
    int status = 12345, phase = -99;
    readmidresult4(status, phase);
    // The code of a failed open depends on the system, so the test asks only that it is set and
    // not zero.
    if (c.status < 0) {
      EXPECT_NE(status, 0) << c.what;
      EXPECT_NE(status, 12345) << c.what;
    } else {
      EXPECT_EQ(status, c.status) << c.what;
    }
    EXPECT_EQ(phase, c.phase) << c.what;
    expectfreqs(current(), c.taken, c.what);

    // The table set-up's use: flattening unless a later phase is resumed.
    dataset(2);
    readstartallelefre();
    // Any failure counts as a fresh start, so even untouched starting values are flattened.
    // Without a file, locus 2 goes from (0.5, 0.3, 0.2) to about (0.4167, 0.3167, 0.2667).
    const bool flat = c.status != 0 || c.phase == 1;
    expectfreqs(current(), flat ? flattened(c.taken) : c.taken, std::string(c.what) + " (set-up)");
  }
}

// Flattening worked by hand for the frequencies (0.2, 0.3, 0.5) and a fourth
// of each of four alleles; two-allele loci are never flattened.
TEST(FrequenciesAtStart, FlatteningByHand) {
  TempDir dir;
  dataset(2);
  writefile("af.MidResult4", midresult4(found, "        1\n"));
  readstartallelefre();
  // The wanted values are literals rather than a call of flattened(), so a mistake in that helper
  // cannot hide here. The first value of locus 2 is 0.5 x 0.2 + 0.5 / 3.
  expectfreqs(current(),
              {{0.7, 0.3}, {0.26666666666666666, 0.31666666666666665, 0.41666666666666663}, {0.25, 0.25, 0.25, 0.25}},
              "phase 1");
}

// A checkpoint as the annealing stage writes it for three offspring: sample
// size, two configurations of five columns each, the likelihood and random
// state line, the archive line, the frequencies (only when written with
// updateallelefre = 1) and the closing records.
std::string checkpoint(int smplsize, const Freqs* f) {
  std::string s = " " + fio::fmt_i(smplsize, 11) + "\n";
  for (int block = 0; block < 2; ++block) {
    // Each column has one value for each of three offspring whatever smplsize says, so a file made
    // for size 4 differs in its first record alone.
    for (int col = 0; col < 5; ++col) s += " 1 1 2\n";
    s += "\n";
  }
  s += trimboth(fio::fmt_es(-123.45, 28, 18)) + "," + trimboth(fio::fmt_es(-120.5, 28, 18)) + ",";
  s += "1.2345678900,2.0000000000,1,5000,0,40,12,3,4,17,250,0.500000,-12345,123456789,";
  for (int k = 1; k <= 32; ++k) s += std::to_string(1000 + k) + ",";
  s += "77\n";
  s += "0,0,0,5,7,1.0000000000E+00,20240101,123456.789,3.5000000000E+01\n";
  // Without frequencies the closing records follow directly, and the reader meets a single zero
  // where the two values of locus 1 belong.
  if (f) s += frequencylines(*f, 16, 8);
  s += "0.0000000000E+00\n";
  s += "0,0\n";
  s += "1000 1000 1000 1000 1000 1000 \n";
  s += "  0.000000000000E+00\n  0.000000000000E+00\n";
  return s;
}

TEST(FrequenciesAtStart, Checkpoint) {
  const Freqs withneg = {{0.7, 0.3}, {-0.0005, 0.5, 0.5005}, {0.25, 0.25, 0.25, 0.25}};
  const Freqs over = {{0.7, 0.3}, {0.2, 0.3, 0.5}, {0.3, 0.3, 0.26, 0.2}};
  // Also the source of the two cut files. Forty characters hold the 13 of the first record, three
  // columns of 7 and the fourth without its line end. The other cut keeps the 64-character archive
  // line and 26 characters of locus 1, ending inside its second value.
  const std::string valid = checkpoint(3, &found);
  const struct {
    const char* what;
    bool file;
    std::string content;
    Freqs taken;
  } cases[] = {
      {"valid", true, valid, {{0.7, 0.3}, {0.2, 0.3, 0.5}, {0.25, 0.25, 0.25, 0.25}}},
      {"-0.0005 accepted", true, checkpoint(3, &withneg), withneg},
      {"a locus summing to 1.06", true, checkpoint(3, &over), start},
      {"written for another sample size", true, checkpoint(4, &found), start},
      {"no frequency records", true, checkpoint(3, nullptr), start},
      {"no file", false, "", start},
      {"cut in the configurations", true, valid.substr(0, 40), start},
      {"cut in the frequencies", true, valid.substr(0, valid.find("0,0,0,5") + 90), start},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dataset(1);
    if (c.file) writefile("af.MidResult2", c.content);
    // There is no status to check here, so a refused file shows only by the starting frequencies
    // being unchanged.
    readallelefre();
    expectfreqs(current(), c.taken, c.what);
    // The first read may have replaced the frequencies, so the second must begin from the starting
    // values again.
    dataset(1);
    readstartallelefre();  // never flattened
    expectfreqs(current(), c.taken, std::string(c.what) + " (set-up)");
  }
}

TEST(FrequenciesAtStart, OtherModesReadNothing) {
  TempDir dir;
  dataset(0);
  // Both files are valid and differ from the starting values, so reading either would show. The
  // exact comparison also rules out flattening in this mode.
  writefile("af.MidResult2", checkpoint(3, &found));
  writefile("af.MidResult4", midresult4(found, "        3\n"));
  readstartallelefre();
  expectfreqs(current(), start, "updateallelefre 0");
}

}  // namespace
}  // namespace vorpel
