// List-directed input: the free-format reads of the project file and of the
// text files the program reads back.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "control/fortran_io.hpp"

namespace vorpel::fio {
namespace {

// Takes free-format values one at a time from a text held whole in memory. The typed reads text,
// integer and real each call next, which finds the bounds of one value in buf_ or collects a
// quoted one in quoted_, and then convert it; the caller's variable is set only on Status::ok. A
// read starts by itself at the first value, may run over several lines, and lasts until finish or
// begin moves on to the line after the cursor.
bool isseparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '/';
}
bool isdigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// An empty file, or one whose last line has no line end, gives false, so a file cut off in
// mid-line is not accepted; text may have been overwritten even then.
bool readwholelines(const std::string& path, std::string& text) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && !text.empty() && text.back() == '\n';
}

bool ListReader::open(const std::string& path) {
  close();
  std::error_code ec;
  // A directory can open as a stream on some platforms, so it is refused first.
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0, std::ios::beg);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (size > 0 && !in.read(text.data(), size)) return false;
  assign(std::move(text));
  return true;
}

void ListReader::assign(std::string text) {
  buf_ = std::move(text);
  open_ = true;
  reading_ = anyvalue_ = slash_ = false;
  next_ = cur_ = line_ = last_ = 0;
}

void ListReader::close() {
  // Swapping with a temporary releases the storage, which clear() need not do.
  std::string().swap(buf_);
  std::string().swap(quoted_);
  open_ = reading_ = false;
  next_ = cur_ = line_ = last_ = 0;
}

// Skips what is left of the cursor's line: after one integer from "1 2 3\n4", cur_ is 1, the line
// end is at 5 and next_ becomes 6. Without a read in progress it does nothing, so repeated calls
// skip no lines.
void ListReader::finish() {
  if (!reading_) return;
  const std::size_t eol = buf_.find('\n', cur_);
  next_ = eol == std::string::npos ? buf_.size() : eol + 1;
  last_ = line_;
  reading_ = false;
}

void ListReader::begin() {
  finish();
  cur_ = line_ = next_;
  reading_ = true;
  anyvalue_ = slash_ = false;
}

// Goes back to the start of the last line the read touched, not to its first line; a second call
// in a row goes no further back.
void ListReader::backspace() {
  finish();
  next_ = last_;
}

ListReader::Status ListReader::next(std::size_t& first, std::size_t& last, bool& quoted) {
  if (!reading_) begin();
  // Once a slash is met, the other values of this read fail too, until begin clears the flag.
  if (slash_) return Status::bad;
  const std::size_t n = buf_.size();
  bool comma = false;
  // Separators before the value; two commas in a row, or a comma before the
  // first value, would be an empty value.
  for (;;) {
    if (cur_ >= n) return Status::end;
    const char c = buf_[cur_];
    if (c == '\n') {
      // A line end counts as a blank; line_ follows so that finish records the right line for
      // backspace.
      line_ = ++cur_;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++cur_;
    } else if (c == ',') {
      if (comma || !anyvalue_) return Status::bad;
      comma = true;
      ++cur_;
    } else if (c == '/') {
      slash_ = true;
      return Status::bad;
    } else {
      break;
    }
  }

  const char q = buf_[cur_];
  if (q == '\'' || q == '"') {
    quoted_.clear();
    ++cur_;
    for (;;) {
      if (cur_ >= n) return Status::end;
      const char d = buf_[cur_];
      if (d == '\n') {
        line_ = ++cur_;  // the text goes on at the start of the next line
      } else if (d == '\r' && cur_ + 1 < n && buf_[cur_ + 1] == '\n') {
        ++cur_;
      } else if (d == q) {
        // A doubled quote stands for one: 'it''s' gives it's.
        if (cur_ + 1 < n && buf_[cur_ + 1] == q) {
          quoted_ += q;
          cur_ += 2;
        } else {
          ++cur_;
          break;
        }
      } else {
        quoted_ += d;
        ++cur_;
      }
    }
    // A closing quote must be followed by a separator or the end of the text, so 'ab'c is bad.
    if (cur_ < n && !isseparator(buf_[cur_])) return Status::bad;
    quoted = true;
    anyvalue_ = true;
    return Status::ok;
  }

  // The loop above stopped at a non-separator, so the value has at least one character; integer
  // and real rely on this when they look at buf_[first].
  first = cur_;
  while (cur_ < n && !isseparator(buf_[cur_])) ++cur_;
  last = cur_;
  quoted = false;
  anyvalue_ = true;
  // A repeat count: digits followed by an asterisk.
  std::size_t k = first;
  while (k < last && isdigit(buf_[k])) ++k;
  if (k > first && k < last && buf_[k] == '*') return Status::bad;
  return Status::ok;
}

