// The genotyping-error model: P(observed genotype | true genotype) at one locus.
//
// A closed form (errscale, configgtop, prbg_p) gives the probability from the
// locus's allele count, dropout rate and other-error rate; phenotypegivengenotype
// stores it per locus (one vector per error class) and prbgtop / prbgtophaploid
// read it back in constant time.
//
// Processes: any; every process keeps its own tables.
#pragma once

#include <cstdint>

namespace vorpel {

// Effective other-error rate E of a locus with n alleles and other-error rate e.
double errscale(std::int32_t n, double e);
// Error code 1..7 of observed (o1, o2) against true (t1, t2); with o2 <= 0 the
// dominant true-genotype code t1 + t2 - 1.
std::int32_t configgtop(std::int32_t t1, std::int32_t t2, std::int32_t o1, std::int32_t o2);
// P(observed (o1, o2) | true (t1, t2)) for n alleles, dropout rate dr and effective
// other-error rate E; code 0 derives the error code, any other value is used as it.
double prbg_p(std::int32_t o1, std::int32_t o2, std::int32_t t1, std::int32_t t2, std::int32_t n, double dr, double E,
              std::int32_t code);
// Fills transrate (and transratehaploid for haplodiploid data) of loci first..last.
void phenotypegivengenotype(std::int32_t first, std::int32_t last);
// P(observed (o1, o2) | true (t1, t2)) at locus l from the stored tables.
double prbgtop(std::int32_t t1, std::int32_t t2, std::int32_t o1, std::int32_t o2, std::int32_t l);
// P(observed allele | true allele) of a haploid genotype at locus l (a, b in either order).
double prbgtophaploid(std::int32_t a, std::int32_t b, std::int32_t l);

}  // namespace vorpel
