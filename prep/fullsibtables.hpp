// Full-sib transmission tables of the error classes: family probabilities on
// small pooled allele systems, their 100 x ln copies selected by per-pair
// codes, and the dominant-marker tables; built by the table set-up and read by
// the family likelihood engine.
//
// Processes: every process builds its own copy of the tables; nothing is
// exchanged. computeprob, computeprobdominant and copyprob may be called by
// any process.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

// One observation: observed alleles (o1, o2) and its multiplicity.
struct Observation {
  std::int32_t o1 = 0, o2 = 0, mult = 1;
};
// Family probability of every parental pair over the pooled alleles alleles(1..n)
// at locus l, for the observations obs(1..nobs): values(i, j) over father
// genotype (diploid, i <= j; all when mirror != 0) or allele (haplodiploid) and
// mother genotype, divided by its largest entry, whose log goes to lnmax.
void computeprob(std::int32_t locus, const Observation* obs, std::int32_t nobs, const std::int32_t* alleles,
                 std::int32_t n, FArray<double, 2>& values, std::int32_t mirror, double& lnmax);
// One offspring's phenotype probability for each of the six dominant parental pairs.
void computeprobdominant(std::int32_t locus, std::int32_t phenotype, double out[6]);
// Log copy of table over n alleles, indexed by the father's two alleles (diploid)
// or allele (haplodiploid, second index 1), into values(:, :, :, c).
void copyprob(std::int32_t n, std::int32_t b, FArray<double, 4>& values, std::int32_t c, FArray<double, 2>& table);

// Empties the kernel's slice cache: slices 2..5 of the one-genotype class
// tables hold slice 1 raised to a family's scaled count. The cache is valid
// only while the class tables and the scaled counts of each error class stay
// as they were, so every rebuild of either empties it.
void clearslicecache();
// Per-class tables of loci first..last (set-up steps of both modes).
void codominantclasstables(std::int32_t mode, std::int32_t first, std::int32_t last);
void dominantclasstables(std::int32_t first, std::int32_t last);
// Debug check that the per-class tables are valid for locus l (after a
// single-locus rebuild only that locus's are).
void assertclasstables(std::int32_t l);

}  // namespace vorpel
