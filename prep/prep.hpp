// Data preparation and likelihood tables.
#pragma once

#include <cstdint>

namespace vorpel {

// Run-wide initialisation after the project file has been read. All processes.
void initialize();
// Data checks, allele recoding and starting allele frequencies. All processes.
void dataprocess();
// Locus classes, packed genotype stores and every probability table. All processes.
void initialfsprob(int mode, int l1, int l2);
// Allele frequencies of an earlier start, read by the table set-up: from the
// checkpoint when updateallelefre is 1; from the between-phase file when it is
// 2, and then the multi-allelic loci are flattened toward equal frequencies
// unless a later phase than the first is resumed. All processes.
void readstartallelefre();
// Takes the frequencies from the checkpoint when it was written for this
// sample and every locus is plausible; otherwise changes nothing. All processes.
void readallelefre();
// Takes the frequencies and the phase to resume from the between-phase file.
// status 0: read completely with a positive phase; otherwise the open status
// (file missing) or 1. The frequencies are replaced as soon as every locus was
// accepted, even when the phase then fails. All processes.
void readmidresult4(int& status, int& phase);
// Every frequency p of a locus with n > 2 observed alleles becomes 0.5 p + 0.5 / n.
void flattenallelefre();
// Unpacks this process's portion of the two-allele genotypes.
void setgtype2();

// This process's contiguous share (first, last) of n items: ranks in order,
// the first n mod P processes one item more; an empty share has last = first - 1.
void setthreadtask(std::int32_t n, std::int32_t& first, std::int32_t& last);
// Swaps allele codes 1 and 2 of every offspring and candidate at locus l, and
// their raw names. Only for loci with exactly two codes.
void reversegtype(std::int32_t l);

// Steps of initialize, callable on their own (each reads the records it needs).
// Move and configuration work space, engine placeholders and cluster tables.
void allocatemovespace();
// Shared scratch vectors kdxtgt, ldxtgt, number1tgt, selectedprntidxq1..3, selectedindivq.
void allocatescratch();
// Per-locus, per-offspring and candidate arrays, the empty archive and the fixed views.
void allocatelocusspace();
// Thresholds of the layered peeling from a likelihood precision.
void setprecision(std::int32_t lp);
// logprior, meannumcandidate and sibshipdone of sex s.
void setcandidateprior(std::int32_t s);
// Offspring and candidates that are the same individual (by ID).
void setcandidateidentity();
// Per offspring and sex, the offspring it cannot share a parent with.
void setparentconflict();

}  // namespace vorpel
