// Run-wide work space: the search's configuration and move arrays, the
// likelihood engine's placeholders, the cluster tables, the shared scratch
// vectors and the per-locus arrays. Every process allocates its own copy once.
#include "prep/workspace.hpp"

#include <algorithm>
#include <cstdint>

#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

std::int32_t maxcandidate() {
  const auto& v = variables;
  return std::max(v.numcandidate(1), v.numcandidate(2));
}

}  // namespace

// Allocates the move and configuration work space, the likelihood engine's
// per-structure placeholders and the cluster tables. All processes.
void allocatemovespace() {
  auto& v = variables;
  auto& a = annealvariables;
  auto& lv = likelihoodvar;
  const std::int32_t n = v.smplsize;

  a.numindivlocidx.allocate(3);
  a.indivlocidx.allocate(n, 3);
  a.clustersize.allocate(6, n);
  a.clustersizet.allocate(n);
  a.indivloc1.allocate(n, 4);
  a.indivloc2.allocate(n, 4);
  a.indivloc3.allocate(n, 2);
  a.parentidx1.allocate(2);
  a.parentidx2.allocate(2);
  a.parentchd.allocate(2);
  a.familyidx2.allocate(n, 2);
  a.numpartner1.allocate(1, 2);
  a.numfamilymember1.allocate(1);
  a.numfamilymember2.allocate(1);
  v.numfsgenotype.allocate(2, 1);
  v.numfsgenotypeub = 1;
  v.indivordertgt.allocate(2);
  for (int k = 1; k <= 2; ++k) {
    v.indivordertgt(k).allocate(n);
    for (int i = 1; i <= n; ++i) v.indivordertgt(k)(i) = i;
  }
  a.indivclusterid.allocate(n, 3);
  v.prnttgt.allocate(n, 2);
  v.offtgt.allocate(n, 3);
  lv.fsprobptr.allocate(1);
  lv.fsprobidx.allocate(1);
  a.setknownsibindiv.allocate(Bounds(0, n), 2);
  a.selectedfamily.allocate(n);
  a.familymember1.allocate(1);
  a.sibloc1.allocate(Bounds(0, 1));
  v.familymemtgt.allocate(n);
  a.familymembertgt.allocate(n);
  lv.idxloc.allocate(Bounds(0, 2));
  lv.idxloc(0) = 0;
  lv.idxtgt.allocate(3);
  v.fsprobloc.allocate(1);
  v.hsfamilysize.allocate(1);
  lv.allelehs.allocate(1);
  lv.allelehsnum.allocate(1);
  lv.allelehsloc.allocate(2);
  v.scale2.allocate(Bounds(0, 0));
  if (v.numsex == 2) {
    lv.selfprnt.allocate(Bounds(0, 0));
    lv.selfprnt(0) = 0;
  }

  // Tables of a cluster that is one full-sib family; the family builder's
  // views point at nothing until it sets them.
  a.locpartner1tgt.allocate(2);
  a.locpartner1tgt(1) = 0;
  a.locpartner1tgt(2) = 1;
  a.partner1tgt.allocate(2);
  a.partner1tgt(1) = 1;
  a.partner1tgt(2) = 1;
  a.familyidx1tgt.allocate(1, 2);
  a.familyidx1tgt(1, 1) = 1;
  a.familyidx1tgt(1, 2) = 1;
  a.familyidx1 = nullptr;
  a.locpartner1 = nullptr;
  a.partner1 = nullptr;
  a.indivloc12.allocate(2);
  a.indivloc12(1) = &a.indivloc1;
  a.indivloc12(2) = &a.indivloc2;

  // Cluster tables: n + 100 slots, all free; the per-slot tables are made by
  // the cluster routines. The family tables exist only where some parent can
  // have several mates (monoecious data or a polygamous sex).
  const std::int32_t slots = n + 100;
  v.indivcluster.allocate(slots);
  v.indivclusteridx.allocate(Bounds(0, slots));
  v.indivclusteridx.fill(-1);
  v.indivclusteridx(0) = 0;
  v.indivclusterindex.allocate(n);
  if (v.numsex == 1 || v.allmonogamy == 0) {
    v.indivcluster1.allocate(slots);
    v.indivcluster2.allocate(slots);
    v.indivclustern.allocate(slots);
    v.indivclusterm.allocate(slots);
    v.indivclusterf.allocate(slots);
  }
  if (v.numsex == 1) v.indivclusterj.allocate(slots);
}

// Allocates the shared scratch vectors of length N = max((3 - numsex) n +
// max(n, 100), largest candidate count), all zero or false. All processes.
void allocatescratch() {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const std::int64_t big =
      std::max<std::int64_t>(static_cast<std::int64_t>(3 - v.numsex) * n + std::max(n, 100), maxcandidate());

  v.kdxtgt.allocate(big);
  v.ldxtgt.allocate(big);
  // One numbering serves every caller that needs 1..k for k up to 3n.
  v.number1tgt.allocate(static_cast<std::int64_t>(3) * n);
  for (std::int64_t k = 1; k <= 3LL * n; ++k) v.number1tgt(k) = static_cast<std::int32_t>(k);
  a.selectedprntidxq1.allocate(big);
  a.selectedprntidxq2.allocate(big);
  a.selectedprntidxq3.allocate(big);
  a.selectedindivq.allocate(big);
  a.selectedindivq.fill(&a.falsetgt);
}

// Allocates the per-locus, per-offspring and candidate arrays, empties the
// configuration archive and sets the fixed column views. All processes.
void allocatelocusspace() {
  auto& v = variables;
  auto& a = annealvariables;
  auto& lv = likelihoodvar;
  const std::int32_t n = v.smplsize;
  const std::int32_t nl = v.numloci;
  const std::int32_t cmax = maxcandidate();

  v.obsnumallele.allocate(nl);
  v.transrate.allocate(nl);
  v.locusorder.allocate(nl);
  for (int l = 1; l <= nl; ++l) v.locusorder(l) = l;
  v.btindivloc.allocate(n, 3);
  v.indivlogl.allocate(n);
  v.locuserror.allocate(nl);
  v.crfamilylogl.allocate(n);
  if (v.allowinbreeding == 1) {
    // 1.0 marks a value not computed yet.
    v.inbindivlogl.allocate(n);
    v.inbindivlogl.fill(1.0);
    if (v.numsex == 1) {
      v.inbindivloglself.allocate(n);
      v.inbindivloglself.fill(1.0);
    }
  }
  if (v.numsex == 1) {
    v.indivloglself.allocate(n);
    lv.i1bflag.allocate(10);
  }
  v.sibshipsizedist.allocate(Bounds(0, static_cast<std::int64_t>(3 - v.numsex) * n), v.numsex);
  if (v.haplodiploid == 1) v.transratehaploid.allocate(2, nl);
  v.candidatelogl.allocate(cmax, 2);
  a.unassignedcnd.allocate(cmax, 2);
  v.inferparent.allocate(n, 2);
  v.inferparent2.allocate(n, 2);
  v.btinferparent.allocate(n, 2);

  a.configarchive.clear();

  v.indivlocptr14 = column(a.indivloc1, 4);
  v.indivlocptr21 = column(a.indivloc2, 1);
  v.indivlocptr22 = column(a.indivloc2, 2);
  v.indivlocptr24 = column(a.indivloc2, 4);
  if (v.crindivloc.allocated()) a.clusterid = column(v.crindivloc, 3);
}

}  // namespace vorpel
