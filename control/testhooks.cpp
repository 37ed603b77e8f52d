/*
 * Lets the process signal itself at checkpoint moments chosen by environment variables, each
 * looked up once, at the first call.
 */
#include "control/testhooks.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace vorpel::testhooks {

void checkpointkillpoint(std::int64_t save, std::size_t moved) {
  static const char* const setting = std::getenv("VORPEL_TEST_CHECKPOINT_KILL");
  if (setting == nullptr) return;
  // Both numbers must parse and match: "2,3" acts only at save 2, moved 3.
  long long k = 0, j = 0;
  if (std::sscanf(setting, "%lld,%lld", &k, &j) == 2 && k == save && j == static_cast<long long>(moved))
    std::raise(SIGKILL);
}

void checkpointpausepoint() {
  static const bool pause = std::getenv("VORPEL_TEST_CHECKPOINT_PAUSE") != nullptr;
  if (pause) std::raise(SIGSTOP);
}

}  // namespace vorpel::testhooks
