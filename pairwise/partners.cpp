// Offspring partner lists and the partner-list file.
#include "pairwise/partners.hpp"

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>

#include "control/console.hpp"
#include "control/fortran_io.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {

PartnerLists::PartnerLists(std::int32_t n) : n_(n), cap_(n / 50) {
  if (!on()) return;
  auto& pc = variables.paircluster;
  pc.reallocate(n);
  for (int i = 1; i <= n; ++i) pc(i).allocate(cap_);
  count_.assign(static_cast<std::size_t>(n) + 1, 0);
}

void PartnerLists::add(std::int32_t i, std::int32_t j) {
  if (!on()) return;
  auto& pc = variables.paircluster;
  auto enter = [&](int a, int b) {
    const int k = ++count_[static_cast<std::size_t>(a)];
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
  const bool writer = v.threadid == 0;
  std::unique_ptr<fio::RecordWriter> out;
  if (writer) out = std::make_unique<fio::RecordWriter>(trim(v.fname) + ".PairCluster");

  std::vector<std::int32_t> counts(static_cast<std::size_t>(P));
  std::vector<std::int32_t> list;
  for (int i = 1; i <= n_; ++i) {
    const int own = count_[static_cast<std::size_t>(i)];
    int k = 0;
    list.clear();
    if (P == 1) {
      k = own > cap_ ? 0 : own;
      for (int m = 1; m <= k; ++m) list.push_back(pc(i)(m));
    } else {
      // Every process's count of i, then (when the total fits) the entries in rank order.
      std::fill(counts.begin(), counts.end(), 0);
      counts[static_cast<std::size_t>(v.threadid)] = own;
      par::allreduce_sum(counts.data(), counts.size());
      const int total = std::accumulate(counts.begin(), counts.end(), 0);
      if (total <= cap_) {
        k = total;
        list.assign(static_cast<std::size_t>(total), 0);
        const int offset = std::accumulate(counts.begin(), counts.begin() + v.threadid, 0);
        for (int m = 1; m <= own; ++m) list[static_cast<std::size_t>(offset + m - 1)] = pc(i)(m);
        if (total > 0) par::allreduce_sum(list.data(), list.size());
      }
    }
    if (writer) {
      std::sort(list.begin(), list.end());
      out->text(itoc(k));
      for (const int p : list) out->text("," + itoc(p));
      out->endrecord();
    }
    pc(i).deallocate();
  }
  if (writer) out->close();
  pc.deallocate();
}

}  // namespace vorpel
