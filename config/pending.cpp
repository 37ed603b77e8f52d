// Routines of the configuration stage that wait for a later stage: each
// reports that it was reached.
#include <stdexcept>

#include "config/alleleupdate.hpp"

namespace vorpel {

// The re-estimated frequencies come from the result stage's allele-frequency
// inference; until it is built the update cannot run.
void update(double&, double, double, std::int32_t&, std::int32_t, std::int32_t, std::int32_t) {
  throw std::logic_error("configurations: update (allele-frequency update) is not built yet");
}

}  // namespace vorpel
