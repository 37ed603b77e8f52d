// Summaries of the known parents and sibships (a step of the table set-up).
//
// Processes: every process calls it on its own copy of the records.
#pragma once

namespace vorpel {

// Known parents and sibships: flags, counts, negative labels and sibship sizes.
void setknownrelations();

}  // namespace vorpel
