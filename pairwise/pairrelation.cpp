#include "pairwise/pairwise.hpp"

namespace vorpel {

void pairrelation() {}

}  // namespace vorpel
