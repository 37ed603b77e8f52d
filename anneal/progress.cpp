// The progress monitor of a chain and the progress file fname + ".MidResult".
#include "anneal/progress.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "config/checks.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/outputfile.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "control/text.hpp"

namespace vorpel {

namespace {

float cputime() {
  // std::clock measures processor time used by the process, not time on the wall, so time spent
  // waiting hardly counts.
  return static_cast<float>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
}

// Number of characters of an integer written without blanks.
std::int32_t digits(std::int64_t x) {
  // A minus sign counts as a character: 120 gives 3 and -12 gives 3 too.
  return static_cast<std::int32_t>(fio::edit("I0", x).size());
}

std::string idesc(std::int32_t w) {
  // The width is kept at 1 or more, because I0 would mean a field of variable width and break the
  // fixed columns.
  return "I" + std::to_string(std::max(w, 1));
}

// The current date (ccyymmdd) and clock time (hhmmss.sss).
void takeclock(std::string& date, std::string& time) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  // Milliseconds come from the same reading of the clock as the seconds, so both parts of the time
  // belong to one moment.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  date = fio::edit("I4.4", tm.tm_year + 1900) + fio::edit("I2.2", tm.tm_mon + 1) + fio::edit("I2.2", tm.tm_mday);
  time = fio::edit("I2.2", tm.tm_hour) + fio::edit("I2.2", tm.tm_min) + fio::edit("I2.2", tm.tm_sec) + "." +
         fio::edit("I3.3", ms);
}

std::string padded(const std::string& s, std::size_t n) {
  // Lengthens with blanks but never cuts; a caller that needs an exact width has to cut the result
  // itself.
  return s.size() >= n ? s : s + std::string(n - s.size(), ' ');
}

// Day/month/year of a ccyymmdd date and seconds/minutes/hours of a time.
std::string daymonthyear(const std::string& date) {
  // A date not yet set may be empty, and substr throws when its start lies past the end. Padding
  // first yields blanks between the slashes instead.
  const std::string d = padded(date, 8);
  return d.substr(6, 2) + "/" + d.substr(4, 2) + "/" + d.substr(0, 4);
}
std::string secminhour(const std::string& time) {
  // The order is seconds first: 142533.120 becomes 33/25/14.
  const std::string t = padded(time, 6);
  return t.substr(4, 2) + "/" + t.substr(2, 2) + "/" + t.substr(0, 2);
}

// A monitor line built at 300 characters with every blank removed and one
// blank after each comma.
std::string cleaned(std::string text) {
  text = padded(text, 300);
  std::int32_t n = 0;
  // cleanstring squeezes the text in place and reports in n how many characters remain. Callers
  // can therefore use generous widths such as I15 without leaving gaps on the screen.
  cleanstring(text, n);
  return text.substr(0, static_cast<std::size_t>(n));
}

// Lines 3 and 4 of the monitor: one configuration's score and counts.
std::string configline(const char* label, double logl, const FArray<std::int32_t, 1>& numfamily, std::int32_t nfs,
                       std::int64_t hspair, std::int32_t fspair, const FArray<std::int32_t, 1>& numassign) {
  const auto& v = variables;
  const auto& m = progressmonitor;
  // The field widths come from progressmonitor, so outputformat must have run before a line is
  // built.
  std::string s = std::string(label) + fio::edit("ES" + std::to_string(m.w) + "." + std::to_string(m.d), logl);
  for (std::int32_t k = 1; k <= 3; ++k) s += ", #F" + fio::edit("I1", k) + "=" + fio::edit(idesc(m.D1), numfamily(k));
  s += ", #FS=" + fio::edit(idesc(m.D1), nfs);
  s += ", HSPair=" + fio::edit(idesc(v.allmonogamy == 1 ? 1 : m.D2), hspair);
  s += ", FSPair=" + fio::edit(idesc(m.D2), fspair);
  for (std::int32_t k = 1; k <= 2; ++k)
    s += ", #AssgnC" + fio::edit("I1", k) + "=" + fio::edit(idesc(m.D3(k)), numassign(k));
  for (std::int32_t k = 1; k <= 2; ++k)
    s += ", #AssgnP" + fio::edit("I1", k) + "=" + fio::edit(idesc(m.D4(k)), numassign(k + 2));
  return s;
}

// The lines of a graphical front end: cluster sizes, offspring in cluster
// order and each offspring's parent per sex.
void frontendlines() {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const std::int32_t nc = v.crnumfamily(3);
  std::int32_t big = 0;
  for (std::int32_t k = 1; k <= nc; ++k) big = std::max(big, a.clustersizet(k));
  const std::int32_t w = digits(big);
  // The line starts with the field width, so that the reader can cut the unseparated numbers that
  // follow. Sizes 12 and 3 give width 2, then the cluster count 2, then "12 3".
  std::string line = fio::edit("I6", w) + "|" + fio::edit("I6", nc) + "|";
  for (std::int32_t k = 1; k <= nc; ++k) line += fio::edit(idesc(w), a.clustersizet(k));
  screenline(line);

  // Offspring sorted by cluster (a counting sort, stable): count(c) offspring
  // lie in clusters up to c, so cluster c ends at position count(c) of order.
  FArray<std::int32_t, 1> order{"offspring by cluster"};
  order.allocate(n);
  {
    const std::int32_t top = std::max(nc, 0);
    FArray<std::int32_t, 1> count{"cluster ends"};
    count.allocate(Bounds(0, top + 1));
    // Clamping keeps the index inside the table; offspring with cluster number 0 are counted in
    // slot 0 and so come first in the order.
    for (std::int32_t i = 1; i <= n; ++i) ++count(std::clamp(v.crindivloc(i, 3), 0, nc));
    for (std::int32_t k = 1; k <= top + 1; ++k) count(k) += count(k - 1);
    // Running from the last offspring down keeps them in ascending order within a cluster. For
    // offspring 1, 2, 3 in clusters 2, 1, 2 the ends are 1 and 3, and the order becomes 2, 1, 3.
    for (std::int32_t i = n; i >= 1; --i) order(count(std::clamp(v.crindivloc(i, 3), 0, nc))--) = i;
  }
  const std::int32_t w2 = digits(n);
  line = fio::edit("I6", w2) + "|";
  for (const std::int32_t i : order.storage()) line += fio::edit(idesc(w2), i);
  screenline(line);

  for (std::int32_t s = 1; s <= 2; ++s) {
    // The extra character leaves room for the minus sign of a family number.
    const std::int32_t w3 = digits(std::max(v.crnumfamily(s), v.numcandidate(s))) + 1;
    line = fio::edit("I6", w3) + "|";
    for (const std::int32_t i : order.storage()) {
      // The sign tells the two kinds of parent apart: -7 is inferred family 7, while 7 is
      // candidate 7. Haploid offspring keep the negative number for sex 1 even when they have an
      // inferred candidate.
      std::int32_t x = -v.crindivloc(i, s);
      const bool cand = v.numcandidate(s) >= 1 && !(s == 1 && v.smplsizedh(1) >= 1 && v.offploid(i) == 1);
      if (cand && v.inferparent(i, s) != 0) x = v.inferparent(i, s);
      line += fio::edit(idesc(w3), x);
    }
    screenline(line);
  }
}

}  // namespace

