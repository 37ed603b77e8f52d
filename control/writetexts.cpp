// Cached texts of the result files: raw allele names and frequencies.
#include "control/writetexts.hpp"

#include <algorithm>
#include <string>

#include "control/fortran_io.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "control/text.hpp"

namespace vorpel {

void setwritetexts() {
  auto& v = variables;
  auto& w = writevar;
  // Largest raw allele name.
  std::int32_t M = -1;
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    if (!v.rawallele.allocated()) break;
    const auto& r = v.rawallele(l);
    if (!r.allocated()) continue;
    for (std::int64_t k = r.lbound(1); k <= r.ubound(1); ++k) M = std::max(M, r(k));
  }
  w.calleleid.deallocate();
  if (M <= 9999) {
    w.calleleid.allocate(Bounds(-1, M));
    for (std::int32_t i = -1; i <= M; ++i) w.calleleid(i) = ljust(fio::edit("I0", i), 4);
  }
  // k/10000 in double precision, written F6.3 (correctly rounded) and left-justified.
  w.cfre.reallocate(Bounds(0, 10000));
  for (std::int32_t k = 0; k <= 10000; ++k)
    w.cfre(k) = ljust(adjustl(fio::fmt_f(static_cast<double>(k) / 10000.0, 6, 3)), 5);
}

}  // namespace vorpel
