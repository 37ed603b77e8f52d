// Probabilities of the clusters and full-sib families of the best
// configuration over the configuration archive, refined for full-sib families
// by likelihood comparisons with nearby alternatives; the selfing-rate
// estimate of a monoecious species.
//
// Every archived record r weighs w(r) = exp(logl(r) - btloglikelihood); W is
// the sum of the weights.
//
// Processes: as said at each routine.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "control/farray.hpp"

namespace vorpel {

// prob(c), c = 1..btnumfamily(3): the weight share of the records holding
// cluster c of the best configuration with exactly its members, grouped into
// the same families. All processes, no message passing.
void findfamilyprob(FArray<double, 1>& prob);

// Inclusive (inc) and exclusive (exc) probabilities of the full-sib families
// of the best configuration, numbered by their lowest offspring (entries
// 1..number of families); n is the sample size. When numsex = 1, selfing
// receives the selfing-rate estimate with its lower and upper bound. Leaves
// inferparent cleared with inferparentprt pointing at it; fills cloneconfig
// when allowclone = 1. All processes (a barrier and two all-reduce sums when
// the families are shared out among several processes).
void findfsfamilyprob(FArray<double, 1>& inc, FArray<double, 1>& exc, std::int32_t n, std::array<double, 3>& selfing);

// ---- Building blocks of findfsfamilyprob ----

// The full-sib families of the best configuration: the offspring sorted by
// key (equal keys in increasing offspring number), with each family's first
// position in that order and its size; families in increasing key order.
struct FSFamilies {
  FArray<std::int32_t, 1> order;        // positions 1..smplsize -> offspring
  FArray<std::int32_t, 1> first, size;  // per family 1..count()
  std::int32_t nfam = 0;
  std::int32_t count() const { return nfam; }
  // The i-th member (i = 1..size(j)) of family j (1..count()).
  std::int32_t member(std::int32_t j, std::int32_t i) const { return order(first(j) + i - 1); }
};
FSFamilies bestfsfamilies();
// Weights of the records holding each family with all its members (inc) and
// with no other member (exc), in family order (1..count()); returns W.
double fsfamilyshares(const FSFamilies& fam, FArray<double, 1>& inc, FArray<double, 1>& exc);
// Loads the family records of the test pedigrees (known parents only).
void settestpedigrees();
// s(0..smplsize): each offspring's log likelihood as the only child of one
// father and one mother (s(0) = 0). Collective when parallelq = 1.
FArray<double, 1> singleoffspringlogl();
// Multiplies inc and exc of family j (1..count()) by its split-test factor
// and exc by its exclusion-test factor; s from singleoffspringlogl, L the
// families' log likelihoods (1..count()). Collective when parallelq = 1.
void refinefsfamily(const FSFamilies& fam, std::int32_t j, const FArray<double, 1>& s, const FArray<double, 1>& L,
                    double& inc, double& exc);

// An offspring of a test pedigree with its local father and mother numbers
// (1, 2, ...); the pedigree has one full-sib family per parent pair.
struct TestMember {
  std::int32_t offspring, father, mother;
};
// ln L of a test pedigree loaded into the structure records (nparent, nchild,
// familystructure), with the early stop at bound. Collective when
// parallelq = 1.
double testpedigree(const std::vector<TestMember>& members, double bound);

}  // namespace vorpel