void outputformat(ChainState& st) {
  const auto& v = variables;
  auto& m = progressmonitor;
  const std::string text = trim(adjustl(fio::edit("F20.2", v.crloglikelihood)));
  const std::size_t point = text.find('.');
  // p is the position of the decimal point counted from 1. For -12345.67 it is 7, which gives d =
  // 6 and w = 13, exactly the room that -1.234567E+04 takes.
  const std::int32_t p =
      point == std::string::npos ? static_cast<std::int32_t>(text.size()) + 1 : static_cast<std::int32_t>(point) + 1;
  m.d = std::max(p - 1, 1);
  m.w = p + 6;
  const std::int32_t n = v.smplsize;
  // With one sex, both parents of an offspring draw on the same numbering, so there may be 2n
  // families: 100 offspring need three digits for 200.
  m.D1 = digits(static_cast<std::int64_t>(3 - v.numsex) * n);
  // The most pairs, computed in single precision.
  const float pairs = static_cast<float>(n) * 0.5f * static_cast<float>(n + 1);
  m.D2 = digits(std::llround(pairs));
  for (std::int32_t s = 1; s <= 2; ++s) {
    m.D3(s) = digits(v.numcandidate(s));
    m.D4(s) = digits(v.numcandidate(s) >= 1 ? n : 0);
  }
  if (v.monitormethod != 1) {
    // Ticks fall about 10 and 125 times per report: an interval of 10000 iterations gives 1000 and
    // 80. The floor of 1 keeps the modulo in reportprogress from dividing by zero. Method 1 ticks
    // by processor time and does not read these two.
    m.tick1 = std::max<std::int64_t>(1, v.monitorinterval / 10);
    m.tick2 = std::max<std::int64_t>(1, v.monitorinterval / 125);
  }
  m.lasttick = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
  m.nfs.fill(0);
  m.fspair.fill(0);
  (void)st;
}

