// Cheap screens of a proposed move before its full scoring: the selfing
// change of the moved offspring, the trio check of new candidate parents,
// and the partial full-likelihood screen of moves in large clusters.
//
// Every process calls these alike on replicated data; the partial screen is
// collective (it calls familylikelihood).
#pragma once

#include <cstdint>

#include "anneal/chain.hpp"
#include "anneal/proposal.hpp"

namespace vorpel {

// A deviate of a Metropolis bound: ran2 drawn again and again until it
// exceeds lower.
double drawabove(double lower);

// D = (n(n - 1)/2)^v rounded half away from zero, with a fresh v = ran2():
// a divisor of a move's pair scores between 1 and the number of pairs,
// uniform on the log scale; 1 without a draw when n <= 2.
std::int32_t pairdivisor(std::int32_t n);

// sigma: the change of the single-offspring terms when moved offspring
// (rows of indivloc2 listed in column 3 of indivlocidx) become or stop being
// selfed, current minus proposed; 0 when no selfed status changes. Local.
void logl_change_self(double& sigma);

// The trio check is used: candidates of both sexes, the pair-score method,
// at least 100 loci with two or more observed alleles and some error-free
// locus. Local.
bool triocheckon();

// result = 0 when every offspring of the parentage-change lists that has a
// candidate of both sexes in the proposal is compatible with the two at every
// error-free locus with two or more observed alleles where all three are
// typed; -1e300 at the first incompatibility. n: the number of listed
// entries (both sexes). Local.
void checktriocompatability(double& result, std::int32_t n);

// The partial full-likelihood screen of a move in a large cluster, with the
// proposal's candidate term and prior: draws its deviate from ran2 when the
// move qualifies and returns true when the move is rejected. Runs under the
// full-likelihood method without monogamy, for a move that is not an
// identical proposal. Collective when it draws.
bool partialscreenrejects(const ChainState& st, const Attempt& at, double newparentlogl, double newconfigprior);

}  // namespace vorpel
