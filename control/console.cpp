/*
 * Writes flushed text to the screen and error stream, formats numbers, and keeps a clock that
 * continues past midnight. Pauses are built on that clock, whose hour and day count are shared by
 * all callers in the process.
 */
#include "control/console.hpp"

#include <sys/time.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "control/fortran_io.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {
namespace {

ClockReading (*clock_source)() = read_local_clock;
std::int32_t saved_hour = 0;
std::int32_t day_counter = 0;

}  // namespace

void screenline(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void screenwrite(std::string_view text, std::string_view form) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (form != "(A,$)") std::fputc('\n', stdout);
  // An open line has no newline to push it out, so progress text needs this flush to appear at
  // once.
  std::fflush(stdout);
}

void errorline(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void writeprogress(std::int32_t& counter, std::int32_t step, std::optional<std::string_view> text) {
  static const std::array<std::string, 4> spinner{"\r|", "\r/", "\r-", "\r\\"};
  const auto& v = variables;
  ++counter;
  if (counter % step == 0) {
    if (v.igui == 1) {
      // Both line forms give one line holding a dot.
      screenwrite(".", counter % (100 * step) == 0 ? "(A1) " : v.lineform);
    } else if (text) {
      screenwrite("\r" + std::string(*text), v.lineform);
    } else {
      // With step 10, counts 10, 20, 30 and 40 pick entries 1, 2, 3 and 0; the leading carriage
      // return redraws the same spot.
      screenwrite(spinner[static_cast<std::size_t>((counter / step) % 4)], v.lineform);
    }
  }
  // Restarts the caller's counter shortly before the 32-bit limit, so the increment cannot
  // overflow.
  if (counter > 2147483640) counter = 0;
}

std::string itoc(std::int32_t i) {
  if (i >= 1 && i <= variables.smplsize && variables.stroffidx.allocated()) return trim(variables.stroffidx(i));
  // Twelve places hold the longest value, a sign and ten digits.
  return trimboth(fio::fmt_i(i, 12));
}

std::string rtoc(double x, std::string_view form) {
  return trimboth(fio::fmt_real(x, trim(form)).substr(0, 28));
}

ClockReading read_local_clock() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm lt{};
  const std::time_t secs = tv.tv_sec;
  localtime_r(&secs, &lt);
  return ClockReading{lt.tm_hour, lt.tm_min, lt.tm_sec, static_cast<int>(tv.tv_usec / 1000)};
}

void set_clock_source(ClockReading (*source)()) {
  clock_source = source ? source : read_local_clock;
}

void reset_walltime() {
  saved_hour = 0;
  day_counter = 0;
}

std::int32_t walltime(std::int32_t unit) {
  const ClockReading c = clock_source();
  // Midnight is recognised by the hour falling: 23:59:59 gives 86399, then 00:00:01 gives 86401.
  // Calls must be frequent enough to see that fall.
  if (c.hour < saved_hour) ++day_counter;
  saved_hour = c.hour;
  const std::int64_t t = std::int64_t{day_counter} * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
  return static_cast<std::int32_t>(unit == 1 ? t * 1000 + c.millisecond : t);
}

// Counts changes of the second, so sleeping(1) begun at 12:00:00.9 ends after about 0.1 s. A
// substituted clock must advance, or the wait never ends.
void sleeping(std::int32_t n) {
  if (!pausesenabled) return;
  const std::int32_t t0 = walltime(0);
  while (walltime(0) - t0 < n) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace vorpel
