// Allele-frequency update between annealing phases: the frequencies are
// re-estimated from the best configuration and blended into the working ones,
// the likelihood caches are refreshed and the configurations rescored.
//
// The re-estimation itself comes from the genotype and allele-frequency
// inference of the result stage, which is not built yet: update is declared
// here so that the search can be wired to it, and its body (config/pending.cpp)
// stops with a logic error until the result stage lands.
#pragma once

#include <cstdint>

namespace vorpel {

// candterm (out): the candidate term of the current configuration under the
// new frequencies; prior, bestprior: the log priors of the current and the best
// configuration; attempt (in/out): this attempt's number from 1, set to 0 when
// the update is rolled back while attempts remain; attempts: the attempts the
// caller allows; phase: the current annealing phase (phase + 1 is written to
// the frequency file); pairs: non-zero to recompute the pair matrices.
// Collective: every process calls it together.
void update(double& candterm, double prior, double bestprior, std::int32_t& attempt, std::int32_t attempts,
            std::int32_t phase, std::int32_t pairs);

}  // namespace vorpel
