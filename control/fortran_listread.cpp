// List-directed reading of text files.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "control/fortran_io.hpp"

namespace vorpel::fio {
namespace {

// Splits a text file into lines once, when the reader is built, and then serves each read from
// them. A read starts on line next_, takes one token per value, parses it in full, and leaves
// next_ at the line after the last one used. The read forms may run on over further lines and
// ignore the rest of the last; the readline forms need exactly their values on one line. A failed
// read sets failed_, after which every later read fails.
bool blank(char c) { return c == ' ' || c == '\t'; }
bool separator(char c) { return blank(c) || c == ',' || c == '/'; }

// Moves i past a run of digits and tells whether there was at least one; i is left at the first
// character that is not a digit.
bool digits(std::string_view s, std::size_t& i) {
  const std::size_t start = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  return i > start;
}

// Only s is put in upper case, so word must be given in capitals.
bool same_word(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != word[i]) return false;
  return true;
}

}  // namespace

bool parse_int(std::string_view token, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  const std::size_t start = i;
  // The digits must reach the end of the token, so "12a", "1.0" and a lone sign are all refused.
  if (!digits(token, i) || i != token.size()) return false;
  std::int64_t v = 0;
  for (std::size_t k = start; k < token.size(); ++k) {
    v = v * 10 + (token[k] - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min()) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// Accepts 1., .5, 1.5D3 and the exponent without a letter, 1.5-3, as well as NaN and infinity in
// any letter case. A token is taken whole or refused, and value is set only on success.
bool parse_real(std::string_view token, double& value) {
  std::size_t i = 0;
  std::string text;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) text += token[i++];
  const std::string_view rest = token.substr(i);
  if (same_word(rest, "NAN")) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (same_word(rest, "INF") || same_word(rest, "INFINITY")) {
    value = text == "-" ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  const std::size_t mantissa = i;
  const bool whole = digits(token, i);
  bool fraction = false;
  if (i < token.size() && token[i] == '.') {
    ++i;
    fraction = digits(token, i);
  }
  // A lone point, with no digit on either side, is not a number.
  if (!whole && !fraction) return false;
  text += token.substr(mantissa, i - mantissa);
  if (i < token.size()) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(token[i])));
    if (c == 'E' || c == 'D' || c == 'Q') ++i;
    else if (c != '+' && c != '-') return false;
    std::string exponent;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) exponent += token[i++];
    const std::size_t e0 = i;
    if (!digits(token, i) || i != token.size()) return false;
    exponent += token.substr(e0);
    // strtod does not know the letters D and Q, so every exponent is passed on with e: 1.5-3
    // becomes 1.5e-3.
    text += "e" + exponent;
  }
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

ListReader::ListReader(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  open_ = true;
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::size_t start = 0;
  // The last line counts even without a line end, and a final line end adds no empty line:
  // "a\nb\n" gives two lines.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(std::move(line));
    start = end + 1;
  }
}

bool ListReader::begin_read() {
  if (!open_ || failed_ || next_ >= lines_.size()) return failed_ = true, false;
  line_ = next_;
  col_ = 0;
  return true;
}

bool ListReader::next_token(std::string& token, bool same_line) {
  for (;;) {
    const std::string& s = lines_[line_];
    while (col_ < s.size() && blank(s[col_])) ++col_;
    if (col_ < s.size()) break;
    // Blank lines and used-up lines are passed over, unless all the values must stand on one line.
    if (same_line || line_ + 1 >= lines_.size()) return false;
    ++line_;
    col_ = 0;
  }
  const std::string& s = lines_[line_];
  // For "1,,2" the first token takes one comma with it, so the second call stands on the other
  // comma and fails.
  if (s[col_] == ',' || s[col_] == '/') return false;  // null value or end of input
  const std::size_t start = col_;
  while (col_ < s.size() && !separator(s[col_])) ++col_;
  token = s.substr(start, col_ - start);
  // The separator: blanks with at most one comma among them.
  while (col_ < s.size() && blank(s[col_])) ++col_;
  if (col_ < s.size() && s[col_] == ',') ++col_;
  while (col_ < s.size() && blank(s[col_])) ++col_;
  return true;
}

bool ListReader::end_read(bool whole_line) {
  // Set before the test below, from the line the last token came from, so a read that ran over
  // three lines moves on by three.
  next_ = line_ + 1;
  if (whole_line) {
    const std::string& s = lines_[line_];
    while (col_ < s.size() && blank(s[col_])) ++col_;
    // A slash or a further value left on the line fails the read; one trailing comma does not,
    // since next_token has already taken it.
    if (col_ < s.size()) return failed_ = true, false;
  }
  return true;
}

// Values parsed before a failure stay stored in the caller's span, so its content counts only when
// the result is true.
template <typename T, typename Parse>
bool ListReader::read_values(std::span<T> values, bool whole_line, Parse parse) {
  if (!begin_read()) return false;
  std::string token;
  for (auto& v : values)
    if (!next_token(token, whole_line) || !parse(token, v)) return failed_ = true, false;
  return end_read(whole_line);
}

bool ListReader::read(std::span<std::int32_t> values) { return read_values(values, false, parse_int); }
bool ListReader::read(std::span<double> values) { return read_values(values, false, parse_real); }
// Quotes have no special meaning here: 'a b' is read as two tokens, each keeping its quote
// character.
bool ListReader::read(std::span<std::string> values) {
  return read_values(values, false, [](std::string_view t, std::string& v) {
    v = std::string(t);
    return true;
  });
}
bool ListReader::readline(std::span<std::int32_t> values) { return read_values(values, true, parse_int); }
bool ListReader::readline(std::span<double> values) { return read_values(values, true, parse_real); }

// Leftover lines of blanks and commas count as the end; a file that did not open gives false, not
// true.
bool ListReader::at_end() {
  if (!open_) return false;
  for (std::size_t k = next_; k < lines_.size(); ++k)
    for (char c : lines_[k])
      if (!blank(c) && c != ',') return false;
  return true;
}

}  // namespace vorpel::fio
