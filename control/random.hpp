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
#include <vector>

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

// Test-only scripted mode of the shared stream: while a script is set, ran2
// returns its values in order instead of advancing the stream, and throws
// std::logic_error when asked for more values than the script holds. Every call
// of ran2, scripted or not, is counted, so tests can pin the number of draws of
// a path. The script and the count are test instruments, not run state: they
// are neither checkpointed nor read by the program.
void ran2script(std::vector<double> values);
// Leaves the scripted mode (the stream continues where it was).
void ran2unscript();
// Scripted values not yet returned.
std::int64_t ran2scriptleft();
// Number of ran2 calls since the last reset of the count.
std::int64_t ran2drawcount();
void ran2resetcount();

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
