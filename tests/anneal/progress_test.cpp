// The progress monitor and the progress file: the header and record layout,
// the monitor lines, the record schedule, the comma-terminated rows of the
// archive file and the stop of a system run whose data file was deleted.
#include "anneal/progress.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "anneal/chain.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

// Splits text at newlines. The newline that ends the last record adds no empty entry, so the size
// of the result counts records.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) out.push_back(s);
  return out;
}

TEST(ProgressFile, HeaderIsOneLineOfTheColumnTitles) {
  testing::TempDir dir;
  variables.fname = "proj";
  writemidresultheader();
  const auto got = lines(testing::readfile("proj.MidResult"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0],
            " Date     Time Run Tmr    NumIterate               CrLogL    Cr#F1    Cr#F2    Cr#F3    Cr#FS "
            "CrHSPair CrFSPair Cr#AssC1 Cr#AssC2 Cr#AssP1 Cr#AssP2               BtLogL    Bt#F1    Bt#F2    Bt#F3    "
            "Bt#FS BtHSPair BtFSPair Bt#AssC1 Bt#AssC2 Bt#AssP1 Bt#AssP2");
}

TEST(ProgressFile, RecordShowsDayMonthAndSecondsFirstIn258Characters) {
  testing::TempDir dir;
  auto& v = variables;
  auto& a = annealvariables;
  v.fname = "proj";
  v.krun = 2;
  v.crloglikelihood = -1234.5678;
  v.btloglikelihood = -1200.25;
  for (int k = 1; k <= 3; ++k) v.crnumfamily(k) = v.btnumfamily(k) = 10 * k;
  // The stamp is stored as year, month, day and hours, minutes, seconds. The record turns both
  // round and drops the year and the fraction: 20260704 becomes 04/07 and 090503.250 becomes
  // 03/05/09.
  a.date2(3) = "20260704";
  a.time2(3) = "090503.250";
  ChainState st;
  st.Tmr = 7;
  st.Itr = 131072;
  st.hspair(1) = 55, st.hspair(2) = 66;
  progressmonitor.nfs(1) = 4, progressmonitor.nfs(2) = 5;
  progressmonitor.fspair(1) = 8, progressmonitor.fspair(2) = 9;
  for (int k = 1; k <= 4; ++k) st.crnumassign(k) = k, v.btnumassign(k) = 10 + k;
  // Two writes must give two records: the second call appends to the file, and the checks below
  // read that second record.
  writemidresult(st);
  writemidresult(st);
  const auto got = lines(testing::readfile("proj.MidResult"));
  ASSERT_EQ(got.size(), 2u);
  const std::string& r = got[1];
  // The fields add up to 14 + 22 + 21 + 90 + 21 + 90 = 258. Each block of 90 holds ten counts of
  // width 9, first for the current configuration and then for the best one.
  EXPECT_EQ(r.size(), 258u);
  EXPECT_EQ(r.substr(0, 14), "04/07 03/05/09");
  EXPECT_EQ(r.substr(14, 22), "   2   7        131072");
  EXPECT_EQ(r.substr(36, 21), "  -1.234567800000E+03");
  EXPECT_EQ(r.substr(57, 90),
            "       10       20       30        4       55        8        1        2        3        4");
  EXPECT_EQ(r.substr(147, 21), "  -1.200250000000E+03");
  EXPECT_EQ(r.substr(168),
            "       10       20       30        5       66        9       11       12       13       14");
}

TEST(Monitor, LinesOneAndFiveOfAWorkedState) {
  auto& v = variables;
  auto& a = annealvariables;
  v.smplsize = 10;
  ChainState st;
  st.limits = makeschedule(10, 0, 5, 1);
  st.nfaillmttext = {faillimittext(1, st.limits.NFail1Lmt), faillimittext(2, st.limits.NFail2Lmt)};
  st.runshown = 1;
  st.Tmr = 3;
  st.Itr = 120;
  st.NSucc = 43;
  st.NFail1 = 17;
  EXPECT_EQ(monitorline(st, 1), "Run=1, Tmr=3, Itr=120, NSucc=43, NSuccLmt=45, NFail1=17, NFail1Lmt=720");
  // The three stamps differ in slot 1 alone, so the expected line shows which slot feeds which
  // label. The running time matches the sum of both timespent entries, 1.0 + 0.5 = 1.50 minutes.
  a.date2(1) = "20260101";
  a.time2(1) = "235959.000";
  a.date2(2) = a.date2(3) = "20260704";
  a.time2(2) = a.time2(3) = "090503.250";
  a.timespent(1) = 1.0;
  a.timespent(2) = 0.5;
  EXPECT_EQ(monitorline(st, 5),
            "Initiated:D=01/01/2026 T=59/59/23  Started:D=04/07/2026 T=03/05/09  Current:D=04/07/2026 T=03/05/09, "
            "TotalRunningTime(Min)=1.50E+00");
}

