// Names of the files a run writes beside its results.
#pragma once

#include <string>
#include <string_view>

namespace vorpel {

// The run's output name (project item 2, or option OFN, held in fname)
// followed by suffix, e.g. outputfile(".BestConfig"). Any process.
std::string outputfile(std::string_view suffix);

}  // namespace vorpel
