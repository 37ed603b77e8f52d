// Names of the files a run writes beside its results.
#include "control/outputfile.hpp"

#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {

std::string outputfile(std::string_view suffix) {
  std::string name = trim(variables.fname);
  name += suffix;
  return name;
}

}  // namespace vorpel
