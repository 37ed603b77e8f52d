// Module `variables`: the run data set and the run options, read by every stage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/farray.hpp"

namespace vorpel {

// Excluded candidates of one offspring and sex: n = 0 nothing excluded, n > 0
// the n excluded candidates, n < 0 the |n| candidates NOT excluded (ascending).
struct ExcludedList {
  std::int32_t n = 0;
  std::vector<std::int32_t> list;
};

// A bit set over offspring numbers stored as 32-bit words with their own lower
// index: only the words from the first to the last nonzero one are kept.
struct BitWords {
  FArray<std::int32_t, 1> words;
  bool allocated() const { return words.allocated(); }
};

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

  // ---- Project file: run settings (items 1 to 21) ----
  std::string datasetname;
  std::string fname;
  std::int32_t smplsize = 0;
  std::int32_t numloci = 0;
  std::int32_t i_seed = 0;
  std::int32_t updateallelefre = 0;
  std::int32_t numsex = 2;
  std::int32_t allowinbreeding = 0;
  double inbreeding = 0.0;
  std::int32_t haplodiploid = 0;
  FArray<std::int32_t, 1> ploidy = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 1> maxmatings = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 1> monogamy = farray_of<std::int32_t, 1>(2);
  std::int32_t allmonogamy = 0;
  std::int32_t anymonogamy = 0;
  std::int32_t allowclone = 0;
  std::int32_t fsscaleq = 0;
  std::int32_t priortype = 0;
  FArray<double, 1> ewenmeannumprnt = farray_of<double, 1>(2);
  std::int32_t popallelefreknownq = 0;
  FArray<std::int32_t, 1> popnumallele{"popnumallele"};
  FArray<std::int32_t, 2> popallele{"popallele"};
  FArray<double, 2> popallelefre{"popallelefre"};
  std::int32_t numrun = 0;
  std::int32_t lengthrun = 0;
  std::int32_t monitormethod = 0;
  std::int64_t monitorinterval = 0;
  std::int32_t fulllikelihoodmethodq = 0;
  std::int32_t quicksearchq = 0;
  std::int32_t likelihoodprecision = 0;

  // ---- Project file: markers, error rates, genotypes, candidates (items 22 to 29) ----
  FArray<std::string, 1> markerid{"markerid"};
  FArray<std::int8_t, 1> dominantmarker{"dominantmarker"};
  FArray<double, 1> droprate{"droprate"};
  FArray<double, 1> othererrorrate{"othererrorrate"};
  FArray<std::int8_t, 1> rawallelenum{"rawallelenum"};
  FArray<std::vector<std::int32_t>, 1> rawalleleid{"rawalleleid"};
  FArray<std::int8_t, 3> indivgtype{"indivgtype"};
  FArray<std::string, 1> offspringid{"offspringid"};
  FArray<std::int8_t, 1> offploid{"offploid"};
  FArray<std::int32_t, 1> smplsizedh = farray_of<std::int32_t, 1>(2);
  FArray<double, 1> propprntsampled = farray_of<double, 1>(2);
  FArray<std::int32_t, 1> numcandidate = farray_of<std::int32_t, 1>(2);
  std::int32_t allcandidate = 0;
  FArray<std::string, 2> cndparentid{"cndparentid"};
  FArray<std::int8_t, 3> cndgtype{"cndgtype"};
  FArray<std::int32_t, 2> crindivloc{"crindivloc"};

  // ---- Project file: known and excluded relationships (items 30 to 33) ----
  FArray<std::int32_t, 2> indivparent{"indivparent"};
  FArray<std::int32_t, 2> knownsibship{"knownsibship"};
  FArray<ExcludedList, 2> excludedparent{"excludedparent"};
  FArray<std::int32_t, 1> anyexcludedparentq = farray_of<std::int32_t, 1>(2);
  FArray<BitWords, 2> excludedsib{"excludedsib"};
  FArray<std::int8_t, 1> excludedsibshipq{"excludedsibshipq"};
  FArray<std::int32_t, 1> anyexcludedsibshipq = farray_of<std::int32_t, 1>(2);

  // ---- Random-number streams (state saved in the checkpoint) ----
  // Shared stream ran2: the first generator's state (<= 0 asks for
  // initialisation), the second generator's state, the last shuffle output and
  // the shuffle table. Saved in and restored from the checkpoint.
  std::int32_t idum3 = 0;
  std::int32_t idum2 = 123456789;
  std::int32_t idumiy = 0;
  FArray<std::int32_t, 1> idumiv = farray_of<std::int32_t, 1>(32);
  // Per-process stream ran1 (<= 0 asks for initialisation); not checkpointed.
  std::int32_t idum = 0;
  // Values the generators keep from call to call for the whole run (never
  // saved, never reset): ran1's xorshift and congruential states and scale,
  // gasdev's waiting deviate, poidev's last mean and its derived values,
  // irbit1's shift register.
  std::int32_t ran1ix = -1;
  std::int32_t ran1iy = -1;
  float ran1am = 0.0f;
  std::int32_t gasdeviset = 0;
  float gasdevgset = 0.0f;
  float poidevoldm = -1.0f;
  float poidevg = 0.0f;
  float poidevsq = 0.0f;
  float poidevalxm = 0.0f;
  std::int32_t irbit1iseed = 234533;
  // Box of admissible error rates for the line minimisation: (1, j) lower and
  // (2, j) upper bound of coordinate j; set by the caller of powell.
  FArray<double, 2> rangeerrorrate = farray_of<double, 2>(2, 2);

  // ---- Run-wide initialisation and work space ----
  // Intermediate file names.
  FArray<std::string, 1> midfilename = farray_of<std::string, 1>(5);
  // (initialisation and work space: fields go here)

  // ---- Data checks, allele recoding, allele frequencies, candidate identities ----
  // (data checks and recoding: fields go here)

  // ---- Locus classes, per-process ranges and table set-up ----
  // Locus classes: element 0 holds the count.
  FArray<std::int32_t, 1> locus2{"locus2"};
  // (locus classes: fields go here)

  // ---- Genotyping-error model, transmission and scaling tables ----
  // (error model and tables: fields go here)

  // ---- Genotype probabilities of individuals and pairs, sibship-size prior ----
  // (genotype probabilities and prior: fields go here)

  // ---- Data snapshot and files across starts ----
  // (snapshot: fields go here)

  // Runs.
  std::int32_t krun = 0;
  double bestlogl = -1e300;
  double btloglikelihood = -1e300;
};

inline Variables variables;

}  // namespace vorpel