std::string monitorline(const ChainState& st, std::int32_t k) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const auto& m = progressmonitor;
  switch (k) {
    case 1:
      return cleaned("Run=" + fio::edit("I3", st.runshown) + ", Tmr=" + fio::edit("I4", st.Tmr) +
                     ", Itr=" + fio::edit("I15", st.Itr) + ", NSucc=" + fio::edit("I12", st.NSucc) +
                     ", NSuccLmt=" + fio::edit("I12", st.limits.NSuccLmt) + ", NFail1=" + fio::edit("I12", st.NFail1) +
                     st.nfaillmttext[0]);
    case 2:
      return cleaned("NFail2=" + fio::edit("I12", st.NFail2) + st.nfaillmttext[1] +
                     ", SucRate%=" + fio::edit("F8.4", 100.0 * st.SucRate) +
                     ", SucLmt%=" + fio::edit("F8.4", static_cast<double>(st.NSucc) * (100.0 / st.limits.NSuccLmt)) +
                     ", FailLmt%=" + fio::edit("F8.4", (100.0 / st.limits.NFail1Lmt) * static_cast<double>(st.NFail1)) +
                     ", IterLmt%=" + fio::edit("F8.4", (100.0 / st.limits.IterLmt) * static_cast<double>(st.TmrItr)));
    case 3:
      return cleaned(
          configline("CrLogL=", v.crloglikelihood, v.crnumfamily, m.nfs(1), st.hspair(1), m.fspair(1), st.crnumassign));
    case 4:
      return cleaned(
          configline("BtLogL=", v.btloglikelihood, v.btnumfamily, m.nfs(2), st.hspair(2), m.fspair(2), v.btnumassign));
    // This line skips cleaned because its blanks matter. Label 12, date 10, " T=" 3 and time 8
    // characters fill the 33-character slot exactly.
    default: {
      static const char* const labels[3] = {"Initiated:D=", "  Started:D=", "  Current:D="};
      std::string s;
      for (std::int32_t t = 1; t <= 3; ++t)
        s += padded(std::string(labels[t - 1]) + daymonthyear(a.date2(t)) + " T=" + secminhour(a.time2(t)), 33)
                 .substr(0, 33);
      s += ", TotalRunningTime(Min)=" + trim(adjustl(fio::edit("ES9.2", a.timespent(1) + a.timespent(2))));
      return s;
    }
  }
}

void refreshcounts(ChainState& st) {
  auto& v = variables;
  auto& a = annealvariables;
  auto& m = progressmonitor;
  for (std::int32_t c = 1; c <= 2; ++c) {
    // A recount is skipped while the configuration is unchanged and has been counted before; an
    // hspair of -1 forces one even without a change mark.
    if (st.changed(c) == 0 && st.hspair(c) != -1) continue;
    std::array<std::int32_t, 2> pairs{};
    findnumfsibship(c == 1 ? currentconfig() : bestconfig(), m.nfs(c), pairs, c == 1 ? v.crnumfamily : v.btnumfamily,
                    c);
    st.hspair(c) = pairs[0];
    m.fspair(c) = pairs[1];
    st.changed(c) = 0;
  }
  // The clock is read even when neither configuration was recounted, since the monitor block and
  // the progress records both print slot 3.
  takeclock(a.date2(3), a.time2(3));
}

// Must be called once per iteration; it returns true on the call that brings the counter up to
// nextrecord.
bool advancerecordschedule(ChainState& st) {
  const std::int32_t old = st.recordcount;
  ++st.recordcount;
  if (old != st.nextrecord - 1) return false;
  // The step doubles before it is applied, so records thin out until they come 100000 calls apart.
  // With nextrecord 8 and step 4, the step becomes 8 and the next record is due at 16.
  if (st.recordstep < 100000.0) st.recordstep = std::min(st.recordstep * 2.0, 100000.0);
  const auto next = std::llround(static_cast<double>(st.nextrecord) + st.recordstep);
  // Close to the 32-bit limit the counter starts over from 0, with the next record at 100000, so
  // the narrowing cast below always fits.
  if (next >= 2147000001LL) {
    st.recordcount = 0;
    st.nextrecord = 100000;
  } else {
    st.nextrecord = static_cast<std::int32_t>(next);
  }
  return true;
}

