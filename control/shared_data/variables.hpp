// Module `variables`: the run data set and the run options, read by every stage.
#pragma once

#include <cstdint>
#include <string>

#include "control/farray.hpp"

namespace vorpel {

struct Variables {
  // Processes (filled by initializethreads).
  std::int32_t threadid = 0;
  std::int32_t numthreads = 1;

  // Fatal-error message queue: five lines, blank when unused.
  FArray<std::string, 1> errmsg = farray_of<std::string, 1>(5);

  // Command-line options and the display flags derived from them.
  std::string inputfilename = "vorpel2.dat";
  std::string outputfilename;
  std::int32_t displayq = 0;
  std::int32_t screenq = 1;
  std::int32_t showq = 0;
  std::int32_t runcutshortq = 0;
  std::int32_t chkconfig = 0;
  std::int32_t newseed = 0;
  std::int32_t restart = 1;
  std::int32_t checkmode = 0;
  std::int32_t igui = 0;
  std::int32_t iarchive = 1;
  std::int32_t errestimate = 1;
  std::int32_t allelefreest = 1;
  std::int32_t showversion = 1;
  std::int32_t systemrun = 0;
  std::int32_t simuq = 0;
  std::int32_t compfsprob = 1;
  std::int32_t compdyadprob = 1;
  std::string lineform = "(A,$)";

  // Console: progress-line blanking text, texts of the offspring numbers.
  std::string blkln;
  FArray<std::string, 1> stroffidx{"stroffidx"};

  // Run data set (project file).
  std::string datasetname;
  std::string fname;
  std::int32_t smplsize = 0;
  std::int32_t numloci = 0;
  std::int32_t numrun = 0;
  std::int32_t updateallelefre = 0;

  // Intermediate file names (initialize).
  FArray<std::string, 1> midfilename = farray_of<std::string, 1>(5);

  // Locus classes: element 0 holds the count.
  FArray<std::int32_t, 1> locus2{"locus2"};

  // Runs.
  std::int32_t krun = 0;
  double bestlogl = -1e300;
  double btloglikelihood = -1e300;
};

inline Variables variables;

}  // namespace vorpel
