// Module `annealvariables`: the annealing search's records and the scratch
// marks other stages share with it.
#pragma once

#include <cstdint>
#include <string>

#include "control/farray.hpp"

namespace vorpel {

// One configuration of the archive; defined by the archive routines.
struct ConfigRecord;

struct AnnealVariables {
  // Scratch marks per candidate number, all zero between uses.
  FArray<std::int8_t, 1> selectedprntq{"selectedprntq"};
  // Cells holding true and false; logical views point at them.
  std::uint8_t truetgt = 1;
  std::uint8_t falsetgt = 0;

  // ---- Run-wide initialisation and work space ----
  // Date (ccyymmdd) and clock time (hhmmss.sss): 1 first start of the search,
  // 2 this execution's start, 3 the last progress record.
  FArray<std::string, 1> date2 = farray_of<std::string, 1>(3);
  FArray<std::string, 1> time2 = farray_of<std::string, 1>(3);

  // Move and configuration work space.
  FArray<std::int32_t, 1> numindivlocidx{"numindivlocidx"};
  FArray<std::int32_t, 2> indivlocidx{"indivlocidx"};
  FArray<std::int32_t, 2> clustersize{"clustersize"};
  FArray<std::int32_t, 1> clustersizet{"clustersizet"};
  FArray<std::int32_t, 2> indivloc1{"indivloc1"};
  FArray<std::int32_t, 2> indivloc2{"indivloc2"};
  FArray<std::int32_t, 2> indivloc3{"indivloc3"};
  FArray<std::int32_t, 1> parentidx1{"parentidx1"};
  FArray<std::int32_t, 1> parentidx2{"parentidx2"};
  FArray<std::int32_t, 1> parentchd{"parentchd"};
  FArray<std::int32_t, 2> familyidx2{"familyidx2"};
  FArray<std::int32_t, 2> numpartner1{"numpartner1"};
  FArray<std::int32_t, 1> numfamilymember1{"numfamilymember1"};
  FArray<std::int32_t, 1> numfamilymember2{"numfamilymember2"};
  FArray<std::int32_t, 2> indivclusterid{"indivclusterid"};
  FArray<std::int32_t, 2> setknownsibindiv{"setknownsibindiv"};
  FArray<std::int8_t, 1> selectedfamily{"selectedfamily"};
  FArray<std::int16_t, 1> familymember1{"familymember1"};
  FArray<std::int16_t, 1> sibloc1{"sibloc1"};
  FArray<std::int16_t, 1> familymembertgt{"familymembertgt"};

  // Tables of a cluster that is one full-sib family, and the views that the
  // family builder points at them or at a cluster slot's tables (null = nothing).
  FArray<std::int32_t, 1> locpartner1tgt{"locpartner1tgt"};
  FArray<std::int32_t, 1> partner1tgt{"partner1tgt"};
  FArray<std::int16_t, 2> familyidx1tgt{"familyidx1tgt"};
  FArray<std::int16_t, 2>* familyidx1 = nullptr;
  FArray<std::int32_t, 1>* locpartner1 = nullptr;
  FArray<std::int32_t, 1>* partner1 = nullptr;
  // indivloc12(1) = indivloc1, indivloc12(2) = indivloc2.
  FArray<FArray<std::int32_t, 2>*, 1> indivloc12{"indivloc12"};

  // Shared scratch vectors (1:N), all zero between uses.
  FArray<std::int32_t, 1> selectedprntidxq1{"selectedprntidxq1"};
  FArray<std::int8_t, 1> selectedprntidxq2{"selectedprntidxq2"};
  FArray<std::int32_t, 1> selectedprntidxq3{"selectedprntidxq3"};
  // Logical views (1:N), each pointing at truetgt or falsetgt; falsetgt between uses.
  FArray<std::uint8_t*, 1> selectedindivq{"selectedindivq"};

  // Candidates left unassigned per sex (1:Cmax, 1:2).
  FArray<std::int8_t, 2> unassignedcnd{"unassignedcnd"};
  // Parent-offspring assignment lists, allocated only when some offspring is a candidate.
  FArray<std::int32_t, 2> poassign{"poassign"};
  FArray<std::int32_t, 1> npoassign{"npoassign"};
  FArray<std::int32_t, 1> ipoassign{"ipoassign"};
  // Column 3 (cluster numbers) of the current configuration crindivloc.
  FView<std::int32_t> clusterid;

  // Configuration archive, a list sorted by log likelihood (empty: all null).
  ConfigRecord* confighead = nullptr;
  ConfigRecord* configtail = nullptr;
  ConfigRecord* configptr = nullptr;
  ConfigRecord* configptr1 = nullptr;
  ConfigRecord* configptr2 = nullptr;

  // ---- Locus classes and table set-up ----
  // Total number of observed alleles over all loci.
  std::int32_t nallallele = 0;
  // One logical view per sibship label value, each pointing at falsetgt between uses.
  FArray<std::uint8_t*, 1> knownsibshipq{"knownsibshipq"};

  // ==== Family structure loaded for the likelihood engine (by a family builder) ====
  // Members of each full-sib family (views of familymembertgt) and the largest
  // number of mates of one father (1) and of one mother (2).
  FArray<FView<std::int16_t>, 1> familymember{"familymember"};
  FArray<std::int32_t, 1> maxnumpartner = farray_of<std::int32_t, 1>(2);
  // ==== end of the family structure block ====
};

inline AnnealVariables annealvariables;

}  // namespace vorpel
