// Table set-up: locus classes, per-process ranges, packed genotype stores and
// every error-model, transmission and scaling table the likelihood engine reads.
#include "prep/initialfsprob.hpp"

#include <algorithm>

#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/absorbvar.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/writetexts.hpp"
#include "prep/bestcandidates.hpp"
#include "prep/errormodel.hpp"
#include "prep/ewensprior.hpp"
#include "prep/fullsibtables.hpp"
#include "prep/genotypestore.hpp"
#include "prep/knownrelations.hpp"
#include "prep/locusclasses.hpp"
#include "prep/pairmatrix.hpp"
#include "prep/parentoffspring.hpp"
#include "prep/readallelefre.hpp"
#include "prep/scaling.hpp"

namespace vorpel {

namespace {

// The run-wide part of the set-up (full set-up only).
void runwidesetup() {
  auto& v = variables;
  const std::int32_t K = v.maxobsnumallele;
  scale2const();
  if (K > 2 && v.fsscaleq == 1) {
    likelihoodvar.scaleidx.reallocate(2, 2);
    likelihoodvar.scaleidx.fill(0);
  }
  annealvariables.nallallele = 0;
  for (std::int32_t l = 1; l <= v.numloci; ++l) annealvariables.nallallele += v.obsnumallele(l);
  setewenprior();
  v.converseq = v.numsex == 2 ? 1 - v.anymonogamy : 0;
  v.numestgenotype = std::min(5, numgenotypes(K));

  seterrorstatus();
  setlocuslists();

  // Scratch marks, absorption work vectors, class numbers.
  v.indexgtype.allocate(Bounds(0, std::max(7, v.maxnumgenotype + 1)));
  v.indexgtype.fill(0);
  v.indexallele.allocate(Bounds(0, K));
  v.indexallele.fill(0);
  auto& a = absorbvar;
  for (FArray<std::int32_t, 1>* m : {&a.gtypeidx, &a.gtypejdx, &a.gtypekdx, &a.gtypeldx, &a.gtypemdx, &a.gtypendx})
    m->allocate(3);
  a.xx.allocate(3);
  a.zz.allocate(3);
  v.codominantloci.allocate(Bounds(0, v.numloci));
  v.codominantloci.fill(0);
  v.dominantloci.allocate(Bounds(0, v.numloci));
  v.dominantloci.fill(0);
  v.locusdom.allocate(Bounds(0, v.numdommarkers));
  v.locusdom.fill(0);
  if (v.locus3(0) > 0) v.fsfamilygtype.allocate(Bounds(0, 1), 2, 1, v.locus3(0));

  scaleewenprior();

  packgenotypes();
  setwritetexts();
}

void setup(std::int32_t mode, std::int32_t first, std::int32_t last) {
  auto& v = variables;
  if (mode == 1) runwidesetup();

  if (mode != 1)
    for (std::int32_t l = first; l <= last; ++l) v.codominantloci(l) = v.dominantloci(l) = 0;
  v.locusdom(0) = 0;
  seterrorclasses(first, last);
  if (mode == 1) {
    seterrorviews();
    phenotypegivengenotype(1, v.numloci);
    if (v.fsscaleq == 1) locusscale();
  }
  if (mode == 1) {
    if (v.dominantloci(0) >= 1) setdominantmasks();
    if (v.locuscodomnoerror(0) > 0) setcodominantmasks();
  }
  codominantclasstables(mode, first, last);
  dominantclasstables(first, last);
  // Only the loci of a single-locus rebuild have valid class tables afterwards.
  v.classtablerange(1) = mode == 1 ? 0 : first;
  v.classtablerange(2) = mode == 1 ? 0 : last;

  if (mode == 1) {
    v.genotypenum.reallocate(v.maxobsnumallele);
    for (std::int32_t n = 1; n <= v.maxobsnumallele; ++n) v.genotypenum(n) = numgenotypes(n);
    setpasslocus();
    setoffmissdata();
    setknownrelations();
    // Frequencies left by an earlier start (multi-allelic loci flattened toward 1/n
    // unless the search resumes after its first phase).
    readstartallelefre();
    setfsgtypeid();
    v.prbindex.reallocate(std::min(v.maxobsnumallele, 8));
  }
  initialprbgtop(first, last);
  if (mode == 1) {
    calculatepairprob(1);
    setgetbestcnd();
  }
  if (v.numsex == 1 && v.allowinbreeding == 1) calculateprbgtopself(first, last);
}

}  // namespace

void initialfsprob(int mode, int first, int last) {
  stoponoutofmemory("InitialFSProb", [&] { setup(mode, first, last); });
}

}  // namespace vorpel
