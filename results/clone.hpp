// Clone inference of the result stage: replicate samples of one individual
// inside the full-sib families of the best configuration, the probabilities of
// the clones, the ".BestClone" file, and the combined genotypes of the members
// of each clone.
//
// Processes: as said at each routine.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "control/farray.hpp"

namespace vorpel {

// Partitions every full-sib family into clones: family f = 1..nfam has
// probability famprob(f) and the members members(famstart(f)) ..
// members(famstart(f) + famsize(f) - 1). Sets cloneconfig and locusorder;
// process 0 writes ".BestClone". The groups of replicates are dealt to the
// processes, which share their partitions. All processes (collective).
void findclone(std::int32_t nfam, const FArray<double, 1>& famprob, const FArray<std::int32_t, 1>& famstart,
               const FArray<std::int32_t, 1>& famsize, const FArray<std::int32_t, 1>& members);

// The tables of one clone inference: the pair caches (clnpairprb all -1),
// lynchwgt, firstg, secondg, locusorder; dyadlogl0 released so that it is
// rebuilt under the rates in force. clonerelease frees them again (dyadlogl0
// and dyadlogl2 stay). Any process.
void clonesetup();
void clonerelease();

// Runs findclone with the error rates of every locus scaled by
// (locus3(0) + locus2(0))^0.05 (at most 0.5), and restores the rates and every
// table built on them afterwards. All processes.
void findclonescaled(std::int32_t nfam, const FArray<double, 1>& famprob, const FArray<std::int32_t, 1>& famstart,
                     const FArray<std::int32_t, 1>& famsize, const FArray<std::int32_t, 1>& members);

// prob := the probability that offspring i has no clone in the sample, 1 for a
// haploid offspring. Fills clnpairprb for the pairs it evaluates. Any process.
void singlecloneprb(std::int32_t i, double& prob);

// Position of the unordered pair (i, j), i != j, in clnpairprb.
std::int64_t clonepairindex(std::int32_t i, std::int32_t j);

// Li-Lynch relatedness of the genotype in firstg and column l of secondg.
double r_li_lynch(std::int32_t l);
// Loads the allele pairs of offspring list(1..n) into secondg.
void setsecondg(const std::int32_t* list, std::int32_t n);
// Fills lynchwgt for every locus (allocating it).
void setlynchwgt();
// Sets locusorder: multi-allelic loci first, error-free before those with
// errors, the most polymorphic first within each class.
void setlocusorder();

// Log likelihood of the partition of members(1..n) into ngroups clones
// (group k: positions bounds(k-1)+1 .. bounds(k)) with the family's parents
// (candidate father, candidate mother; 0 unknown); stops early at or below
// threshold; -1e300 when impossible. Any process.
void fsconfiglog(std::int32_t n, const std::int32_t* members, const std::array<std::int32_t, 2>& parents,
                 std::int32_t ngroups, const std::int32_t* bounds, double& logl, double threshold);

// Best partition of list(1..n) (n >= 2) into clones by greedy agglomeration:
// outlist(1..n) its members, outbounds(0..nclones) its boundaries, prob its
// share among the partitions recorded. Any process.
void fsconfig(std::int32_t& counter, const std::array<std::int32_t, 2>& parents, std::int32_t n,
              const std::int32_t* list, std::int32_t* outlist, std::int32_t* outbounds, std::int32_t& nclones,
              double& prob);

// Candidate groups of a family of X members from their pairwise relatedness
// r (X x X, symmetric): average linkage from 0.35, the last of equal means
// merged first; each group lists member positions. Any process.
std::vector<std::vector<std::int32_t>> linkagegroups(const FArray<double, 2>& r, std::int32_t X);
// Records a partition's log likelihood among at most 999: once full, it
// replaces the smallest recorded value when it exceeds it.
void recordlogl(std::vector<double>& recorded, double value);

// Combines the inferred genotypes of the members of each clone at locus l.
// Any process.
void inferclonegtype(std::int32_t l);

}  // namespace vorpel
