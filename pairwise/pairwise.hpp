// Pairwise sibship and parentage analysis: every offspring pair classified by
// its largest relationship log likelihood, the pair files, the per-row dyad
// tables, the offspring partner lists, and the starting temperature and
// parentage prior handed to the search.
//
// Processes: pairrelation, pairwiseinference and the partner-list exchange
// are collective (all processes call them together); the other routines are
// local to the calling process.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "control/exactsum.hpp"
#include "control/farray.hpp"

namespace vorpel {

// Pairwise analysis with simulated confidence thresholds. All processes.
void pairrelation();
// Classifies this process's block of offspring pairs, writes the pair files,
// the partner lists and the starting values, and merges the parts. All processes.
void pairwiseinference();
// Loads the offspring partner lists from fname + ".PairCluster" (a missing or
// unreadable file leaves paircluster unallocated). Any process.
void setcluster();

// Builds the dyad tables of row offspring i at every locus whose genotype
// differs from that of the offspring they were last built for. Local.
void setdyadlogl(std::int32_t i);
// value := the sum over loci of the row tables at partner j's genotypes under
// relationship r (1 full sibs, 2 half sibs, 3 maternal half sibs of a
// haplodiploid species); the sum stops as soon as it falls below threshold.
// Local.
void compute_dyad_logl(std::int32_t r, std::int32_t j, double& value, double threshold);
// Allocates (alloc = true) or releases the dyad tables and the multi-allelic
// genotype index of every offspring. Local.
void dyadtables(bool alloc);

// DELTA simulation of the parentage confidence thresholds for diploid (kind 2)
// or haploid (kind 1) offspring: process 0 simulates every replicate from its
// own stream and fills the thresholds, so that they do not depend on the
// number of processes; the others leave theirs as they were. Local.
void determinedeltavalue(std::int32_t kind);

// Pairwise parentage: every offspring of this process's block given at most
// one candidate per sex by LOD, with the confidence from the thresholds, and
// the two parentage files; unrel(i) = offspring i's unrelated log likelihood.
// Adds the parentage differences to d2 and their count to w2. All processes.
void pairwiseparentage(const FArray<double, 1>& unrel, ExactSum& d2, double& w2);
// Row S of table := the DELTA thresholds of confidence 95%, 90%, ..., 50%
// from n replicate DELTAs and their correct flags. Process 0.
void determinethreshold(std::int32_t S, std::int32_t n, const FArray<double, 1>& delta,
                        const FArray<std::int32_t, 1>& flag, FArray<double, 2>& table);

// ---- Genotype simulation ----

// Builds the simulation tables from the data (allele and genotype shares,
// error and missing rates, single-genotype log probabilities). Local.
void inisimuvariables();
// One simulated genotype g (2 alleles by locus): mode 1 draws a true genotype,
// 2 adds genotyping errors and missing loci to g, 3 does both; logl grows by
// the genotype's log probability only on the all-biallelic shortcut of mode 3.
// Uses this process's stream ran1. Local.
void simugenotype(std::int32_t mode, std::int32_t ploidy, FArray<std::int8_t, 2>& g, double& logl);
// result := ln P(simulated offspring, other individual as its parent): the
// simulated candidate simcndgtype (mode -1) or the stored candidate mode of
// that sex; sex gives the other's ploidy, kind the offspring's. The sum stops
// at threshold (the result is then at or below it). Local.
void compute_podyad_logl(std::int32_t mode, std::int32_t sex, double& result, double threshold, std::int32_t kind);

// result := ln L of offspring 1 (inferparent(1, 1..2) = 1) with the two
// parents whose genotypes cndgtype3 holds (else candidate 1 of each sex); sex
// is the candidate's sex. check = 1 runs the candidate exclusion screens
// first (-1e300 when one fails). At a locus where the candidate is untyped
// the term is that of the offspring with its other parent. The locus terms
// are kept in locuslogl2 / locuslogl3 when allocated; the sum stops as soon
// as it falls below threshold. Local.
void pairwisefamilylikelihood(double& result, double threshold, std::int32_t check, std::int32_t sex);

// ---- Pair classification ----

// Statistics of the pair log-likelihood differences that set the starting
// temperature: the reference relationship (1 HS, 2 FS, 3 MH) and its weight.
struct PairStats {
  int reference = 2;
  double weight = 1.0;
  // d1 is summed exactly, so that its value does not depend on how the
  // pairs are divided among the processes; w1 adds quarters, exact anyway.
  ExactSum d1;
  double w1 = 0.0;
};
// The reference relationship of the data's mating system.
PairStats pairstats();

// Classifies one pair from its unrelated (ur), paternal half-sib (hs),
// full-sib (fs) and maternal half-sib (mh) log likelihoods, its known results
// k1, k2 (-1, 0, 1 per sex) and b = the sum of the two ploidies; clone(),
// called only when the pair would be full sibs, b != 3 and clones are allowed,
// gives its clone log likelihood. computed = false: both known results are
// non-zero and the values are not used. Adds the pair's difference to st.
// Returns (paternal class, maternal class): 0 unrelated through that parent,
// 1 sibs, 2 clones.
std::array<int, 2> classifypair(double ur, double hs, double fs, double mh, int k1, int k2, int b, bool computed,
                                const std::function<double()>& clone, PairStats& st);
// The pair file of a class: 10 full sibs, 11 half sibs, 12 clones, 0 none.
int pairfileunit(const std::array<int, 2>& c);

// ---- Starting values ----

// Starting temperature from the pair and parentage statistics, with the
// selfing-model mean difference d (negative: no selfing model).
double starttemperature(double d1, double w1, double d2, double w2, double d);
// Updates logprior of every sex with candidates from the thresholds.
void updatelogprior();
// Process 0 writes midfilename(5): T0 and the four logprior values.
void writemidresult6(double t0);

}  // namespace vorpel
