// Division of work among the processes.
#include "prep/setthreadtask.hpp"

#include <cstdint>

#include "control/shared_data/variables.hpp"

namespace vorpel {

// This process's contiguous share of items 1..n: with q = n div P and
// m = n mod P, ranks below m take q + 1 items and the others q, in rank order.
void setthreadtask(std::int32_t n, std::int32_t& first, std::int32_t& last) {
  const std::int64_t p = variables.numthreads;
  const std::int64_t r = variables.threadid;
  const std::int64_t q = n / p;
  const std::int64_t m = n % p;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  if (m != 0 && r < m) {
    lo = r * (q + 1) + 1;
    hi = lo + q;
  } else if (m != 0) {
    lo = m * (q + 1) + (r - m) * q + 1;
    hi = lo + q - 1;
  } else {
    lo = q * r + 1;
    hi = q * (r + 1);
  }
  first = static_cast<std::int32_t>(lo);
  last = static_cast<std::int32_t>(hi);
}

}  // namespace vorpel
