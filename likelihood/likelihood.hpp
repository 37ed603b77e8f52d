// Family likelihood engine: the log likelihood of the loaded family structure
// at one locus, and the tables it is computed from.
//
// The engine keeps its state in the module records (likelihoodvar,
// familyloglvar, absorbvar): preparevariable derives the structure's tables
// from the family structure a builder loaded, and familylocuslogl then scores
// the structure locus by locus. The routines are not re-entrant.
#pragma once

#include <cstdint>

namespace vorpel {

// Derives the family tables of the loaded structure (nparent, nchild,
// familystructure, parentjdx). flag: 0 done, 5014 the peeling parent table
// could not be allocated. nfamily: the builder's family count, or 0 to count
// the pairs with offspring. locus: 0 sizes the distinct-genotype record for
// every locus with more than two alleles, else for that locus only.
// selfest: 1 estimates the selfing parents' inbreeding (selfing model).
void preparevariable(std::int32_t& flag, std::int16_t nfamily, std::int32_t locus, std::int32_t selfest);
// Work arrays of module familyloglvar for the loaded structure.
void setfamilyloglvar();

// ln L of the loaded structure at one locus: 0 when the locus carries no
// information, -1e300 when the structure is impossible there.
void familylocuslogl(std::int32_t locus, std::int32_t nallele, std::int32_t ngenotype, double& logl);

// Parents' genotype weights at the locus into crrtgenotypefre; logl becomes
// -1e300 when an imposed genotype is impossible, else is left as it is.
void setgtypefre(std::int32_t locus, std::int32_t nallele, double& logl);

// Counts, for families first..last, the members showing each two-allele code
// 1..n at the locus (position = the locus's place in locus2) into kg.
void locus2gtype(std::int32_t position, std::int32_t locus, std::int32_t first, std::int32_t last, std::int32_t n);
// Puts family f's local allele list into the canonical order of the
// error-free kernel; g holds its q distinct genotypes as allele pairs
// (heterozygotes first): g[2k-2], g[2k-1] for genotype k.
void reorderallelefs(std::int32_t f, std::int32_t q, const std::int8_t* g);

}  // namespace vorpel
