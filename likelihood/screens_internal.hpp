// Helpers shared by the exclusion screens. Internal to the likelihood engine.
#pragma once

#include <cstdint>

namespace vorpel::screens {

// A genotype as two allele numbers, a1 <= a2; (0, 0) when untyped. A haploid
// individual holds its allele twice.
struct Alleles {
  std::int32_t a1 = 0;
  std::int32_t a2 = 0;
};

// An offspring genotype with the offspring's ploidy (1 haploid, 2 diploid).
struct OffspringGenotype {
  std::int32_t a1 = 0;
  std::int32_t a2 = 0;
  std::int32_t ploidy = 2;
};

// Whether genotype p holds allele x.
bool carries(const Alleles& p, std::int32_t x);

// Whether offspring genotype o can come from the given parents (nullptr =
// a parent whose genotype is not known): a heterozygote takes one allele from
// each known parent, a homozygote its allele from both (a haploid offspring
// from its mother only, and it is not tested against a father alone).
bool explained(const OffspringGenotype& o, const Alleles* father, const Alleles* mother);

// Number of distinct genotypes of family f that the full-sib screen recorded
// at locus l (ids in fsfamilygtype(1..n, 1, f, position of l in locus3)); 0
// when none are recorded (two-allele loci included).
std::int32_t recordedgenotypes(std::int32_t f, std::int32_t l);

// Genotype of candidate c of sex s at locus l from the candidate store.
Alleles candidategenotype(std::int32_t l, std::int32_t sex, std::int32_t c);

}  // namespace vorpel::screens
