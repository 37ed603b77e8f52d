/*
 * Supplies do-nothing bodies: a call returns at once, arguments ignored, state unchanged.
 */
#include "results/results.hpp"

namespace vorpel {

void output() {}
void mergefile(int, int) {}

}  // namespace vorpel
