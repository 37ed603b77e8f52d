// Genotype probabilities of single individuals and of pairs of a given
// relationship at one locus, under the genotyping-error model and the working
// allele frequencies, and the per-individual multilocus log likelihoods built
// on them. Every routine returns probabilities, not logarithms, unless its
// output is said to be a log likelihood.
#pragma once

#include <array>
#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

// Jacquard's nine condensed identity coefficients, indexed 1..9:
//  1: x1 = x2 = y1 = y2 (identical by descent)   2: x1 = x2, y1 = y2, nothing shared
//  3: x1 = x2 = one allele of Y, Y's other not   4: x1 = x2, Y outbred, nothing shared
//  5, 6: as 3, 4 with X and Y exchanged          7: X's two alleles = Y's two, outbred
//  8: exactly one allele shared, outbred         9: nothing identical
struct IdentityCoef {
  std::array<double, 9> d{};
  double operator()(int s) const { return d[static_cast<std::size_t>(s - 1)]; }
  double& operator()(int s) { return d[static_cast<std::size_t>(s - 1)]; }
};

// P(true X = x1/x2 and true Y = y1/y2 | delta); alleles are positions in the
// pooled frequencies `afr`. y2 <= 0: Y is haploid with allele y1.
double prbgdyad(int x1, int x2, int y1, int y2, const IdentityCoef& delta);

// P(observed X = (x1, x2) and observed Y = (y1, y2) | delta) at locus l; y2 = 0:
// Y is haploid with allele y1. Both genotypes must be present. reuse != 0 keeps
// the set-up of the previous call (same locus and genotypes, other delta).
double prbpdyad(int x1, int x2, int y1, int y2, const IdentityCoef& delta, int l, int reuse);

// out := prbpdyad of genotypes gx and gy, Y taken as haploid when ploidyY = 1.
// The result is a probability, not its logarithm.
void compute_dyad_locus_logl(int ploidyY, int l, const std::array<std::int32_t, 2>& gx,
                             const std::array<std::int32_t, 2>& gy, const IdentityCoef& delta, double& out, int reuse);

// out := P(observed genotype g) of one individual of inbreeding coefficient F
// and ploidy 1 or 2 at locus l; 1 for a missing genotype.
void probsinglegtype(double F, int ploidy, int l, const std::array<std::int32_t, 2>& g, double& out);

// Fills locus2gtypefre with the genotype frequencies of the locus2 positions
// a..b (column c = position a + c); (0, 0) empties it.
void computegtypefre(int a, int b);

// out(1..n) := multilocus log likelihoods of individuals 1..n of a group, each
// taken as an unrelated individual of inbreeding coefficient F (0 when not a
// number or negative): who = 0 offspring, 1 candidate fathers, 2 candidate
// mothers. A genotype of probability at most kTinyProb adds kImpossibleLogL.
void singleindivlikelihood(double F, int n, int who, FView<double> out);
void singleindivlikelihood(double F, int n, int who, FArray<double, 1>& out);

// Fills candidatelogl and sumcndlogl of the sexes with candidates.
void singleparentlikelihood(double F);

}  // namespace vorpel
