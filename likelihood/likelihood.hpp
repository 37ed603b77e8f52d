// Family likelihood engine: the log likelihood of the loaded family
// structure, summed over loci and processes, and at one locus; the screens
// that reject impossible structures; and the tables it is computed from.
//
// How a later stage scores a structure: a family builder loads nparent,
// nchild, familystructure, numberfsfamily and parentjdx (and points
// inferparentprt at the configuration whose candidates are assigned); then
// familylikelihood returns its log likelihood. The engine keeps its state in
// the module records (likelihoodvar, familyloglvar, absorbvar): preparevariable
// derives the structure's tables, familylocuslogl scores it locus by locus.
// The tables stay valid until the next structure is prepared. The routines
// are not re-entrant.
//
// Processes: with variables.parallelq = 1 familylikelihood is collective:
// every process must call it at the same point with the same structure and
// arguments; each computes its own loci, the values are merged, and every
// process adds them in locus order, so that all return bit for bit the value
// one process computes alone. With parallelq = 0 each process computes alone and no process
// communicates. Every other routine here is local to the calling process.
#pragma once

#include <cstdint>

namespace vorpel {

// ---- Configuration likelihood driver ----

// ln L of the loaded structure: its prior term plus the locus log
// likelihoods, or -1e300 when the structure is rejected (too large, or
// excluded by a screen) or impossible. threshold: the locus sum stops as soon
// as it falls below it (-1e300: the full value). check: 1 runs the half-sib
// and candidate-parent screens. skip: non-zero skips the full-sib screen.
// count: the builder's member count; 0 or more prepares the tables first
// (1 or 2 also tries the pair shortcut), -1 uses the tables as prepared.
// A value that is not finite stops the run ("FamilyLikelihood").
// Processes: collective when parallelq = 1 (see above), else local.
void familylikelihood(double& logl, double threshold, std::int32_t check, std::int32_t skip, std::int32_t count);

// Shortcut for clusters of one or two offspring without candidate or known
// parents: the single-offspring value (or its inbred cache, filled on first
// use) or the pair-matrix entry. flag: 1 when logl was given, 0 when the
// structure must be computed in full. Local to the calling process.
void usepairwiselogl(std::int32_t& flag, double& logl, std::int32_t count);

// The sibship-size prior term that familylikelihood adds for the structure
// whose family tables are prepared (the last one it loaded); the pair tables
// hold values without it.
double familyprior();

// familylikelihood of the structure the records hold, with the screens, less
// its prior term (unchanged when impossible): the loci alone.
double structurelogl();

// ---- Exclusion screens (ok: 1 pass, 0 excluded; local unless stated) ----

// Full-sib families at error-free codominant loci: no more distinct alleles
// and homozygotes than two parents can transmit; records each family's
// distinct genotypes in fsfamilygtype. skip non-zero passes at once.
void locussort(std::int32_t& ok, std::int32_t skip);
// Offspring against the genotypes of the candidates assigned to their
// parents. parallel = 1: only this process's share of the loci (position k
// with k mod numthreads = threadid); the caller combines the verdicts.
void genotypecheckp(std::int32_t& ok, std::int32_t parallel);
// Families whose two parents are candidates, at error-free dominant loci.
void genotypecheckpdom(std::int32_t& ok);
// Parents with several families: one genotype explains all their offspring.
// capacity bounds the distinct heterozygotes kept per parent and locus.
void genotypecheck(std::int32_t& ok, std::int32_t capacity);
// Selfing parents (one-sex data): the selfed family fixes the parent's
// genotype, which must explain its other families.
void selfingcheck(std::int32_t& ok);

// ---- Structure tables and the locus driver ----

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
