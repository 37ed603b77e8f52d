// The checkpoint files: a save read back and saved again gives the same
// bytes, damaged or missing files leave the run's records as they were and
// start afresh, and a chain stopped right after a checkpoint and resumed
// draws, records and ends exactly as the uninterrupted chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/chain.hpp"
#include "anneal/progress.hpp"
#include "checkpointfixture.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/readallelefre.hpp"
#include "programstages.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::readfile;
using testing::ScriptedRun;
using testing::writefile;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) out.push_back(s);
  return out;
}

std::string joined(const std::vector<std::string>& l) {
  std::string s;
  for (const auto& x : l) s += x + "\n";
  return s;
}

// Progress records with their date and time masked.
std::vector<std::string> maskedrecords(const std::string& text) {
  auto l = lines(text);
  for (std::size_t k = 1; k < l.size(); ++k) l[k] = l[k].substr(std::min<std::size_t>(14, l[k].size()));
  return l;
}

// What a failed resume must leave alone.
struct Snapshot {
  std::vector<std::int32_t> cr, bt;
  std::vector<double> freq;
  double inbreeding, prec1, prec2, prec3, rate, crlogl;
  std::int32_t precision, idum3, idum2, idumiy, krun, archive;
  std::vector<std::int32_t> idumiv;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  const auto& v = variables;
  Snapshot s{};
  for (const auto x : v.crindivloc.storage()) s.cr.push_back(x);
  for (const auto x : v.btindivloc.storage()) s.bt.push_back(x);
  for (int l = 1; l <= v.numloci; ++l)
    for (int j = 1; j <= v.obsnumallele(l); ++j) s.freq.push_back(v.obsallelefre(l)(j));
  s.inbreeding = v.inbreeding;
  s.prec1 = v.prec1;
  s.prec2 = v.prec2;
  s.prec3 = v.prec3;
  s.rate = annealvariables.rate;
  s.crlogl = v.crloglikelihood;
  s.precision = v.likelihoodprecision;
  s.idum3 = v.idum3;
  s.idum2 = v.idum2;
  s.idumiy = v.idumiy;
  s.krun = v.krun;
  s.archive = archivesize();
  for (int k = 1; k <= 32; ++k) s.idumiv.push_back(v.idumiv(k));
  return s;
}

ChainState emptystate() {
  ChainState st;
  st.moverstats.allocate(2, variables.smplsize);
  return st;
}

class Checkpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::preparechain(11);
    dir.emplace();
    resetran2(variables.i_seed);
  }
  void TearDown() override {
    resetsearchhooks();
    archiveconfigremoveall();
  }
  // A chain stopped right after its checkpoint of iteration 3000.
  void killedchain() {
    ScriptedRun run;
    run.kill = true;
    ASSERT_FALSE(testing::runscripted(run, 0));
    ASSERT_TRUE(std::filesystem::exists("chain.MidResult2"));
  }
  std::optional<testing::TempDir> dir;
};

