/*
 * Checks the progress display, the number-to-text helpers and the wall clock. The display tests
 * set igui and lineform, then count calls through ticks; the clock test swaps in a reading it
 * controls.
 */
#include "control/console.hpp"

#include <gtest/gtest.h>

#include "control/shared_data/variables.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

// The counter starts at 0 here, so the spinner begins again at its first sign: 7 calls with step 3
// print at counts 3 and 6.
std::string ticks(int calls, int step, std::optional<std::string_view> text = std::nullopt) {
  std::int32_t counter = 0;
  return testing::capturestdout([&] {
    for (int i = 0; i < calls; ++i) writeprogress(counter, step, text);
  });
}

TEST(Console, SpinnerTurnsAtMultiplesOfTheStep) {
  variables.igui = 0;
  variables.lineform = "(A,$)";
  EXPECT_EQ(ticks(7, 3), "\r/\r-");
  EXPECT_EQ(ticks(5, 1), "\r/\r-\r\\\r|\r/");
  EXPECT_EQ(ticks(2, 2, "Reading"), "\rReading");
}

TEST(Console, FrontEndWritesDotLines) {
  variables.igui = 1;
  variables.lineform = "(A)  ";
  EXPECT_EQ(ticks(4, 2), ".\n.\n");
}

TEST(Console, CounterWrapsBeforeOverflow) {
  variables.igui = 1;
  // This is 7 below the largest 32-bit integer, 2147483647, so a step of 7 leaves no room to
  // spare.
  std::int32_t counter = 2147483640;
  testing::capturestdout([&] { writeprogress(counter, 7); });
  EXPECT_EQ(counter, 0);
}

TEST(Console, Itoc) {
  variables.smplsize = 3;
  variables.stroffidx.allocate(3);
  // The padded entries cover 1 to 3; 0, -7 and 12345 lie outside the table and must still convert.
  for (int i = 1; i <= 3; ++i) variables.stroffidx(i) = std::to_string(i) + "    ";
  EXPECT_EQ(itoc(2), "2");
  EXPECT_EQ(itoc(0), "0");
  EXPECT_EQ(itoc(-7), "-7");
  EXPECT_EQ(itoc(12345), "12345");
}

TEST(Console, Rtoc) {
  EXPECT_EQ(rtoc(0.5, "(F10.4)   "), "0.5000");
  EXPECT_EQ(rtoc(-1234.5, "(ES12.4)"), "-1.2345E+03");
}

ClockReading fake;
ClockReading fakeclock() {
  return fake;
}

TEST(Console, WalltimeCountsMidnights) {
  set_clock_source(fakeclock);
  reset_walltime();
  fake = {23, 59, 59, 500};
  const auto before = walltime(0);
  EXPECT_EQ(walltime(1), before * 1000 + 500);
  fake = {0, 0, 1, 0};
  // 23:59:59 is second 86399 and 00:00:01 a day later is second 86401, hence 2. Without the
  // midnight count the difference would be negative.
  EXPECT_EQ(walltime(0) - before, 2);
  set_clock_source(nullptr);
}

}  // namespace
}  // namespace vorpel
