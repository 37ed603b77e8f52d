// Reading the offspring partner lists back for the search.
#include <string>

#include "control/fortran_io.hpp"
#include "control/outputfile.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "pairwise/pairwise.hpp"

namespace vorpel {

void setcluster() {
  auto& v = variables;
  const int n = v.smplsize;
  fio::ListReader in;
  if (!in.open(outputfile(".PairCluster"))) return;
  auto& pc = v.paircluster;
  pc.reallocate(std::max(n, 1));
  using S = fio::ListReader::Status;
  for (int i = 1; i <= n; ++i) {
    in.begin();
    std::int32_t k = 0;
    if (in.integer(k) != S::ok) break;
    if (k == 0) continue;
    // A count that no offspring can have ends the reading like a read error.
    if (k < 0 || k > n) break;
    pc(i).allocate(k);
    bool ok = true;
    for (int m = 1; m <= k && ok; ++m) {
      std::int32_t p = 0;
      ok = in.integer(p) == S::ok && p >= 1 && p <= n && p != i;
      if (ok) pc(i)(m) = static_cast<std::int16_t>(p);
    }
    if (!ok) {
      // A partner that is no other offspring ends the reading; the list is dropped.
      pc(i).deallocate();
      break;
    }
  }
  in.close();
}

}  // namespace vorpel