void reportprogress(ChainState& st) {
  auto& v = variables;
  auto& a = annealvariables;
  auto& m = progressmonitor;
  bool due = false;
  if (v.displayq != 0) {
    if (v.monitormethod == 1) {
      const double now = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
      if (now - m.lasttick >= 1.0) {
        m.lasttick = now;
        screenwrite("-", v.lineform);
      }
      // monitorinterval means processor seconds under method 1, but a number of iterations in the
      // other branch.
      if (now - st.lastreport >= static_cast<double>(v.monitorinterval)) {
        due = true;
        st.lastreport = now;
      }
    } else {
      // An iteration that is a multiple of both ticks prints only the plus sign.
      if (st.Itr % m.tick1 == 0)
        screenwrite("+", v.lineform);
      else if (st.Itr % m.tick2 == 0)
        screenwrite("-", v.lineform);
      if (v.monitorinterval > 0 && st.Itr % v.monitorinterval == 0) due = true;
    }
    if (v.systemrun == 1 && due) {
      // With an error code passed in, exists does not throw on a file-system error but returns
      // false.
      std::error_code ec;
      if (!std::filesystem::exists(outputfile(".data"), ec)) {
        // The stop path ends every process of the job, so that none waits
        // at a collective.
        stopquietly("Program stoped due to deletion of .data file");
      }
    }
  }

  // The second condition foresees the test that advancerecordschedule makes below, so a record due
  // in this iteration is written with fresh counts and a fresh time.
  if (due || st.recordcount + 1 == st.nextrecord) refreshcounts(st);
  if (due || v.displayq == 0) {
    if (due) st.cpustamp = cputime();
    // Minutes since cpustart, measured to the last stamp. Without a display no report falls due
    // here, so the stamp is used as it stands.
    a.timespent(2) = static_cast<double>(st.cpustamp - st.cpustart) / 60.0;
  }
  if (due && v.displayq != 0) {
    screenline("");
    for (std::int32_t k = 1; k <= 5; ++k) screenline(monitorline(st, k));
    if (v.igui == 1 && v.simuq == 0) frontendlines();
  }
  // The schedule call has to stay on the left: it must advance in every iteration, and the &&
  // would skip it otherwise. Iterations up to lastrecorditr advance the schedule but write
  // nothing.
  if (advancerecordschedule(st) && st.lastrecorditr < st.Itr) writemidresult(st);
}

std::string progressheader() {
  // The column widths must match progressrecord: 14 for date and time, 4 for run and temperature,
  // 14 for the iteration, 21 for a score and 9 for a count.
  return std::string(" Date     Time Run Tmr    NumIterate") +
         "               CrLogL    Cr#F1    Cr#F2    Cr#F3    Cr#FS " +
         "CrHSPair CrFSPair Cr#AssC1 Cr#AssC2 Cr#AssP1 Cr#AssP2" +
         "               BtLogL    Bt#F1    Bt#F2    Bt#F3    Bt#FS " +
         "BtHSPair BtFSPair Bt#AssC1 Bt#AssC2 Bt#AssP1 Bt#AssP2";
}

void writemidresultheader() {
  fio::RecordWriter out(outputfile(".MidResult"));
  out.line(progressheader());
  out.finish("ANNEAL");
}

std::string progressrecord(const ChainState& st) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const auto& m = progressmonitor;
  // Date and time are those last stored by refreshcounts, not the moment of writing, so it should
  // run just before a record is built.
  const std::string d = padded(a.date2(3), 8);
  const std::string t = padded(a.time2(3), 6);
  std::string s =
      d.substr(6, 2) + "/" + d.substr(4, 2) + " " + t.substr(4, 2) + "/" + t.substr(2, 2) + "/" + t.substr(0, 2);
  s += fio::edit("I4", v.krun) + fio::edit("I4", st.Tmr) + fio::edit("I14", st.Itr);
  s += fio::edit("ES21.12", v.crloglikelihood);
  for (std::int32_t k = 1; k <= 3; ++k) s += fio::edit("I9", v.crnumfamily(k));
  s += fio::edit("I9", m.nfs(1)) + fio::edit("I9", st.hspair(1)) + fio::edit("I9", m.fspair(1));
  for (std::int32_t k = 1; k <= 4; ++k) s += fio::edit("I9", st.crnumassign(k));
  s += fio::edit("ES21.12", v.btloglikelihood);
  for (std::int32_t k = 1; k <= 3; ++k) s += fio::edit("I9", v.btnumfamily(k));
  s += fio::edit("I9", m.nfs(2)) + fio::edit("I9", st.hspair(2)) + fio::edit("I9", m.fspair(2));
  for (std::int32_t k = 1; k <= 4; ++k) s += fio::edit("I9", v.btnumassign(k));
  return s;
}

void writemidresult(const ChainState& st) {
  // Append mode puts the record after the header and the earlier records; the default mode used
  // for the header would not serve here.
  fio::RecordWriter out(outputfile(".MidResult"), fio::RecordWriter::Mode::append);
  out.line(progressrecord(st));
  out.finish("ANNEAL");
}

}  // namespace vorpel
