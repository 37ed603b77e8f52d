// The move proposal of the annealing chain: the locus that guides a
// genotype-filtered move, the paternal numbers of moved haploid offspring,
// the group move under a temporary sibship label, and the kind, mover and
// host cluster of a move.
//
// Every routine draws from ran2 in a fixed order on replicated data: every
// process calls them alike and reaches the same proposal.
#pragma once

#include <array>
#include <cstdint>

#include "anneal/chain.hpp"

namespace vorpel {

// ---- Locus choice ----

// Genotype id of offspring i at locus l (0 = untyped).
std::int16_t offspringgtype(std::int32_t i, std::int32_t l);
// Whether offspring i is typed at some locus with two or more observed
// alleles (the loci findlocus offers). A mover typed at none gets no
// genotype-guided choice.
bool typedatofferedlocus(std::int32_t i);
// A random locus with two or more observed alleles at which the mover
// (moveindiv) is typed, and the mover's genotype there. mode 1 first picks a
// member of the destination full-sib family (hostfamily(1:2) in the cluster
// `cluster`, or in focal slot 2 when hostsize >= 1) and prefers loci where it
// resembles the mover; on return mode is that member, or 0 when none was
// chosen. The mover must be typed at some offered locus.
void findlocus(std::int32_t cluster, std::int32_t hostsize, std::int32_t& mode, std::int16_t& genotype,
               std::int32_t& locus);
// Forgets the acceptance probability of dominant loci (tests with other data).
void resetfindlocus();

// Moved haploid offspring (work array 2, column 3) take the paternal family
// already used by a staying haploid offspring of the same mother (column 2).
void adjusthapconfig();

// ---- Kind, mover and host cluster of a move (one attempt) ----

// What one attempt has chosen so far.
struct Attempt {
  std::int32_t parentsex = 0;
  std::int32_t movercluster = 0;
  // The mover's local full-sib family, father and mother in focal slot 1
  // (moverlocal(0..2)), then its cluster number (moverlocal(3)).
  FArray<std::int32_t, 1> moverlocal = farray_of<std::int32_t, 1>(Bounds(0, 3));
  std::int32_t fssize = 0;
  // First and last position of the mover's full-sib family in familymember1.
  std::int32_t fsfirst = 0, fslast = 0;
  std::int32_t moverpos = 0;
  // hssize(1), hssize(2), movercsize, hostcsize, knowngroup(1), knowngroup(2).
  FArray<std::int32_t, 1> sizes = farray_of<std::int32_t, 1>(6);
  std::int32_t hostkind = 0;
  // The host cluster is that of a partner from the mover's partner list.
  bool partnerhost = false;
  // The mover's known sibship of each sex (moverlabel(1:2)).
  FArray<std::int32_t, 1> moverlabel = farray_of<std::int32_t, 1>(2);
  std::int32_t drivesex = 0;
  // Sex of the group of a group move, 0 none.
  std::int32_t groupmovesex = 0;
  // The mover's full-sib family moves whole, keeping its parent of one sex.
  std::int32_t newmating = 0;
  // For the completion of the work arrays: movers counted there, and the
  // work array (1, 2) that still lacks the untouched families (0 none).
  std::int32_t nmovers = 0;
  std::int32_t clusterrest = 0;
  // A parentage move's old and new candidate and its sex.
  std::array<std::int32_t, 3> cndchange{};
};

// Outcome of a stage of an attempt.
enum class Step { go, refuse };

// Steps 2-16 of an attempt: kind of move, mover, focal cluster, host
// cluster, group move, binding label and the refusals by known groups. A
// parentage move stops after the focal cluster (hostkind 0).
Step kindmoverhost(ChainState& st, Attempt& at);

// The group move of a move within the mover's own cluster (called by
// kindmoverhost): may give the mover and some half-sibs a temporary label.
void groupmove(ChainState& st, Attempt& at);

// The destination father and mother (hostfamily(1:2), hostfamilyid(1:2))
// of an offspring move, newmating, and the rules common to every destination.
Step hostparents(const ChainState& st, Attempt& at);

// The moving set and work arrays of an offspring move, the parentage
// proposal and the validity check; go when the proposal is valid (the guard
// is then off and the mover's tries grow).
Step finishproposal(ChainState& st, Attempt& at);

// Attempts until one proposal is valid; false when the guard ran out (no
// valid proposal in 999,999 attempts of this call).
bool proposemove(ChainState& st, Attempt& at);

// Scoring, acceptance and application of a valid proposal: the pairwise
// screen, the full-likelihood decision against a bound drawn before any
// likelihood, and for an accepted move the writing into the configuration,
// the running log likelihood, the best configuration and the archive feed.
// Draws from ran2 in a fixed order; collective through familylikelihood.
MoveOutcome scoremove(ChainState& st, Attempt& at);

// The move stage of the temperature loop: a proposal, then its scoring and
// acceptance; a guard exit when no proposal of the call was valid.
MoveOutcome movestage(ChainState& st);

// ---- Parent numbering of an offspring move ----
namespace offspringmove {
// Parents of sex s numbered above this are new (a monoecious species counts
// both roles in crnumfamily(1)).
std::int32_t lastparent(std::int32_t s);
// Whether h is an existing parent of sex s.
bool existing(std::int32_t s, std::int32_t h);
}  // namespace offspringmove

}  // namespace vorpel
