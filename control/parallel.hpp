// The process layer: the only place that knows whether MPI is in the build.
//
// parallel_mpi.cpp implements it over the world communicator; parallel_serial.cpp
// is the one-process build, in which every collective is the identity and no MPI
// call is made. Callers never test for MPI themselves.
//
// Processes: the collectives (barrier, reductions, gathers, broadcast) are
// called by all processes together in the same order; the queries and abort
// by any process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorpel::par {

// Starts the process group; returns false when the start reported an error.
bool init(int* argc, char*** argv);
// True once init has started MPI and it has not yet been finalised.
bool initialized();
int rank();
int size();
// Whether this build can run several processes.
bool multiprocess_build();

void barrier();

// In-place all-reduce sums over every process.
void allreduce_sum(double* values, std::size_t n);
void allreduce_sum(float* values, std::size_t n);
void allreduce_sum(std::int32_t* values, std::size_t n);
inline double allreduce_sum(double v) {
  allreduce_sum(&v, 1);
  return v;
}
inline std::int32_t allreduce_sum(std::int32_t v) {
  allreduce_sum(&v, 1);
  return v;
}

// In-place sums over every process of values that feed a decision: the
// partial sums of all processes are gathered and added in rank order (rank 0
// first), so every process holds bit for bit the same sums, whatever order
// the MPI library would reduce in. With one process the values stay as they
// are. All processes.
void allreduce_sum_ordered(double* values, std::size_t n);
inline double allreduce_sum_ordered(double v) {
  allreduce_sum_ordered(&v, 1);
  return v;
}

// Gathers n values from every process, in rank order, into recv (size() * n
// values) on root; recv is only written on root. Counts of any size.
void gather(const double* send, std::size_t n, double* recv, int root);
void gather(const std::uint8_t* send, std::size_t n, std::uint8_t* recv, int root);
// The same, with the result on every process. All processes.
void allgather(const double* send, std::size_t n, double* recv);
void allgather(const std::int32_t* send, std::size_t n, std::int32_t* recv);

// Gathers n values from every process (n may differ between processes), in
// rank order, into recv on root; recv is emptied on the other processes.
// counts receives each process's n, on every process. All processes.
void gatherv(const double* send, std::size_t n, std::vector<double>& recv, std::vector<std::size_t>& counts, int root);
void gatherv(const std::uint8_t* send, std::size_t n, std::vector<std::uint8_t>& recv, std::vector<std::size_t>& counts,
             int root);
// The same, with the result on every process; counts, when given, receives
// each process's n. All processes.
void allgatherv(const double* send, std::size_t n, std::vector<double>& recv,
                std::vector<std::size_t>* counts = nullptr);
void allgatherv(const std::int32_t* send, std::size_t n, std::vector<std::int32_t>& recv,
                std::vector<std::size_t>* counts = nullptr);

// Every process supplies the values of some positions of one list of n
// (supplied(k) = 1; each position by one process at most); afterwards every
// process holds at every supplied position the supplier's value, copied, not
// added, so its bits are the same everywhere, and supplied(k) = 1 wherever
// any process supplied it. A caller then adds the values in list order and
// gets the same sum whatever the number of processes. All processes.
void allmerge(double* values, std::uint8_t* supplied, std::size_t n);

// Broadcasts bytes from root to every process.
void broadcast(void* buffer, std::size_t bytes, int root);

// While a SoloScope lives, this process acts as a job of its own: rank() is 0,
// size() is 1 and every collective leaves its values as they are. Tests use it
// to compare a one-process run with the several-process run of the same job;
// every process opens and closes it at the same point.
class SoloScope {
 public:
  SoloScope();
  ~SoloScope();
  SoloScope(const SoloScope&) = delete;
  SoloScope& operator=(const SoloScope&) = delete;
};

// Ends every process of the job with the given code.
[[noreturn]] void abort(int code);
void finalize();

}  // namespace vorpel::par
