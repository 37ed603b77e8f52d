#include "results/results.hpp"

namespace vorpel {

void output() {}
void sibne() {}

}  // namespace vorpel
