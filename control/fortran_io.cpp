/*
 * Turns numbers and texts into fixed-width Fortran fields and reads such fields back. The writers
 * build an unpadded text, using printf for the rounding, and pass it through one helper that
 * right-justifies it or replaces it with asterisks. Two routes lead to them: a lenient one taking
 * a parenthesised format text, and a strict parser whose result a dispatcher checks against the
 * type of the value. The readers work the other way, dropping blanks before they interpret what is
 * left. No state is kept between calls.
 */
#include "control/fortran_io.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vorpel::fio {
namespace {

std::string stars(int w) {
  return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*');
}

// The early return also keeps the unsigned subtraction below from wrapping, since a text longer
// than w, or a negative w, never reaches it.
std::string fit(const std::string& s, int w) {
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// NaN and infinities are written as gfortran writes them.
bool special(double x, int w, std::string& out) {
  if (std::isnan(x)) {
    out = w < 3 ? stars(w) : fit("NaN", w);
    return true;
  }
  if (std::isinf(x)) {
    const bool neg = x < 0;
    // A minus sign takes one column, so -Infinity needs w = 9. With w = 8 it becomes "    -Inf",
    // and with w = 3 it becomes "***".
    const int room = w - (neg ? 1 : 0);
    if (room >= 8)
      out = fit(neg ? "-Infinity" : "Infinity", w);
    else if (room >= 3)
      out = fit(neg ? "-Inf" : "Inf", w);
    else
      out = stars(w);
    return true;
  }
  return false;
}

// Exponent part: "E+xx" for e = 0 and |exp| <= 99, "+xxx" for 99 < |exp| <= 999,
// "E+" followed by e digits when e > 0. Returns false when it cannot be written.
bool exponent_text(int ex, int e, std::string& out) {
  // The sign is handled apart from the magnitude, so the digit counts below never include it.
  const char sign = ex < 0 ? '-' : '+';
  const int a = std::abs(ex);
  char buf[16];
  if (e > 0) {
    if (e > 9) return false;
    std::snprintf(buf, sizeof buf, "%0*d", e, a);
    // The printf width is only a minimum, so a longer exponent comes out whole: 100 with e = 2
    // gives "100", which is refused here, and the caller then writes asterisks.
    if (static_cast<int>(std::string(buf).size()) > e) return false;
    out = std::string("E") + sign + buf;
    return true;
  }
  if (a <= 99) {
    std::snprintf(buf, sizeof buf, "E%c%02d", sign, a);
  } else if (a <= 999) {
    std::snprintf(buf, sizeof buf, "%c%03d", sign, a);
  } else {
    return false;
  }
  out = buf;
  return true;
}

// Decimal digits of |x| rounded to n significant digits and its decimal exponent
// (x = 0.d1d2...dn x 10^exp10); digits of 0 are all zeros with exponent 0.
void significant(double x, int n, std::string& digits, int& exp10) {
  if (x == 0.0) {
    digits.assign(static_cast<std::size_t>(n), '0');
    exp10 = 0;
    return;
  }
  char buf[64];
  // Letting printf round also settles carries: 9.996 with n = 3 prints as "1.00e+01", giving
  // digits "100" and exponent 2, with no separate renormalising step.
  std::snprintf(buf, sizeof buf, "%.*e", n - 1, std::fabs(x));
  std::string s(buf);
  const auto epos = s.find('e');
  digits.clear();
  for (std::size_t i = 0; i < epos; ++i)
    if (std::isdigit(static_cast<unsigned char>(s[i]))) digits += s[i];
  // printf puts the point after the first digit, this form puts it before, hence the added 1: 1234
  // prints as "1.234e+03" and becomes 0.1234 x 10^4.
  exp10 = std::atoi(s.c_str() + epos + 1) + 1;
}

}  // namespace

std::string fmt_i(std::int64_t v, int w, int m) {
  // The negation is done in unsigned arithmetic because the most negative 64-bit value has no
  // positive signed counterpart.
  std::string digits = std::to_string(v < 0 ? -static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v));
  if (m >= 0 && static_cast<int>(digits.size()) < m)
    digits = std::string(static_cast<std::size_t>(m) - digits.size(), '0') + digits;
  // A minimum of zero digits means that the value 0 is written as an all-blank field.
  if (m == 0 && v == 0) digits.clear();
  // The sign is added after zero padding, so m counts digits only: -7 with w = 6 and m = 3 gives "
  // -007".
  return fit((v < 0 ? "-" : "") + digits, w);
}

std::string fmt_f(double x, int w, int d) {
  std::string out;
  if (special(x, w, out)) return out;
  char buf[512];
  // The # flag keeps the decimal point when d is 0, so 3.0 is written as "3.".
  std::snprintf(buf, sizeof buf, "%#.*f", d, std::fabs(x));
  std::string body(buf);
  // signbit rather than x < 0, so that negative zero keeps its minus sign.
  const std::string sign = std::signbit(x) ? "-" : "";
  std::string s = sign + body;
  // For example 0.5 with d = 2 is "0.50" when w is 4 or more, but ".50" when w is 3.
  if (static_cast<int>(s.size()) > w && body.size() > 1 && body[0] == '0' && body[1] == '.') s = sign + body.substr(1);
  return fit(s, w);
}

