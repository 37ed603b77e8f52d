#include "prep/prep.hpp"

namespace vorpel {

void readmidresult4(int& failed, int&) { failed = 1; }

}  // namespace vorpel
