// Genotype probabilities of single individuals at one locus, under the
// genotyping-error model and the working allele frequencies, and the
// per-individual multilocus log likelihoods built on them. Every routine
// returns probabilities, not logarithms, unless its output is said to be a
// log likelihood.
//
// Processes: any; each process computes on its own copy of the records.
#pragma once

#include <array>
#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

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
