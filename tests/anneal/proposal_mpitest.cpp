// Proposals in lockstep: 10^4 proposals (not applied) on one configuration
// give every process the same draws and the same proposals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "anneal/chain.hpp"
#include "anneal/proposal.hpp"
#include "control/parallel.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "proposalfixture.hpp"
#include "tests/config/driver.hpp"

namespace vorpel {
namespace {

// Folds the mover, host and second work array of successive proposals into one running hash, then
// gathers hash and draw count from the processes and compares each with the local values. Since
// the hash carries over, a single differing proposal shows up in the final comparison.
TEST(ProposalLockstep, EveryProcessProposesAlike) {
  // Kept across setuprun and put back after it, because np sizes the gathered array below.
  const int rank = variables.threadid, np = variables.numthreads;
  testing::TestRng rng(31);
  testing::setuprun(testing::DataKind::polygamous, 40);
  variables.threadid = rank;
  variables.numthreads = np;
  testing::loadconfiguration(testing::randompedigree(testing::DataKind::polygamous, 40, rng));
  testing::proposalrecords(true);
  ChainState st = testing::chainfor();
  std::uint64_t h = 1469598103934665603ull;
  auto add = [&h](std::int64_t x) {
    for (int b = 0; b < 8; ++b) h = (h ^ static_cast<std::uint64_t>((x >> (8 * b)) & 0xff)) * 1099511628211ull;
  };
  const auto& a = annealvariables;
  ran2resetcount();
  for (int k = 0; k < 10000; ++k) {
    Attempt at;
    ASSERT_TRUE(proposemove(st, at));
    add(a.moveindiv);
    add(at.hostkind);
    for (int j = 1; j <= 3; ++j) add(a.hostfamily(j));
    // Column 3 enters as 0, so differences there do not count.
    for (int r = 1; r <= a.numindiv(2); ++r)
      for (int c = 1; c <= 4; ++c) add(c == 3 ? 0 : a.indivloc2(r, c));
    // Clears a group move's temporary labels before the next proposal.
    if (st.groupflag >= 1) resetknownsib(st.groupflag);
  }
  add(ran2drawcount());
  // A double holds integers exactly only up to 2^53, so the 64-bit hash travels as two 32-bit
  // halves.
  const std::vector<double> mine{static_cast<double>(h >> 32), static_cast<double>(h & 0xffffffffu),
                                 static_cast<double>(ran2drawcount())};
  std::vector<double> all(3 * static_cast<std::size_t>(np));
  par::allgather(mine.data(), 3, all.data());
  for (int r = 0; r < np; ++r)
    EXPECT_EQ(std::vector<double>(all.begin() + 3 * r, all.begin() + 3 * r + 3), mine) << "process " << r;
}

}  // namespace
}  // namespace vorpel
