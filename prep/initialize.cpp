#include "prep/prep.hpp"

namespace vorpel {

void initialize() {}

}  // namespace vorpel