TEST(Monitor, LayoutFollowsTheLogLikelihoodAndTheLargestCounts) {
  auto& v = variables;
  v.smplsize = 1000;
  v.numsex = 2;
  v.numcandidate(1) = 12;
  v.numcandidate(2) = 0;
  v.crloglikelihood = -12345.678;
  v.monitorinterval = 1000;
  v.monitormethod = 0;
  ChainState st;
  outputformat(st);
  // A reference, so the last check sees the values of the second outputformat call.
  const auto& m = progressmonitor;
  // "-12345.68" has its point at position 7.
  EXPECT_EQ(m.d, 6);
  // Seven characters up to and including the point plus six decimals make 13.
  EXPECT_EQ(m.w, 13);
  EXPECT_EQ(m.D1, 4);  // 1000
  EXPECT_EQ(m.D2, 6);  // 500500
  // D3 follows the digits of the candidate counts: 12 takes two, and 0 still takes one.
  EXPECT_EQ(m.D3(1), 2);
  EXPECT_EQ(m.D3(2), 1);
  EXPECT_EQ(m.D4(1), 4);
  EXPECT_EQ(m.D4(2), 1);
  EXPECT_EQ(m.tick1, 100);
  EXPECT_EQ(m.tick2, 8);
  v.monitorinterval = 100;
  outputformat(st);
  EXPECT_EQ(m.tick2, 1);
}

TEST(RecordSchedule, DoublesTo131072ThenEvery100000) {
  ChainState st;
  std::vector<std::int64_t> due;
  // The last iteration is itself due, so the list must end exactly there. Doubling stops at 131072
  // because the next step, 131072, would exceed 100000.
  for (std::int64_t itr = 1; itr <= 431072; ++itr)
    if (advancerecordschedule(st)) due.push_back(itr);
  std::vector<std::int64_t> expected;
  for (std::int64_t k = 1; k <= 131072; k *= 2) expected.push_back(k);
  for (std::int64_t k = 231072; k <= 431072; k += 100000) expected.push_back(k);
  EXPECT_EQ(due, expected);
}

TEST(RecordSchedule, RestartsBeforeTheIntegerLimit) {
  ChainState st;
  st.recordstep = 100000.0;
  // One more step would give 2147000001, close below the 32-bit maximum of 2147483647. The record
  // is still reported as due, but the count returns to 0 and the next record lies one full step
  // ahead.
  st.nextrecord = 2146900001;
  st.recordcount = st.nextrecord - 1;
  EXPECT_TRUE(advancerecordschedule(st));
  EXPECT_EQ(st.recordcount, 0);
  EXPECT_EQ(st.nextrecord, 100000);
  // Away from a due point a call just counts on, from 5 to 6.
  st.recordcount = 5;
  EXPECT_FALSE(advancerecordschedule(st));
  EXPECT_EQ(st.recordcount, 6);
}

TEST(ArchiveRows, ARowOf300BreaksAfter992Characters) {
  testing::TempDir dir;
  auto& v = variables;
  v.smplsize = 300;
  FArray<std::int32_t, 2> t{"t"};
  t.allocate(300, 1);
  for (int i = 1; i <= 300; ++i) t(i, 1) = i;
  {
    // The inner block ends the writer's life before the file is read back.
    fio::RecordWriter out("row");
    writeintvector(out, view(t), 1);
  }
  const auto got = lines(testing::readfile("row"));
  ASSERT_EQ(got.size(), 2u);
  // With commas, 1 to 9 take 18 characters, 10 to 99 take 270 and 100 to 275 take 704, together
  // 992. The remaining 25 numbers take 100, and no number is split across the break.
  EXPECT_EQ(got[0].size(), 992u);
  EXPECT_EQ(got[1].size(), 100u);
  EXPECT_EQ(got[0].substr(0, 6), "1,2,3,");
  EXPECT_EQ(got[0].substr(988), "275,");
  EXPECT_EQ(got[1].substr(0, 4), "276,");
}

TEST(SystemRun, DeletedDataFileStopsAtTheReport) {
  testing::TempDir dir;
  auto& v = variables;
  v.fname = "proj";
  v.displayq = 1;
  v.systemrun = 1;
  v.monitormethod = 0;
  v.monitorinterval = 10;
  ChainState st;
  outputformat(st);
  testing::writefile("proj.data", "x");
  st.nextrecord = 1000000;  // no record due
  bool stopped = false;
  std::string shown = testing::capturestdout([&] {
    st.Itr = 9;
    reportprogress(st);  // no report due
    // Deleted between reports: the call at iteration 9 must still return normally, and the one at
    // iteration 10, a multiple of the interval, must stop.
    std::remove("proj.data");
    reportprogress(st);
    st.Itr = 10;
    // Caught inside the lambda so that capturestdout returns normally and the message can be
    // checked.
    try {
      reportprogress(st);
    } catch (const FatalStop&) {
      stopped = true;
    }
  });
  EXPECT_TRUE(stopped);
  EXPECT_NE(shown.find("Program stoped due to deletion of .data file"), std::string::npos);
}

}  // namespace
}  // namespace vorpel
