// Module `likelihoodvar`: the family likelihood engine's tables and per-locus work records.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct LikelihoodVar {
  // ---- Run-wide initialisation and work space ----
  // ln(1e290): the start value of the layered peeling's products.
  double bigdblelog = 0.0;
  // Per-family table views and shortcut codes, re-allocated per family structure.
  FArray<FView2<double>, 1> fsprobptr{"fsprobptr"};
  FArray<std::int8_t, 1> fsprobidx{"fsprobidx"};
  // Parents' genotype-class maps (idxloc from 0).
  FArray<std::int32_t, 1> idxloc{"idxloc"};
  FArray<std::int32_t, 1> idxtgt{"idxtgt"};
  // Parents' local allele lists.
  FArray<std::int8_t, 1> allelehs{"allelehs"};
  FArray<std::int8_t, 1> allelehsnum{"allelehsnum"};
  FArray<std::int32_t, 1> allelehsloc{"allelehsloc"};
  // Selfing parents of a structure (element 0 the count).
  FArray<std::int32_t, 1> selfprnt{"selfprnt"};
  // Monoecious flags (1:10).
  FArray<std::int8_t, 1> i1bflag{"i1bflag"};
  // Offspring genotype codes at this process's two-allele positions
  // (1:smplsize, l2thread(1):l2thread(2)): 0 missing, 1 and 2 homozygotes, 3 heterozygote.
  FArray<std::int8_t, 2> indivgtype1{"indivgtype1"};

  // ---- Locus classes and table set-up ----
  // Per parent, the genotypes still needed at an error-free two-allele locus.
  FArray<std::int16_t, 1> userowsnp{"userowsnp"};
  // Memo of scaled genotype counts (regrown by the engine).
  FArray<std::int32_t, 2> scaleidx{"scaleidx"};
  // Index of the allele pair (u, v) among the genotypes of a alleles, in the
  // a x a block starting after fsgtypeidloc(a); element 1 of both holds the total.
  FArray<std::int32_t, 1> fsgtypeidloc{"fsgtypeidloc"};
  FArray<std::int32_t, 1> fsgtypeid{"fsgtypeid"};

  // ---- Full-sib kernels and peeling of single-mate parents ----
  // Monoecious data: per absorption step, the other-role parent that receives
  // the mate's weights (0 none, -1 not yet decided at this plan).
  FArray<std::int32_t, 1> copyfre{"copyfre"};
  // Two-allele kernel: per absorption position, whether one of the family's
  // parents has a single mate (1), not (0), or not yet known (-1).
  FArray<std::int8_t, 1> flagsnp{"flagsnp"};

  // ---- PENDING (engine2): family tables, per-locus tables and the absorption
  // plan that the engine's first part (preparevariable, locus driver) also
  // defines; reconcile with theirs at merge. ----
  // Structure counts: nallparent = nparent(1) + nparent(2); maxnumparent the larger.
  std::int32_t nallparent = 0;
  std::int32_t maxnumparent = 0;
  std::int32_t numfsibship = 0;
  // Joint parent index offsets (0, nparent(1)).
  FArray<std::int32_t, 1> npstartloc1 = farray_of<std::int32_t, 1>(2);
  // Father and mother of each full-sib family (1:2, f) and its member count.
  FArray<std::int32_t, 2> clusterfamily{"clusterfamily"};
  FArray<std::int32_t, 1> clusterfamilysize{"clusterfamilysize"};
  // Mates of each joint parent (0 = count), family numbers of father-mother pairs.
  FArray<std::int16_t, 2> mate1{"mate1"};
  FArray<std::int32_t, 2> fsibid{"fsibid"};
  // Families per parent (hsib2) and their per-locus working copy (hsib);
  // families still present at the locus (fsib).
  FArray<std::int32_t, 1> hsib2{"hsib2"};
  FArray<std::int32_t, 1> hsib{"hsib"};
  FArray<std::int8_t, 1> fsib{"fsib"};
  // Candidate behind each joint parent (0 = none), its genotype at the locus.
  FArray<std::int32_t, 1> knownprt{"knownprt"};
  FArray<std::int8_t, 2> prntgtype{"prntgtype"};
  std::int32_t allprntgtypemissingq = 1;
  // power2(n) = 0.5 and power3(n) = 0.75 raised to scale2(n).
  FArray<double, 1> power2{"power2"};
  FArray<double, 1> power3{"power3"};
  // Locus state: kind flags, the full-sib shortcut and the running log constant.
  std::int32_t crrtmarkerdomq = 0;
  std::int32_t crrtmarkercodomq = 1;
  std::int32_t purefsshortcut = 0;
  double loglikehoodconst = 0.0;
  // Family tables: fsprob(father class, fsprobloc(f) + mother class).
  FArray<double, 2> fsprob{"fsprob"};
  FArray<std::int16_t, 1> fsprobdim{"fsprobdim"};
  FArray<std::int16_t, 2> equirowcol{"equirowcol"};
  // Parent genotype weights: parent p's block is hsprobloc(p)+1 .. hsprobloc(p+1).
  FArray<double, 1> crrtgenotypefre{"crrtgenotypefre"};
  FArray<std::int32_t, 1> hsprobloc{"hsprobloc"};
  FArray<std::int16_t, 1> hsprobdim{"hsprobdim"};
  // Distinct offspring genotypes of each family from clusterfamilyloc(f) + 1.
  FArray<std::int32_t, 1> clusterfamilyloc{"clusterfamilyloc"};
  FArray<std::int8_t, 2> fsgtype{"fsgtype"};
  FArray<std::int32_t, 1> numfsgtype{"numfsgtype"};
  FArray<double, 1> numfsgtypescaled{"numfsgtypescaled"};
  // Local allele list of each family.
  FArray<std::int8_t, 1> allelefs{"allelefs"};
  FArray<std::int32_t, 1> locallelefs{"locallelefs"};
  FArray<std::int32_t, 1> numallelefs{"numallelefs"};
  // Possible classes of the error kernels' families: (0, f) count, then the
  // classes (or the first and last one); bit words of the possible classes.
  FArray<std::int16_t, 2> fsgtypeidx{"fsgtypeidx"};
  FArray<std::int32_t, 2> fsgtypejdx{"fsgtypejdx"};
  // Absorption plan: families in order, (absorbed parent, mate) per step,
  // (steps, end of list, selfed families, families set aside at the locus).
  FArray<std::int32_t, 1> nabsorb{"nabsorb"};
  FArray<std::int32_t, 2> iabsorb{"iabsorb"};
  FArray<std::int32_t, 1> mabsorb = farray_of<std::int32_t, 1>(4);
  // Families without typed offspring at the locus ((0) = count), largest family.
  FArray<std::int16_t, 1> fsibnodata{"fsibnodata"};
  std::int32_t maxfsibsize = 0;
  // ---- end PENDING (engine2) ----
};

inline LikelihoodVar likelihoodvar;

}  // namespace vorpel
