// Full-sib family kernels at codominant loci with a genotyping-error model, and
// the absorption product of the peeling that reads their tables.
//
// A family's table T(father class, mother class) lives in the family-table
// store: entry (i, j) is fsprob(i, fsprobloc(f) + j). A one-genotype family may
// instead point fsprobptr(f) at a cached slice of the class tables.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

// The table of family f: fsprobptr(f) when set, else its block of fsprob.
FView2<double> familytable(std::int32_t f);

// Families with at most 8 local alleles and at least two distinct offspring
// genotypes: the table from the coded 100 x ln values of error class c, with
// pair pruning by the bit sets, in write, absorb or scalar mode. impossible
// = 1 when no parent pair is possible; value = the locus result in scalar mode.
void fsprobcompute2(std::int32_t c, std::int32_t f, std::int32_t ngm, std::int32_t ngf, std::int32_t na, std::int32_t r,
                    std::int32_t& impossible, std::int32_t offset, std::int32_t npair, std::int32_t nallele,
                    double& value, std::int32_t k, std::int32_t flag, std::int32_t nwords);

// Families whose offspring all show one genotype: the one-offspring table of
// class c raised to the scaled count, cached per offspring count in slices 2..5.
// sums(1) and sums(2) collect the scaled counts of homozygous and heterozygous
// families; the driver turns them into log constants with fsprobconst1.
void fsprobcompute21(std::int32_t c, std::int32_t f, std::int32_t rows, std::int32_t cols, std::int32_t na,
                     std::int32_t nallele, std::int32_t o, double sums[2]);

// Families with more than 8 local alleles: the log table over the parental
// genotypes left open by screening, exponentiated relative to its best entry.
// side1/side2: genotypes of the first (father) and second (mother) side;
// done = 0 on a normal return, 1 when the family cannot be scored; s = the
// locus's total error rate.
void fsprobcompute3(std::int32_t c, std::int32_t f, std::int32_t side1, std::int32_t side2, std::int32_t na,
                    std::int32_t m, std::int32_t& done, double s);

// The family-kernel loop of a codominant locus with modelled errors (locus
// driver steps 17-18) over the absorption order. Returns true when the locus is
// finished, with its log likelihood in logl (-1e300 impossible, or the result
// of the scalar mode); false when the peeling goes on.
bool errorlocuskernels(std::int32_t locus, std::int32_t nallele, double& logl);

// One peeling step at a codominant locus with modelled errors: multiplies the
// weights 1..rm of mate mp by the probability of family f summed over the
// weights of the absorbed parent ap.
void peelerrorproduct(std::int32_t f, std::int32_t ap, std::int32_t mp, std::int32_t rm, std::int32_t nallele);

}  // namespace vorpel
