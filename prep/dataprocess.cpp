#include "prep/prep.hpp"

namespace vorpel {

void dataprocess() {}

}  // namespace vorpel
