// Experiment: scores of the true and the all-singleton configurations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "anneal/chain.hpp"
#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "likelihood/likelihood.hpp"
#include "likelihood/structureloader.hpp"
#include "results/resultfixture.hpp"

namespace vorpel {
namespace {

// Prints how the engine scores three parentage configurations of one simulated sample: the truth,
// one with separate parents for every offspring, and a third that is a fixed table or the best one
// of a search. The test replaces stages of the normal run; the replacement calls score on each
// configuration, then throws this empty type to leave the run. By default that happens at the
// first move; with FULLRUN set the search proceeds and the selectrun stage does it, also rescoring
// small groups of linked families. score replaces the configuration held in the shared variables.
// Results are printed, not asserted.
struct Done {};

// The callers add families, prior and parents to the printed total; oracle stays out of that sum
// and is set beside families for comparison.
struct Scored {
  double families = 0, prior = 0, parents = 0, oracle = 0;
  int clusters = 0;
};

Scored score(FArray<std::int16_t, 1>& maxhalfsib, const testing::LabelConfig& c) {
  auto& v = variables;
  Scored s;
  testing::putlabels(c);
  // score runs several times in a row on the same shared arrays, so values from the previous
  // configuration are overwritten before the new one is scored.
  if (v.inbindivlogl.allocated()) v.inbindivlogl.fill(1.0);
  if (v.inbindivloglself.allocated()) v.inbindivloglself.fill(1.0);
  setinitconfiglogl(1, maxhalfsib);
  s.clusters = v.crnumfamily(3);
  for (int k = 1; k <= v.crnumfamily(3); ++k) s.families += v.crfamilylogl(k);
  v.indivlocprt = view(v.crindivloc);
  v.inferparentprt = view(v.inferparent);
  FArray<std::int32_t, 1> counts{"counts"};
  counts.allocate(4);
  configurationprior(counts, s.prior, {maxhalfsib(1), maxhalfsib(2)}, {v.crnumfamily(1), v.crnumfamily(2)});
  computeparentlogl(s.parents);
  // Clusters are numbered from 1, so there is one extra slot and slot 0 stays empty.
  std::vector<std::vector<testing::Triple>> rows(static_cast<std::size_t>(v.crnumfamily(3)) + 1);
  for (int i = 1; i <= v.smplsize; ++i)
    rows[static_cast<std::size_t>(v.crindivloc(i, 3))].push_back({v.crindivloc(i, 1), v.crindivloc(i, 2), i});
  const int nc = v.crnumfamily(3);
  for (int k = 1; k <= nc; ++k) {
    testing::buildstructure(rows[static_cast<std::size_t>(k)]);
    double o = 0;
    // One cluster with more than 10 parents, such as 6 fathers and 5 mothers, ends the comparison
    // for the whole configuration. A printed oracle of 0 then means not computed, and later
    // clusters get no detail lines either.
    if (v.nparent(1) + v.nparent(2) > 10) { s.oracle = 0; break; }
    for (int l = 1; l <= v.numloci; ++l) o += testing::oraclelocuslogl(l);
    s.oracle += o;
    if (k <= 2 && nc > 1 && nc < 27) {
      std::printf(" cluster %d engine %.6f oracle %.6f rows %zu\n", k, v.crfamilylogl(k), o, rows[static_cast<std::size_t>(k)].size());
      for (int l = 1; l <= v.numloci; ++l) {
        const auto ob = testing::storedobs(rows[static_cast<std::size_t>(k)][0].offspring, l, false);
        const double pa = v.obsallelefre(l)(ob.a1), pb = v.obsallelefre(l)(ob.a2);
        // Genotype probability of the cluster's first offspring under random mating: frequencies
        // 0.5 and 0.2 give 2 * 0.5 * 0.2 = 0.2, printed as log -1.609438. A missing genotype
        // counts as 1, so its log is 0.
        const double hw = ob.missing() ? 1.0 : (ob.a1 == ob.a2 ? pa * pa : 2 * pa * pb);
        testing::buildandprepare(rows[static_cast<std::size_t>(k)]);
        std::printf("  locus %d obs %d/%d hw %.6f oracle %.6f engine %.6f\n", l, ob.a1, ob.a2, std::log(hw),
                    testing::oraclelocuslogl(l), testing::enginelocuslogl(l));
      }
    }
  }
  return s;
}

TEST(SelfingScore, TruthAgainstSingletons) {
  testing::SharedDir dir;
  sim::SimParams par;
  for (const char* w : {"seed=13", "numsex=1", "selfing=0.4", "families=8", "famsize=3", "loci=8", "alleles=6"})
    sim::setparam(par, w);
  auto s = sim::simulate(par);
  auto truth = testing::truthconfig(s);
  testing::writefile("vorpel2.dat", sim::projecttext(s));
  testing::LabelConfig single = truth;
  // No number repeats within or between the two ranges, so no two offspring share a parent and
  // none is selfed.
  for (std::size_t k = 0; k < single.father.size(); ++k) {
    single.father[k] = 1000000 + static_cast<int>(k);
    single.mother[k] = 2000000 + static_cast<int>(k);
  }
  testing::LabelConfig found = truth;
  {
    // Entry k holds the father and mother of offspring k + 1. The loop bound must follow the
    // table's length, and the sample needs at least that many offspring.
    const int pairs[27][2] = {{1,1},{2,2},{3,11},{4,13},{1,14},{5,4},{6,12},{7,5},{2,2},{1,1},{8,4},{9,2},{2,15},{10,6},{6,12},{10,12},{9,2},{2,2},{11,16},{12,17},{11,18},{1,19},{9,15},{12,12},{9,11},{4,17},{1,11}};
    for (int k = 0; k < 27; ++k) {
      found.father[static_cast<std::size_t>(k)] = pairs[k][0];
      found.mother[static_cast<std::size_t>(k)] = pairs[k][1];
    }
  }
  Stages st = defaultstages();
  st.getcommands = [] {
    commandargs.clear();
    // This calls the free function, not the stage being replaced, so it does not recurse. displayq
    // is cleared afterwards so that 0 is the value that stands.
    getcommands();
    variables.displayq = 0;
  };
  resetsearchhooks();
  searchhooks().movestage = [&](ChainState& cs) -> MoveOutcome {
    std::printf("inbreeding %g  crlogl %g\n", variables.inbreeding, variables.crloglikelihood);
    variables.displayq = 1;
    for (const auto* c : {&truth, &single, &found}) {
      const Scored x = score(cs.maxhalfsib, *c);
      std::printf("clusters %d families %.6f oracle %.6f prior %.6f parents %.6f total %.6f\n", x.clusters,
                  x.families, x.oracle, x.prior, x.parents, x.families + x.prior + x.parents);
    }
    throw Done{};
  };
  st.selectrun = [&](int) {
    auto& v = variables;
    std::printf("best %g inbreeding %g\n", v.btloglikelihood, v.inbreeding);
    for (int k = 1; k <= v.smplsize; ++k) {
      // The best configuration of the search replaces the fixed table; offspring count from 1
      // there and from 0 in the labels.
      found.father[static_cast<std::size_t>(k - 1)] = v.btindivloc(k, 1);
      found.mother[static_cast<std::size_t>(k - 1)] = v.btindivloc(k, 2);
      std::printf("%d,%d ", v.btindivloc(k, 1), v.btindivloc(k, 2));
    }
    std::printf("\n");
    FArray<std::int16_t, 1> mh{"mh"};
    mh.allocate(2);
    mh.fill(0);
    v.displayq = 1;
    for (const auto* c : {&truth, &single, &found}) {
      const Scored x = score(mh, *c);
      std::printf("clusters %d families %.6f oracle %.6f prior %.6f parents %.6f total %.6f\n", x.clusters,
                  x.families, x.oracle, x.prior, x.parents, x.families + x.prior + x.parents);
    }
    // Sub-structures of the found configuration: families grown from each
    // family through shared parents while at most 5 parents.
    std::vector<std::pair<int, int>> fams;
    for (int k = 0; k < v.smplsize; ++k) {
      std::pair<int, int> pr{found.father[static_cast<std::size_t>(k)], found.mother[static_cast<std::size_t>(k)]};
      // Pairs are ordered, so (1,2) and (2,1) stay two families.
      if (std::find(fams.begin(), fams.end(), pr) == fams.end()) fams.push_back(pr);
    }
    for (std::size_t f0 = 0; f0 < fams.size(); ++f0) {
      std::vector<int> parents{fams[f0].first, fams[f0].second};
      std::vector<std::pair<int, int>> chosen{fams[f0]};
      auto has = [&](int x) { return std::find(parents.begin(), parents.end(), x) != parents.end(); };
      bool grew = true;
      // Passes repeat because a family early in the list may become linked only through one
      // adopted later. Each further pass needs an adoption, so the loop ends. The outcome depends
      // on list order: from (5,4), adopting (4,13) and (7,5) gives parents 4, 5, 7, 13, and (8,4)
      // is then refused as it needs a fifth.
      while (grew) {
        grew = false;
        for (const auto& pr : fams) {
          if (std::find(chosen.begin(), chosen.end(), pr) != chosen.end()) continue;
          if (!has(pr.first) && !has(pr.second)) continue;
          // Work on a copy, so that a refused family leaves the parent set as it was.
          std::vector<int> np = parents;
          if (!has(pr.first)) np.push_back(pr.first);
          if (std::find(np.begin(), np.end(), pr.second) == np.end()) np.push_back(pr.second);
          std::sort(np.begin(), np.end());
          // A selfed starting family lists its parent twice: from (2,2), adopting (9,2) gives 2,
          // 2, 9, which must count as two parents against the limit of four.
          np.erase(std::unique(np.begin(), np.end()), np.end());
          if (np.size() > 4) continue;
          parents = np;
          chosen.push_back(pr);
          grew = true;
        }
      }
      std::vector<testing::Triple> rows;
      for (int k = 1; k <= v.smplsize; ++k) {
        std::pair<int, int> pr{found.father[static_cast<std::size_t>(k - 1)], found.mother[static_cast<std::size_t>(k - 1)]};
        if (std::find(chosen.begin(), chosen.end(), pr) != chosen.end()) rows.push_back({pr.first, pr.second, k});
      }
      testing::buildstructure(rows);
      double logl = 0;
      // Must precede the oracle loop, which reads the inbreeding values in likelihoodvar. The
      // result includes the family prior, which is subtracted before the comparison with the
      // oracle.
      familylikelihood(logl, kImpossibleLogL, 0, 0, 0);
      const double prior = familyprior();
      oracle::Structure os;
      double orc = 0;
      for (int l = 1; l <= v.numloci; ++l) {
        os = testing::tooracle(l, [](int, int) { return 0; });
        // Per-parent inbreeding as the engine estimated it.
        int idx = 0;
        std::vector<int> fidx(static_cast<std::size_t>(v.nparent(1)) + 1);
        for (int i = 1; i <= v.nparent(1); ++i) { fidx[static_cast<std::size_t>(i)] = idx; os.parents[static_cast<std::size_t>(idx++)].F = likelihoodvar.prntinbcoe(i, 1); }
        for (int j = 1; j <= v.nparent(2); ++j) {
          // A mother who is also listed as a father has no entry of her own, so idx must not
          // advance. With three fathers and three mothers, the second also a father, entries 0 to
          // 2 are the fathers, 3 is mother 1 and 4 is mother 3.
          const int same = v.parentjdx(j, 2);
          if (same > 0) continue;
          os.parents[static_cast<std::size_t>(idx++)].F = likelihoodvar.prntinbcoe(j, 2);
        }
        orc += oracle::locuslogl(os, l);
      }
      std::printf("sub %zu: families %zu parents %zu offspring %zu engine %.6f oracle %.6f diff %.6f\n", f0, chosen.size(),
                  parents.size(), rows.size(), logl - prior, orc, logl - prior - orc);
    }
    throw Done{};
  };
  // Only the variable's presence counts, so FULLRUN=0 also removes the movestage hook and lets the
  // search reach selectrun.
  if (std::getenv("FULLRUN")) resetsearchhooks();
  // Done is the expected way out. The other two exceptions are only printed, so the test still
  // passes and the output has to be read.
  try { runsequence(st); } catch (const Done&) {} catch (const std::exception& e) { std::printf("what %s\n", e.what()); } catch (const vorpel::FatalStop& e) { std::printf("fatal %d\n", e.code); }
}

}  // namespace
}  // namespace vorpel
