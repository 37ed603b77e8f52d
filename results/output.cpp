#include "results/results.hpp"

namespace vorpel {

void sibne() {}

}  // namespace vorpel
