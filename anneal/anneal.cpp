#include "anneal/anneal.hpp"

#include "control/shared_data/variables.hpp"

namespace vorpel {

void anneal(int&, int) {
  variables.btloglikelihood = -1e300;
}

}  // namespace vorpel
