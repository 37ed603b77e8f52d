// Data snapshot: decides whether intermediate files of an earlier start are reused.
#pragma once

namespace vorpel {

// Compares the data with the snapshot of the previous start. Process 0 only.
void checkdata();

}  // namespace vorpel
