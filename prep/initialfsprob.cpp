#include "prep/prep.hpp"

namespace vorpel {

void initialfsprob(int, int, int) {}

}  // namespace vorpel
