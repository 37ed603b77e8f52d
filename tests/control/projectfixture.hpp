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
#include "testutil.hpp"

namespace vorpel::testing {

// Items 1 to 21, one line each, every value followed by a remark.
inline std::vector<std::string> settinglines() {
  return {
      "Example dataset name     ! 1 dataset name (one word is read)",
      "exout                    ! 2 output name",
      "20                       ! 3 offspring",
      "3                        ! 4 loci",
      "1234                     ! 5 seed",
      "1                        ! 6 update allele frequencies",
      "2                        ! 7 dioecious",
      "0                        ! 8 no inbreeding",
      "0                        ! 9 diploid",
      "0 0                      ! 10 polygamy",
      "1                        ! 11 clones",
      "1                        ! 12 full-sib size scaling",
      "0                        ! 13 no prior",
      "0                        ! 14 unknown frequencies",
      "2                        ! 15 runs",
      "1                        ! 16 length",
      "0                        ! 17 by iterations",
      "1000                     ! 18 interval",
      "0                        ! 19 platform",
      "1                        ! 20 full likelihood",
      "2                        ! 21 precision",
  };
}

// Items 22 to 33 for n offspring at three loci (two codominant, one dominant),
// two candidate fathers and two candidate mothers, no known relationships.
// Fathers of a haplodiploid species have one value per locus.
inline std::string datalines(int n, bool haploidfathers = false) {
  std::string s =
      "mk1 mk2 mk3              ! 22\n"
      "0 0 1                    ! 23\n"
      "0.01 0.01 0.02           ! 24\n"
      "0.01 0.01 0.0            ! 25\n";
  for (int i = 1; i <= n; ++i) {
    s += "O" + std::to_string(i) + " " + std::to_string(100 + 2 * (i % 4)) + " " +
         std::to_string(100 + 2 * ((i / 4) % 4)) + " " + std::to_string(200 + i % 3) + " " +
         std::to_string(200 + (i / 3) % 3) + " " + std::to_string(1 + i % 2) + "\n";
  }
  s += "0.5 0.5                  ! 27\n"
       "2 2                      ! 28\n" +
       std::string(haploidfathers ? "F1 100 200 1\nF2 104 202 2\n" : "F1 100 102 200 201 1\nF2 104 106 202 202 2\n") +
       "M1 100 100 201 202 1\n"
       "M2 102 106 200 200 2\n"
       "0 0                      ! 30 paternity\n"
       "0 0                      ! 30 maternity\n"
       "0                        ! 31\n"
       "0\n"
       "0                        ! 32\n"
       "0\n"
       "0                        ! 33\n"
       "0\n";
  return s;
}

// The base project with some lines of items 1 to 21 replaced (key = item
// number; a replacement may hold several lines) and n offspring records.
inline std::string projecttext(const std::map<int, std::string>& changes = {}, int n = 20,
                               bool haploidfathers = false) {
  std::string s;
  const auto lines = settinglines();
  for (int item = 1; item <= static_cast<int>(lines.size()); ++item) {
    const auto it = changes.find(item);
    s += (it != changes.end() ? it->second : lines[static_cast<std::size_t>(item - 1)]) + "\n";
  }
  return s + datalines(n, haploidfathers);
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
    std::string s = projecttext(c, 0);
    s = s.substr(0, s.find("mk1 mk2 mk3"));
    s += markers + "\n" + types + "\n" + drop + "\n" + other + "\n";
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
