// The file midfilename(5) that the pairwise stage hands to the search: the
// start temperature and the four parentage prior terms. While a whole file
// exists, a later start skips the pairwise stage and reuses it.
//
// Processes: any (every process reads the same file).
#pragma once

#include <array>

namespace vorpel {

struct PairwiseStart {
  double temperature = 0.0;
  // logprior(1, 1), logprior(2, 1), logprior(1, 2), logprior(2, 2).
  std::array<double, 4> logprior{};
};

// Reads the file; false when it is missing or not whole. Its first record
// must be complete (ended by a line end) and hold five numbers, or six after
// the check mode appended its score, each read whole: a finite positive
// temperature, and for each sex two log probabilities ln q and ln(1 - q)
// (both 0 for a sex without candidates).
bool readmidresult6(PairwiseStart& start);

}  // namespace vorpel
