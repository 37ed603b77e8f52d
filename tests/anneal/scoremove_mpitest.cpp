// Scored chains in lockstep. A fixture chain writes, through the iteration
// observer, one trace line per iteration: the iterate, the decision, the
// mover, the host kind, the running log likelihood and a digest of the
// configuration. With the loci of every likelihood split over the processes,
// every process writes the same trace byte for byte; the chain of one process
// alone takes the same decisions through the same configurations (log
// likelihoods within 1e-9 relative); one seed repeats its trace, another
// seed does not.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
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

// The trace of a chain of 1500 scored iterations from the prepared sample:
// one line per iteration.
std::string runchain() {
  std::string trace;
  std::int32_t mover = 0, hostkind = 0;
  resetsearchhooks();
  searchhooks().movestage = [&](ChainState& st) {
    Attempt at;
    MoveOutcome m;
    mover = hostkind = 0;
    if (!proposemove(st, at)) {
      m.guardexit = true;
      return m;
    }
    mover = annealvariables.moveindiv;
    hostkind = at.hostkind;
    m = scoremove(st, at);
    m.chainend = m.chainend || st.Itr == 1500;
    return m;
  };
  setiterationobserver([&](const IterationRecord& r) {
    Digest d;
    for (const auto c : r.crindivloc->storage()) d.add(c);
    if (r.inferparent != nullptr && r.inferparent->allocated())
      for (const auto c : r.inferparent->storage()) d.add(c);
    trace += fmt::format("{:>8d} {:>2d} {:>5d} {:>2d} {:>24.16e} {:016x}\n", r.Itr, r.decision, mover, hostkind,
                         r.crloglikelihood, d.h);
  });
  int flag = 1;
  anneal(flag, 5);
  resetsearchhooks();
  archiveconfigremoveall();
  return trace;
}

// A trace of the prepared fixture: alone (one process, its own folder) or
// with every process sharing the loci of each likelihood.
std::string fixturetrace(bool alone, std::int32_t seed) {
  std::optional<par::SoloScope> solo;
  if (alone) solo.emplace();
  std::optional<testing::TempDir> dir;
  variables.threadid = alone ? 0 : par::rank();
  variables.numthreads = alone ? 1 : par::size();
  testing::preparechain(31, 2, 2, 2);
  variables.lengthrun = 1;
  dir.emplace();
  variables.displayq = 0;
  variables.i_seed = seed;
  seedrandom(seed, 0);
  return runchain();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Every process's text, gathered on every process.
std::vector<std::string> gathertexts(const std::string& mine) {
  const int np = par::size();
  const auto len = static_cast<std::int32_t>(mine.size());
  std::vector<std::int32_t> lens(static_cast<std::size_t>(np));
  par::allgather(&len, 1, lens.data());
  std::int32_t most = 0;
  for (const auto l : lens) most = std::max(most, l);
  std::vector<std::int32_t> codes(static_cast<std::size_t>(most), 0);
  for (std::size_t k = 0; k < mine.size(); ++k) codes[k] = static_cast<unsigned char>(mine[k]);
  std::vector<std::int32_t> all(static_cast<std::size_t>(most) * static_cast<std::size_t>(np));
  par::allgather(codes.data(), codes.size(), all.data());
  std::vector<std::string> texts;
  for (int r = 0; r < np; ++r) {
    std::string t;
    for (std::int32_t k = 0; k < lens[static_cast<std::size_t>(r)]; ++k)
      t.push_back(static_cast<char>(
          all[static_cast<std::size_t>(r) * static_cast<std::size_t>(most) + static_cast<std::size_t>(k)]));
    texts.push_back(t);
  }
  return texts;
}

TEST(ScoredLockstep, EveryProcessWritesTheSameTraceAndTakesTheSerialDecisions) {
  const std::string alone = fixturetrace(true, 77);
  const std::string shared = fixturetrace(false, 77);
  const auto texts = gathertexts(shared);
  for (std::size_t r = 1; r < texts.size(); ++r) EXPECT_TRUE(texts[r] == texts[0]) << "process " << r;

  // Against the chain of one process: every field equal, the log likelihood
  // too (the locus values are added in one order at any process count).
  const auto a = lines(alone), b = lines(shared);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 1000u);
  int accepted = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    std::istringstream x(a[k]), y(b[k]);
    std::int64_t itr[2];
    int decision[2], mover[2], host[2];
    double logl[2];
    std::string digest[2];
    x >> itr[0] >> decision[0] >> mover[0] >> host[0] >> logl[0] >> digest[0];
    y >> itr[1] >> decision[1] >> mover[1] >> host[1] >> logl[1] >> digest[1];
    ASSERT_EQ(itr[0], itr[1]) << "line " << k + 1;
    ASSERT_EQ(decision[0], decision[1]) << "iteration " << itr[0];
    ASSERT_EQ(mover[0], mover[1]) << "iteration " << itr[0];
    ASSERT_EQ(host[0], host[1]) << "iteration " << itr[0];
    ASSERT_EQ(digest[0], digest[1]) << "iteration " << itr[0];
    ASSERT_EQ(logl[1], logl[0]) << "iteration " << itr[0];
    accepted += decision[0];
  }
  EXPECT_GT(accepted, 20);
}

TEST(ScoredLockstep, OneSeedRepeatsItsTraceAnotherDiffers) {
  const std::string first = fixturetrace(true, 77);
  const std::string again = fixturetrace(true, 77);
  const std::string other = fixturetrace(true, 78);
  EXPECT_TRUE(first == again);
  EXPECT_FALSE(first == other);
}

}  // namespace
}  // namespace vorpel
