#include "pairwise/pairwise.hpp"

namespace vorpel {

void setcluster() {}

}  // namespace vorpel
