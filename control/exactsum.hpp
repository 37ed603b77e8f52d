// Sums whose value does not depend on the order of the addends, nor on how
// they are divided among the processes: the exact sum is kept as a short list
// of non-overlapping partial sums, and value() rounds it once. For sums over
// many items split among processes, where gathering every item would not pay.
#pragma once

#include <vector>

namespace vorpel {

class ExactSum {
 public:
  // Adds x exactly. Local.
  void add(double x);
  ExactSum& operator+=(double x) {
    add(x);
    return *this;
  }
  // The exact sum rounded to the nearest double (ties to even); a value
  // that is not finite when such a value was added. Local.
  double value() const;
  // Makes this the exact sum of the sums of every process, the same on
  // every process. All processes.
  void allreduce();

 private:
  std::vector<double> partials_;  // non-overlapping, increasing magnitude
  double special_ = 0.0;          // the sum of the addends that are not finite
};

}  // namespace vorpel
