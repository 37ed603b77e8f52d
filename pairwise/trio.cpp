// Log likelihood of the simulated trio: offspring 1 with its known parent of
// the other sex and a candidate parent, the parents' genotypes read from the
// stand-in column cndgtype3, locus terms cached per replicate.
#include <algorithm>

#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/genotypeprob.hpp"

namespace vorpel {

namespace {

// Genotype id of parent `sex` of offspring 1 at locus l: from cndgtype3, or
// the stored candidate 1 of that sex.
std::int16_t parentid(int l, int sex) {
  const auto& v = variables;
  const auto& sv = simuvariables;
  if (sv.cndgtype3.allocated()) return sv.cndgtype3(l, sex);
  std::int16_t g = 0;
  getgtype(g, v.cndgtype2(l), 1 + (sex - 1) * v.numcandidate(1), v.obsnumallele(l), v.l23g);
  return g;
}

bool shares(int a1, int a2, int b1, int b2) {
  return b1 > 0 && (a1 == b1 || a1 == b2 || a2 == b1 || a2 == b2);
}

}  // namespace

void pairwisefamilylikelihood(double& result, double threshold, std::int32_t check, std::int32_t sex) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  auto& sv = simuvariables;
  std::int32_t flag = 0;
  preparevariable(flag, 0, 0, 0);
  if (flag != 0) stoponerror(0, "FamilyLikelihood");

  if (check == 1) {
    std::int32_t ok = 1;
    const auto& loc = v.locuscodomnoerrorloc;
    if (loc.allocated() && loc(1) < loc(3) && lv.anyknownprtq(1) != 0) genotypecheckp(ok, 0);
    if (ok == 1 && lv.anyknownprtq(2) != 0 && lv.anyknownprtq(3) != 0 && v.locusdomnoerror.allocated() &&
        v.locusdomnoerror(0) >= 1)
      genotypecheckpdom(ok);
    if (ok != 1) {
      result = kImpossibleLogL;
      return;
    }
  }

  result = 0.0;
  const int G = v.maxnumgenotype;
  for (int l = 1; l <= v.numloci; ++l) {
    const int K = v.obsnumallele(l);
    if (K < 2) continue;
    const std::int16_t id = parentid(l, sex);
    const bool two = v.locus2loc(l) > 0;
    // The cache slot: the candidate's code (two-allele loci) or genotype id;
    // 0 for an untyped candidate, whose locus takes the term of the offspring
    // with its known parent, so that it adds nothing to the LOD.
    double* slot = nullptr;
    double own = 0.0;
    if (two) {
      if (sv.locuslogl2.allocated()) slot = &sv.locuslogl2(std::min<int>(id, 3), v.locus2loc(l));
    } else {
      int at = std::max<int>(id, 0);
      if (id > 0) {
        const int a1 = v.genotypeid(1, id), a2 = v.genotypeid(2, id);
        std::int32_t o1 = 0, o2 = 0;
        std::int16_t go = 0;
        getgtype(go, v.indivgtype2(l), 1, K, v.l23g);
        if (go > 0) {
          o1 = v.genotypeid(1, go);
          o2 = v.genotypeid(2, go);
        }
        const std::int16_t gk = parentid(l, 3 - sex);
        const int k1 = gk > 0 ? v.genotypeid(1, gk) : 0, k2 = gk > 0 ? v.genotypeid(2, gk) : 0;
        if (v.locuserror(l) == 0 && !shares(a1, a2, o1, o2) && !shares(a1, a2, k1, k2)) {
          // At an error-free locus, candidates sharing no allele with the
          // offspring or the known parent explain the offspring alike: one
          // slot per homozygote / heterozygote, held without the candidate's
          // own genotype probability, which differs between them. (With
          // errors, their observed genotypes stand for different true ones:
          // every genotype keeps its own slot.)
          at = G + (a1 == a2 ? 1 : 2);
          double p = 0.0;
          probsinglegtype(0.0, v.ploidy(sex), l, {a1, a2}, p);
          own = logx(p);
        }
      }
      if (sv.locuslogl3.allocated()) slot = &sv.locuslogl3(at, v.locus3loc(l));
    }
    double term = 0.0;
    if (slot != nullptr && *slot <= 0.0) {
      term = *slot;
    } else {
      familylocuslogl(l, two ? 2 : K, v.genotypenum(two ? 2 : K), term);
      if (term > kImpossibleLogL) term -= own;
      if (slot != nullptr) *slot = term;
    }
    result += term > kImpossibleLogL ? term + own : kImpossibleLogL;
    if (result < threshold) return;
  }
}

}  // namespace vorpel
