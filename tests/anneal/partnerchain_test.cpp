// Chains on simulated projects that went through the program's start-up and
// pairwise stages: with more than 50 clusters a move's destination is often
// the cluster of one of the mover's partners in the lists the pairwise stage
// left; with 50 clusters or fewer the lists change nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/chain.hpp"
#include "anneal/proposal.hpp"
#include "control/runsequence.hpp"
#include "control/shared_data/variables.hpp"
#include "programstages.hpp"
#include "simulator.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

struct ChainRun {
  std::int64_t partnerhosts = 0;  // accepted or not, proposals sent to a partner's cluster
  std::int32_t listed = 0;        // offspring with a partner list
  std::int32_t startclusters = 0;
  double best = 0.0;
  std::vector<double> trace;  // the running score after every iteration
};

// Runs the program's stages on the simulated project up to a chain of
// `iterations` moves under check mode 2; `lists` false withholds the partner
// lists from the search.
ChainRun runchain(const std::string& settings, bool lists, std::int64_t iterations) {
  const testing::TempDir dir;
  sim::SimParams par;
  std::string word;
  for (std::size_t k = 0; k <= settings.size(); ++k) {
    if (k == settings.size() || settings[k] == ' ') {
      if (!word.empty()) sim::setparam(par, word);
      word.clear();
    } else {
      word += settings[k];
    }
  }
  testing::writefile("vorpel2.dat", sim::projecttext(sim::simulate(par)));
  ChainRun out;
  auto search = [&](int& flag, int round) {
    auto& v = variables;
    v.checkmode = 2;
    for (int i = 1; v.paircluster.allocated() && i <= v.smplsize; ++i)
      out.listed += v.paircluster(i).allocated() ? 1 : 0;
    resetsearchhooks();
    searchhooks().movestage = [&](ChainState& cs) {
      if (cs.Itr == 1) out.startclusters = v.crnumfamily(3);
      Attempt at;
      MoveOutcome m;
      if (!proposemove(cs, at)) {
        m.guardexit = true;
        return m;
      }
      if (at.partnerhost) ++out.partnerhosts;
      m = scoremove(cs, at);
      out.trace.push_back(v.crloglikelihood);
      m.chainend = m.chainend || cs.Itr == iterations;
      return m;
    };
    anneal(flag, round);
    out.best = v.btloglikelihood;
    resetsearchhooks();
    archiveconfigremoveall();
  };
  testing::runuptosearch(search, [lists](Stages& st) {
    if (!lists) st.setcluster = [] {};
  });
  return out;
}

// 100 offspring in 50 full-sib pairs, typed at 40 loci of 12 alleles: most
// offspring get their sib as partner, and the chain starts from 100 clusters.
TEST(PartnerLists, ManyClustersDrawPartnerDestinations) {
  const std::string project =
      "seed=3 families=50 famsize=2 famdist=fixed fathers=1000 mothers=1000 loci=40 alleles=12 method=0 length=0 "
      "output=pc";
  const ChainRun with = runchain(project, true, 600);
  const ChainRun without = runchain(project, false, 600);
  EXPECT_GT(with.listed, 50);
  EXPECT_EQ(without.listed, 0);
  EXPECT_GE(with.startclusters, 51);
  EXPECT_GT(with.partnerhosts, 20);
  EXPECT_EQ(without.partnerhosts, 0);
  EXPECT_GE(with.best, without.best - 1e-6);
}

// 50 offspring: the lists exist (one partner each at most) but the chain never
// has more than 50 clusters, so it draws exactly as without them.
TEST(PartnerLists, FiftyClustersDrawAsWithoutLists) {
  const std::string project =
      "seed=4 families=25 famsize=2 famdist=fixed fathers=1000 mothers=1000 loci=20 alleles=8 method=0 length=0 "
      "output=pc";
  const ChainRun with = runchain(project, true, 800);
  const ChainRun without = runchain(project, false, 800);
  EXPECT_GT(with.listed, 0);
  EXPECT_EQ(with.partnerhosts, 0);
  EXPECT_EQ(with.trace, without.trace);
  EXPECT_EQ(with.best, without.best);
}

}  // namespace
}  // namespace vorpel
