// Command line of vorpel2p and the version banner.
//
// Processes: every process reads the command line itself; the banner and the
// help text are written where each routine says.
#pragma once

#include <string>
#include <vector>

namespace vorpel {

// The program's arguments (without the program name), set by main.
inline std::vector<std::string> commandargs;

// Sets every run option to its default, then reads commandargs. All processes.
void getcommands();
// Writes the version banner to the screen.
void displayversion();

inline constexpr const char* kVersion = "2.0.0";
inline constexpr const char* kBuildDate = "20261217";

}  // namespace vorpel
