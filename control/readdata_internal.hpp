// Shared pieces of the project-file reader: the open file, the reads that
// stop the run with the item's message when they fail, and the item groups.
//
// Processes: every process reads the project file itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "control/fortran_io.hpp"
#include "control/text.hpp"

namespace vorpel::rd {

// The project file while readdata runs.
inline fio::ListReader projectfile;

// Stops with the data error of the item being read: errmsg(1) without
// trailing blanks, followed by errmsg(3) when that holds a detail.
[[noreturn]] void readfailure();

// One free-format read: begin starts it on the next line; each value taken
// either succeeds or stops the run through readfailure.
void begin();
std::string word(std::size_t width);
std::int32_t integer();
double real();
// Goes back to the start of the last line read.
void backspace();

// Reads one integer setting from the first word of the next line (its first 9
// characters), stopping with prefix + label and the word read when it is not
// an integer.
void readintnumber(std::string_view prefix, std::string_view label, std::int32_t& value);

// Text order of the ID sorts (control/text).
using vorpel::comparetext;

// Item groups, in the order of the file.
void readsettings();   // items 1 to 21
void readgenotypes();  // items 22 to 29
void readrelations();  // items 30 to 33

}  // namespace vorpel::rd
