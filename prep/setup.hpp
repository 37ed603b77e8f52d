// Steps of the table set-up (initialfsprob), callable on their own; each reads
// and writes the module records.
#pragma once

#include <cstdint>

namespace vorpel {

// Error status of every locus, the error-free lists and the marker-kind counts.
void seterrorstatus();
// Locus lists by allele count, their positions and the per-process ranges.
void setlocuslists();
// Writes the message of a failed allocation of the locus lists and ends every process.
[[noreturn]] void stoplocuslists();
// Lowers the weight of the sibship-size prior by the share of dominant loci.
void scaleewenprior();
// Error classes of loci first..last (classes numbered from 1 within the call).
void seterrorclasses(std::int32_t first, std::int32_t last);
// Points every locus's transrate view at its class block of a new backing store.
void seterrorviews();
// Bit masks of the error-free kernels.
void setdominantmasks();
void setcodominantmasks();
// The constant full-sib tables fsprobdomnoerr of the error-free shortcut codes 1, 2 and 3.
void setfsprobdomnoerr();
// Packed genotype stores of the offspring and the candidates; frees the raw genotypes.
void packgenotypes();
// Loci every family passes, and the loci with missing offspring genotypes.
void setpasslocus();
void setoffmissdata();
// Known parents and sibships: flags, counts, negative labels and sibship sizes.
void setknownrelations();
// Genotype-index lookup of family tables with up to 9 alleles.
void setfsgtypeid();
// Texts of raw allele names and of frequencies.
void setwritetexts();

}  // namespace vorpel
