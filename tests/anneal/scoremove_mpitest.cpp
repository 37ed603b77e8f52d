// Scored chains in lockstep: with the loci of every likelihood split over the
// processes, every process takes the same decision at every iteration, holds
// the same configuration and bit-identical log likelihoods, and agrees with
// the chain of one process alone (log likelihoods within 1e-9 relative).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/chain.hpp"
#include "anneal/proposal.hpp"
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

struct Trace {
  std::uint64_t decisions = 0;  // iterations, decisions, movers and configurations
  std::uint64_t logls = 0;      // the bits of every running log likelihood
  std::vector<double> logl;     // the running log likelihood of every iteration
};

// A chain of 1500 scored iterations from the prepared sample.
Trace runchain() {
  Trace t;
  Digest d, x;
  resetsearchhooks();
  searchhooks().movestage = [&d](ChainState& st) {
    MoveOutcome m = movestage(st);
    d.add(annealvariables.moveindiv);
    d.add(annealvariables.movingtype);
    m.chainend = m.chainend || st.Itr == 1500;
    return m;
  };
  setiterationobserver([&](const IterationRecord& r) {
    d.add(r.Itr);
    d.add(r.decision);
    for (const auto c : r.crindivloc->storage()) d.add(c);
    x.add(r.crloglikelihood);
    t.logl.push_back(r.crloglikelihood);
  });
  int flag = 1;
  anneal(flag, 5);
  d.add(ran2());
  resetsearchhooks();
  archiveconfigremoveall();
  t.decisions = d.h;
  t.logls = x.h;
  return t;
}

void prepare(std::uint32_t seed) {
  testing::preparechain(seed, 2, 2, 2);
  variables.lengthrun = 1;
}

TEST(ScoredLockstep, EveryProcessTakesTheSerialDecisions) {
  const int np = par::size();
  Trace alone;
  {
    par::SoloScope solo;
    std::optional<testing::TempDir> dir;
    prepare(31);
    dir.emplace();
    variables.threadid = 0;
    variables.numthreads = 1;
    variables.displayq = 0;
    alone = runchain();
  }
  std::optional<testing::TempDir> dir;
  variables.threadid = par::rank();
  variables.numthreads = np;
  prepare(31);
  dir.emplace();
  variables.displayq = 0;
  const Trace mine = runchain();
  EXPECT_EQ(mine.decisions, alone.decisions);
  ASSERT_EQ(mine.logl.size(), alone.logl.size());
  for (std::size_t k = 0; k < mine.logl.size(); ++k)
    ASSERT_NEAR(mine.logl[k], alone.logl[k], 1e-9 * std::fabs(alone.logl[k])) << "iteration " << k + 1;
  // Every process holds the same bits.
  const std::vector<double> key{static_cast<double>(mine.decisions >> 32),
                                static_cast<double>(mine.decisions & 0xffffffffu),
                                static_cast<double>(mine.logls >> 32), static_cast<double>(mine.logls & 0xffffffffu)};
  std::vector<double> all(key.size() * static_cast<std::size_t>(np));
  par::allgather(key.data(), key.size(), all.data());
  for (int r = 0; r < np; ++r)
    EXPECT_EQ(std::vector<double>(all.begin() + static_cast<std::ptrdiff_t>(r * key.size()),
                                  all.begin() + static_cast<std::ptrdiff_t>((r + 1) * key.size())),
              key)
        << "process " << r;
}

TEST(ScoredLockstep, OneSeedRepeatsAnotherDiffers) {
  par::SoloScope solo;
  std::vector<Trace> runs;
  for (const std::int32_t seed : {77, 77, 78}) {
    std::optional<testing::TempDir> dir;
    prepare(31);
    dir.emplace();
    variables.threadid = 0;
    variables.numthreads = 1;
    variables.displayq = 0;
    variables.i_seed = seed;
    seedrandom(seed, 0);
    runs.push_back(runchain());
  }
  EXPECT_EQ(runs[0].decisions, runs[1].decisions);
  EXPECT_EQ(runs[0].logls, runs[1].logls);
  EXPECT_NE(runs[0].decisions, runs[2].decisions);
}

}  // namespace
}  // namespace vorpel
