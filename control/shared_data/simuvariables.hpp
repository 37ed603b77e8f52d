// Module `simuvariables`: the pairwise stage's simulation records.
#pragma once

#include <cstdint>

#include "control/farray.hpp"
#include "control/shared_data/record.hpp"

namespace vorpel {

struct SimuVariables {
  VORPEL_MODULE_RECORD(SimuVariables);

  // Per offspring j and sex g (a..b, the sexes with excluded sibships): 1
  // when j has an excluded-sibship set for that sex; built by the first
  // sibknownexc call and kept.
  FArray<std::int8_t, 2> sibexc{"sibexc"};

  // Simulated parentage thresholds (sex 1..2 by confidence level 1..10, level
  // 1 = 95% down to level 10 = 50%): diploid offspring with no known parent,
  // diploid offspring with a known parent of the other sex, haploid offspring.
  FArray<double, 2> threshold = farray_of<double, 2>(2, 10);
  FArray<double, 2> threshold2 = farray_of<double, 2>(2, 10);
  FArray<double, 2> thresholdh = farray_of<double, 2>(2, 10);
  // Per-locus pair caches of the parentage simulation: (1..9 + 2 haplodiploid,
  // locus2 position, 1..1) and the partner-missing terms (same, locus2 position).
  FArray<double, 3> dyadlogl2{"dyadlogl2"};
  FArray<double, 2> dyadlogl0{"dyadlogl0"};
  // Clone log likelihood of a pair at a two-allele locus, (0..3 partner code,
  // locus2 position), for the current row offspring; 1 = not computed yet.
  FArray<double, 2> clonedyadll{"clonedyadll"};
  // Replicates this process simulated per parent sex in the last DELTA
  // simulation (skipped and copied replicates not counted): shows what the
  // early stops and the separation rule saved.
  FArray<std::int32_t, 1> nsimulated = farray_of<std::int32_t, 1>(2);

  // ---- Genotype simulation tables (built by inisimuvariables) ----
  // Cumulative missing shares over the loci listed in missingloci (element 0 the count).
  FArray<float, 1> missingrate{"missingrate"};
  FArray<std::int32_t, 1> missingloci{"missingloci"};
  // Loci with a dropout / other-error rate, their running sums, and whether
  // all listed rates are equal (1) per kind of error.
  FArray<std::int32_t, 1> droperrorloci{"droperrorloci"};
  FArray<std::int32_t, 1> othererrorloci{"othererrorloci"};
  FArray<float, 1> cumdroprate{"cumdroprate"};
  FArray<float, 1> cumotherrate{"cumotherrate"};
  FArray<std::int32_t, 1> lociflag = farray_of<std::int32_t, 1>(2);
  // Two-allele loci: (p1^2, 1 - p2^2); observed code shares (only when no
  // locus has more than two alleles).
  FArray<float, 2> cumulativeallelefre2{"cumulativeallelefre2"};
  FArray<float, 2> cumgtypefre{"cumgtypefre"};
  // Multi-allelic loci: block offsets and cumulative allele frequencies (each block ends in 2).
  FArray<std::int32_t, 1> locfre3{"locfre3"};
  FArray<float, 1> cumallelefre3{"cumallelefre3"};
  // ln P(single genotype): (code, locus2 position, ploidy) and, per
  // multi-allelic locus and ploidy, by row-order index (ploidy 2) or allele (ploidy 1).
  FArray<double, 3> indiv1locus2logl{"indiv1locus2logl"};
  FArray<FArray<double, 1>, 2> indiv1locus3logl{"indiv1locus3logl"};
  // The simulated candidate being scored and the simulated offspring (allele
  // pairs by locus), and the offspring's code (two-allele loci) or genotype id.
  FArray<std::int8_t, 2> simcndgtype{"simcndgtype"};
  FArray<std::int8_t, 2> simoffgtype{"simoffgtype"};
  FArray<std::int16_t, 1> simoffgtype2{"simoffgtype2"};
  // Pair cache of the multi-allelic loci: block offsets and values (-1 = not computed).
  FArray<std::int32_t, 1> podyadloc{"podyadloc"};
  FArray<double, 1> podyadlogl3{"podyadlogl3"};
  // Genotype ids (locus, sex) of the two parents of offspring 1 while the
  // simulation scores trios: while allocated, the likelihood engine reads
  // every candidate parent of that sex from here instead of the candidate store.
  FArray<std::int16_t, 2> cndgtype3{"cndgtype3"};
  // Trio log likelihoods of the current simulated offspring and known parent
  // per locus (values above 0: not computed): (candidate code 0..3, locus2
  // position) and (candidate genotype id 0..maxnumgenotype + 2, locus3
  // position); id 0 / code 0 is an untyped candidate, the last two ids the
  // shared slots (error-free loci) of homozygous / heterozygous candidates
  // sharing no allele with the offspring or the known parent (held without
  // the candidate's own genotype probability).
  FArray<double, 2> locuslogl2{"locuslogl2"};
  FArray<double, 2> locuslogl3{"locuslogl3"};
};

inline SimuVariables simuvariables;

}  // namespace vorpel
