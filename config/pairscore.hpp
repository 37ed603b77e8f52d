// Pairwise score of configurations and of proposed moves: the sum over every
// pair of offspring of the log likelihood of their relationship in the
// configuration, plus the parent-offspring or unrelated terms of every pair of
// an offspring and a candidate parent.
//
// The move routines add to a pair acc(1) = current, acc(2) = proposed
// (real(8), bounds 1..2); the search judges a move on acc(2) - acc(1). They
// read the move description and work tables of `annealvariables` and the pair
// matrices, single log likelihoods and candidate values of `variables`. None
// is collective: every process makes the same call on the same data and gets
// the same value bit for bit.
#pragma once

#include <cstdint>

#include "config/configview.hpp"
#include "control/farray.hpp"

namespace vorpel {

// Pair classes of two offspring (first, second group) in one configuration.
enum PairClass : std::int32_t {
  kSelfedSame = 1,      // both selfed by the same parent: prbsspair
  kSelfedOther = 2,     // both selfed, by different parents: the two selfed singles
  kSelfedOut = 3,       // first selfed by P, second outbred with P: prbselfoutpair(first, second)
  kSelfedUnrel = 4,     // first selfed, second outbred, no shared parent
  kOutSelfed = 5,       // first outbred with A and B, second selfed by A or B: prbselfoutpair(second, first)
  kOutSelfedUnrel = 6,  // first outbred, second selfed by another parent
  kFullSib = 7,         // prbfspair
  kHalfSib = 8,         // prbhspair
  kUnrelated = 9,       // the two outbred singles
  kMatHalfSib = 10,     // maternal half sibs of a haplodiploid species: prbmhsibpair
};

// ---- Pair classes and group sums ----

// Classifies the reference group ref against count other groups. Records are
// n configurations of (father, mother): n = 2 (current, proposed) with any
// numsex, or n = 1 with numsex = 1 and count = 1. classes((k-1) n + c) = the
// class of ref against record k in configuration c. Uses and clears the byte
// marks of selectedprntidxq2.
void findsibtype(std::int32_t n, FView<std::int32_t> classes, FView<const std::int32_t> ref,
                 FView<const std::int32_t> others, std::int32_t count);
// Adds to acc the pair term of class `type` summed over all pairs (i of
// list1, j of list2); list1 is the first group of the class.
void calculateoffpairlogl(double& acc, std::int32_t size1, FView<const std::int32_t> list1, std::int32_t size2,
                          FView<const std::int32_t> list2, std::int32_t type);
// Pair terms of every pair whose class a proposed sibship move changes, from
// the touched list (movers, listed rows of indivloc2, listed rows of indivloc1);
// n = numindivlocidx(1) + (2) + (3). Under the selfing model a mover whose
// selfed status changes also changes its single term in its pairs with the
// offspring outside the list and with the candidates; the caller adds that
// change (logl_change_self, scaled by the number of such pairs).
void calculatepairlogl2(FArray<double, 1>& acc, std::int32_t n);
// Builds the full-sib row sums prbpairsum and the counts numimpossiblefs when
// the pair matrices are in use (pairwiseoptionq).
void setsumsibprb();

// ---- Monogamous moves ----

// Score of a move of movers X out of a full-sib family that is a whole cluster
// (staying members K) into a single full-sib family H (or a new one):
// acc(1) = old, acc(2) = new with new - old the change of the pair score, or
// acc(2) = -1e300 when the new family fails the exclusion screen. thr: the
// threshold new - old must reach; a partial sum that can no longer reach it
// ends the call early (the caller then rejects). Large double loops run on
// annealvariables.pairthreads threads.
void calculatepairloglmonogamy(FArray<double, 1>& acc, double thr);

// ---- Haploid and diploid offspring ----

// Score change of a move when the sample has haploid offspring: pairs by
// ploidy-aware classes, and the candidate-parent terms the move changes,
// directly or through known parents. n = numindiv(1) + numindiv(2).
void calculatedhpairlogl(FArray<double, 1>& acc, std::int32_t n);

// ---- Parent-offspring terms ----

// Change of the parent-offspring terms of a proposed move: changed
// assignments and, under the selfing model, the terms of assigned offspring
// whose selfed status changes (their unrelated terms with the candidates go
// with the caller's selfing change, see calculatepairlogl2).
void calculatepopairlogl(FArray<double, 1>& acc);

// ---- Whole configuration ----

// The pairwise score of configuration config (family rows 1..smplsize,
// columns father, mother, cluster); clusters run 1..crnumfamily(3).
void calculatecrrtpairlogl(const ConfigView& config, double& score);
// Pairwise score: sets crloglikelihood to the current configuration's score
// plus prior. Full likelihood: term = the
// candidate term (free candidates' own log likelihoods).
void reduceerracct(double& term, double prior);

}  // namespace vorpel
