#include "control/readdata.hpp"

#include <fstream>
#include <string>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {

void readdata() {
  auto& v = variables;
  v.blkln = "\r" + std::string(41, ' ');
  v.errmsg.fill("");
  v.errmsg(2) = v.inputfilename;
  if (v.displayq == 1) screenline("Opening & reading data input file: " + trim(v.inputfilename));

  std::ifstream in(trim(v.inputfilename), std::ios::binary);
  if (!in) {
    v.errmsg(1) = "Input file " + trimboth(v.inputfilename) + " does not exist!";
    v.errmsg(2).clear();
    stoponerror(1, "ReadData");
  }
  v.errmsg(2).clear();
  // The items of the project file are read by the project-file reader (to come).
}

}  // namespace vorpel
