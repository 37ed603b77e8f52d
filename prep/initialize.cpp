// Run-wide initialisation: constants, thresholds, seeds, log tables, the
// candidate prior terms, file names and the constant full-sib tables, with the
// work space and the candidate relations built in between.
#include "prep/initialize.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>

#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/outputfile.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "prep/candidates.hpp"
#include "prep/workspace.hpp"

namespace vorpel {

namespace {

// Records the date (ccyymmdd) and clock time (hhmmss.sss) of this start.
void setstarttime() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  annealvariables.date2(2) =
      fio::edit("I4.4", tm.tm_year + 1900) + fio::edit("I2.2", tm.tm_mon + 1) + fio::edit("I2.2", tm.tm_mday);
  annealvariables.time2(2) = fio::edit("I2.2", tm.tm_hour) + fio::edit("I2.2", tm.tm_min) +
                             fio::edit("I2.2", tm.tm_sec) + "." + fio::edit("I3.3", ms);
}

// ln k for k = 1..W and ln k! for k = 0..W, W = max(2 smplsize, candidate counts).
void setlogtables() {
  auto& v = variables;
  const std::int32_t w = std::max({2 * v.smplsize, v.numcandidate(1), v.numcandidate(2)});
  v.logk.allocate(w);
  v.factorial.allocate(Bounds(0, w));
  v.factorial(0) = 0.0;
  for (std::int32_t k = 1; k <= w; ++k) {
    v.logk(k) = std::log(static_cast<double>(k));
    v.factorial(k) = v.factorial(k - 1) + v.logk(k);
  }
}

// x raised to the integer power k >= 0 by repeated squaring.
double ipow(double x, std::int32_t k) {
  double result = 1.0;
  while (k > 0) {
    if (k & 1) result *= x;
    x *= x;
    k >>= 1;
  }
  return result;
}

}  // namespace

// The constant full-sib tables of the error-free shortcut codes 1, 2 and 3
// (rows as written; all three are symmetric).
void setfsprobdomnoerr() {
  auto& t = variables.fsprobdomnoerr;
  t.allocate(3);
  auto fill = [](FArray<double, 2>& m, int size, std::initializer_list<double> rows) {
    m.allocate(size, size);
    auto it = rows.begin();
    for (int i = 1; i <= size; ++i)
      for (int j = 1; j <= size; ++j) m(i, j) = *it++;
  };
  fill(t(1), 5, {0,   0.5,  0,    1,   0.5,   //
                 0.5, 0.5,  0.25, 0.5, 0.25,  //
                 0,   0.25, 0,    0.5, 0.25,  //
                 1,   0.5,  0.5,  0,   0,     //
                 0.5, 0.25, 0.25, 0,   0});
  fill(t(2), 6, {0, 0,    0,    0,    0, 1,     //
                 0, 0,    0.25, 0,    0, 0.25,  //
                 0, 0.25, 0,    0,    0, 0.25,  //
                 0, 0,    0,    0,    0, 0.25,  //
                 0, 0,    0,    0,    0, 0,     //
                 1, 0.25, 0.25, 0.25, 0, 0});
  fill(t(3), 2, {1, 0.5, 0.5, 0.25});
}

// Pruning thresholds of the layered peeling for likelihood precision lp.
void setprecision(std::int32_t lp) {
  auto& v = variables;
  v.prec1 = lp <= 0 ? 0.05 : ipow(0.1, 2 * lp);
  v.prec2 = v.prec1;
  v.prec3 = 0.1 * v.prec1;
}

// Prior terms of sex s: logprior(:, s), and the mean number of candidates an
// offspring without a known parent of the sex may have (sibshipdone(s) = 1
// when there is no such offspring).
void setcandidateprior(std::int32_t s) {
  auto& v = variables;
  v.meannumcandidate(s) = 0;
  v.sibshipdone(s) = 0;
  const std::int32_t nc = v.numcandidate(s);
  if (nc < 1) {
    v.logprior(1, s) = 0.0;
    v.logprior(2, s) = 0.0;
    return;
  }
  const double p = v.propprntsampled(s);
  if (std::isnan(p) || p < 1e-9) {
    v.logprior(1, s) = std::log(1e-9);
    v.logprior(2, s) = std::log(0.999999999);
  } else if (p > 0.999999999) {
    v.logprior(1, s) = std::log(0.999999999);
    v.logprior(2, s) = std::log(1.0 - 0.999999999);
  } else {
    v.logprior(1, s) = std::log(p);
    v.logprior(2, s) = std::log(1.0 - p);
  }

  const bool lists = v.excludedparent.allocated();
  std::int64_t sum = 0;
  std::int64_t count = 0;
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    if (v.indivparent(i, s) >= 1) continue;
    const std::int32_t m = lists ? v.excludedparent(i, s).n : 0;
    sum += m >= 0 ? nc - m : -static_cast<std::int64_t>(m);
    ++count;
  }
  if (count == 0) {
    v.sibshipdone(s) = 1;
  } else {
    v.meannumcandidate(s) = static_cast<std::int32_t>((sum + count - 1) / count);
  }
}

// Run-wide initialisation, once per start after the project file has been
// read and before the data checks. All processes.
void initialize() {
  auto& v = variables;
  stoponoutofmemory("Initialize", [&] {
    setstarttime();
    likelihoodvar.bigdblelog = 667.7496769682732;  // ln(1e290)

    allocatemovespace();

    setprecision(v.likelihoodprecision);
    if (v.numsex == 2) {
      v.sexid(1) = "*";
      v.sexid(2) = "#";
    } else {
      v.sexid(1) = "#";
      v.sexid(2) = "#";
    }

    allocatescratch();

    seedrandom(v.i_seed, v.threadid);

    allocatelocusspace();

    setlogtables();

    for (std::int32_t s = 1; s <= 2; ++s) setcandidateprior(s);

    setcandidateidentity();

    v.numallelemax = 4 - v.haplodiploid;
    v.numhomozygotemax = 2 - v.haplodiploid;
    if (v.monogamy(1) == 1) {
      v.chkidx1 = 1;
      v.chkidx2 = 1;
    } else if (v.monogamy(2) == 1) {
      v.chkidx1 = 2;
      v.chkidx2 = 2;
    } else {
      v.chkidx1 = 1;
      v.chkidx2 = 2;
    }

    setparentconflict();

    for (int k = 1; k <= 5; ++k) v.midfilename(k) = ljust(outputfile(".MidResult" + fio::edit("I0", k + 1)), 999);
    setfsprobdomnoerr();
  });
}

}  // namespace vorpel
