// Time spent in the collectives, per process: a preload library that wraps
// the MPI calls the process layer makes (all-reduce, all-gather and
// all-gatherv, gather and gatherv, broadcast, barrier) through the profiling
// interface and, at most once a second, rewrites MPIWAIT_DIR/wait.<rank> with one line: seconds since
// MPI_Init, seconds inside the wrapped calls, and the number of calls. Two
// readings of the files taken during the search give, per process, the time
// per move spent computing and spent at the collectives. Nothing in the
// program changes; bench/mpiwait.sh builds and uses it.
//
//   mpicxx -O2 -shared -fPIC bench/mpiwait.cpp -o mpiwait.so
//   MPIWAIT_DIR=dir mpiexec -n 4 -x LD_PRELOAD=$PWD/mpiwait.so -x MPIWAIT_DIR vorpel2p ...
#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point started;
Clock::time_point written;
double inside = 0.0;
long long calls = 0;
int myrank = 0;

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Rewrites this process's line, at most once a second (and at the start and
// the end: a process that makes no wrapped call has its line too).
void report(bool now) {
  if (!now && since(written) < 1.0) return;
  written = Clock::now();
  const char* dir = std::getenv("MPIWAIT_DIR");
  const std::string name = std::string(dir != nullptr ? dir : ".") + "/wait." + std::to_string(myrank);
  const std::string tmp = name + ".tmp";
  if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
    std::fprintf(f, "%.6f %.6f %lld\n", since(started), inside, calls);
    std::fclose(f);
    std::rename(tmp.c_str(), name.c_str());
  }
}

// Runs one wrapped call and adds its time.
template <class Call>
int timed(Call&& call) {
  const auto t = Clock::now();
  const int rc = call();
  inside += since(t);
  ++calls;
  report(false);
  return rc;
}

}  // namespace

extern "C" {

int MPI_Init(int* argc, char*** argv) {
  const int rc = PMPI_Init(argc, argv);
  started = written = Clock::now();
  PMPI_Comm_rank(MPI_COMM_WORLD, &myrank);
  report(true);
  return rc;
}

int MPI_Finalize() {
  report(true);
  return PMPI_Finalize();
}

int MPI_Barrier(MPI_Comm comm) {
  return timed([&] { return PMPI_Barrier(comm); });
}

int MPI_Allreduce(const void* s, void* r, int n, MPI_Datatype t, MPI_Op op, MPI_Comm comm) {
  return timed([&] { return PMPI_Allreduce(s, r, n, t, op, comm); });
}

int MPI_Allgather(const void* s, int sn, MPI_Datatype st, void* r, int rn, MPI_Datatype rt, MPI_Comm comm) {
  return timed([&] { return PMPI_Allgather(s, sn, st, r, rn, rt, comm); });
}

int MPI_Gather(const void* s, int sn, MPI_Datatype st, void* r, int rn, MPI_Datatype rt, int root, MPI_Comm comm) {
  return timed([&] { return PMPI_Gather(s, sn, st, r, rn, rt, root, comm); });
}

int MPI_Allgatherv(const void* s, int sn, MPI_Datatype st, void* r, const int rn[], const int displs[], MPI_Datatype rt,
                   MPI_Comm comm) {
  return timed([&] { return PMPI_Allgatherv(s, sn, st, r, rn, displs, rt, comm); });
}

int MPI_Gatherv(const void* s, int sn, MPI_Datatype st, void* r, const int rn[], const int displs[], MPI_Datatype rt,
                int root, MPI_Comm comm) {
  return timed([&] { return PMPI_Gatherv(s, sn, st, r, rn, displs, rt, root, comm); });
}

int MPI_Bcast(void* b, int n, MPI_Datatype t, int root, MPI_Comm comm) {
  return timed([&] { return PMPI_Bcast(b, n, t, root, comm); });
}

}  // extern "C"
