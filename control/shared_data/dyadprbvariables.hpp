// Module `dyadprbvariables`: reuse state of the pair genotype probabilities.
// Each thread has its own instance, so threads may score pairs at once.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct DyadPrbVariables {
  // Frequencies of the pooled alleles of the pair last set up by prbpdyad:
  // the alleles seen in the pair, then (when some are unseen) one allele
  // standing for all the others.
  FArray<double, 1> afr = farray_of<double, 1>(5);
  // Number of pooled alleles of that pair (2..5).
  std::int32_t numpooled = 0;
  // The two genotypes of that pair, renumbered to pooled alleles.
  FArray<std::int32_t, 1> xgtype = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 1> ygtype = farray_of<std::int32_t, 1>(2);
  // P(observed | true) of each member for every true pooled genotype (i, j),
  // i <= j, in the order (1,1), (1,2), .., (1,k), (2,2), .., (k,k); for a
  // haploid second member yobsprb(i) is P(observed allele | true allele i).
  FArray<double, 1> xobsprb = farray_of<double, 1>(15);
  FArray<double, 1> yobsprb = farray_of<double, 1>(15);
};

inline thread_local DyadPrbVariables dyadprbvariables;

}  // namespace vorpel
