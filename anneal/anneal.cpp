#include "anneal/anneal.hpp"

#include "control/kernels.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

void anneal(int&, int) {
  variables.btloglikelihood = kImpossibleLogL;
}

}  // namespace vorpel
