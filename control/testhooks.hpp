// Test hooks: the switches through which tests reach paths that a normal run
// never takes (the brute-force stand-in of the layered peeling, a forced
// retry of the peeling plan, failed allocations, a checkpoint killed or
// paused at an exact moment). Every switch is off in the shipped program:
// the values below are its defaults, and the checkpoint switches act only
// when their environment variables are set. Nothing but tests and benchmarks
// sets them.
//
// Processes: any; a test sets a switch on every process it runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorpel::testhooks {

// 1 sums the reduced structure of a family by brute force instead of the
// layer recursion (the stand-in peeler that the layered peeling is checked
// against).
inline std::int32_t standinpeel = 0;
// s > 0 makes the first attempt of the peeling plan condition parents of sex
// s only (a plan that fails when s is the sex with more parents), so that the
// retry of the second attempt runs.
inline std::int32_t firstplansex = 0;
// 1 turns the pruning by pair tables off (every layer is then peeled by
// conditioning alone, which is exact, only slower).
inline std::int32_t noprune = 0;

// When positive, the k-th matrix allocation of calculatepairprob (counting
// from 1 at each call) fails as if memory were exhausted.
inline std::int32_t pairmatrixfailalloc = 0;
// When set, allocating the temporary parent-offspring arrays of the best
// candidates fails as if memory were exhausted.
inline bool bestcndfailalloc = false;

// Switches of the end-to-end tests, which fault the checkpoint from outside.
// VORPEL_TEST_CHECKPOINT_KILL set to "K,J" kills the process right after the
// J-th file move of its K-th checkpoint, as a kill from outside at that moment
// would.
void checkpointkillpoint(std::int64_t save, std::size_t moved);
// VORPEL_TEST_CHECKPOINT_PAUSE set stops the process (SIGSTOP) when a
// checkpoint begins and when it has ended, so that a test can fill or free
// the disk in between and let it go on.
void checkpointpausepoint();

}  // namespace vorpel::testhooks