std::string fmt_e(double x, int w, int d, int e) {
  std::string out;
  if (special(x, w, out)) return out;
  std::string digits;
  int ex = 0;
  significant(x, d, digits, ex);
  if (x == 0.0) ex = 0;
  std::string etext;
  if (!exponent_text(ex, e, etext)) return stars(w);
  const std::string sign = std::signbit(x) ? "-" : "";
  std::string s = sign + "0." + digits + etext;
  if (static_cast<int>(s.size()) > w) s = sign + "." + digits + etext;
  return fit(s, w);
}

std::string fmt_es(double x, int w, int d, int e) {
  std::string out;
  if (special(x, w, out)) return out;
  std::string digits;
  int ex = 0;
  // One digit more than d, because the digit before the point is significant too.
  significant(x, d + 1, digits, ex);
  // Moving the point behind the first digit lowers the exponent by one; zero has no leading digit
  // to normalise and stays at E+00.
  if (x != 0.0) ex -= 1;
  std::string etext;
  if (!exponent_text(ex, e, etext)) return stars(w);
  const std::string sign = std::signbit(x) ? "-" : "";
  return fit(sign + digits.substr(0, 1) + "." + digits.substr(1) + etext, w);
}

std::string fmt_a(std::string_view s, int w) {
  if (static_cast<int>(s.size()) >= w) return std::string(s.substr(0, static_cast<std::size_t>(w)));
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + std::string(s);
}

std::string fmt_real(double x, std::string_view form) {
  std::string f;
  for (char c : form)
    if (c != '(' && c != ')' && c != ' ') f += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::size_t pos = 0;
  std::string kind;
  while (pos < f.size() && std::isalpha(static_cast<unsigned char>(f[pos]))) kind += f[pos++];
  int w = 0, d = 0, e = 0;
  char dot = 0;
  // Only the width is required, so "I12" passes with d left at 0. For "E15.7E3" the scan stops at
  // the second E, which is looked up separately below.
  if (std::sscanf(f.c_str() + pos, "%d%c%d", &w, &dot, &d) < 1 || w <= 0)
    throw std::invalid_argument("unsupported format " + std::string(form));
  // The search starts after the kind letters, so the E of "E" or "ES" itself is not mistaken for
  // an exponent width.
  const auto epos = f.find('E', pos);
  if (epos != std::string::npos) e = std::atoi(f.c_str() + epos + 1);
  if (kind == "F") return fmt_f(x, w, d);
  if (kind == "E") return fmt_e(x, w, d, e);
  if (kind == "ES") return fmt_es(x, w, d, e);
  // The conversion drops the fraction instead of rounding: 3.9 is written as 3.
  if (kind == "I") return fmt_i(static_cast<std::int64_t>(x), w);
  throw std::invalid_argument("unsupported format " + std::string(form));
}

Edit parse_edit(std::string_view descriptor) {
  // Declared to return Edit, although it always throws, so that it can stand in the conditional
  // returns below.
  const auto bad = [descriptor]() -> Edit {
    throw std::invalid_argument("unsupported edit descriptor " + std::string(descriptor));
  };
  std::string f;
  for (char c : descriptor) f += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Reads an unsigned number at pos; -1 when there is none.
  std::size_t pos = 0;
  const auto number = [&]() {
    if (pos >= f.size() || !std::isdigit(static_cast<unsigned char>(f[pos]))) return -1;
    int n = 0;
    while (pos < f.size() && std::isdigit(static_cast<unsigned char>(f[pos]))) {
      // Tested before each further digit, this caps a number at 99999 and keeps n from
      // overflowing. A longer one yields -1 with pos still on a digit, which the checks that
      // follow reject.
      if (n > 9999) return -1;
      n = n * 10 + (f[pos++] - '0');
    }
    return n;
  };
  Edit ed;
  const int lead = number();
  if (pos < f.size() && f[pos] == 'X') {
    ++pos;
    ed.kind = 'X';
    ed.w = lead < 0 ? 1 : lead;
    return pos == f.size() ? ed : bad();
  }
  // A leading number is accepted only for X, so a repeat count such as "3I5" is refused.
  if (lead >= 0 || pos >= f.size()) return bad();
  ed.kind = f[pos++];
  if (ed.kind == 'E' && pos < f.size() && f[pos] == 'S') {
    ed.kind = 'S';
    ++pos;
  }
  // A missing width gives -1, which is kept for a plain A and refused for the numeric kinds.
  ed.w = number();
  switch (ed.kind) {
    case 'A':
      return pos == f.size() ? ed : bad();
    case 'I':
      if (ed.w < 0) return bad();
      if (pos < f.size() && f[pos] == '.') {
        ++pos;
        ed.d = number();
        if (ed.d < 0) return bad();
      }
      return pos == f.size() ? ed : bad();
    case 'F':
    case 'E':
    case 'S':
      if (ed.w < 0 || pos >= f.size() || f[pos] != '.') return bad();
      ++pos;
      ed.d = number();
      // Width 0 is allowed for F but not for E and ES.
      if (ed.d < 0 || (ed.kind != 'F' && ed.w == 0)) return bad();
      if (ed.kind != 'F' && pos < f.size() && f[pos] == 'E') {
        ++pos;
        ed.e = number();
        if (ed.e <= 0) return bad();
      }
      return pos == f.size() ? ed : bad();
    default:
      return bad();
  }
}

