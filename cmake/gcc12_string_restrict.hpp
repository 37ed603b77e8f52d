// Included first in every file compiled by g++ 12: its optimiser reports
// overlapping copies inside libstdc++'s string concatenation that cannot happen
// (false positives of -Wrestrict). The warning is silenced for the library's
// <string> headers only; the program's own code keeps it.
#pragma once
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include <string>
#pragma GCC diagnostic pop
