// Several independent runs: a copy of the archive file per finished run, and
// the choice of the run whose archive starts with the highest log
// likelihood, whose archive then becomes the one in memory and in the file.
//
// Layout of the archive file and its copies, per record: the log likelihood
// (ES30.20) on a line, then the family rows (one when both sexes of a
// dioecious species are monogamous, else three: fathers, mothers, clusters)
// and a candidate row per sex that has candidates, each row smplsize values
// every one followed by a comma. Rows are read in free format, so a row split
// over several lines (as the checkpoint writer makes them) reads alike.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/progress.hpp"
#include "control/console.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {

namespace {

// Family rows per record.
std::int32_t familyrows() {
  return variables.allmonogamy == 1 && variables.numsex == 2 ? 1 : 3;
}

std::string archivename() {
  return trim(variables.midfilename(2));
}

std::string copyname(std::int32_t k) {
  return archivename() + ".Run" + itoc(k);
}

// Reads one row of smplsize values in [lo, hi] into column col of table;
// false when the read fails or a value is out of range.
bool readrow(fio::ListReader& in, FArray<std::int32_t, 2>& table, std::int32_t col, std::int32_t lo, std::int32_t hi) {
  in.begin();
  for (std::int32_t i = 1; i <= variables.smplsize; ++i) {
    std::int32_t x = 0;
    if (in.integer(x) != fio::ListReader::Status::ok || x < lo || x > hi) return false;
    table(i, col) = x;
  }
  return true;
}

// Writes column col of table as one line of comma-terminated values.
void writerow(fio::RecordWriter& out, const FArray<std::int32_t, 2>& table, std::int32_t col) {
  FArray<std::int64_t, 1> row{"written row"};
  row.allocate(variables.smplsize);
  for (std::int32_t i = 1; i <= variables.smplsize; ++i) row(i) = table(i, col);
  out.commalist(row.storage(), 0);
}

void writelogl(fio::RecordWriter& out, double logl) {
  out.put("ES30.20", logl).endrecord();
}

// Largest family number a row of family column col may hold.
std::int32_t largestfamily(std::int32_t col) {
  const auto& v = variables;
  return col < 3 && v.numsex == 1 ? 2 * v.smplsize : v.smplsize;
}

// Reads one record: its log likelihood, family rows into indivloc1 and
// candidate rows into indivloc2 (zeroed first), writing what it has read to
// out when given. False when the read stops inside or before the record.
bool readrecord(fio::ListReader& in, fio::RecordWriter* out, double& logl) {
  auto& v = variables;
  auto& a = annealvariables;
  in.begin();
  if (in.real(logl) != fio::ListReader::Status::ok) return false;
  if (out != nullptr) writelogl(*out, logl);
  for (std::int32_t col = 1; col <= familyrows(); ++col) {
    if (!readrow(in, a.indivloc1, col, 1, largestfamily(col))) return false;
    if (out != nullptr) writerow(*out, a.indivloc1, col);
  }
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t i = 1; i <= v.smplsize; ++i) a.indivloc2(i, s) = 0;
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (v.numcandidate(s) <= 0) continue;
    if (!readrow(in, a.indivloc2, s, 0, v.numcandidate(s))) return false;
    if (out != nullptr) writerow(*out, a.indivloc2, s);
  }
  return true;
}

// The archive of the chosen run's copy, in file order; process 0 rewrites
// the archive file from it.
void reload(std::int32_t k) {
  auto& v = variables;
  auto& a = annealvariables;
  archiveconfigremoveall();
  fio::ListReader in;
  if (!in.open(copyname(k))) return;
  std::unique_ptr<fio::RecordWriter> out;
  if (v.threadid == 0) out = std::make_unique<fio::RecordWriter>(archivename(), fio::RecordWriter::Mode::staged);
  double logl = 0.0;
  const std::int32_t last = familyrows();
  while (readrecord(in, out.get(), logl))
    appendreadconfig(a.configarchive, {view(a.indivloc1), view(a.indivloc2), logl}, last);
  in.close();
  if (out) out->finish("SelectRun");
}

}  // namespace

void savearchive(int k) {
  if (archivefilestale()) {
    // The last checkpoint could not write the archive file: the copy is made
    // from the archive in memory, which the file would have held.
    fio::RecordWriter out(copyname(k), fio::RecordWriter::Mode::staged);
    writearchiveblocks(out);
    out.finish("SaveArchive");
    return;
  }
  fio::ListReader in;
  if (!in.open(archivename())) {
    // No archive of this run: no copy of an earlier data set may stand for it.
    std::error_code ec;
    std::filesystem::remove(copyname(k), ec);
    return;
  }
  fio::RecordWriter out(copyname(k), fio::RecordWriter::Mode::staged);
  double logl = 0.0;
  while (readrecord(in, &out, logl)) {
  }
  out.finish("SaveArchive");
}

void selectrun(int flag) {
  auto& v = variables;
  auto& a = annealvariables;
  std::int32_t chosen = 0;
  if (v.numrun > 1 && flag >= 0) {
    double best = kImpossibleLogL;
    for (std::int32_t k = 1; k <= v.numrun; ++k) {
      fio::ListReader in;
      if (!in.open(copyname(k))) break;
      in.begin();
      double first = 0.0;
      if (in.real(first) == fio::ListReader::Status::ok && first > best) {
        best = first;
        chosen = k;
      }
    }
    if (chosen > 0 && chosen != v.numrun) reload(chosen);
  }

  // The best configuration is the archive's first record.
  if (a.configarchive.empty()) return;
  ConfigView unpacked = unpackedconfig();
  v.btloglikelihood = convertconfig(a.configarchive.front(), 1, unpacked);
  const std::int32_t n = v.smplsize;
  if (!v.btindivloc.allocated() || v.btindivloc.ubound(1) != n || v.btindivloc.ubound(2) != 3)
    v.btindivloc.reallocate(n, 3);
  if (!v.btinferparent.allocated() || v.btinferparent.ubound(1) != n || v.btinferparent.ubound(2) != 2)
    v.btinferparent.reallocate(n, 2);
  for (std::int32_t j = 1; j <= 3; ++j) {
    v.btnumfamily(j) = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
      v.btindivloc(i, j) = v.offtgt(i, j);
      v.btnumfamily(j) = std::max(v.btnumfamily(j), v.btindivloc(i, j));
    }
  }
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t i = 1; i <= n; ++i) v.btinferparent(i, s) = v.prnttgt(i, s);
}

}  // namespace vorpel