namespace {

// A field of width 0: the value in as few characters as it needs.
std::string minimal(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

[[noreturn]] void wrongkind(const Edit& ed, const char* what) {
  throw std::invalid_argument(std::string("edit descriptor ") + ed.kind + " cannot write " + what);
}

}  // namespace

std::string edit(const Edit& ed, std::int64_t value) {
  if (ed.kind != 'I') wrongkind(ed, "an integer");
  // 24 columns hold the sign and the 19 digits of any 64-bit value before the padding is stripped.
  if (ed.w == 0) return minimal(fmt_i(value, 24, ed.d));
  return fmt_i(value, ed.w, ed.d);
}

std::string edit(const Edit& ed, double value) {
  switch (ed.kind) {
    case 'F':
      // The largest double has 309 digits before the point, so 400 columns leave room for sign,
      // point and 89 decimals.
      return ed.w == 0 ? minimal(fmt_f(value, 400, ed.d)) : fmt_f(value, ed.w, ed.d);
    case 'E':
      return fmt_e(value, ed.w, ed.d, ed.e);
    case 'S':
      return fmt_es(value, ed.w, ed.d, ed.e);
    default:
      wrongkind(ed, "a real");
  }
}

std::string edit(const Edit& ed, std::string_view text) {
  // X takes no data, so the text passed with it is ignored.
  if (ed.kind == 'X') return std::string(static_cast<std::size_t>(ed.w), ' ');
  if (ed.kind != 'A') wrongkind(ed, "a text");
  return ed.w < 0 ? std::string(text) : fmt_a(text, ed.w);
}

bool read_i(std::string_view text, int w, std::int32_t& value) {
  std::string s;
  // Blanks count towards w but are then dropped, even between digits: "1 2" reads as 12.
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) && i < text.size(); ++i)
    if (text[i] != ' ') s += text[i];
  if (s.empty()) {
    value = 0;
    return true;
  }
  std::size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return false;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
    // The bound is one above the largest positive value so that -2147483648 can pass; the signed
    // check after the loop refuses +2147483648. Stopping here also keeps v from overflowing on
    // long input.
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

bool read_f(std::string_view text, int w, int d, double& value) {
  std::string s;
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) && i < text.size(); ++i)
    if (text[i] != ' ') s += text[i];
  if (s.empty()) {
    value = 0.0;
    return true;
  }
  std::size_t i = 0;
  std::string mant;
  if (s[i] == '+' || s[i] == '-') mant += s[i++];
  bool point = false, digit = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      mant += c;
      digit = true;
    } else if (c == '.' && !point) {
      mant += c;
      point = true;
    } else {
      break;
    }
  }
  // A sign or a point alone is not a number. This and the other failures return before value is
  // assigned, so the caller's value is kept.
  if (!digit) return false;
  long exp10 = 0;
  if (i < s.size()) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    // A letter is skipped, but a bare sign is left in place as part of the exponent: "1.5+3" reads
    // as 1500.
    if (c == 'E' || c == 'D' || c == 'Q')
      ++i;
    else if (c != '+' && c != '-')
      return false;
    const std::string rest = s.substr(i);
    if (rest.empty()) return false;
    std::size_t j = (rest[0] == '+' || rest[0] == '-') ? 1 : 0;
    if (j == rest.size()) return false;
    for (std::size_t k = j; k < rest.size(); ++k)
      if (!std::isdigit(static_cast<unsigned char>(rest[k]))) return false;
    exp10 = std::strtol(rest.c_str(), nullptr, 10);
  }
  // Without a point, d moves the decimal point left on top of any written exponent: with d = 2,
  // "12345" reads as 123.45 and "12345E1" as 1234.5.
  if (!point) exp10 -= d;
  // Mantissa and exponent are joined into one text so that strtod rounds once; scaling by a power
  // of ten afterwards could round again.
  const std::string full = mant + "e" + std::to_string(exp10);
  errno = 0;
  value = std::strtod(full.c_str(), nullptr);
  return true;
}

}  // namespace vorpel::fio