ListReader::Status ListReader::text(std::string& value, std::size_t width) {
  std::size_t first = 0, last = 0;
  bool quoted = false;
  const Status st = next(first, last, quoted);
  if (st != Status::ok) return st;
  if (quoted) {
    value = quoted_.substr(0, width);
  } else {
    value.assign(buf_, first, std::min(last - first, width));
  }
  return Status::ok;
}

ListReader::Status ListReader::integer(std::int32_t& value) {
  std::size_t first = 0, last = 0;
  bool quoted = false;
  const Status st = next(first, last, quoted);
  if (st != Status::ok) return st;
  if (quoted) return Status::bad;
  std::size_t i = first;
  bool neg = false;
  if (buf_[i] == '+' || buf_[i] == '-') {
    neg = buf_[i] == '-';
    ++i;
  }
  if (i == last) return Status::bad;
  std::int64_t v = 0;
  for (; i < last; ++i) {
    if (!isdigit(buf_[i])) return Status::bad;
    v = v * 10 + (buf_[i] - '0');
    // Testing after each digit keeps v far from 64-bit overflow. The limit is one above the
    // largest int32 so that -2147483648 passes; the test after the sign refuses +2147483648.
    if (v > 2147483648LL) return Status::bad;
  }
  if (neg) v = -v;
  if (v > 2147483647LL) return Status::bad;
  value = static_cast<std::int32_t>(v);
  return Status::ok;
}

ListReader::Status ListReader::real(double& value) {
  std::size_t first = 0, last = 0;
  bool quoted = false;
  const Status st = next(first, last, quoted);
  if (st != Status::ok) return st;
  if (quoted) return Status::bad;
  // Mantissa: optional sign, digits with at most one point, at least one digit.
  std::string num;
  num.reserve(last - first + 2);
  std::size_t i = first;
  if (buf_[i] == '+' || buf_[i] == '-') num += buf_[i++];
  bool digit = false, point = false;
  for (; i < last; ++i) {
    const char c = buf_[i];
    if (isdigit(c)) {
      digit = true;
      num += c;
    } else if (c == '.' && !point) {
      point = true;
      num += c;
    } else {
      break;
    }
  }
  if (!digit) return Status::bad;
  // Exponent: a letter E, D or Q with an optional sign, or a bare sign; digits.
  if (i < last) {
    const char c = buf_[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') {
      ++i;
    } else if (c != '+' && c != '-') {
      return Status::bad;
    }
    // D, Q and a bare sign all become e, the form strtod reads: 1.5D3 gives 1.5e3 and 1.5-3 gives
    // 1.5e-3.
    num += 'e';
    if (i < last && (buf_[i] == '+' || buf_[i] == '-')) num += buf_[i++];
    if (i == last) return Status::bad;
    for (; i < last; ++i) {
      if (!isdigit(buf_[i])) return Status::bad;
      num += buf_[i];
    }
  }
  const double v = std::strtod(num.c_str(), nullptr);
  // An overflow such as 1e400 comes back from strtod as infinity and is refused here.
  if (!std::isfinite(v)) return Status::bad;
  value = v;
  return Status::ok;
}

}  // namespace vorpel::fio
