// The progress monitor of a chain (ticks, the five-line monitor block, the
// front-end lines, the deletion test of a system run) and the progress file
// fname + ".MidResult" with its record schedule; and the checkpoint files
// fname + ".MidResult2", ".MidResult3" (the archive) and ".MidResult5".
//
// Processes: the monitor, the progress file and savemidresult run on process
// 0 only; readmidresult runs on every process, each reading the same files,
// so that every process resumes identically.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "anneal/chain.hpp"
#include "control/farray.hpp"
#include "control/fortran_io.hpp"

namespace vorpel {

// Column widths of monitor lines 3 and 4 and the tick intervals, fixed once
// per chain by outputformat; the counts of the current (1) and best (2)
// configuration last computed.
struct ProgressMonitor {
  std::int32_t w = 0;   // width of the log likelihood
  std::int32_t d = 0;   // its digits after the point
  std::int32_t D1 = 1;  // digits of the most families
  std::int32_t D2 = 1;  // digits of the most pairs
  // Digits of the candidates and of the assigned parents of each sex.
  FArray<std::int32_t, 1> D3 = filledarray<std::int32_t>(2, 1);
  FArray<std::int32_t, 1> D4 = filledarray<std::int32_t>(2, 1);
  std::int64_t tick1 = 1;
  std::int64_t tick2 = 1;
  double lasttick = 0.0;
  FArray<std::int32_t, 1> nfs = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 1> fspair = farray_of<std::int32_t, 1>(2);
};
inline ProgressMonitor progressmonitor;

// Builds the monitor layout and, in iteration mode, the tick intervals.
void outputformat(ChainState& st);
// Ticks, deletion test, counts, CPU stamp, monitor block, front-end lines and
// the record schedule of one iteration (process 0).
void reportprogress(ChainState& st);
// Creates the progress file with its header line (process 0).
void writemidresultheader();
// Appends one progress record (process 0).
void writemidresult(const ChainState& st);

// The header line and one record line of the progress file.
std::string progressheader();
std::string progressrecord(const ChainState& st);
// Monitor line k (1..5) as shown on the screen.
std::string monitorline(const ChainState& st, std::int32_t k);
// Advances the record schedule by one iteration; true when a record is due.
bool advancerecordschedule(ChainState& st);
// Recomputes the family and pair counts of configuration c (1 current, 2
// best) when it changed or was never counted, and takes the clock into
// date2(3), time2(3).
void refreshcounts(ChainState& st);

// Writes the checkpoint files of the chain's state (process 0); clears
// st.archivechanged when it wrote the archive file.
void savemidresult(ChainState& st);
// Reads the checkpoint into st and the configuration records; true when the
// resume is valid. Nothing changes when it is not. Every process.
bool readmidresult(ChainState& st);
// Writes column col of table (offspring 1..smplsize) as comma-terminated
// tokens, a line ending once it reaches 992 characters.
void writeintvector(fio::RecordWriter& out, const FView2<std::int32_t>& table, std::int32_t col);
// Writes the archive held in memory as the blocks of the archive file.
void writearchiveblocks(fio::RecordWriter& out);
// Whether the archive file on disk is older than the archive in memory (the
// last checkpoint that should have written it failed). Process 0.
bool archivefilestale();

}  // namespace vorpel
