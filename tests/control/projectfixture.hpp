// A small valid project file for the reader's tests, and helpers to change it
// line by line and to run the reader on it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control/errorstop.hpp"
#include "control/readdata.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel::testing {

// n offspring at three loci (two codominant, one dominant), two candidate
// fathers and two candidate mothers, no known relationships. Fathers of a
// haplodiploid species are haploid.
inline Data basedata(int n, bool haploidfathers = false) {
  Data d;
  d.haplodiploid = haploidfathers ? 1 : 0;
  d.markerid = {"mk1", "mk2", "mk3"};
  d.dominant = {0, 0, 1};
  d.droprate = {0.01, 0.01, 0.02};
  d.othererrorrate = {0.01, 0.01, 0.0};
  for (int i = 1; i <= n; ++i)
    d.offspring.push_back(
        {"O" + std::to_string(i),
         {{100 + 2 * (i % 4), 100 + 2 * ((i / 4) % 4)}, {200 + i % 3, 200 + (i / 3) % 3}, {1 + i % 2, 1 + i % 2}}});
  if (haploidfathers)
    d.fathers = {{"F1", {{100, 100}, {200, 200}, {1, 1}}}, {"F2", {{104, 104}, {202, 202}, {2, 2}}}};
  else
    d.fathers = {{"F1", {{100, 102}, {200, 201}, {1, 1}}}, {"F2", {{104, 106}, {202, 202}, {2, 2}}}};
  d.mothers = {{"M1", {{100, 100}, {201, 202}, {1, 1}}}, {"M2", {{102, 106}, {200, 200}, {2, 2}}}};
  return d;
}

// The base project with some lines of items 1 to 21 replaced (key = item
// number; a replacement may hold several lines) and n offspring records.
// Item 3 says 20 offspring unless replaced.
inline std::string projecttext(const std::map<int, std::string>& changes = {}, int n = 20,
                               bool haploidfathers = false) {
  Data d = basedata(n, haploidfathers);
  d.settings = changes;
  d.settings.try_emplace(3, settinglines()[2]);
  d.settings.try_emplace(9, settinglines()[8]);
  return projecttext(d);
}

// A project built from its parts: the settings of items 1 to 21 (item 3 and
// item 4 follow the records and the loci unless changed), the lines of items
// 22 to 25, the genotype records and the relationship sections.
struct Project {
  std::map<int, std::string> settings;
  int numloci = 2;
  std::string markers = "@", types = "0@", drop = "0@", other = "0@";
  std::vector<std::string> offspring;
  std::string proportions = "0.5 0.5";
  std::vector<std::string> fathers, mothers;
  std::string counts;  // item 28 when given, else the numbers of records
  // Items 30 to 33, each for fathers then mothers.
  std::string paternity = "0 0", maternity = "0 0";
  std::string paternalsibs = "0", maternalsibs = "0";
  std::string excludedfathers = "0", excludedmothers = "0";
  std::string excludedpaternalsibs = "0", excludedmaternalsibs = "0";

  std::string text() const {
    std::map<int, std::string> c = settings;
    c.try_emplace(3, std::to_string(offspring.size()));
    c.try_emplace(4, std::to_string(numloci));
    std::string s = settingstext(c) + markers + "\n" + types + "\n" + drop + "\n" + other + "\n";
    for (const auto& r : offspring) s += r + "\n";
    s += proportions + "\n" +
         (counts.empty() ? std::to_string(fathers.size()) + " " + std::to_string(mothers.size()) : counts) + "\n";
    for (const auto& r : fathers) s += r + "\n";
    for (const auto& r : mothers) s += r + "\n";
    for (const auto* part : {&paternity, &maternity, &paternalsibs, &maternalsibs, &excludedfathers, &excludedmothers,
                             &excludedpaternalsibs, &excludedmaternalsibs})
      s += *part + "\n";
    return s;
  }
};

// Runs the reader on a project text with fresh records; setup may set run
// options before it starts.
// An unexpected stop fails the test with the message it wrote.
inline void readproject(const std::string& text, const std::function<void()>& setup = {}) {
  writefile("project.dat", text);
  variables = Variables{};
  annealvariables = AnnealVariables{};
  variables.inputfilename = "project.dat";
  if (setup) setup();
  readdata();
}
inline bool readvalid(const std::string& text, const std::function<void()>& setup = {}) {
  try {
    readproject(text, setup);
  } catch (const FatalStop&) {
    ADD_FAILURE() << "reader stopped:\n"
                  << readfile("Vorpel2.ErrorMessage") << "on the project\n"
                  << text.substr(0, 2000);
    return false;
  }
  return true;
}

// The error file of a data error with the given message.
inline std::string dataerror(const std::string& message, const std::string& fname = "exout") {
  return message +
         "\n\nErrors in DATA. Insufficient data or incorrect format.\n"
         "Please check DATA and format and then re-run the program\n"
         "Program stopped in subroutine StopOnDataError, dataset = " +
         fname + ".\n";
}

}  // namespace vorpel::testing
