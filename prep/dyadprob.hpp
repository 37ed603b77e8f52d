// Genotype probabilities of pairs of a given relationship at one locus, under
// the genotyping-error model and the working allele frequencies, from the
// nine condensed identity states. The results are probabilities, not
// logarithms.
//
// Processes: any; the reuse state of prbpdyad (module dyadprbvariables) is the
// calling process's own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

}  // namespace vorpel
