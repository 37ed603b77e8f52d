// Effective population size: from the frequencies of sib pairs in the
// archived configurations (random and non-random mating, with intervals by
// resampling and by a parametric simulation), and from the excess of
// heterozygous offspring; the ".Ne" file.
//
// The main program calls sibne on process 0 after the per-process result
// files have been merged (it is declared in results/results.hpp).
//
// Processes: process 0 only; nothing here communicates. ran1, gasdev and
// poidev continue the per-process stream.
#pragma once

#include <array>
#include <cstdint>

namespace vorpel {

// The value standing for an infinite (or undefined) Ne.
inline constexpr std::int32_t kInfiniteNe = 2147483647;

// x rounded half away from zero into 32 bits: NaN gives nansentinel, values
// at or beyond the 32-bit range the nearest end (2147483647 above).
std::int32_t roundsaturate(double x, std::int32_t nansentinel = kInfiniteNe);

// Sib-pair counts of one configuration: t pairs sharing a father, u sharing
// a mother (64-bit), v the sampled offspring assigned as parents.
struct SibPairs {
  std::int64_t t = 0;
  std::int64_t u = 0;
  std::int32_t v = 0;
};

// Ne from the pair counts (t, u), the non-random-mating coefficient alpha and
// the number v of offspring that are parents; kInfiniteNe when t = u = 0 or
// no pair of non-parent offspring is left.
std::int32_t nevalue(std::int64_t t, std::int64_t u, double alpha, std::int32_t v);

// Negative log likelihood of the diploid offspring genotypes under the
// coefficient alpha (constant terms left out).
double alfaprob(double alpha);
// alpha: the grid value (-1, -0.99, ..) of the smallest alfaprob; unchanged
// when no grid value is below 1e300.
void alfaestimate(double& alpha);

// Interval of Ne by simulating sampling: 1000 values from Ne and the
// spread sd of 1/(2 Ne). ci = (lower, upper).
void geneticsampling(std::int32_t ne, float sd, std::array<std::int32_t, 2>& ci);

// Ne from the heterozygote excess of the offspring at the codominant loci,
// with its interval.
void heterozygoteexcess(std::int32_t& ne, std::array<std::int32_t, 2>& ci);

// The pair counts of the configuration unpacked in offtgt (families) and
// prnttgt (assigned candidates).
SibPairs sibpaircounts();

}  // namespace vorpel
