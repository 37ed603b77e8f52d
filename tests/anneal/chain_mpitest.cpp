// A chain in lockstep: with the loci of every likelihood split over the
// processes, every process draws the same random numbers, sees the same
// iterations and ends with the same state, equal to a one-process run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/chain.hpp"
#include "chainfixture.hpp"
#include "control/parallel.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

// FNV-1a over the bytes of values.
struct Digest {
  std::uint64_t h = 1469598103934665603ull;
  template <class T>
  void add(const T& x) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &x, sizeof(T));
    for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
  }
};

// One chain of 25000 iterations (two relabellings) whose move stage accepts
// by a ran2 draw. Returns the digest of every draw, every iteration's
// counters and configuration (d), the digest of the log likelihoods (x:
// their last bits depend on how the loci were split), and the move count.
std::vector<double> runchain() {
  testing::ChainLog log;
  Digest d, x;
  testing::scriptchain(log, [&d](ChainState& st) {
    const double u = ran2();
    d.add(u);
    MoveOutcome m;
    m.decision = u < 0.45 ? 1 : 0;
    st.NSucc += m.decision;
    st.NImprove = 1;
    if (m.decision == 0) ++st.NFail1, ++st.NFail2;
    m.chainend = st.Itr == 25000;
    return m;
  });
  setiterationobserver([&d, &x](const IterationRecord& r) {
    d.add(r.Itr);
    d.add(r.Tmr);
    d.add(r.TmrItr);
    d.add(r.decision);
    d.add(r.temperature);
    x.add(r.crloglikelihood);
    for (const auto c : r.crindivloc->storage()) d.add(c);
  });
  int flag = 1;
  anneal(flag, 5);
  const auto& v = variables;
  x.add(v.crloglikelihood);
  x.add(v.btloglikelihood);
  for (int u = 1; u <= v.crnumfamily(3); ++u) x.add(v.crfamilylogl(u));
  d.add(ran2());
  resetsearchhooks();
  archiveconfigremoveall();
  return {static_cast<double>(d.h >> 32), static_cast<double>(d.h & 0xffffffffu), static_cast<double>(log.moves),
          static_cast<double>(x.h >> 32), static_cast<double>(x.h & 0xffffffffu)};
}

TEST(ChainLockstep, EveryProcessRunsTheSerialChain) {
  const int np = par::size();
  std::vector<double> alone;
  {
    // The same chain on this process alone.
    par::SoloScope solo;
    std::optional<testing::TempDir> dir;
    testing::preparechain(21);
    dir.emplace();
    variables.threadid = 0;
    variables.numthreads = 1;
    variables.displayq = 0;
    variables.lengthrun = 4;
    alone = runchain();
  }
  std::optional<testing::TempDir> dir;
  variables.threadid = par::rank();
  variables.numthreads = np;
  testing::preparechain(21);
  dir.emplace();
  variables.displayq = par::rank() == 0 ? 1 : 0;
  variables.lengthrun = 4;
  const std::vector<double> mine = runchain();
  EXPECT_EQ(variables.parallelq, np > 1 ? 1 : 0);
  // Draws, counters and configurations as in the serial chain.
  EXPECT_EQ(std::vector<double>(mine.begin(), mine.begin() + 3), std::vector<double>(alone.begin(), alone.begin() + 3));
  // Every process holds the same bits, log likelihoods included.
  const std::size_t k = mine.size();
  std::vector<double> all(k * static_cast<std::size_t>(np));
  par::allgather(mine.data(), k, all.data());
  for (int r = 0; r < np; ++r)
    EXPECT_EQ(std::vector<double>(all.begin() + static_cast<std::ptrdiff_t>(r * k),
                                  all.begin() + static_cast<std::ptrdiff_t>((r + 1) * k)),
              mine)
        << "process " << r;
}

}  // namespace
}  // namespace vorpel
