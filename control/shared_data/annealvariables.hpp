// Module `annealvariables`: the annealing search's records and the scratch
// marks other stages share with it.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "control/farray.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/record.hpp"

namespace vorpel {

struct AnnealVariables {
  VORPEL_MODULE_RECORD(AnnealVariables);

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

  // Configuration archive: its records in decreasing log likelihood (of
  // equal ones the later added first).
  std::list<ConfigRecord> configarchive;

  // ---- Configurations: family structure, focal clusters, move description ----
  // Members of each full-sib family of the loaded structure (views into familymembertgt).
  FArray<FView<std::int16_t>, 1> familymember{"familymember"};
  // Largest number of mates of one father (1) and of one mother (2) in the structure.
  FArray<std::int32_t, 1> maxnumpartner = farray_of<std::int32_t, 1>(2);
  // Focal-slot cache: the cluster each focal slot holds (0 none), and the
  // cluster slot the last call loaded (0 = cache hit, nothing loaded).
  FArray<std::int32_t, 1> lastfamilyid = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 1> focalclusteridx = farray_of<std::int32_t, 1>(2);
  // Focal slot 1 (the mover's cluster): fathers and mothers, joint-index
  // offsets (0, nf), number of full-sib families, and the cluster slot whose
  // mating tables locpartner1, partner1 and familyidx1 read (0 = the fixed
  // one-family tables).
  FArray<std::int32_t, 1> nparent1 = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 1> lparent1 = farray_of<std::int32_t, 1>(2);
  std::int32_t numberfsfamily1 = 0;
  std::int32_t focalslot1 = 0;
  // Focal slot 2 (the host cluster): fathers and mothers, full-sib families,
  // members before each family (F2 + 1 entries) and the members by family.
  FArray<std::int32_t, 1> nparent2 = farray_of<std::int32_t, 1>(2);
  std::int32_t numberfsfamily2 = 0;
  FArray<std::int32_t, 1> familymemberloc2{"familymemberloc2"};
  FArray<std::int16_t, 1> familymember2{"familymember2"};
  // Move description: 1 sibship move, 2 parentage move; the mover; its
  // current father and mother; the destination father, mother and cluster;
  // rows of indivloc1 and indivloc2.
  std::int32_t movingtype = 0;
  std::int32_t moveindiv = 0;
  FArray<std::int32_t, 1> movefamily = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 1> hostfamily = farray_of<std::int32_t, 1>(3);
  FArray<std::int32_t, 1> numindiv = farray_of<std::int32_t, 1>(2);
  // Threads of the large double loops of the monogamous move score (2; 1
  // runs them on the calling thread; the sums are the same bit for bit).
  std::int32_t pairthreads = 2;

  // ---- Move proposals: host family and candidate-parent changes ----
  // Local ids of the host father and mother in the focal slot they were drawn
  // in (nparent + 1 for a parent new to that cluster).
  FArray<std::int32_t, 1> hostfamilyid = farray_of<std::int32_t, 1>(2);
  // The proposed candidate changes of the last call of parentageassign: per sex
  // the number of entries, the offspring of entry k, and its candidate before
  // (1) and after (2) the move (0 none). The two tables grow, never shrink.
  FArray<std::int32_t, 1> numindivparentage = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 2> indivparentage{"indivparentage"};
  FArray<std::int32_t, 3> inferparentage{"inferparentage"};
  // Validity check of a proposal: 1 when the last accepted proposal changes
  // nothing and was let through (with probability rate), else 0.
  std::int32_t equalconfig = 0;
  // Order of the two passes of the full-likelihood move screen, fixed at its
  // first call of the run: 1 current configuration first, 2 proposed first
  // (-1 not yet chosen).
  std::int32_t istart = -1;

  // ---- Locus classes and table set-up ----
  // Total number of observed alleles over all loci.
  std::int32_t nallallele = 0;
  // One logical view per sibship label value, each pointing at falsetgt between uses.
  FArray<std::uint8_t*, 1> knownsibshipq{"knownsibshipq"};

  // ==== Annealing chain: cooling factor, number of temperatures, move rate, CPU minutes ====
  // Factor of the temperature from one temperature to the next.
  double ratiotemprature = 0.92;
  // Temperatures of a chain at most.
  std::int32_t ntemprature = 0;
  // Move rate: 1.0 at the start of a chain and at its first improvement,
  // x ratiotemprature at every temperature that starts afresh.
  double rate = 1.0;
  // Minutes of CPU time of earlier executions (1) and of this execution (2).
  FArray<double, 1> timespent = farray_of<double, 1>(2);
  // 1 once a checkpoint could not be written and the screen has said so.
  std::int32_t checkpointfailed = 0;
  // ==== end of the annealing chain block ====
};

inline AnnealVariables annealvariables;

}  // namespace vorpel
