// Full-sib family kernels of error-free and dominant loci, the absorption
// plan of a family structure, and the peeling of single-mate parents.
//
// All of them work on the engine's module records (likelihoodvar, variables):
// the loaded structure, the per-locus allele and genotype tables and the
// parents' genotype weights that the locus driver sets before the call.
#pragma once

#include <cstdint>

namespace vorpel {

// Full-sib table of family f at an error-free codominant locus with more than
// two alleles (n local alleles, r distinct offspring genotypes, position k in
// the absorption order, absorption flag of the driver). Writes the table,
// folds it into the single mate (absorb mode) or, for one full-sib family,
// computes the locus log likelihood (scalar mode). valueq = 1 says that value
// is the locus result (the scalar mode's value, or kImpossibleLogL when no
// parent pair can produce the offspring); valueq = 0 leaves value unused.
void fsprobcompute1(std::int32_t f, std::int32_t n, std::int32_t r, double& value, std::int32_t k, std::int32_t flag,
                    std::int32_t& valueq);

// Full-sib table of family f at an error-free codominant two-allele locus;
// counts = (distinct heterozygous, distinct homozygous) offspring genotypes.
void fsprobcomputesnp(std::int32_t f, const std::int32_t counts[2], std::int32_t k, std::int32_t flag);

// Full-sib table of family f at a dominant locus from its numbers of offspring
// with (counts[0]) and without (counts[1]) the band; constant receives the
// table's log constant, which is also added to loglikehoodconst.
void fsprobcomputedom(std::int32_t errors, std::int32_t domclass, std::int32_t f, const std::int32_t counts[2],
                      double& constant);

// Absorption plan of the loaded structure (once per structure).
void findabsorbfamily();

// Carries out the absorption plan at one locus; logl is written when the plan
// absorbs every family or the data are impossible.
void peel(std::int32_t locus, std::int32_t nallele, std::int32_t ngenotype, std::int32_t errorflag, double& logl);

// The locus driver's family loop at error-free codominant and dominant loci:
// one kernel per family in the plan's order, the error-class constant, then
// peel. Returns true when logl is the locus result (finished or impossible);
// false when families remain for the layered peeling.
bool familykernels(std::int32_t locus, std::int32_t nallele, std::int32_t ngenotype, double& logl);

}  // namespace vorpel
