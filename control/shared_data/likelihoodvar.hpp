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

  // ==== PENDING MERGE with the engine's family tables: the fields below are the
  // ones the error kernels read and write, named and typed as the family-table
  // and locus-driver code declares them; at the merge these lines give way to
  // that block (take theirs, keep nothing of this one). ====
  std::int32_t nallparent = 0;
  std::int32_t maxnumparent = 0;
  FArray<std::int32_t, 1> npstartloc1 = farray_of<std::int32_t, 1>(2);
  std::int32_t numfsibship = 0;
  std::int32_t maxfsibsize = 0;
  FArray<std::int32_t, 1> mabsorb = farray_of<std::int32_t, 1>(4);
  FArray<std::int32_t, 1> nabsorb{"nabsorb"};
  FArray<std::int32_t, 2> iabsorb{"iabsorb"};
  FArray<std::int32_t, 1> hsib2{"hsib2"};
  FArray<std::int32_t, 1> hsib{"hsib"};
  FArray<std::int32_t, 2> clusterfamily{"clusterfamily"};
  FArray<std::int32_t, 1> clusterfamilyloc{"clusterfamilyloc"};
  FArray<std::int32_t, 1> locallelefs{"locallelefs"};
  FArray<std::int8_t, 1> fsib{"fsib"};
  FArray<std::int16_t, 1> fsibnodata{"fsibnodata"};
  FArray<std::int16_t, 1> fsprobdim{"fsprobdim"};
  FArray<std::int32_t, 1> numallelefs{"numallelefs"};
  FArray<std::int8_t, 1> allelefs{"allelefs"};
  FArray<std::int32_t, 1> numfsgtype{"numfsgtype"};
  FArray<std::int8_t, 2> fsgtype{"fsgtype"};
  FArray<double, 1> numfsgtypescaled{"numfsgtypescaled"};
  FArray<std::int16_t, 1> hsprobdim{"hsprobdim"};
  FArray<std::int32_t, 1> hsprobloc{"hsprobloc"};
  FArray<double, 2> fsprob{"fsprob"};
  FArray<std::int16_t, 2> fsgtypeidx{"fsgtypeidx"};
  FArray<std::int32_t, 2> fsgtypejdx{"fsgtypejdx"};
  FArray<double, 1> crrtgenotypefre{"crrtgenotypefre"};
  std::int32_t purefsshortcut = 0;
  double loglikehoodconst = 0.0;
  // Monoecious data: index of parent i of sex s in the other sex (0 = none).
  FArray<std::int32_t, 2> parentjdx{"parentjdx"};
  // ==== end of the pending block ====
};

inline LikelihoodVar likelihoodvar;

}  // namespace vorpel
