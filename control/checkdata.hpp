// Data snapshot: decides whether intermediate files of an earlier start are reused.
//
// Processes: process 0 only (the files are process 0's).
#pragma once

#include <cstdint>
#include <string_view>

namespace vorpel {

// Compares the data with the snapshot of the previous start; when they differ
// (or there is none) deletes the intermediate files and writes a new snapshot.
// Process 0 only.
void checkdata();
// mode 1: compares the data with the snapshot, reading only; result -1 = no
// snapshot, 0 = present but different or unreadable, 1 = present and equal.
// mode 2: writes the snapshot of the current data (result untouched).
// Process 0 only.
void setstartloc(std::int32_t mode, std::int32_t& result);
// Deletes the file of that name (trailing blanks ignored) if it exists.
void opendeletefile(std::string_view name);

}  // namespace vorpel
