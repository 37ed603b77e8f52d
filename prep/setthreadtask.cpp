// Division of work among the processes, and the unpacked copy of this
// process's two-allele offspring genotypes.
#include <cstdint>
#include <new>
#include <stdexcept>

#include "control/errorstop.hpp"
#include "control/setgetgtype.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/prep.hpp"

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

// Unpacks the offspring genotypes at this process's two-allele positions
// l2thread(1)..l2thread(2) of locus2 into indivgtype1, one byte per offspring
// and position: 0 missing, 1 and 2 homozygotes, 3 heterozygote. Every process,
// on its own range.
void setgtype2() {
  auto& v = variables;
  auto& g1 = likelihoodvar.indivgtype1;
  try {
    const std::int32_t first = v.l2thread(1);
    const std::int32_t last = v.l2thread(2);
    g1.allocate(v.smplsize, Bounds(first, last));
    for (std::int32_t p = first; p <= last; ++p) {
      const FView<std::int16_t>& locuscolumn = v.indivgtype2(v.locus2(p));
      for (std::int32_t i = 1; i <= v.smplsize; ++i) {
        std::int16_t g = 0;
        getgtype(g, locuscolumn, i, 2, v.l23g);
        // The heterozygote may come back as its genotype id (K + 1).
        g1(i, p) = static_cast<std::int8_t>(g >= 4 ? 3 : g);
      }
    }
  } catch (const std::bad_alloc&) {
    stoponerror(0, "SetGtype2");
  } catch (const std::length_error&) {
    stoponerror(0, "SetGtype2");
  }
}

}  // namespace vorpel
