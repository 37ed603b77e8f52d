// The table set-up: locus classes, per-process ranges, packed genotype stores
// and every probability table the likelihood engine reads.
//
// Processes: every process calls initialfsprob, each building its own copy of
// the tables (and its own share where the tables are split by locus range).
#pragma once

namespace vorpel {

// Locus classes, packed genotype stores and every probability table; mode 1
// is the run-wide set-up, other modes rebuild the tables of loci l1..l2.
void initialfsprob(int mode, int l1, int l2);

}  // namespace vorpel