TEST_F(Checkpoint, SaveReadSaveGivesTheSameBytes) {
  killedchain();
  const std::string files[3] = {"chain.MidResult2", "chain.MidResult3", "chain.MidResult5"};
  std::string before[3];
  for (int k = 0; k < 3; ++k) before[k] = readfile(files[k]);
  const auto l = lines(before[0]);
  EXPECT_EQ(l[0], " " + std::string(11 - std::to_string(variables.smplsize).size(), ' ') +
                      std::to_string(variables.smplsize));
  // The run-state line holds 49 fields, the schedule line 9.
  const std::size_t state = 1 + 5 + 1 + 5 + 1;
  EXPECT_EQ(std::count(l[state].begin(), l[state].end(), ','), 48);
  EXPECT_EQ(std::count(l[state + 1].begin(), l[state + 1].end(), ','), 8);
  EXPECT_FALSE(before[1].empty());

  archiveconfigremoveall();
  ChainState st = emptystate();
  ASSERT_TRUE(readmidresult(st));
  EXPECT_EQ(st.Itr, 3000);
  annealvariables.timespent(2) = 0.0;
  for (const auto& f : files) std::filesystem::remove(f);
  savemidresult(st);
  EXPECT_EQ(st.archivechanged, 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(readfile(files[k]), before[k]) << files[k];
}

// One way of damaging the files of a checkpoint.
struct Damage {
  const char* name;
  std::function<void()> apply;
};

void editline(const std::string& file, std::size_t k, const std::function<void(std::string&)>& edit) {
  auto l = lines(readfile(file));
  ASSERT_LT(k, l.size());
  edit(l[k]);
  writefile(file, joined(l));
}

// Field f of the run-state line replaced by text.
std::function<void()> statefield(int f, std::function<std::string(const std::string&)> text) {
  return [f, text] {
    editline("chain.MidResult2", 13, [&](std::string& s) {
      std::vector<std::string> fields;
      std::stringstream in(s);
      for (std::string x; std::getline(in, x, ',');) fields.push_back(x);
      fields[static_cast<std::size_t>(f)] = text(fields[static_cast<std::size_t>(f)]);
      s.clear();
      for (std::size_t k = 0; k < fields.size(); ++k) s += (k ? "," : "") + fields[k];
    });
  };
}

class Rejected : public Checkpoint, public ::testing::WithParamInterface<Damage> {};

TEST_P(Rejected, StartsAfreshWithNothingChanged) {
  killedchain();
  GetParam().apply();
  const Snapshot before = snapshot();
  ChainState st = emptystate();
  EXPECT_FALSE(readmidresult(st));
  EXPECT_TRUE(snapshot() == before);
  EXPECT_EQ(st.Itr, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Checkpoint, Rejected,
    ::testing::Values(
        Damage{"OtherSampleSize", [] { editline("chain.MidResult2", 0, [](std::string& s) { s = " 201"; }); }},
        Damage{"LogLikelihoodDrift",
               statefield(0, [](const std::string& x) { return std::to_string(std::stod(x) * 1.002); })},
        Damage{"NoArchiveFile", [] { std::filesystem::remove("chain.MidResult3"); }},
        Damage{"FamilyOutOfRange",
               [] {
                 editline("chain.MidResult2", 1,
                          [](std::string& s) { s = "0 " + s.substr(s.find_first_not_of(' ') + 1); });
               }},
        Damage{"TemperatureIndexZero", statefield(11, [](const std::string&) { return std::string("0"); })},
        Damage{"CutShortRunState",
               [] {
                 auto l = lines(readfile("chain.MidResult2"));
                 l.resize(13);
                 writefile("chain.MidResult2", joined(l));
               }},
        Damage{"NoCheckpoint", [] { std::filesystem::remove("chain.MidResult2"); }},
        // A damaged archive counts as a missing one.
        Damage{"EmptyArchive", [] { writefile("chain.MidResult3", ""); }},
        Damage{"ArchiveCutInALine",
               [] {
                 const std::string a = readfile("chain.MidResult3");
                 writefile("chain.MidResult3", a.substr(0, a.size() - 2));
               }},
        Damage{"ArchiveCutInABlock",
               [] {
                 auto l = lines(readfile("chain.MidResult3"));
                 l.pop_back();
                 writefile("chain.MidResult3", joined(l));
               }},
        Damage{"ArchiveGarbageLogLikelihood", [] { editline("chain.MidResult3", 0, [](std::string& s) { s = "x"; }); }},
        Damage{"ArchiveGarbageAfterTheLastBlock",
               [] { writefile("chain.MidResult3", readfile("chain.MidResult3") + "garbage\n"); }}),
    [](const auto& p) { return std::string(p.param.name); });

// A save whose files cannot all be written whole keeps the previous three
// files as they were, says so once and keeps the archive marked as changed,
// so that the next save writes it; a later save that can write succeeds.
TEST_F(Checkpoint, AFailedSaveKeepsThePreviousFilesAndTheNextOneRetries) {
  killedchain();
  const std::string files[3] = {"chain.MidResult2", "chain.MidResult3", "chain.MidResult5"};
  std::string before[3];
  for (int k = 0; k < 3; ++k) before[k] = readfile(files[k]);
  archiveconfigremoveall();
  ChainState st = emptystate();
  ASSERT_TRUE(readmidresult(st));
  annealvariables.timespent(2) = 0.0;
  st.archivechanged = 1;
  // The archive's temporary file cannot be made.
  std::filesystem::create_directories("chain.MidResult3.tmp/inside");
  const std::string screen = testing::capturestdout([&] {
    savemidresult(st);
    savemidresult(st);
  });
  EXPECT_EQ(st.archivechanged, 1);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(readfile(files[k]), before[k]) << files[k];
    if (k != 1) {
      EXPECT_FALSE(std::filesystem::exists(files[k] + ".tmp")) << files[k];
    }
  }
  std::size_t said = 0;
  for (std::size_t at = 0; (at = screen.find("could not be written", at)) != std::string::npos; ++at) ++said;
  EXPECT_EQ(said, 1u) << screen;

  std::filesystem::remove_all("chain.MidResult3.tmp");
  savemidresult(st);
  EXPECT_EQ(st.archivechanged, 0);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(readfile(files[k]), before[k]) << files[k];
}

// The checkpoint is moved in after the archive and the statistics: when its
// own move fails, the other two are already the new ones, and the archive
// stays marked as changed.
TEST_F(Checkpoint, TheCheckpointIsMovedInLast) {
  killedchain();
  archiveconfigremoveall();
  ChainState st = emptystate();
  ASSERT_TRUE(readmidresult(st));
  st.archivechanged = 1;
  writefile("chain.MidResult3", "stale\n");
  writefile("chain.MidResult5", "stale\n");
  std::filesystem::remove("chain.MidResult2");
  std::filesystem::create_directories("chain.MidResult2/inside");  // cannot be replaced by a file
  testing::capturestdout([&] { savemidresult(st); });
  EXPECT_NE(readfile("chain.MidResult3"), "stale\n");
  EXPECT_NE(readfile("chain.MidResult5"), "stale\n");
  EXPECT_TRUE(std::filesystem::is_directory("chain.MidResult2"));
  EXPECT_FALSE(std::filesystem::exists("chain.MidResult2.tmp"));
  EXPECT_EQ(st.archivechanged, 1);
}

TEST_F(Checkpoint, OlderCheckpointWithoutMoverStatisticsResumes) {
  killedchain();
  auto l = lines(readfile("chain.MidResult2"));
  // Up to the line of NAcceptRecent, NImproveRecent.
  std::size_t k = 15;
  while (l[k].find(',') == std::string::npos) ++k;
  l.resize(k + 1);
  writefile("chain.MidResult2", joined(l));
  archiveconfigremoveall();
  ChainState st = emptystate();
  ASSERT_TRUE(readmidresult(st));
  // The values carried between temperatures start as in a fresh chain; the
  // heterozygosity is marked to be taken from the frequencies (-1).
  EXPECT_EQ(st.MaxGainEqual, 0.01);
  EXPECT_EQ(st.besthits, 0);
  EXPECT_EQ(st.sumhet, -1.0);
  for (int i = 1; i <= variables.smplsize; ++i) {
    EXPECT_EQ(st.moverstats(1, i), 1000);
    EXPECT_EQ(st.moverstats(2, i), 1000);
  }
  EXPECT_EQ(st.NBestTmr, 0.0);
  EXPECT_EQ(st.MaxGainTmr, 0.0);
}

TEST_F(Checkpoint, ResumedChainContinuesAsTheUninterruptedOne) {
  auto& v = variables;
  ScriptedRun whole;
  ASSERT_TRUE(testing::runscripted(whole, 0));
  const std::string progress = readfile("chain.MidResult");
  const double crlogl = v.crloglikelihood, btlogl = v.btloglikelihood;
  std::vector<std::int32_t> best;
  for (const auto x : v.btindivloc.storage()) best.push_back(x);
  for (const auto* f : {"chain.MidResult", "chain.MidResult2", "chain.MidResult3", "chain.MidResult5"})
    std::filesystem::remove(f);
  archiveconfigremoveall();

  resetran2(v.i_seed);
  ScriptedRun first;
  first.kill = true;
  ASSERT_FALSE(testing::runscripted(first, 0));
  ASSERT_EQ(first.draws.back().first, 3000);
  // A later start: the archive is gone and the stream freshly seeded.
  archiveconfigremoveall();
  resetran2(v.i_seed);
  for (int i = 1; i <= v.smplsize; ++i) v.crindivloc(i, 1) = 1;
  ScriptedRun second;
  ASSERT_TRUE(testing::runscripted(second, 1));
  ASSERT_FALSE(second.draws.empty());
  EXPECT_EQ(second.draws.front().first, 3001);

  auto draws = first.draws;
  draws.insert(draws.end(), second.draws.begin(), second.draws.end());
  EXPECT_EQ(draws, whole.draws);
  EXPECT_EQ(v.crloglikelihood, crlogl);
  EXPECT_EQ(v.btloglikelihood, btlogl);
  std::vector<std::int32_t> resumedbest;
  for (const auto x : v.btindivloc.storage()) resumedbest.push_back(x);
  EXPECT_EQ(resumedbest, best);
  EXPECT_EQ(maskedrecords(readfile("chain.MidResult")), maskedrecords(progress));
}

// A chain of real moves stopped in the fourth temperature, where its cooling
// rate (which weighs the kinds of move, the group moves and the acceptance)
// has fallen from its start value, and resumed by a new start of the program:
// every module record afresh, the state read from the checkpoint files only.
// The resumed chain makes the uninterrupted chain's moves.
TEST_F(Checkpoint, ResumeInANewStartRestoresTheCoolingRate) {
  constexpr std::int64_t saveat = 120, end = 400;
  const char* const files[] = {"chain.MidResult", "chain.MidResult2", "chain.MidResult3", "chain.MidResult5"};
  // The sample set-up empties the test's folder: what a start finds there is
  // put back after it.
  const auto programstart = [&](bool keepfiles) {
    std::vector<std::pair<std::string, std::string>> kept;
    if (keepfiles)
      for (const auto* f : files)
        if (std::filesystem::exists(f)) kept.emplace_back(f, readfile(f));
    archiveconfigremoveall();
    testing::freshmodules();
    dir.reset();
    testing::preparechain(12, 2, 3, 3);
    dir.emplace();
    for (const auto& [f, text] : kept) writefile(f, text);
    resetran2(variables.i_seed);
  };
  programstart(false);
  const auto whole = testing::runreal(saveat, end, false, 0);
  ASSERT_EQ(whole.size(), static_cast<std::size_t>(end));

  programstart(false);
  auto joined = testing::runreal(saveat, end, true, 0);
  ASSERT_EQ(joined.size(), static_cast<std::size_t>(saveat));
  ASSERT_GE(joined.back().Tmr, 3);
  ASSERT_LT(joined.back().rate, 0.9);

  programstart(true);
  ASSERT_EQ(annealvariables.rate, 1.0);
  const auto resumed = testing::runreal(saveat, end, false, 1);
  ASSERT_FALSE(resumed.empty());
  EXPECT_EQ(resumed.front().Itr, saveat + 1);
  joined.insert(joined.end(), resumed.begin(), resumed.end());
  ASSERT_EQ(joined.size(), whole.size());
  for (std::size_t k = 0; k < whole.size(); ++k) {
    const auto& x = joined[k];
    const auto& y = whole[k];
    ASSERT_TRUE(x == y) << "iteration " << y.Itr << ": resumed (" << x.decision << ", " << x.crloglikelihood << ", "
                        << x.rate << "), uninterrupted (" << y.decision << ", " << y.crloglikelihood << ", " << y.rate
                        << ")";
  }
}

TEST_F(Checkpoint, TwoStartsWithOneSeedWriteTheSameFiles) {
  ScriptedRun a;
  a.end = 5000;
  ASSERT_TRUE(testing::runscripted(a, 0));
  const std::string archive = readfile("chain.MidResult3");
  auto state = lines(readfile("chain.MidResult2"));
  std::filesystem::remove("chain.MidResult3");
  archiveconfigremoveall();
  resetran2(variables.i_seed);
  ScriptedRun b;
  b.end = 5000;
  ASSERT_TRUE(testing::runscripted(b, 0));
  EXPECT_EQ(readfile("chain.MidResult3"), archive);
  auto again = lines(readfile("chain.MidResult2"));
  // The schedule line holds the start's date and time and the time spent.
  ASSERT_EQ(again.size(), state.size());
  state[14] = again[14] = "";
  EXPECT_EQ(again, state);
}

// The first record of the pairwise-stage file after a check run.
std::vector<double> pairwiserecord() {
  std::vector<double> x;
  std::istringstream in(lines(readfile("chain.MidResult6"))[0]);
  for (double y; in >> y;) x.push_back(y);
  return x;
}

TEST_F(Checkpoint, CheckOptionReportsTheRecomputedScoreAndStops) {
  killedchain();
  auto& v = variables;
  writefile("chain.MidResult6", "  1.5 -1 -2 -3 -4\nnext record\n");
  v.chkconfig = 1;
  v.displayq = 1;
  const double saved = std::stod(lines(readfile("chain.MidResult2"))[13].substr(0, 26));
  ChainState st = emptystate();
  EXPECT_THROW(testing::capturestdout([&] { readmidresult(st); }), NormalEnd);
  const auto x = pairwiserecord();
  ASSERT_EQ(x.size(), 6u);
  EXPECT_EQ(x[0], 1.5);
  EXPECT_EQ(x[4], -4.0);
  EXPECT_NEAR(x[5], saved, 1e-6 * std::fabs(saved));
  EXPECT_EQ(lines(readfile("chain.MidResult6"))[1], "next record");
  EXPECT_EQ(lines(readfile("chain.MidResult6"))[0].size(), 6u * 18u);

  // With CHK 2 the configuration comes from the rows after the project
  // file's second dashed line: here the best one.
  std::string rows = "title\n-----\nbody\n----- rows\n";
  for (int c = 1; c <= 3; ++c)
    for (int i = 1; i <= v.smplsize; ++i) rows += std::to_string(v.btindivloc(i, c)) + " ";
  rows += "\n";
  for (int s = 1; s <= 2; ++s)
    for (int i = 1; i <= v.smplsize; ++i) rows += std::to_string(v.btinferparent(i, s)) + " ";
  writefile("project.dat", rows + "\n");
  v.inputfilename = "project.dat";
  v.chkconfig = 2;
  const double best = v.btloglikelihood;
  EXPECT_THROW(testing::capturestdout([&] { readmidresult(st); }), NormalEnd);
  EXPECT_NEAR(pairwiserecord()[5], best, 1e-6 * std::fabs(best));
}

// The recomputed score of a saved configuration with an assigned candidate
// father takes that father's genotype, whatever configuration the shared
// views showed before the resume.
TEST_F(Checkpoint, RecomputedScoreUsesTheSavedAssignedParents) {
  auto& v = variables;
  // The sample set-up works in a folder of its own: the test's folder after it.
  dir.reset();
  testing::preparechain(11, 2, 1, 0);
  dir.emplace();
  resetran2(v.i_seed);
  killedchain();
  // Candidate 1 fathers the paternal family of offspring 1 in the saved
  // current configuration (the best one keeps no candidate).
  auto text = lines(readfile("chain.MidResult2"));
  ASSERT_LT(v.smplsize, 100);
  std::istringstream fathers(text[1]);
  std::string row;
  const int w = static_cast<int>(text[4].size()) / v.smplsize;
  int first = 0;
  for (int i = 1, f = 0; fathers >> f; ++i) {
    if (i == 1) first = f;
    row += fio::edit("I" + std::to_string(w), f == first ? 1 : 0);
  }
  text[4] = row;
  writefile("chain.MidResult2", joined(text));
  v.chkconfig = 1;
  v.displayq = 1;
  auto recomputed = [&](bool viewcurrent) {
    writefile("chain.MidResult6", "  1.5 -1 -2 -3 -4\n");
    v.inferparentprt = viewcurrent ? view(v.inferparent) : view(v.btinferparent);
    ChainState st = emptystate();
    EXPECT_THROW(testing::capturestdout([&] { readmidresult(st); }), NormalEnd);
    return pairwiserecord().at(5);
  };
  const double current = recomputed(true);
  EXPECT_EQ(recomputed(false), current);
  // The father's genotype counts: the same families without him score otherwise.
  text[4] = std::string(static_cast<std::size_t>(w) - 1, ' ') + "0";
  for (int i = 2; i <= v.smplsize; ++i) text[4] += std::string(static_cast<std::size_t>(w) - 1, ' ') + "0";
  writefile("chain.MidResult2", joined(text));
  EXPECT_NE(recomputed(true), current);
}

// What a resumed chain continues from reads back to the same doubles: the
// frequencies the search updates, the inbreeding coefficient, the gains and
// counters carried from temperature to temperature and the heterozygosity of
// the chain's start. The checks of an older, narrower checkpoint follow.
TEST_F(Checkpoint, ResumedValuesReadBackExactly) {
  auto& v = variables;
  v.updateallelefre = 1;
  killedchain();
  ChainState st = emptystate();
  ASSERT_TRUE(readmidresult(st));
  std::vector<double> freq;
  for (int l = 1; l <= v.numloci; ++l)
    for (int j = 1; j <= v.obsnumallele(l); ++j) {
      v.obsallelefre(l)(j) *= 1.0 + 1e-9 / 3.0 * j;
      freq.push_back(v.obsallelefre(l)(j));
    }
  v.inbreeding = 1e-12 / 3.0;
  st.MaxGainTmr = 2.0 / 3.0;
  st.MaxGainEqual = 0.1 / 3.0;
  st.besthits = 12345678901;
  st.flatcount = 17;
  st.archiveon = 1;
  st.sumhet = 4.0 / 3.0;
  savemidresult(st);
  const ChainState saved = st;

  for (int l = 1; l <= v.numloci; ++l)
    for (int j = 1; j <= v.obsnumallele(l); ++j) v.obsallelefre(l)(j) = 0.0;
  v.inbreeding = 0.0;
  archiveconfigremoveall();
  st = emptystate();
  ASSERT_TRUE(readmidresult(st));
  std::vector<double> back;
  for (int l = 1; l <= v.numloci; ++l)
    for (int j = 1; j <= v.obsnumallele(l); ++j) back.push_back(v.obsallelefre(l)(j));
  EXPECT_EQ(back, freq);
  EXPECT_EQ(v.inbreeding, 1e-12 / 3.0);
  EXPECT_EQ(st.MaxGainTmr, saved.MaxGainTmr);
  EXPECT_EQ(st.MaxGainEqual, saved.MaxGainEqual);
  EXPECT_EQ(st.besthits, saved.besthits);
  EXPECT_EQ(st.flatcount, saved.flatcount);
  EXPECT_EQ(st.archiveon, saved.archiveon);
  EXPECT_EQ(st.sumhet, saved.sumhet);
  // The start-up reader of a restart takes the same frequencies.
  for (int l = 1; l <= v.numloci; ++l)
    for (int j = 1; j <= v.obsnumallele(l); ++j) v.obsallelefre(l)(j) = 0.0;
  readallelefre();
  back.clear();
  for (int l = 1; l <= v.numloci; ++l)
    for (int j = 1; j <= v.obsnumallele(l); ++j) back.push_back(v.obsallelefre(l)(j));
  EXPECT_EQ(back, freq);
}

// The frequency lines of a checkpoint are checked before the score: under
// the check option an accepted line reaches the score report (and its stop),
// a rejected one ends the resume first.
TEST_F(Checkpoint, FrequencyChecksOfTheFirstAllele) {
  auto& v = variables;
  v.updateallelefre = 1;
  killedchain();
  const auto original = lines(readfile("chain.MidResult2"));
  const std::size_t first = 15;  // the line of locus 1
  std::istringstream in(original[first]);
  std::vector<double> f;
  for (double x; in >> x;) f.push_back(x);
  ASSERT_EQ(static_cast<int>(f.size()), v.obsnumallele(1));
  // The start-up reader of a restart finds the same line.
  for (int j = 1; j <= v.obsnumallele(1); ++j) v.obsallelefre(1)(j) = 0.0;
  readallelefre();
  for (int j = 1; j <= v.obsnumallele(1); ++j) EXPECT_EQ(v.obsallelefre(1)(j), f[static_cast<std::size_t>(j - 1)]);
  writefile("chain.MidResult6", "1 2 3 4 5\n");
  v.chkconfig = 1;
  struct Case {
    double first;  // frequency of allele 1
    double extra;  // added to allele 2
    bool accepted;
  };
  for (const Case c :
       {Case{-0.0005, 0.0, true}, Case{-0.002, 0.0, false}, Case{f[0], 0.04, true}, Case{f[0], 0.06, false}}) {
    SCOPED_TRACE(c.first + c.extra);
    auto l = original;
    l[first] = fio::edit("ES16.8", c.first) + fio::edit("ES16.8", f[1] + c.extra);
    for (std::size_t j = 2; j < f.size(); ++j) l[first] += fio::edit("ES16.8", f[j]);
    writefile("chain.MidResult2", joined(l));
    ChainState st = emptystate();
    bool reported = false;
    try {
      testing::capturestdout([&] { EXPECT_FALSE(readmidresult(st)); });
    } catch (const NormalEnd&) {
      reported = true;
    }
    EXPECT_EQ(reported, c.accepted);
  }
}

// The monitor on the state of a stopped chain: a "+" every 100 iterations and
// a "-" every 8 otherwise, the five-line block every 1000, then the
// front-end lines.
TEST_F(Checkpoint, TicksMonitorBlockAndFrontEndLines) {
  killedchain();
  auto& v = variables;
  ChainState st = emptystate();
  archiveconfigremoveall();
  ASSERT_TRUE(readmidresult(st));
  v.displayq = 1;
  v.monitormethod = 0;
  v.monitorinterval = 1000;
  v.lineform = "(A,$)";
  v.igui = 1;
  v.simuq = 0;
  st.limits = makeschedule(v.smplsize, 0, 5, 1);
  outputformat(st);
  st.hspair.fill(-1);
  const std::string ticks = testing::capturestdout([&] {
    for (st.Itr = 1; st.Itr <= 999; ++st.Itr) reportprogress(st);
  });
  EXPECT_EQ(std::count(ticks.begin(), ticks.end(), '+'), 9);
  EXPECT_EQ(std::count(ticks.begin(), ticks.end(), '-'), 120);
  const auto block = lines(testing::capturestdout([&] { reportprogress(st); }));
  ASSERT_EQ(block.size(), 10u);
  EXPECT_EQ(block[0], "+");
  EXPECT_EQ(block[1].rfind("Run=", 0), 0u);
  EXPECT_EQ(block[2].rfind("NFail2=", 0), 0u);
  EXPECT_EQ(block[3].rfind("CrLogL=", 0), 0u);
  EXPECT_NE(block[3].find(", #F3=" + std::to_string(v.crnumfamily(3)) + ", #FS="), std::string::npos);
  EXPECT_EQ(block[4].rfind("BtLogL=", 0), 0u);
  EXPECT_EQ(block[5].rfind("Initiated:D=", 0), 0u);
  // Cluster sizes, offspring in cluster order, then parents per sex.
  const int n = v.smplsize;
  EXPECT_EQ(block[6].substr(0, 14), "     1|" + fio::edit("I6", v.crnumfamily(3)) + "|");
  EXPECT_EQ(block[7].substr(0, 7), "     1|");
  EXPECT_EQ(static_cast<int>(block[7].size()), 7 + n);
  for (int s = 1; s <= 2; ++s) {
    const std::string& l = block[static_cast<std::size_t>(7 + s)];
    const int w = static_cast<int>(std::to_string(std::max(v.crnumfamily(s), v.numcandidate(s))).size()) + 1;
    EXPECT_EQ(l.substr(0, 7), fio::edit("I6", w) + "|");
    EXPECT_EQ(static_cast<int>(l.size()), 7 + w * n);
    EXPECT_NE(l.find('-'), std::string::npos);  // no candidates: family numbers, negative
  }
}

// A resume that only asks for the run state adds no progress record, and a
// finished chain resumed anneals nothing.
TEST_F(Checkpoint, CutShortAndFinishedResumesAddNothing) {
  auto& v = variables;
  killedchain();
  const std::string progress = readfile("chain.MidResult");
  archiveconfigremoveall();
  v.runcutshortq = 1;
  ScriptedRun cut;
  ASSERT_TRUE(testing::runscripted(cut, 1));
  EXPECT_TRUE(cut.draws.empty());
  EXPECT_EQ(readfile("chain.MidResult"), progress);
  v.runcutshortq = 0;

  archiveconfigremoveall();
  ScriptedRun rest;
  ASSERT_TRUE(testing::runscripted(rest, 1));
  ASSERT_FALSE(rest.draws.empty());
  const std::string finished = readfile("chain.MidResult");
  archiveconfigremoveall();
  ScriptedRun again;
  ASSERT_TRUE(testing::runscripted(again, 1));
  EXPECT_TRUE(again.draws.empty());
  EXPECT_EQ(readfile("chain.MidResult"), finished);
}

}  // namespace
}  // namespace vorpel
