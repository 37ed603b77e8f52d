// Sequential unformatted records: length, bytes, length.
#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>

#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/fortran_io_files.hpp"

namespace vorpel::fio {
namespace {

// Writes and reads binary records framed by their byte count, with counts and floating-point
// values put in little-endian order byte by byte, so the files do not depend on the machine. The
// writer keeps its first failure in ok_ and writes nothing more after it. The reader tracks the
// bytes left in remaining_ and checks each count against it before making room for the data.
// Closing a writer goes through closewritten, which also moves a staged file into place.
void put_le32(std::uint8_t* out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

std::uint32_t get_le32(const std::uint8_t* in) {
  std::uint32_t v = 0;
  // The cast comes before the shift: an int could not hold a top byte of 128 or more moved up by
  // 24 bits.
  for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(in[k]) << (8 * k);
  return v;
}

void put_le64(std::uint8_t* out, std::uint64_t v) {
  for (int k = 0; k < 8; ++k) out[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

std::uint64_t get_le64(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v |= static_cast<std::uint64_t>(in[k]) << (8 * k);
  return v;
}

}  // namespace

UnformattedWriter::UnformattedWriter(const std::string& path, bool staged)
    : path_(path),
      staged_(staged),
      file_(std::fopen((staged ? stagedname(path) : path).c_str(), "wb")),
      ok_(file_ != nullptr) {}

UnformattedWriter::~UnformattedWriter() {
  close();
}

bool UnformattedWriter::write(const void* bytes, std::size_t n) {
  if (file_ == nullptr || !ok_) return false;
  // The reader takes the count as a signed 32-bit number, so a longer record could not be read
  // back.
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    ok_ = false;
    return false;
  }
  std::uint8_t frame[4];
  put_le32(frame, static_cast<std::uint32_t>(n));
  // Three doubles take 4 + 24 + 4 = 32 bytes. With n == 0 only the two counts are written and
  // bytes is not touched, so it may be null.
  ok_ = std::fwrite(frame, 1, 4, file_) == 4 && (n == 0 || std::fwrite(bytes, 1, n, file_) == n) &&
        std::fwrite(frame, 1, 4, file_) == 4;
  return ok_;
}

bool UnformattedWriter::write(std::span<const std::int8_t> values) {
  return write(values.data(), values.size());
}

bool UnformattedWriter::write(std::span<const double> values) {
  std::vector<std::uint8_t> bytes(8 * values.size());
  // The bit pattern is copied, not the number converted, so NaNs and signed zeros are kept.
  for (std::size_t k = 0; k < values.size(); ++k) put_le64(&bytes[8 * k], std::bit_cast<std::uint64_t>(values[k]));
  return write(bytes.data(), bytes.size());
}

bool UnformattedWriter::write(std::span<const float> values) {
  std::vector<std::uint8_t> bytes(4 * values.size());
  for (std::size_t k = 0; k < values.size(); ++k) put_le32(&bytes[4 * k], std::bit_cast<std::uint32_t>(values[k]));
  return write(bytes.data(), bytes.size());
}

// After the first call file_ is null and the stored result is returned again, so the destructor
// can follow an explicit close.
bool UnformattedWriter::close() {
  if (file_ == nullptr) return ok_;
  ok_ = closewritten(file_, path_, staged_, ok_);
  return ok_;
}

void UnformattedWriter::finish(std::string_view routine) {
  if (!close()) stoponwriteerror(path_, routine);
}

UnformattedReader::UnformattedReader(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return;
  if (std::fseek(file_, 0, SEEK_END) == 0) {
    const long end = std::ftell(file_);
    // A failed ftell gives -1, which becomes 0 here and makes every read fail.
    remaining_ = end > 0 ? end : 0;
  }
  std::fseek(file_, 0, SEEK_SET);
}

UnformattedReader::~UnformattedReader() {
  close();
}

void UnformattedReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool UnformattedReader::read(std::vector<std::uint8_t>& bytes) {
  // Even an empty record takes 8 bytes, its two counts.
  if (file_ == nullptr || remaining_ < 8) return false;
  std::uint8_t frame[4];
  if (std::fread(frame, 1, 4, file_) != 4) return false;
  remaining_ -= 4;
  const auto n = static_cast<std::int32_t>(get_le32(frame));
  // Tested before the resize, so a damaged count cannot ask for more memory than the file has
  // bytes. In a 32-byte file 28 are left after the first count: n = 24 fits with its closing
  // count, n = 25 does not.
  if (n < 0 || static_cast<std::int64_t>(n) + 4 > remaining_) {
    remaining_ = 0;
    return false;
  }
  bytes.resize(static_cast<std::size_t>(n));
  if ((n > 0 && std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size()) ||
      std::fread(frame, 1, 4, file_) != 4) {
    remaining_ = 0;
    return false;
  }
  remaining_ -= n + 4;
  if (static_cast<std::int32_t>(get_le32(frame)) != n) {
    // When the two counts differ the position can no longer be relied on, so later reads fail as
    // well.
    remaining_ = 0;
    return false;
  }
  return true;
}

// A record of another size is still consumed, so the next read starts after it; values is left as
// it was.
bool UnformattedReader::read_exact(std::span<std::int8_t> values) {
  std::vector<std::uint8_t> bytes;
  if (!read(bytes) || bytes.size() != values.size()) return false;
  if (!bytes.empty()) std::memcpy(values.data(), bytes.data(), bytes.size());
  return true;
}

bool UnformattedReader::read_exact(std::span<double> values) {
  std::vector<std::uint8_t> bytes;
  if (!read(bytes) || bytes.size() != 8 * values.size()) return false;
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = std::bit_cast<double>(get_le64(&bytes[8 * k]));
  return true;
}

bool UnformattedReader::read_exact(std::span<float> values) {
  std::vector<std::uint8_t> bytes;
  if (!read(bytes) || bytes.size() != 4 * values.size()) return false;
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = std::bit_cast<float>(get_le32(&bytes[4 * k]));
  return true;
}

}  // namespace vorpel::fio
