// Fortran-style edit descriptors used by the files and messages the program
// writes and reads. Each descriptor is implemented here once.
//
// Writers return a text of exactly w characters; a value that does not fit is
// written as w asterisks, as a Fortran processor does.
//
// Processes: any.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// One edit descriptor: Iw, Iw.m, Fw.d, Ew.d, Ew.dEe, ESw.d, ESw.dEe, A, Aw or
// nX, letters in either case, without parentheses. A width of 0 (I0, F0.d)
// writes the value in as few characters as it needs.
struct Edit {
  char kind = 'I';  // 'I', 'F', 'E', 'S' (ES), 'A' or 'X'
  int w = 0;        // width; -1 for A without a width
  int d = -1;       // digits after the point; minimum digits of Iw.m (-1: none)
  int e = 0;        // exponent digits of Ew.dEe and ESw.dEe (0: none given)
};
// Parses a descriptor; anything else throws std::invalid_argument.
Edit parse_edit(std::string_view descriptor);

// The text of one value edited by a descriptor: integers with I, reals with
// F, E and ES, texts with A. A value of the wrong kind for the descriptor
// throws std::invalid_argument.
std::string edit(const Edit& ed, std::int64_t value);
std::string edit(const Edit& ed, double value);
std::string edit(const Edit& ed, std::string_view text);
template <std::integral T>
std::string edit(std::string_view descriptor, T value) {
  return edit(parse_edit(descriptor), static_cast<std::int64_t>(value));
}
template <std::floating_point T>
std::string edit(std::string_view descriptor, T value) {
  return edit(parse_edit(descriptor), static_cast<double>(value));
}
inline std::string edit(std::string_view descriptor, std::string_view text) {
  return edit(parse_edit(descriptor), text);
}

// Internal read with Iw: the first w characters of text (blank-padded), blanks
// ignored, an all-blank field reads as 0. Returns false when the field is not
// an integer or does not fit in 32 bits; value is then unchanged.
bool read_i(std::string_view text, int w, std::int32_t& value);
// Internal read with Fw.d: blanks ignored; without a decimal point the last d
// digits are decimals; an exponent may follow (E, D or a bare sign).
bool read_f(std::string_view text, int w, int d, double& value);

// The whole text of a file written a line at a time; false when the file
// cannot be read, is empty or ends inside a line (cut short: its last number
// may have lost digits).
bool readwholelines(const std::string& path, std::string& text);

// List-directed (free-format) input of a text file held in memory.
//
// Each read begins at the start of the next line not yet read; its values are
// separated by blanks, commas and line ends (tabs and carriage returns count as
// blanks, so files written on Windows read the same); blank lines before a
// value are skipped and a read continues over as many lines as its values need;
// whatever follows its last value on its last line is skipped when the next
// read begins. A text value is one word without blanks, commas or slashes, or a
// text in single or double quotes (a doubled quote inside stands for one quote;
// a quoted text may continue on the next line). An unquoted slash ends the
// read: no further value can be taken from it.
//
// Forms that would leave a value unset are refused: a repeat count (3*5), an
// empty value between two commas or before the first value of a read, and any
// value asked for after a slash.
class ListReader {
 public:
  // Outcome of taking one value: ok, the end of the file reached first, or a
  // value of the wrong form (a failed read).
  enum class Status { ok, end, bad };

  // Loads a whole file; false when it cannot be opened or read.
  bool open(const std::string& path);
  // Reads from the given text instead of a file.
  void assign(std::string text);
  // Releases the text.
  void close();
  bool isopen() const { return open_; }

  // Begins the next read at the start of the next line not yet read.
  void begin();
  // Next value as a text, cut to its first width characters.
  Status text(std::string& value, std::size_t width);
  // Next value as a 32-bit integer (optional sign and digits only).
  Status integer(std::int32_t& value);
  // Next value as a 64-bit real: digits with an optional point and an optional
  // exponent (E, D or Q, or a bare sign); infinities and NaN are refused.
  Status real(double& value);
  // Goes back to the start of the last line of the last read, so that the next
  // read takes that line again.
  void backspace();

