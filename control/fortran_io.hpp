// Fortran-style edit descriptors used by the files and messages the program
// writes and reads. Each descriptor is implemented here once.
//
// Writers return a text of exactly w characters; a value that does not fit is
// written as w asterisks, as a Fortran processor does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorpel::fio {

// Iw (and Iw.m: at least m digits).
std::string fmt_i(std::int64_t v, int w, int m = -1);
// Fw.d: fixed point, the leading zero of |x| < 1 dropped only when it would not fit.
std::string fmt_f(double x, int w, int d);
// Ew.d (Ew.dEe when e > 0): 0.ddddE+xx, the exponent letter dropped for three-digit exponents.
std::string fmt_e(double x, int w, int d, int e = 0);
// ESw.d (ESw.dEe): d.ddddE+xx.
std::string fmt_es(double x, int w, int d, int e = 0);
// Aw: right-justified when shorter than w, else its first w characters.
std::string fmt_a(std::string_view s, int w);

// Formats one value with a format text holding one descriptor, such as "(F10.4)",
// "(ES12.5)", "(E15.7)" or "(I12)"; an unknown descriptor throws std::invalid_argument.
std::string fmt_real(double x, std::string_view form);

// Internal read with Iw: the first w characters of text (blank-padded), blanks
// ignored, an all-blank field reads as 0. Returns false when the field is not
// an integer or does not fit in 32 bits; value is then unchanged.
bool read_i(std::string_view text, int w, std::int32_t& value);
// Internal read with Fw.d: blanks ignored; without a decimal point the last d
// digits are decimals; an exponent may follow (E, D or a bare sign).
bool read_f(std::string_view text, int w, int d, double& value);

}  // namespace vorpel::fio
