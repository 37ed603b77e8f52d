// Pairwise sibship and parentage analysis.
//
// Processes: all processes together.
#pragma once

namespace vorpel {

// Pairwise analysis with simulated confidence thresholds. All processes.
void pairrelation();
// Loads the offspring partner lists. All processes.
void setcluster();

}  // namespace vorpel
