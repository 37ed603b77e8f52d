// The packed genotype stores of offspring and candidates, the unpacked copy of
// this process's two-allele offspring genotypes, and the screening aids read
// from the offspring store (steps of the table set-up).
//
// Processes: every process calls these routines, each on its own copy of the
// records and its own locus ranges; nothing is exchanged.
#pragma once

namespace vorpel {

// Packed genotype stores of the offspring and the candidates; frees the raw genotypes.
void packgenotypes();
// Loci every family passes, and the loci with missing offspring genotypes.
void setpasslocus();
void setoffmissdata();
// Unpacks this process's portion of the two-allele genotypes into indivgtype1.
void setgtype2();

}  // namespace vorpel
