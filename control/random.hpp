// Uniform generators and the deviates drawn from them.
//
// ran2 is the shared stream: every process draws from it in the same order, so
// all processes take the same decisions; its whole state is in `variables` and
// goes into the checkpoint. ran1 is each process's own stream (simulations);
// gasdev and poidev draw from ran1. The generators keep their state in
// `variables` (see the random-number block there).
//
// Processes: as said at each routine; draws from ran2 are made by every
// process at the same points.
#pragma once

#include <cstdint>

namespace vorpel {

// Sets the seeds of both streams from the run's seed: the shared stream from
// |i_seed| (12345 for 0) on every process, the per-process stream from that
// value plus 5 x threadid. Every process, once at start-up.
void seedrandom(std::int32_t i_seed, std::int32_t threadid);
// Puts the shared stream back to its freshly seeded state (a run that cannot
// resume from its checkpoint). Every process, at the same point.
void resetran2(std::int32_t i_seed);

// Next value of the shared stream, in (0, 1), at most 0.99999988. Every process
// must call it the same number of times in the same order.
double ran2();
// Next value of this process's stream, in (0, 1), single precision.
float ran1();
// A standard normal deviate (drawn in pairs from ran1).
float gasdev();
// A Poisson deviate of mean xm > 0, a whole number (drawn from ran1).
float poidev(float xm);
// ln Gamma(x) for x > 0.
double gammln(double x);
// The next bit, 0 or 1, of the shift register of degree 18.
std::int32_t irbit1();

}  // namespace vorpel
