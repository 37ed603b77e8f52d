// Transmission, observation and scaling tables built per error class by the
// table set-up, and read by the family likelihood engine.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

// ---- Parent-offspring and selfing tables ----
// Observation tables of the error-prone loci with more than two alleles in first..last.
void initialprbgtop(std::int32_t first, std::int32_t last);
// Selfing tables per error class for loci first..last (monoecious data only).
void calculateprbgtopself(std::int32_t first, std::int32_t last);
// P(observed (o1, o2) | offspring of parent (a, b) selfed) at locus l; also stored in p.
double prntselfedoffprob(double& p, std::int32_t a, std::int32_t b, std::int32_t o1, std::int32_t o2, std::int32_t l);

// ---- Scaling tables ----
// Sets the run-wide constant scale2const from the allele frequencies and error rates.
void scale2const();
// Makes scale2(0..k) valid (the effective count of a full-sib family of k offspring).
void setscale2(std::int32_t k);
// Per-class coefficients scaleloc of the loci with more than two alleles.
void locusscale();

// ---- Full-sib transmission tables ----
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
