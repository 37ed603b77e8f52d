// MPI build of the process layer, over the world communicator.
#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "control/parallel.hpp"

namespace vorpel::par {
namespace {

// MPI counts are int: split long buffers into pieces that fit.
template <typename F>
void chunked(std::size_t n, F&& f) {
  constexpr std::size_t kMax = static_cast<std::size_t>(INT_MAX) / 2;
  for (std::size_t done = 0; done < n; done += kMax) f(done, static_cast<int>(std::min(kMax, n - done)));
}

template <typename T>
void allreduce_typed(T* v, std::size_t n, MPI_Datatype type) {
  if (!initialized() || size() == 1) return;
  chunked(n,
          [&](std::size_t off, int cnt) { MPI_Allreduce(MPI_IN_PLACE, v + off, cnt, type, MPI_SUM, MPI_COMM_WORLD); });
}

}  // namespace

bool init(int* argc, char*** argv) {
  int started = 0;
  MPI_Initialized(&started);
  if (started) return true;
  return MPI_Init(argc, argv) == MPI_SUCCESS;
}

bool initialized() {
  int started = 0, ended = 0;
  MPI_Initialized(&started);
  MPI_Finalized(&ended);
  return started && !ended;
}

int rank() {
  int r = 0;
  if (initialized()) MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

int size() {
  int s = 1;
  if (initialized()) MPI_Comm_size(MPI_COMM_WORLD, &s);
  return s;
}

bool multiprocess_build() {
  return true;
}

void barrier() {
  if (initialized()) MPI_Barrier(MPI_COMM_WORLD);
}

void allreduce_sum(double* v, std::size_t n) {
  allreduce_typed(v, n, MPI_DOUBLE);
}
void allreduce_sum(float* v, std::size_t n) {
  allreduce_typed(v, n, MPI_FLOAT);
}
void allreduce_sum(std::int32_t* v, std::size_t n) {
  allreduce_typed(v, n, MPI_INT32_T);
}

void allreduce_sum_ordered(double* v, std::size_t n) {
  if (!initialized() || size() == 1 || n == 0) return;
  const auto np = static_cast<std::size_t>(size());
  std::vector<double> all(n * np);
  allgather(v, n, all.data());
  for (std::size_t a = 0; a < n; ++a) {
    double s = all[a];
    for (std::size_t r = 1; r < np; ++r) s += all[r * n + a];
    v[a] = s;
  }
}

void gather(const double* send, std::size_t n, double* recv, int root) {
  if (!initialized()) {
    std::copy(send, send + n, recv);
    return;
  }
  MPI_Gather(send, static_cast<int>(n), MPI_DOUBLE, recv, static_cast<int>(n), MPI_DOUBLE, root, MPI_COMM_WORLD);
}

void gather(const std::uint8_t* send, std::size_t n, std::uint8_t* recv, int root) {
  if (!initialized()) {
    std::copy(send, send + n, recv);
    return;
  }
  MPI_Gather(send, static_cast<int>(n), MPI_UINT8_T, recv, static_cast<int>(n), MPI_UINT8_T, root, MPI_COMM_WORLD);
}

void allgather(const double* send, std::size_t n, double* recv) {
  if (!initialized()) {
    std::copy(send, send + n, recv);
    return;
  }
  MPI_Allgather(send, static_cast<int>(n), MPI_DOUBLE, recv, static_cast<int>(n), MPI_DOUBLE, MPI_COMM_WORLD);
}

void allgather(const std::int32_t* send, std::size_t n, std::int32_t* recv) {
  if (!initialized()) {
    std::copy(send, send + n, recv);
    return;
  }
  MPI_Allgather(send, static_cast<int>(n), MPI_INT32_T, recv, static_cast<int>(n), MPI_INT32_T, MPI_COMM_WORLD);
}

void broadcast(void* buffer, std::size_t bytes, int root) {
  if (!initialized() || size() == 1) return;
  auto* p = static_cast<char*>(buffer);
  chunked(bytes, [&](std::size_t off, int cnt) { MPI_Bcast(p + off, cnt, MPI_BYTE, root, MPI_COMM_WORLD); });
}

void abort(int code) {
  if (initialized()) MPI_Abort(MPI_COMM_WORLD, code == 0 ? 1 : code);
  std::exit(code == 0 ? 1 : code);
}

void finalize() {
  if (initialized()) MPI_Finalize();
}

}  // namespace vorpel::par
