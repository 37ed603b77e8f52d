// The workspace of the engine's serial evaluation.
#include "likelihood/workspace.hpp"

namespace vorpel::engine {

Workspace& workspace() {
  static Workspace w;
  return w;
}

}  // namespace vorpel::engine
