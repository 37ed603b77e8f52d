#include "control/runsequence.hpp"

#include <cmath>

#include "anneal/anneal.hpp"
#include "control/checkdata.hpp"
#include "control/commands.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/mergefile.hpp"
#include "control/pairwisefile.hpp"
#include "control/parallel.hpp"
#include "control/readdata.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "likelihood/likelihood.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/dataprocess.hpp"
#include "prep/genotypestore.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "prep/pairmatrix.hpp"
#include "prep/readallelefre.hpp"
#include "results/results.hpp"

namespace vorpel {

Stages defaultstages() {
  Stages s;
  s.getcommands = getcommands;
  s.displayversion = displayversion;
  s.readdata = readdata;
  s.initialize = initialize;
  s.dataprocess = dataprocess;
  s.checkdata = checkdata;
  s.initialfsprob = initialfsprob;
  s.pairrelation = pairrelation;
  s.setcluster = setcluster;
  s.readmidresult4 = readmidresult4;
  s.setgtype2 = setgtype2;
  s.anneal = anneal;
  s.savearchive = savearchive;
  s.selectrun = selectrun;
  s.output = output;
  s.mergefile = mergefile;
  s.sibne = sibne;
  s.barrier = par::barrier;
  s.pairwisedone = [] {
    PairwiseStart start;
    return readmidresult6(start);
  };
  return s;
}

namespace {

// The searches score the same clusters again and again: while they run, the
// engine keeps the locus values of the structures it scored, for this session
// only.
struct MemoSession {
  MemoSession() {
    static std::int32_t session = 0;
    likelihoodvar.locusmemoq = ++session;
  }
  ~MemoSession() { likelihoodvar.locusmemoq = 0; }
  MemoSession(const MemoSession&) = delete;
  MemoSession& operator=(const MemoSession&) = delete;
};

}  // namespace

void runsequence(const Stages& s) {
  auto& v = variables;
  // The pair matrices finish pairs with haploid offspring through the family
  // likelihood engine, which sits a layer above them.
  setpairfamilylogl(structurelogl);
  auto barrier = [&] {
    if (v.numthreads > 1) s.barrier();
  };

  s.getcommands();
  if (v.showversion == 1 && v.displayq == 1) s.displayversion();
  s.readdata();
  s.initialize();
  s.dataprocess();
  if (v.threadid == 0) s.checkdata();
  barrier();
  s.initialfsprob(1, 1, v.numloci);

  // Pairwise stage, skipped when its result file is left whole from an earlier
  // start (a damaged one counts as absent, and the stage runs again).
  if (!s.pairwisedone()) s.pairrelation();
  barrier();
  if (v.smplsize > 49) s.setcluster();

  int c = 5;
  if (v.updateallelefre == 2) {
    int failed = 0;
    s.readmidresult4(failed, c);
    if (failed != 0)
      c = 1;
    else if (c > 5)
      throw NormalEnd{};
  }
  if (v.locus2.allocated() && 2 * v.numthreads < v.locus2(0)) s.setgtype2();

  // Runs loop: each run repeats phases c..5; the relative change of the best
  // log likelihood between phases ends all remaining phases and runs.
  int flag = 1;
  v.krun = 1;
  v.bestlogl = kImpossibleLogL;
  FArray<double, 1> best;  // best log likelihood of each stage
  best.allocate(Bounds(0, 5));
  bool done = false;
  const MemoSession memo;
  while (!done) {
    for (int i = c; i <= 5; ++i) {
      s.anneal(flag, i);
      best(i) = v.btloglikelihood;
      if (i > c) {
        const double a = best(i), b = best(i - 1);
        if (std::fabs(a - b) / (std::fabs(a) + std::fabs(b)) < 0.01) flag = -1;
      }
      if (flag == -1) {
        done = true;
        break;
      }
      flag = 0;
    }
    if (done) break;
    if (v.numrun > 1 && v.threadid == 0) s.savearchive(v.krun);
    barrier();
    if (++v.krun > v.numrun) done = true;
  }

  s.selectrun(flag);
  s.output();
  if (v.numthreads > 1) s.mergefile(0, 3);
  if (v.threadid == 0) s.sibne();
  if (v.displayq == 1) {
    screenline("");
    screenline("Output to file : " + v.fname);
  }
}

}  // namespace vorpel
