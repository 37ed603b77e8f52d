// Offspring partner lists of the pairwise stage: every offspring's partners in
// the pair files, collected over the processes into fname + ".PairCluster".
//
// Processes: exchange is collective; add is local.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

class PartnerLists {
 public:
  // Sets up the lists (paircluster with C = n / 50 entries per offspring)
  // when C >= 1; otherwise the lists are off and add and exchange do nothing.
  explicit PartnerLists(std::int32_t n);
  bool on() const { return cap_ >= 1; }
  // Enters i and j in each other's list; counts go on beyond the cap.
  void add(std::int32_t i, std::int32_t j);
  // Collects every offspring's list over the processes in rank order (two
  // collectives), lets process 0 write the file and releases paircluster.
  // All processes.
  void exchange();

 private:
  std::int32_t n_ = 0;
  std::int32_t cap_ = 0;
  FArray<std::int32_t, 1> count_{"count"};
};

}  // namespace vorpel