 private:
  // Finds the next value of the current read: [first, last) in the text, or
  // the unquoted text of a quoted value in quoted_.
  Status next(std::size_t& first, std::size_t& last, bool& quoted);
  void finish();

  std::string buf_;
  std::string quoted_;
  bool open_ = false;
  bool reading_ = false;   // a read is in progress
  bool anyvalue_ = false;  // the current read has taken a value
  bool slash_ = false;     // the current read met a slash
  std::size_t next_ = 0;   // start of the next line not yet read
  std::size_t cur_ = 0;    // position within the current read
  std::size_t line_ = 0;   // start of the line holding cur_
  std::size_t last_ = 0;   // start of the last line of the previous read
};

}  // namespace vorpel::fio

namespace vorpel::fio {

// Sequential unformatted files: every record is its length in bytes as a
// 32-bit little-endian integer, the bytes, and the same length again.
// Numbers inside records are little-endian (8-bit codes, IEEE singles and doubles).
// A formatted sequential text file written a record (line) at a time. Fields
// are appended to the current record from edit descriptors, literal texts and
// comma lists; endrecord() ends the line. Every text file the program writes
// goes through this writer, so each file is written by the descriptors of its
// layout:
//
//   fio::RecordWriter out(name);
//   out.put("A", "Locus").put("I6", l).put("F10.4", x).endrecord();
//   out.items("I10", counts, 10);       // ten to a line, like (10I10)
//   out.commalist(ids, 20);             // "3,7,12," twenty to a line
//
// Lines end with "\n" on every system. Write failures are remembered:
// close() (and ok()) tell whether the open, every write and the close
// succeeded; finish() closes and stops the run when any of them failed, so a
// file the results depend on is never left empty or cut short in silence.
//
// Mode::staged writes path + ".tmp" and a successful close renames it over
// path; a failed one removes it and leaves path as it was. A later start that
// finds path finds it whole.
class RecordWriter {
 public:
  enum class Mode { replace, append, staged };
  // Opens path: from its start (created, or its content replaced), at its
  // end, or as a temporary file that replaces path when closed.
  explicit RecordWriter(const std::string& path, Mode mode = Mode::replace);
  // Ends a pending record and closes the file.
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  bool isopen() const { return file_ != nullptr; }
  // The file was opened and no write or close has failed so far.
  bool ok() const { return ok_; }

  // Appends one edited field to the current record ("I6", "F8.3", "ES12.5",
  // "A20", "A", "2X"; see Edit).
  // A descriptor parsed once (parse_edit) serves as well.
  template <std::integral T>
  RecordWriter& put(std::string_view descriptor, T value) {
    return put(parse_edit(descriptor), value);
  }
  template <std::floating_point T>
  RecordWriter& put(std::string_view descriptor, T value) {
    return put(parse_edit(descriptor), value);
  }
  RecordWriter& put(std::string_view descriptor, std::string_view value) { return put(parse_edit(descriptor), value); }
  template <std::integral T>
  RecordWriter& put(const Edit& ed, T value) {
    return text(edit(ed, static_cast<std::int64_t>(value)));
  }
  template <std::floating_point T>
  RecordWriter& put(const Edit& ed, T value) {
    return text(edit(ed, static_cast<double>(value)));
  }
  RecordWriter& put(const Edit& ed, std::string_view value) { return text(edit(ed, value)); }
  // nX: n blanks.
  RecordWriter& space(int n);
  // Appends a literal text (a quoted text of a format).
  RecordWriter& text(std::string_view s);
  // Ends the current record; a record with no fields is an empty line.
  RecordWriter& endrecord();
  // A whole record of one text.
  RecordWriter& line(std::string_view s) { return text(s).endrecord(); }

