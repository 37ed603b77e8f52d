// Run-wide work space: the search's configuration and move arrays, the
// likelihood engine's placeholders, the cluster tables, the shared scratch
// vectors and the per-locus arrays (steps of initialize).
//
// Processes: every process allocates its own copy once; nothing is exchanged.
#pragma once

namespace vorpel {

// Move and configuration work space, engine placeholders and cluster tables.
void allocatemovespace();
// Shared scratch vectors kdxtgt, ldxtgt, number1tgt, selectedprntidxq1..3, selectedindivq.
void allocatescratch();
// Per-locus, per-offspring and candidate arrays, the empty archive and the fixed views.
void allocatelocusspace();

}  // namespace vorpel
