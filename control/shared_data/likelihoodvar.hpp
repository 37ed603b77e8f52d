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
};

inline LikelihoodVar likelihoodvar;

}  // namespace vorpel
