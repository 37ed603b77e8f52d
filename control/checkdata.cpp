#include "control/checkdata.hpp"

namespace vorpel {

void checkdata() {}

}  // namespace vorpel
