// Module `writevar`: the result files' records.
#pragma once

#include <cstdint>
#include <string>

#include "control/farray.hpp"

namespace vorpel {

struct WriteVar {
  // ---- Locus classes and table set-up ----
  // Raw allele names as 4-character texts (-1:largest name), built when the largest is at most 9999.
  FArray<std::string, 1> calleleid{"calleleid"};
  // k/10000 as 5-character texts (0:10000).
  FArray<std::string, 1> cfre{"cfre"};

  // ---- Result stage (allocated by output, kept until the program ends) ----
  // Clone number of each offspring (only when clones are allowed).
  FArray<std::int32_t, 1> cloneconfig{"cloneconfig"};
  // Label of each offspring's father (column 1) and mother (column 2): the
  // candidate's ID or the sex mark and a running number, right-justified in 20.
  FArray<std::string, 2> bestparentid{"bestparentid"};
  // Inferred genotypes of the parents (alleles, rank, parent, sex) and of the
  // offspring (offspring, rank, alleles), with their probabilities.
  FArray<std::int8_t, 4> estprntgtype{"estprntgtype"};
  FArray<float, 3> estprntgtypeprb{"estprntgtypeprb"};
  FArray<float, 2> estchildgtypeprb{"estchildgtypeprb"};
  FArray<std::int8_t, 3> estchildgtype{"estchildgtype"};
  // Per-locus cache of the parent genotype inference; 1 = not computed.
  FArray<double, 3> prntglogl{"prntglogl"};
};

inline WriteVar writevar;

}  // namespace vorpel
