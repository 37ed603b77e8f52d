// Threads within a process: the only place that knows whether OpenMP is in
// the build. Stage code runs its loops through these wrappers and never tests
// for OpenMP itself.
//
// A parallel loop's body writes only what belongs to its own iteration (pass
// columns and scratch explicitly); partial sums are added in a fixed order
// after the loop, so that results do not depend on timing. An exception thrown
// by the body never leaves the parallel region: the loop finishes and the
// first exception caught is thrown again on the calling thread.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace vorpel::threads {

// Whether this build runs parallel loops on several threads.
constexpr bool available() {
#ifdef _OPENMP
  return true;
#else
  return false;
#endif
}

// Threads a parallel loop may use.
inline int max_threads() {
#ifdef _OPENMP
  return omp_get_max_threads();
#else
  return 1;
#endif
}

// Sets the threads of later parallel loops (at least 1).
inline void set_num_threads(int n) {
#ifdef _OPENMP
  omp_set_num_threads(n < 1 ? 1 : n);
#else
  (void)n;
#endif
}

// Number of the calling thread within a parallel loop, 0 outside one.
inline int thread_num() {
#ifdef _OPENMP
  return omp_get_thread_num();
#else
  return 0;
#endif
}

// Runs body(j) for j = first..last, in contiguous slices of equal size over
// the threads when there are at least minparallel iterations, else on the
// calling thread alone.
template <typename Body>
void parallel_for(std::int64_t first, std::int64_t last, std::int64_t minparallel, Body&& body) {
  std::exception_ptr failure;
  std::mutex guard;
#ifdef _OPENMP
#pragma omp parallel for schedule(static) if (last - first + 1 >= minparallel)
#endif
  for (std::int64_t j = first; j <= last; ++j) {
    try {
      body(j);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(guard);
      if (!failure) failure = std::current_exception();
    }
  }
  (void)minparallel;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vorpel::threads
