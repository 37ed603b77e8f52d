// Driver of the pairwise stage.
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/pairmatrix.hpp"

namespace vorpel {

// Runs the pairwise stage in a fixed order: thresholds are simulated first, because the parentage
// step inside pairwiseinference takes its confidence levels from them, and the work tables are
// released last. Without candidates the simulation is skipped and the thresholds keep their
// earlier values.
void pairrelation() {
  auto& v = variables;
  auto& sv = simuvariables;
  v.parallelq = 0;
  v.numberfsfamily = 0;
  const int n2 = v.locus2.allocated() ? v.locus2(0) : 0;
  if (n2 > 0) computegtypefre(0, 0);
  setfamilystruc(v.smplsize, 2);
  if (v.allcandidate > 0) {
    if (n2 > 0) {
      sv.dyadlogl2.reallocate(9 + 2 * v.haplodiploid, n2, 1);
      if (v.numknownprnt(1) > 0 || v.numknownprnt(2) > 0) sv.dyadlogl0.reallocate(9 + 2 * v.haplodiploid, n2);
    }
    // Zeros remain for an offspring ploidy that has no members, and on processes other than 0,
    // where determinedeltavalue leaves the thresholds as they were.
    sv.threshold.fill(0.0);
    sv.threshold2.fill(0.0);
    sv.thresholdh.fill(0.0);
    if (v.smplsizedh(2) > 0) determinedeltavalue(2);
    if (v.smplsizedh(1) > 0) determinedeltavalue(1);
  }
  v.parallelq = 0;
  pairwiseinference();
  // The flag stays 0 through the whole stage and becomes 1 only here, and only with more than one
  // process.
  v.parallelq = v.numthreads > 1 ? 1 : 0;
  sv.dyadlogl2.deallocate();
  sv.dyadlogl0.deallocate();
  // Allocated inside pairwiseinference, when clones are allowed and two-allele loci exist, but
  // released here.
  sv.clonedyadll.deallocate();
}

}  // namespace vorpel
