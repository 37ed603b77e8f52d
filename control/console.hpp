// Screen output, progress ticks, number-to-text helpers and the wall clock.
//
// Processes: any; callers decide which process writes to the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorpel {

// Writes one line to the screen (standard output) and ends it.
void screenline(std::string_view text);
// Writes text with a line form: "(A)  " ends the line, "(A,$)" leaves it open.
void screenwrite(std::string_view text, std::string_view form);
// Writes one line to the error stream (standard error) and ends it.
void errorline(std::string_view text);

// Progress tick: spinner on one console line, or dots for a front end.
void writeprogress(std::int32_t& counter, std::int32_t step, std::optional<std::string_view> text = std::nullopt);
// Decimal text of i without blanks (cached texts for 1..smplsize).
std::string itoc(std::int32_t i);
// x written with a one-value format such as "(F10.4)", blanks removed.
std::string rtoc(double x, std::string_view form);
// Time of day plus 86,400 s per midnight passed; milliseconds when unit is 1.
std::int32_t walltime(std::int32_t unit);
// Waits until the second counter of walltime has advanced by n.
void sleeping(std::int32_t n);
// Unit tests switch the pauses of warnings and stops off.
inline bool pausesenabled = true;

// Clock reading used by walltime; tests replace it to cross midnight.
struct ClockReading {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};
ClockReading read_local_clock();
void set_clock_source(ClockReading (*source)());
void reset_walltime();

}  // namespace vorpel
