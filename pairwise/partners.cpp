// Offspring partner lists and the partner-list file.
#include "pairwise/partners.hpp"

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>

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
  const int n = n_;
  // Every process's count of every offspring (one collective), then the
  // entries of the offspring whose total fits the cap, each process's entries
  // after those of the lower ranks (a second collective).
  std::vector<std::int32_t> own(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) own[static_cast<std::size_t>(i - 1)] = count_[static_cast<std::size_t>(i)];
  std::vector<std::int32_t> all(static_cast<std::size_t>(n) * static_cast<std::size_t>(P));
  if (P > 1)
    par::allgather(own.data(), own.size(), all.data());
  else
    all = own;
  auto countof = [&](int p, int i) { return all[static_cast<std::size_t>(p) * n + static_cast<std::size_t>(i - 1)]; };
  std::vector<std::int64_t> offset(static_cast<std::size_t>(n) + 2, 0);
  std::vector<std::int32_t> total(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) {
    for (int p = 0; p < P; ++p) total[static_cast<std::size_t>(i)] += countof(p, i);
    const int k = total[static_cast<std::size_t>(i)] > cap_ ? 0 : total[static_cast<std::size_t>(i)];
    offset[static_cast<std::size_t>(i + 1)] = offset[static_cast<std::size_t>(i)] + k;
  }
  std::vector<std::int32_t> mine, gathered;
  for (int i = 1; i <= n; ++i)
    if (total[static_cast<std::size_t>(i)] <= cap_)
      for (int m = 1; m <= count_[static_cast<std::size_t>(i)]; ++m) mine.push_back(pc(i)(m));
  std::vector<std::size_t> sent{mine.size()};
  if (P > 1)
    par::allgatherv(mine.data(), mine.size(), gathered, &sent);
  else
    gathered = mine;
  // Where each process's entries begin in the gathered list.
  std::vector<std::size_t> next(static_cast<std::size_t>(P), 0);
  for (std::size_t p = 1; p < std::min(next.size(), sent.size()); ++p) next[p] = next[p - 1] + sent[p - 1];
  std::vector<std::int32_t> entries(static_cast<std::size_t>(offset[static_cast<std::size_t>(n + 1)]), 0);
  for (int i = 1; i <= n; ++i) {
    if (total[static_cast<std::size_t>(i)] > cap_) continue;
    auto at = static_cast<std::size_t>(offset[static_cast<std::size_t>(i)]);
    for (int p = 0; p < P; ++p)
      for (int k = 0; k < countof(p, i); ++k) entries[at++] = gathered[next[static_cast<std::size_t>(p)]++];
  }

  if (v.threadid == 0) {
    fio::RecordWriter out(outputfile(".PairCluster"), fio::RecordWriter::Mode::staged);
    for (int i = 1; i <= n; ++i) {
      const auto a = entries.begin() + offset[static_cast<std::size_t>(i)];
      const auto b = entries.begin() + offset[static_cast<std::size_t>(i + 1)];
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
