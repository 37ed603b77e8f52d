// MPI build of the process layer, over the world communicator (or this
// process alone while a SoloScope lives).
#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/parallel.hpp"

namespace vorpel::par {
namespace {

// Open SoloScopes on this process.
int solodepth = 0;

MPI_Comm comm() {
  return solodepth > 0 ? MPI_COMM_SELF : MPI_COMM_WORLD;
}

// MPI counts are int: longest piece passed to one MPI call.
constexpr std::size_t kMax = static_cast<std::size_t>(INT_MAX) / 2;

// Splits long buffers into pieces that fit.
template <typename F>
void chunked(std::size_t n, F&& f) {
  for (std::size_t done = 0; done < n; done += kMax) f(done, static_cast<int>(std::min(kMax, n - done)));
}

template <typename T>
void allreduce_typed(T* v, std::size_t n, MPI_Datatype type) {
  if (!initialized() || size() == 1) return;
  chunked(n, [&](std::size_t off, int cnt) { MPI_Allreduce(MPI_IN_PLACE, v + off, cnt, type, MPI_SUM, comm()); });
}

// Gathers n values of every process into recv (rank r's values at r * n), on
// root only or on every process (root < 0). Long buffers go piece by piece
// through a staging buffer.
template <typename T>
void gather_typed(const T* send, std::size_t n, T* recv, int root, MPI_Datatype type) {
  if (!initialized() || size() == 1) {
    std::copy(send, send + n, recv);
    return;
  }
  auto call = [&](const T* from, int cnt, T* to) {
    if (root < 0)
      MPI_Allgather(from, cnt, type, to, cnt, type, comm());
    else
      MPI_Gather(from, cnt, type, to, cnt, type, root, comm());
  };
  if (n <= kMax) {
    call(send, static_cast<int>(n), recv);
    return;
  }
  const auto np = static_cast<std::size_t>(size());
  const bool receives = root < 0 || rank() == root;
  std::vector<T> piece;
  chunked(n, [&](std::size_t off, int cnt) {
    const auto len = static_cast<std::size_t>(cnt);
    piece.resize(np * len);
    call(send + off, cnt, piece.data());
    if (receives)
      for (std::size_t r = 0; r < np; ++r)
        std::copy(piece.data() + r * len, piece.data() + (r + 1) * len, recv + r * n + off);
  });
}

// Gathers n values of every process (n may differ between processes) into
// recv in rank order, on root only (recv emptied elsewhere) or on every
// process (root < 0); counts, when given, receives every process's n on every
// process. Totals too long for one call go through gather_typed, each
// process's values padded to the longest, and the padding is dropped.
template <typename T>
void gatherv_typed(const T* send, std::size_t n, std::vector<T>& recv, std::vector<std::size_t>* counts, int root,
                   MPI_Datatype type) {
  if (!initialized() || size() == 1) {
    recv.assign(send, send + n);
    if (counts != nullptr) counts->assign(1, n);
    return;
  }
  const auto np = static_cast<std::size_t>(size());
  std::vector<std::int64_t> lengths(np);
  const auto mine = static_cast<std::int64_t>(n);
  MPI_Allgather(&mine, 1, MPI_INT64_T, lengths.data(), 1, MPI_INT64_T, comm());
  std::size_t total = 0, most = 0;
  for (const auto l : lengths) {
    total += static_cast<std::size_t>(l);
    most = std::max(most, static_cast<std::size_t>(l));
  }
  const bool receives = root < 0 || rank() == root;
  recv.clear();
  if (total <= kMax) {
    std::vector<int> sizes(np), offsets(np);
    for (std::size_t r = 0, at = 0; r < np; at += static_cast<std::size_t>(lengths[r]), ++r) {
      sizes[r] = static_cast<int>(lengths[r]);
      offsets[r] = static_cast<int>(at);
    }
    if (receives) recv.resize(total);
    if (root < 0)
      MPI_Allgatherv(send, static_cast<int>(n), type, recv.data(), sizes.data(), offsets.data(), type, comm());
    else
      MPI_Gatherv(send, static_cast<int>(n), type, recv.data(), sizes.data(), offsets.data(), type, root, comm());
  } else {
    std::vector<T> padded(most, T{}), all(receives ? np * most : 0);
    std::copy(send, send + n, padded.begin());
    gather_typed(padded.data(), most, all.data(), root, type);
    if (receives)
      for (std::size_t r = 0; r < np; ++r) {
        const auto from = all.begin() + static_cast<std::ptrdiff_t>(r * most);
        recv.insert(recv.end(), from, from + static_cast<std::ptrdiff_t>(lengths[r]));
      }
  }
  if (counts != nullptr) counts->assign(lengths.begin(), lengths.end());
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
  if (initialized()) MPI_Comm_rank(comm(), &r);
  return r;
}

int size() {
  int s = 1;
  if (initialized()) MPI_Comm_size(comm(), &s);
  return s;
}

bool multiprocess_build() {
  return true;
}

void barrier() {
  if (initialized()) MPI_Barrier(comm());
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
  gather_typed(send, n, recv, root, MPI_DOUBLE);
}
void gather(const std::uint8_t* send, std::size_t n, std::uint8_t* recv, int root) {
  gather_typed(send, n, recv, root, MPI_UINT8_T);
}
void allgather(const double* send, std::size_t n, double* recv) {
  gather_typed(send, n, recv, -1, MPI_DOUBLE);
}
void allgather(const std::int32_t* send, std::size_t n, std::int32_t* recv) {
  gather_typed(send, n, recv, -1, MPI_INT32_T);
}

void gatherv(const double* send, std::size_t n, std::vector<double>& recv, std::vector<std::size_t>& counts, int root) {
  gatherv_typed(send, n, recv, &counts, root, MPI_DOUBLE);
}
void gatherv(const std::uint8_t* send, std::size_t n, std::vector<std::uint8_t>& recv, std::vector<std::size_t>& counts,
             int root) {
  gatherv_typed(send, n, recv, &counts, root, MPI_UINT8_T);
}
void allgatherv(const double* send, std::size_t n, std::vector<double>& recv, std::vector<std::size_t>* counts) {
  gatherv_typed(send, n, recv, counts, -1, MPI_DOUBLE);
}
void allgatherv(const std::int32_t* send, std::size_t n, std::vector<std::int32_t>& recv,
                std::vector<std::size_t>* counts) {
  gatherv_typed(send, n, recv, counts, -1, MPI_INT32_T);
}

void allmerge(double* values, std::uint8_t* supplied, std::size_t n) {
  if (!initialized() || size() == 1 || n == 0) return;
  // One exchange: each process's values followed by its flags as 0 or 1.
  const auto np = static_cast<std::size_t>(size());
  std::vector<double> mine(2 * n), all(2 * n * np);
  for (std::size_t k = 0; k < n; ++k) {
    mine[k] = supplied[k] != 0 ? values[k] : 0.0;
    mine[n + k] = supplied[k] != 0 ? 1.0 : 0.0;
  }
  allgather(mine.data(), 2 * n, all.data());
  for (std::size_t r = 0; r < np; ++r) {
    const double* from = all.data() + r * 2 * n;
    for (std::size_t k = 0; k < n; ++k)
      if (from[n + k] != 0.0) {
        values[k] = from[k];
        supplied[k] = 1;
      }
  }
}

void broadcast(void* buffer, std::size_t bytes, int root) {
  if (!initialized() || size() == 1) return;
  auto* p = static_cast<char*>(buffer);
  chunked(bytes, [&](std::size_t off, int cnt) { MPI_Bcast(p + off, cnt, MPI_BYTE, root, comm()); });
}

SoloScope::SoloScope() {
  ++solodepth;
}
SoloScope::~SoloScope() {
  --solodepth;
}

void abort(int code) {
  if (initialized()) MPI_Abort(MPI_COMM_WORLD, code == 0 ? 1 : code);
  std::exit(code == 0 ? 1 : code);
}

void finalize() {
  if (initialized()) MPI_Finalize();
}

}  // namespace vorpel::par
