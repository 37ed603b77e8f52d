// The packed genotype stores of offspring and candidates, and the screening
// aids read from the offspring store.
#include <algorithm>
#include <vector>

#include "control/shared_data/setgetgtype.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/setup.hpp"

namespace vorpel {

void packgenotypes() {}
void setpasslocus() {}
void setoffmissdata() {}

}  // namespace vorpel
