// Routines of the kernels, absorption and peeling that the locus driver
// calls and that are not built yet: each reports that it was reached. The
// driver's structure (which routine is called when) is complete; these bodies
// are replaced by the kernel and peeling code.
#include <stdexcept>
#include <string>

#include "likelihood/engine.hpp"

namespace vorpel {

namespace {
[[noreturn]] void notbuilt(const char* routine) {
  throw std::logic_error(std::string("likelihood engine: ") + routine + " is not built yet");
}
}  // namespace

void absorbselfedoffspring(std::int32_t, double&) {
  notbuilt("absorbselfedoffspring");
}
void selfinggen_est() {
  notbuilt("selfinggen_est");
}

}  // namespace vorpel
