#include "results/results.hpp"

namespace vorpel {

void mergefile(int, int) {}
void sibne() {}

}  // namespace vorpel
