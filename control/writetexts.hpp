// Cached texts of the result files: raw allele names and frequencies, made
// once by the table set-up so that the writers look them up.
//
// Processes: every process makes its own copy.
#pragma once

namespace vorpel {

// calleleid(-1..M): the raw allele names as left-justified texts of 4
// characters (M the largest raw name, none when M > 9999); cfre(0..10000):
// k/10000 written F6.3 and left-justified in 5 characters.
void setwritetexts();

}  // namespace vorpel
