// Helpers for the program's fixed-width, blank-padded texts.
//
// Processes: any.
#pragma once

#include <string>
#include <string_view>

namespace vorpel {

// Removes trailing blanks (Fortran TRIM).
std::string trim(std::string_view s);
// Removes leading and trailing blanks.
std::string trimboth(std::string_view s);
// Moves leading blanks to the end, keeping the length (Fortran ADJUSTL).
std::string adjustl(std::string_view s);
// Right-justifies s in a field of w characters; a longer s is cut to its first w characters.
std::string rjust(std::string_view s, std::size_t w);
// Left-justifies s in a field of w characters, padding with blanks or cutting.
std::string ljust(std::string_view s, std::size_t w);
// True when the text is empty or all blanks.
bool isblank(std::string_view s);
// Equality with trailing blanks ignored (Fortran character comparison).
bool sameblank(std::string_view a, std::string_view b);
// Compares texts character by character in the collating order, the shorter
// one as if filled up with blanks: -1, 0 or 1.
int comparetext(std::string_view a, std::string_view b);
// Upper-case copy (ASCII).
std::string upper(std::string_view s);

}  // namespace vorpel
