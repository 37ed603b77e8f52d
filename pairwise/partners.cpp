// Offspring partner lists and the partner-list file.
#include "pairwise/partners.hpp"

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "control/console.hpp"
#include "control/fortran_io.hpp"
#include "control/outputfile.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {

PartnerLists::PartnerLists(std::int32_t n) : n_(n), cap_(n / 50) {
  if (!on()) return;
  auto& pc = variables.paircluster;
  pc.reallocate(n);
  for (int i = 1; i <= n; ++i) pc(i).allocate(cap_);
  count_.allocate(n);
}

void PartnerLists::add(std::int32_t i, std::int32_t j) {
  if (!on()) return;
  auto& pc = variables.paircluster;
  auto enter = [&](int a, int b) {
    const int k = ++count_(a);
    if (k <= cap_) pc(a)(k) = static_cast<std::int16_t>(b);
  };
  enter(i, j);
  enter(j, i);
}

void PartnerLists::exchange() {
  if (!on()) return;
  auto& v = variables;
  auto& pc = v.paircluster;
  const int P = v.numthreads;
  const int n = n_;
  // Every process's count of every offspring (one collective), then the
  // entries of the offspring whose total fits the cap, each process's entries
  // after those of the lower ranks (a second collective).
  FArray<std::int32_t, 2> all{"all"};  // all(i, p): process p's count of offspring i
  all.allocate(n, Bounds(0, P - 1));
  if (P > 1)
    par::allgather(count_.data(), count_.size(), all.data());
  else
    std::copy(count_.data(), count_.data() + count_.size(), all.data());
  FArray<std::int64_t, 1> offset{"offset"};  // offspring i's entries from offset(i) to offset(i + 1) - 1
  offset.allocate(n + 1);
  FArray<std::int32_t, 1> total{"total"};
  total.allocate(n);
  for (int i = 1; i <= n; ++i) {
    for (int p = 0; p < P; ++p) total(i) += all(i, p);
    const int k = total(i) > cap_ ? 0 : total(i);
    offset(i + 1) = offset(i) + k;
  }
  std::vector<std::int32_t> mine, gathered;
  for (int i = 1; i <= n; ++i)
    if (total(i) <= cap_)
      for (int m = 1; m <= count_(i); ++m) mine.push_back(pc(i)(m));
  std::vector<std::size_t> sent{mine.size()};
  if (P > 1)
    par::allgatherv(mine.data(), mine.size(), gathered, &sent);
  else
    gathered = mine;
  // Where each process's entries begin in the gathered list.
  FArray<std::size_t, 1> next{"next"};
  next.allocate(Bounds(0, P - 1));
  for (int p = 1; p < P && p < static_cast<int>(sent.size()); ++p) next(p) = next(p - 1) + sent[p - 1];
  std::vector<std::int32_t> entries(static_cast<std::size_t>(offset(n + 1)), 0);
  for (int i = 1; i <= n; ++i) {
    if (total(i) > cap_) continue;
    auto at = entries.begin() + offset(i);
    for (int p = 0; p < P; ++p)
      for (int k = 0; k < all(i, p); ++k) *at++ = gathered[next(p)++];
  }

  if (v.threadid == 0) {
    fio::RecordWriter out(outputfile(".PairCluster"), fio::RecordWriter::Mode::staged);
    for (int i = 1; i <= n; ++i) {
      const auto a = entries.begin() + offset(i);
      const auto b = entries.begin() + offset(i + 1);
      std::sort(a, b);
      out.text(itoc(static_cast<std::int32_t>(b - a)));
      for (auto it = a; it != b; ++it) out.text("," + itoc(*it));
      out.endrecord();
    }
    out.finish("PairwiseInference");
  }
  for (int i = 1; i <= n; ++i) pc(i).deallocate();
  pc.deallocate();
}

}  // namespace vorpel
