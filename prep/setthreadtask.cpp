#include "prep/prep.hpp"

namespace vorpel {

void setgtype2() {}

}  // namespace vorpel
