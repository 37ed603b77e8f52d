// Pair log-likelihood matrices: for two offspring under each sib relationship,
// and for an offspring and a candidate parent, the sum over loci of the log
// probability of both observed genotypes; the files that keep them between
// starts; the minimal family structure of pair and trio likelihoods.
//
// Processes: calculatepairprob and compute_dyad_locus2_logl are collective
// (every process calls them together with equal arguments and ends with the
// same matrices bit for bit); readwritedyadlogl, sibknownexc and
// setfamilystruc are local.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "prep/dyadprob.hpp"

namespace vorpel {

// The relationships of the pair matrices, by computation kind: 1 full sibs,
// 2 half sibs (paternal for haplodiploids), 3 maternal half sibs, 4 a selfed
// and an outbred sib, 5 two selfed sibs, 6 parent and selfed offspring,
// 7 father and offspring, 8 mother and offspring.
IdentityCoef relationcoef(int kind);

// Builds the pair matrices (mode 1 at start: each matrix is read from its
// file of an earlier start or computed and written; mode 2 after a change of
// the allele frequencies: computed, no file touched). All processes.
void calculatepairprob(std::int32_t mode);

// r(g), g = 1, 2: 1 when offspring i < j share a known sibship or known parent
// of sex g, -1 when they are known to be in different ones, 0 when nothing is
// known; k = knownsibship(i, 1:2).
void sibknownexc(std::int32_t i, std::int32_t j, std::array<std::int32_t, 2>& r, const std::array<std::int32_t, 2>& k);

// Loads n fathers and n mothers with unset member lists (every nchild n) and
// clears the assigned parents of offspring 1..count (count > 0), pointing
// inferparentprt at inferparent.
void setfamilystruc(std::int32_t count, std::int32_t n);

// Adds to one pair matrix, for every pair of its kind (1..8, above), the sum
// over this process's loci of ln P(both observed genotypes | delta); second
// member of ploidy ploidyY. On entry process 0's destination holds the
// caller's pre-set values (0, or -1e38 for impossible pairs) for kinds 1, 2
// and 6-8. On return every process holds the complete matrix; pairs with
// haploid offspring are finished through the family likelihood. All processes.
void compute_dyad_locus2_logl(std::int32_t display, std::int32_t kind, const IdentityCoef& delta, std::int32_t ploidyY);

// The log likelihood over the loci, without the prior term, of the one-family
// structure the records hold (the pair formula's values are loci alone too).
// Pairs with haploid offspring are finished through it. The family likelihood
// engine, a layer above, provides it; the run sequence hands it over before the
// first pair matrix is built.
using PairFamilyLogL = double (*)();
void setpairfamilylogl(PairFamilyLogL f);

// Reads (op 1) or writes (op 2) the dyad file name = fname + its suffix, one
// record of single-precision values per matrix row. Read: ok = 0 when some
// record could not be read whole (values before it are already stored),
// otherwise ok is left as it is. Write: nothing with mode 2 (an empty screen
// line when display is set); a file that cannot be written stops the run.
void readwritedyadlogl(std::int32_t op, const std::string& name, std::int32_t display, std::int32_t& ok,
                       std::int32_t mode);

}  // namespace vorpel
