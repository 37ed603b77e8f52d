// Allele frequencies read at start: a restarted analysis continues from the
// frequencies an earlier start reached, taken from the checkpoint (frequency
// updating within the search) or from the between-phase frequency file
// (updating between annealing phases). A file that is missing, belongs to
// another sample or holds implausible frequencies changes nothing.
#include "prep/readallelefre.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/fortran_io.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {
namespace {

// The lowest frequency accepted: -0.001 as a single-precision value, so that a
// value of exactly -0.001 passes.
constexpr double lowestfrequency = -0.0010000000474974513;
constexpr double largestsum = 1.05;

// A text file taken record by record. Both files lay out one record per line
// for the values read here, so a locus's frequencies must fill one line
// exactly; the records passed over may run over several lines, as a
// list-directed read of that many values would take them.
class Records {
 public:
  // Opens the file; the open status (0 when it opened).
  int open(const std::string& name) {
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) return EISDIR;
    errno = 0;
    std::ifstream in(name, std::ios::binary);
    if (!in) return errno != 0 ? errno : ENOENT;
    std::string line;
    while (std::getline(in, line)) lines_.push_back(line);
    return 0;
  }

  // Passes over the next record of n values (blank lines before it included);
  // the rest of its last line is dropped.
  bool skip(std::int64_t n) {
    std::int64_t seen = 0;
    do {
      if (next_ >= lines_.size()) return false;
      if (!count(lines_[next_++], n - seen, seen)) return false;
    } while (seen < n);
    return true;
  }

  // Reads the next line, which must hold exactly values.size() reals.
  bool line(std::span<double> values) {
    if (next_ >= lines_.size()) return false;
    fio::ListReader r;
    r.assign(lines_[next_++]);
    r.begin();
    for (double& x : values)
      if (r.real(x) != fio::ListReader::Status::ok) return false;
    std::string more;
    return r.text(more, 1) == fio::ListReader::Status::end;
  }

  // Reads the first value of the next record as an integer.
  bool integer(std::int32_t& value) {
    while (next_ < lines_.size()) {
      fio::ListReader r;
      r.assign(lines_[next_++]);
      r.begin();
      const auto st = r.integer(value);
      if (st != fio::ListReader::Status::end) return st == fio::ListReader::Status::ok;
    }
    return false;
  }

 private:
  // Adds to seen the values of one line, up to want of them.
  static bool count(const std::string& text, std::int64_t want, std::int64_t& seen) {
    fio::ListReader r;
    r.assign(text);
    r.begin();
    std::string value;
    for (std::int64_t k = 0; k < want; ++k) {
      const auto st = r.text(value, 1);
      if (st == fio::ListReader::Status::end) return true;
      if (st != fio::ListReader::Status::ok) return false;
      ++seen;
    }
    return true;
  }

  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// Reads the frequencies of every locus, one line each, into work(1..n_l, l)
// and applies the acceptance rule; false at the first failed read or rejected locus.
bool readfrequencies(Records& file, FArray<double, 2>& work) {
  const auto& v = variables;
  work.allocate(std::max(v.maxobsnumallele, 1), std::max(v.numloci, 1));
  for (int l = 1; l <= v.numloci; ++l) {
    const int n = v.obsnumallele(l);
    if (!file.line(std::span<double>(&work(1, l), static_cast<std::size_t>(n)))) return false;
    double sum = 0;
    for (int a = 1; a <= n; ++a) {
      if (!(work(a, l) >= lowestfrequency)) return false;
      sum += work(a, l);
    }
    if (n > 0 && !(sum <= largestsum)) return false;
  }
  return true;
}

void storefrequencies(const FArray<double, 2>& work) {
  auto& v = variables;
  for (int l = 1; l <= v.numloci; ++l)
    for (int a = 1; a <= v.obsnumallele(l); ++a) v.obsallelefre(l)(a) = work(a, l);
}

}  // namespace

void readallelefre() {
  const auto& v = variables;
  Records file;
  if (file.open(trim(v.midfilename(1))) != 0) return;
  std::int32_t n = 0;
  if (!file.integer(n) || n != v.smplsize) return;
  // The records before the frequencies: the current and the best
  // configuration (five columns of the sample each), the line of likelihoods,
  // run counters and random state (49 values), and the line that starts with
  // three reserved integers and the archive record counts.
  for (int k = 1; k <= 10; ++k)
    if (!file.skip(v.smplsize)) return;
  if (!file.skip(49) || !file.skip(5)) return;
  FArray<double, 2> work;
  if (!readfrequencies(file, work)) return;
  storefrequencies(work);
}

void readmidresult4(int& status, int& phase) {
  Records file;
  status = file.open(trim(variables.midfilename(3)));
  if (status != 0) return;
  status = 1;
  FArray<double, 2> work;
  if (!readfrequencies(file, work)) return;
  storefrequencies(work);
  std::int32_t p = 0;
  if (!file.integer(p)) return;
  phase = p;
  if (phase > 0) status = 0;
}

void flattenallelefre() {
  auto& v = variables;
  for (int l = 1; l <= v.numloci; ++l) {
    const int n = v.obsnumallele(l);
    if (n <= 2) continue;
    for (int a = 1; a <= n; ++a) v.obsallelefre(l)(a) = 0.5 * v.obsallelefre(l)(a) + 0.5 / n;
  }
}

void readstartallelefre() {
  const auto& v = variables;
  if (v.updateallelefre == 1) {
    readallelefre();
  } else if (v.updateallelefre == 2) {
    int status = 1, phase = 0;
    readmidresult4(status, phase);
    if (status != 0 || phase == 1) flattenallelefre();
  }
}

}  // namespace vorpel