  // Writes the values with one descriptor, perline of them to a record and
  // the last record ended (perline 0: all on one record). Like a formatted
  // write with a repeated descriptor: an empty list writes one empty record.
  template <class T>
  RecordWriter& items(std::string_view descriptor, std::span<const T> values, int perline) {
    const Edit ed = parse_edit(descriptor);
    const std::size_t n = values.size();
    const std::size_t per = perline > 0 ? static_cast<std::size_t>(perline) : n;
    for (std::size_t k = 0; k < n; ++k) {
      text(editvalue(ed, values[k]));
      if ((k + 1) % per == 0 && k + 1 < n) endrecord();
    }
    return endrecord();
  }
  template <class T>
  RecordWriter& items(std::string_view descriptor, const std::vector<T>& values, int perline) {
    return items(descriptor, std::span<const T>(values), perline);
  }

  // A comma list: every value in as few digits as it needs and followed by a
  // comma, perline values to a record ("3,7,12,"); nothing at all when empty.
  RecordWriter& commalist(std::span<const std::int64_t> values, int perline);
  // One record of values separated by commas ("3,7,12").
  RecordWriter& commaline(std::span<const std::int64_t> values);

  // Ends a pending record and closes the file; false when the file could not
  // be opened or any write, the close or (staged) the rename failed.
  bool close();
  // close(), and on failure the write-error stop naming the file
  // (stoponwriteerror with routine). Any process.
  void finish(std::string_view routine);
  const std::string& path() const { return path_; }

 private:
  template <class T>
  static std::string editvalue(const Edit& ed, const T& value) {
    if constexpr (std::integral<T>)
      return edit(ed, static_cast<std::int64_t>(value));
    else if constexpr (std::floating_point<T>)
      return edit(ed, static_cast<double>(value));
    else
      return edit(ed, std::string_view(value));
  }

  std::string path_;
  bool staged_ = false;
  std::FILE* file_ = nullptr;
  std::string record_;
  bool pending_ = false;  // a record has been started and not yet ended
  bool ok_ = true;
};

// The temporary file of a staged write of path.
std::string stagedname(const std::string& path);
// Closes a staged file and moves it over path; on failure removes the
// temporary file and returns false (path is left as it was).
bool commitstaged(std::FILE*& file, const std::string& path, bool ok);

class UnformattedWriter {
 public:
  // Opens path for writing from its start (created, or its content replaced);
  // staged: as a temporary file that replaces path when closed (see RecordWriter).
  explicit UnformattedWriter(const std::string& path, bool staged = false);
  ~UnformattedWriter();
  UnformattedWriter(const UnformattedWriter&) = delete;
  UnformattedWriter& operator=(const UnformattedWriter&) = delete;

  bool isopen() const { return file_ != nullptr; }
  // Appends one record; false when the file is not open, the record is too long
  // for a 32-bit length or the write failed (the writer then stays failed).
  bool write(const void* bytes, std::size_t n);
  bool write(std::span<const std::int8_t> values);
  bool write(std::span<const double> values);
  bool write(std::span<const float> values);
  // Closes the file; false when it was not opened or any write, the close or
  // (staged) the rename failed.
  bool close();
  // close(), and on failure the write-error stop naming the file. Any process.
  void finish(std::string_view routine);

 private:
  std::string path_;
  bool staged_ = false;
  std::FILE* file_ = nullptr;
  bool ok_ = true;
};

class UnformattedReader {
 public:
  // Opens path for reading; isopen() tells whether that worked.
  explicit UnformattedReader(const std::string& path);
  ~UnformattedReader();
  UnformattedReader(const UnformattedReader&) = delete;
  UnformattedReader& operator=(const UnformattedReader&) = delete;

  bool isopen() const { return file_ != nullptr; }
  // Reads the next record whole. False at the end of the file and on a record
  // that is cut short, has a negative length, a length beyond the end of the
  // file or a closing length unlike its opening one; nothing is allocated
  // beyond what the file holds.
  bool read(std::vector<std::uint8_t>& bytes);
  // Reads the next record, which must hold exactly values.size() values; on
  // any other length or a failed read the values are left unchanged.
  bool read_exact(std::span<std::int8_t> values);
  bool read_exact(std::span<double> values);
  bool read_exact(std::span<float> values);
  void close();

 private:
  std::FILE* file_ = nullptr;
  std::int64_t remaining_ = 0;  // bytes not yet read
};

}  // namespace vorpel::fio
