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
// Reads the between-phase allele-frequency file; failed is set when none is usable.
void readmidresult4(int& failed, int& phase);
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
