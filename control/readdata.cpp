/*
 * Opens the project file, runs the item groups over it in file order and closes it again. The
 * small read helpers share one open reader and the errmsg slots: a caller puts its item's text in
 * errmsg(1) before reading, and a value that cannot be read turns that text into the stop message.
 */
#include "control/readdata.hpp"

#include <algorithm>
#include <string>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/readdata_internal.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {
namespace rd {

void readfailure() {
  auto& v = variables;
  std::string text = trim(v.errmsg(1));
  if (!isblank(v.errmsg(3))) text += trim(v.errmsg(3));
  // The detail is already in text, so it is cleared and the file closed before the call that ends
  // the run.
  v.errmsg(3).clear();
  projectfile.close();
  stopondataerror(text);
}

void begin() {
  projectfile.begin();
}

std::string word(std::size_t width) {
  std::string s;
  if (projectfile.text(s, width) != fio::ListReader::Status::ok) readfailure();
  return s;
}

std::int32_t integer() {
  std::int32_t i = 0;
  if (projectfile.integer(i) != fio::ListReader::Status::ok) readfailure();
  return i;
}

double real() {
  double x = 0.0;
  if (projectfile.real(x) != fio::ListReader::Status::ok) readfailure();
  return x;
}

void backspace() {
  projectfile.backspace();
}

}  // namespace rd

void readdata() {
  auto& v = variables;
  v.blkln = "\r" + std::string(41, ' ');
  v.errmsg.fill("");
  v.errmsg(2) = v.inputfilename;
  if (v.displayq == 1) screenline("Opening & reading data input file: " + trim(v.inputfilename));

  if (!rd::projectfile.open(trim(v.inputfilename))) {
    v.errmsg(1) = "Input file " + trimboth(v.inputfilename) + " does not exist!";
    v.errmsg(2).clear();
    stoponerror(1, "ReadData");
  }
  v.errmsg(2).clear();

  // When the records of the project do not fit in memory the file is closed
  // before the stop.
  onoutofmemory(
      [] {
        // Relations refer to offspring and candidates by ID, so the genotype records must be
        // stored first.
        rd::readsettings();
        rd::readgenotypes();
        rd::readrelations();
      },
      [] {
        rd::projectfile.close();
        stoponerror(0, "ReadData");
      });

  rd::projectfile.close();
  v.errmsg(1).clear();
  v.errmsg(2).clear();
  v.errmsg(3).clear();
}

}  // namespace vorpel
