// The record writer of formatted sequential text files, and the staged
// (temporary file and rename) writes shared with the unformatted writer.
#include <cstdio>
#include <filesystem>
#include <string>

#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/fortran_io_files.hpp"

namespace vorpel::fio {

// Builds each text record in memory and writes it whole at endrecord, while any failure stays in
// ok_ until close reports it. A staged file is written under the temporary name and takes the
// place of path only if every write and the close succeeded; otherwise the temporary is removed
// and path keeps its old content.
std::string stagedname(const std::string& path) {
  return path + ".tmp";
}

bool closewritten(std::FILE*& file, const std::string& path, bool staged, bool ok) {
  if (staged) return commitstaged(file, path, ok);
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  file = nullptr;
  return ok;
}

bool commitstaged(std::FILE*& file, const std::string& path, bool ok) {
  // fclose flushes buffered bytes, so a full disk may show only here; it must come before the
  // rename.
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  file = nullptr;
  std::error_code ec;
  if (ok) std::filesystem::rename(stagedname(path), path, ec);
  if (!ok || ec) {
    std::filesystem::remove(stagedname(path), ec);
    return false;
  }
  return true;
}

RecordWriter::RecordWriter(const std::string& path, Mode mode)
    : path_(path),
      staged_(mode == Mode::staged),
      file_(std::fopen((staged_ ? stagedname(path) : path).c_str(), mode == Mode::append ? "ab" : "wb")),
      ok_(file_ != nullptr) {}

// The result of the close is lost here, so a caller that needs it calls close or finish first.
RecordWriter::~RecordWriter() {
  close();
}

RecordWriter& RecordWriter::space(int n) {
  if (n > 0) record_.append(static_cast<std::size_t>(n), ' ');
  // Even n <= 0 marks a record as begun, so close will write it, if only as an empty line.
  pending_ = true;
  return *this;
}

RecordWriter& RecordWriter::text(std::string_view s) {
  record_ += s;
  pending_ = true;
  return *this;
}

RecordWriter& RecordWriter::endrecord() {
  record_ += '\n';
  if (file_ == nullptr || std::fwrite(record_.data(), 1, record_.size(), file_) != record_.size()) ok_ = false;
  record_.clear();
  pending_ = false;
  return *this;
}

RecordWriter& RecordWriter::commalist(std::span<const std::int64_t> values, int perline) {
  // With perline <= 0 all values share one line. Five values at perline 2 give lines of 2, 2 and
  // 1, each value followed by a comma; no values write nothing.
  const std::size_t per = perline > 0 ? static_cast<std::size_t>(perline) : values.size();
  for (std::size_t k = 0; k < values.size(); ++k) {
    text(edit(Edit{'I', 0, -1, 0}, values[k])).text(",");
    if ((k + 1) % per == 0 || k + 1 == values.size()) endrecord();
  }
  return *this;
}

RecordWriter& RecordWriter::commaline(std::span<const std::int64_t> values) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) text(",");
    text(edit(Edit{'I', 0, -1, 0}, values[k]));
  }
  return endrecord();
}

bool RecordWriter::close() {
  // A repeated close returns the first result, so the destructor may follow finish.
  if (file_ == nullptr) return ok_;
  if (pending_) endrecord();
  ok_ = closewritten(file_, path_, staged_, ok_);
  return ok_;
}

void RecordWriter::finish(std::string_view routine) {
  if (!close()) stoponwriteerror(path_, routine);
}

}  // namespace vorpel::fio
