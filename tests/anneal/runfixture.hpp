// Hand-written archive files for the tests of the run selection: records as
// text (a log likelihood, family rows, candidate rows), the archive file and
// its per-run copies in the working folder, and the archive in memory as text.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "annealfixture.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "testutil.hpp"

namespace vorpel::testing {

// n offspring, candidate fathers only, archive file "out.MidResult3", numrun runs.
inline void setruns(int n, int numrun, bool allmonogamous = false) {
  Sample s;
  s.n = n;
  s.cand1 = 3;
  s.monogamy1 = s.monogamy2 = allmonogamous ? 1 : 0;
  setsample(s);
  variables.numrun = numrun;
  variables.fname = "out";
  variables.midfilename(2) = ljust("out.MidResult3", 999);
}

inline std::string row(const std::vector<int>& values) {
  std::string s;
  for (int x : values) s += std::to_string(x) + ",";
  return s + "\n";
}

// One record in the one-line layout.
inline std::string record(double logl, const std::vector<std::vector<int>>& rows) {
  std::string s = fmt::format("{:>30.20E}\n", logl);
  // The writer's exponent has two digits at least, as {fmt} writes it.
  for (const auto& r : rows) s += row(r);
  return s;
}

inline std::string copyname(int k) {
  return "out.MidResult3.Run" + std::to_string(k);
}

// The archive in memory, record by record: logl and the unpacked rows.
inline std::string archivetext() {
  auto& v = variables;
  std::string s;
  for (const ConfigRecord& r : annealvariables.configarchive) {
    ConfigView unpacked = unpackedconfig();
    const double logl = convertconfig(r, 1, unpacked);
    s += fmt::format("{:.17g}|", logl);
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= v.smplsize; ++i) s += std::to_string(v.offtgt(i, j)) + " ";
      s += "|";
    }
    for (int i = 1; i <= v.smplsize; ++i) s += std::to_string(v.prnttgt(i, 1)) + " ";
    s += "\n";
  }
  return s;
}

}  // namespace vorpel::testing
