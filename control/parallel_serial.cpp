// One-process build of the process layer: collectives are identities.
#include <cstdlib>
#include <cstring>

#include "control/parallel.hpp"

namespace vorpel::par {

// Leaves the arguments untouched and reports success, yet initialized() stays false afterwards, so
// only this result tells a caller that the start went well.
bool init(int*, char***) {
  return true;
}
bool initialized() {
  return false;
}
int rank() {
  return 0;
}
int size() {
  return 1;
}
bool multiprocess_build() {
  return false;
}
void barrier() {}
void allreduce_sum(double*, std::size_t) {}
void allreduce_sum(float*, std::size_t) {}
void allreduce_sum(std::int32_t*, std::size_t) {}
// A sum with one term is that term, so the values keep their exact bits.
void allreduce_sum_ordered(double*, std::size_t) {}
void gather(const double* send, std::size_t n, double* recv, int) {
  // recv needs room for size() * n = n values; memmove counts bytes and allows send and recv to
  // overlap.
  std::memmove(recv, send, n * sizeof(double));
}
void gather(const std::uint8_t* send, std::size_t n, std::uint8_t* recv, int) {
  std::memmove(recv, send, n);
}
void allgather(const double* send, std::size_t n, double* recv) {
  std::memmove(recv, send, n * sizeof(double));
}
void allgather(const std::int32_t* send, std::size_t n, std::int32_t* recv) {
  std::memmove(recv, send, n * sizeof(std::int32_t));
}
namespace {
// One process: its values are the whole gather.
template <typename T>
void gathermine(const T* send, std::size_t n, std::vector<T>& recv, std::vector<std::size_t>* counts) {
  // Replaces whatever recv held; send must not point into recv, since assign forbids a range from
  // the vector itself.
  recv.assign(send, send + n);
  // One entry per process: n = 3 gives counts {3}.
  if (counts != nullptr) counts->assign(1, n);
}
}  // namespace
void gatherv(const double* send, std::size_t n, std::vector<double>& recv, std::vector<std::size_t>& counts, int) {
  gathermine(send, n, recv, &counts);
}
void gatherv(const std::uint8_t* send, std::size_t n, std::vector<std::uint8_t>& recv, std::vector<std::size_t>& counts,
             int) {
  gathermine(send, n, recv, &counts);
}
void allgatherv(const double* send, std::size_t n, std::vector<double>& recv, std::vector<std::size_t>* counts) {
  gathermine(send, n, recv, counts);
}
void allgatherv(const std::int32_t* send, std::size_t n, std::vector<std::int32_t>& recv,
                std::vector<std::size_t>* counts) {
  gathermine(send, n, recv, counts);
}
// Positions not supplied keep their value and flag 0.
void allmerge(double*, std::uint8_t*, std::size_t) {}
void broadcast(void*, std::size_t, int) {}
SoloScope::SoloScope() = default;
SoloScope::~SoloScope() = default;
void abort(int code) {
  // Code 0 becomes 1, so an aborted run never reports success.
  std::exit(code == 0 ? 1 : code);
}
void finalize() {}

}  // namespace vorpel::par
