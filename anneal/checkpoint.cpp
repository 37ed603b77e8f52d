// The checkpoint files of a chain: fname + ".MidResult2" (configurations,
// run state, random state, frequencies), ".MidResult3" (the archive) and
// ".MidResult5" (screen statistics and likelihood precision); written by
// process 0, read back by every process on a resume.
//
// Each file is written to "<name>.tmp"; once all three are whole they are
// renamed over the old ones, the checkpoint last, so a stop in the middle of
// a write leaves the previous whole files and a full disk loses no
// checkpoint. A resume reads everything into a staging copy first and
// changes the run's records only when every check has passed.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/annealwork.hpp"
#include "anneal/progress.hpp"
#include "config/config.hpp"
#include "config/pairscore.hpp"
#include "config/prior.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "control/testhooks.hpp"
#include "control/text.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/pairmatrix.hpp"

namespace vorpel {

namespace {

using Status = fio::ListReader::Status;

// familylikelihood's early-exit bound: -1e38 in single precision.
constexpr double kClusterBound = -9.999999680285692e37;
// The lowest allele frequency a checkpoint may hold: -0.001 in single precision.
constexpr double kLowestFrequency = -0.0010000000474974513;

// The archive file is older than the archive in memory: a checkpoint failed
// to write it (process 0, which alone writes it).
bool stalearchive = false;

// Moves the checkpoint files just written as temporaries over the old ones,
// in the order given; false when one cannot be moved (that one and the later
// ones keep their old file, their temporaries are removed).
bool commitfiles(const std::vector<std::string>& paths) {
  static std::int64_t saves = 0;
  ++saves;
  std::error_code ec;
  bool ok = true;
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (ok) {
      std::filesystem::rename(fio::stagedname(paths[k]), paths[k], ec);
      ok = !ec;
      if (ok) testhooks::checkpointkillpoint(saves, k + 1);
    }
    if (!ok) std::filesystem::remove(fio::stagedname(paths[k]), ec);
  }
  return ok;
}

// A checkpoint that could not be written keeps the previous files; the run
// goes on and the next checkpoint tries again. Said once on the screen.
void checkpointfailure() {
  const auto& v = variables;
  auto& a = annealvariables;
  if (a.checkpointfailed != 0) return;
  a.checkpointfailed = 1;
  if (v.displayq != 1) return;
  screenline("");
  screenline("Warning: the checkpoint (" + trim(v.midfilename(1)) + ", " + trim(v.midfilename(2)) + ", " +
             trim(v.midfilename(4)) +
             ") could not be written; the previous one is kept, the run goes on and tries again at the next "
             "checkpoint.");
}

// A real as a left-justified ESw.d field without blanks.
std::string esfield(double x, int w, int d) {
  return trim(adjustl(fio::edit("ES" + std::to_string(w) + "." + std::to_string(d), x)));
}

std::int32_t familyrows() {
  return variables.allmonogamy == 1 && variables.numsex == 2 ? 1 : 3;
}

// Largest family number a family column may hold.
std::int32_t largestfamily(std::int32_t col) {
  const auto& v = variables;
  return col < 3 && v.numsex == 1 ? 2 * v.smplsize : v.smplsize;
}

bool readint64(fio::ListReader& in, std::int64_t& x) {
  std::string t;
  if (in.text(t, 40) != Status::ok || t.empty()) return false;
  try {
    std::size_t used = 0;
    const long long y = std::stoll(t, &used);
    if (used != t.size()) return false;
    x = y;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// One read of n integers in [lo, hi] into column col of table.
bool readcolumn(fio::ListReader& in, FArray<std::int32_t, 2>& table, std::int32_t col, std::int32_t lo,
                std::int32_t hi) {
  in.begin();
  for (std::int32_t i = 1; i <= variables.smplsize; ++i) {
    std::int32_t x = 0;
    if (in.integer(x) != Status::ok || x < lo || x > hi) return false;
    table(i, col) = x;
  }
  return true;
}

// The staging copy of everything a resume reads.
struct Staged {
  // Statistics file.
  std::int32_t statsread = 0;  // 0 none, 1 screen values, 2 + statistics, 3 + precision
  double screenpass = 0.0, screentests = 0.0, screenfactor = 0.0;
  std::array<double, 4> screenstats{};
  std::int32_t likelihoodprecision = 0;
  double prec1 = 0.0, prec3 = 0.0;
  // Configurations.
  FArray<std::int32_t, 2> cr{"cr"}, ip{"ip"}, bt{"bt"}, bp{"bp"};
  FArray<std::int32_t, 1> crnum = farray_of<std::int32_t, 1>(3), btnum = farray_of<std::int32_t, 1>(3);
  // Run state and random state.
  ChainState st;
  double crlogl = 0.0, btlogl = 0.0, rate = 0.0;
  std::int32_t krun = 0;
  std::int32_t idum3 = 0, idum2 = 0, idumiy = 0;
  FArray<std::int32_t, 1> idumiv = farray_of<std::int32_t, 1>(32);
  std::string date, time;
  double timespent = 0.0;
  FArray<FArray<double, 1>, 1> freq{"saved frequencies"};
  double inbreeding = 0.0;
  // Archive, in file order.
  std::list<ConfigRecord> archive;
};

void readstatistics(Staged& g) {
  fio::ListReader in;
  if (!in.open(trim(variables.midfilename(4)))) return;
  in.begin();
  if (in.real(g.screenpass) != Status::ok || in.real(g.screentests) != Status::ok ||
      in.real(g.screenfactor) != Status::ok)
    return;
  g.statsread = 1;
  in.begin();
  for (double& x : g.screenstats)
    if (in.real(x) != Status::ok) return;
  g.statsread = 2;
  in.begin();
  if (in.integer(g.likelihoodprecision) != Status::ok || in.real(g.prec1) != Status::ok ||
      in.real(g.prec3) != Status::ok)
    return;
  g.statsread = 3;
}

// The counts of a configuration's family columns: the largest number in each
// (one count for both parent roles of a monoecious species).
void familycounts(const FArray<std::int32_t, 2>& t, FArray<std::int32_t, 1>& num) {
  const auto& v = variables;
  for (std::int32_t c = 1; c <= 3; ++c) {
    num(c) = 0;
    for (std::int32_t i = 1; i <= v.smplsize; ++i) num(c) = std::max(num(c), t(i, c));
  }
  if (v.numsex == 1) num(1) = num(2) = std::max(num(1), num(2));
}

// Family columns of one configuration (steps 5 and 7) and its counts.
bool readfamilies(fio::ListReader& in, FArray<std::int32_t, 2>& t, FArray<std::int32_t, 1>& num) {
  for (std::int32_t c = 1; c <= 3; ++c)
    if (!readcolumn(in, t, c, 1, largestfamily(c))) return false;
  familycounts(t, num);
  return true;
}

// Candidate columns of one configuration; a known parent's column entry is cleared.
bool readparents(fio::ListReader& in, FArray<std::int32_t, 2>& t) {
  const auto& v = variables;
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (!readcolumn(in, t, s, 0, std::max(v.numcandidate(s), 0))) return false;
    if (v.numknownprnt(s) >= 1)
      for (std::int32_t i = 1; i <= v.smplsize; ++i)
        if (v.indivparent(i, s) > 0) t(i, s) = 0;
  }
  return true;
}

// The run state line and the schedule line (step 8).
bool readrunstate(fio::ListReader& in, Staged& g) {
  auto& st = g.st;
  in.begin();
  std::int64_t tmr = 0;
  if (in.real(g.crlogl) != Status::ok || in.real(g.btlogl) != Status::ok || in.real(st.temperature) != Status::ok ||
      in.real(st.staylimit) != Status::ok || in.integer(g.krun) != Status::ok || !readint64(in, st.Itr))
    return false;
  if (in.integer(st.reserved1) != Status::ok || !readint64(in, st.NSucc) || !readint64(in, st.NImprove) ||
      !readint64(in, st.NFail1) || !readint64(in, st.NFail2) || !readint64(in, tmr) || !readint64(in, st.TmrItr) ||
      in.real(g.rate) != Status::ok || in.integer(g.idum3) != Status::ok || in.integer(g.idum2) != Status::ok)
    return false;
  for (std::int32_t k = 1; k <= 32; ++k)
    if (in.integer(g.idumiv(k)) != Status::ok) return false;
  if (in.integer(g.idumiy) != Status::ok) return false;
  if (tmr < 1 || tmr > 1000000 || g.krun < 1 || st.Itr < 0 || st.TmrItr < 0) return false;
  st.Tmr = static_cast<std::int32_t>(tmr);

  in.begin();
  for (std::int32_t& x : st.reserved3)
    if (in.integer(x) != Status::ok) return false;
  if (in.integer(st.recordcount) != Status::ok || in.integer(st.nextrecord) != Status::ok ||
      in.real(st.recordstep) != Status::ok || in.text(g.date, 8) != Status::ok || in.text(g.time, 10) != Status::ok ||
      in.real(g.timespent) != Status::ok)
    return false;
  return true;
}

// Allele frequencies (step 9): each not below -0.001, each locus summing to at most 1.05.
bool readfrequencies(fio::ListReader& in, Staged& g) {
  const auto& v = variables;
  g.freq.reallocate(v.numloci);
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    auto& f = g.freq(l);
    f.allocate(v.obsnumallele(l));
    in.begin();
    double sum = 0.0;
    for (std::int32_t j = 1; j <= v.obsnumallele(l); ++j) {
      double& x = f(j);
      if (in.real(x) != Status::ok || x < kLowestFrequency) return false;
      sum += x;
    }
    if (sum > 1.05) return false;
  }
  return true;
}

// The optional tail of the checkpoint (step 10): each part falls back to its
// default value when it cannot be read.
void readtail(fio::ListReader& in, Staged& g) {
  const auto& v = variables;
  auto& st = g.st;
  in.begin();
  double x = 0.0;
  if (in.real(x) == Status::ok) g.inbreeding = x;
  if (selfingmodel() || v.updateallelefre == 1) {
    in.begin();
    std::int32_t k = 0;
    if (in.integer(k) == Status::ok) st.NFLSucc = k;
  } else {
    st.NFLSucc = 0;
  }
  in.begin();
  if (in.integer(st.NAcceptRecent) != Status::ok || in.integer(st.NImproveRecent) != Status::ok)
    st.NAcceptRecent = st.NImproveRecent = 0;
  in.begin();
  bool ok = true;
  for (std::int32_t i = 1; i <= v.smplsize && ok; ++i)
    ok = in.integer(st.moverstats(1, i)) == Status::ok && in.integer(st.moverstats(2, i)) == Status::ok;
  if (!ok)
    for (std::int32_t i = 1; i <= v.smplsize; ++i) st.moverstats(1, i) = st.moverstats(2, i) = 1000;
  in.begin();
  if (in.real(st.NBestTmr) != Status::ok) st.NBestTmr = 0.0;
  in.begin();
  if (in.real(st.MaxGainTmr) != Status::ok) st.MaxGainTmr = 0.0;
  // What a chain carries from temperature to temperature (absent from older
  // checkpoints: the counters then start as in a fresh chain and the
  // heterozygosity, -1, is taken from the frequencies resumed).
  in.begin();
  double gain = 0.0, sumhet = 0.0;
  std::int64_t hits = 0;
  std::int32_t flat = 0, archiveon = 0;
  st.sumhet = -1.0;
  if (in.real(gain) == Status::ok && readint64(in, hits) && in.integer(flat) == Status::ok &&
      in.integer(archiveon) == Status::ok && in.real(sumhet) == Status::ok && hits >= 0 && flat >= 0 &&
      (archiveon == 0 || archiveon == 1) && sumhet >= 0.0) {
    st.MaxGainEqual = gain;
    st.besthits = hits;
    st.flatcount = flat;
    st.archiveon = archiveon;
    st.sumhet = sumhet;
  }
}

// The archive file (step 11): blocks in file order. False when the file is
// missing or fails its checks: no block, a block cut short, a value out of
// range or anything after the last block. A damaged archive counts as a
// missing one (the chain starts afresh) and the screen says so.
bool readarchive(Staged& g) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::string name = trim(v.midfilename(2));
  std::error_code ec;
  if (!std::filesystem::exists(name, ec)) return false;
  fio::ListReader in;
  std::string text;
  bool whole = fio::readwholelines(name, text);
  in.assign(std::move(text));
  double logl = 0.0;
  const std::int32_t rows = familyrows();
  std::int32_t blocks = 0;
  while (whole) {
    in.begin();
    const Status first = in.real(logl);
    if (first != Status::ok) {
      whole = first == Status::end && blocks > 0;
      break;
    }
    bool ok = true;
    for (std::int32_t c = 1; c <= rows && ok; ++c) ok = readcolumn(in, a.indivloc1, c, 1, largestfamily(c));
    for (std::int32_t s = 1; s <= 2; ++s)
      for (std::int32_t i = 1; i <= v.smplsize; ++i) a.indivloc2(i, s) = 0;
    for (std::int32_t s = 1; s <= 2 && ok; ++s)
      if (v.numcandidate(s) > 0) ok = readcolumn(in, a.indivloc2, s, 0, v.numcandidate(s));
    if (!ok) {
      whole = false;
      break;
    }
    appendreadconfig(g.archive, {view(a.indivloc1), view(a.indivloc2), logl}, rows);
    ++blocks;
  }
  if (!whole && v.threadid == 0 && v.displayq == 1) {
    screenline("");
    screenline("The archive file " + name + " is damaged and is not used; the chain starts afresh.");
  }
  return whole;
}

// The values a resume replaces and a failed one puts back.
struct Backup {
  FArray<std::int32_t, 2> cr{"cr"}, ip{"ip"}, bt{"bt"}, bp{"bp"};
  FArray<std::int32_t, 1> crnum = farray_of<std::int32_t, 1>(3), btnum = farray_of<std::int32_t, 1>(3);
  FArray<FArray<double, 1>, 1> freq{"saved frequencies"};
  double inbreeding = 0.0;
  std::int32_t likelihoodprecision = 0;
  double prec1 = 0.0, prec2 = 0.0, prec3 = 0.0;
};

void copytable(FArray<std::int32_t, 2>& to, const FArray<std::int32_t, 2>& from) {
  if (!from.allocated()) return;
  if (!to.allocated() || to.size(1) != from.size(1) || to.size(2) != from.size(2))
    to.reallocate(from.size(1), from.size(2));
  for (std::int64_t j = 1; j <= from.size(2); ++j)
    for (std::int64_t i = 1; i <= from.size(1); ++i) to(i, j) = from(i, j);
}

// Copies columns 1..cols of rows 1..n.
void copycolumns(FArray<std::int32_t, 2>& to, const FArray<std::int32_t, 2>& from, std::int32_t cols) {
  for (std::int32_t j = 1; j <= cols; ++j)
    for (std::int32_t i = 1; i <= variables.smplsize; ++i) to(i, j) = from(i, j);
}

FArray<FArray<double, 1>, 1> frequencies() {
  const auto& v = variables;
  FArray<FArray<double, 1>, 1> f{"saved frequencies"};
  f.allocate(v.numloci);
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    f(l).allocate(v.obsnumallele(l));
    for (std::int32_t j = 1; j <= v.obsnumallele(l); ++j) f(l)(j) = v.obsallelefre(l)(j);
  }
  return f;
}

void setfrequencies(const FArray<FArray<double, 1>, 1>& f) {
  auto& v = variables;
  for (std::int32_t l = 1; l <= v.numloci; ++l)
    for (std::int32_t j = 1; j <= v.obsnumallele(l); ++j) v.obsallelefre(l)(j) = f(l)(j);
}

Backup takebackup() {
  const auto& v = variables;
  Backup b;
  copytable(b.cr, v.crindivloc);
  copytable(b.ip, v.inferparent);
  copytable(b.bt, v.btindivloc);
  copytable(b.bp, v.btinferparent);
  for (std::int32_t k = 1; k <= 3; ++k) {
    b.crnum(k) = v.crnumfamily(k);
    b.btnum(k) = v.btnumfamily(k);
  }
  b.freq = frequencies();
  b.inbreeding = v.inbreeding;
  b.likelihoodprecision = v.likelihoodprecision;
  b.prec1 = v.prec1;
  b.prec2 = v.prec2;
  b.prec3 = v.prec3;
  return b;
}

void putback(const Backup& b) {
  auto& v = variables;
  copytable(v.crindivloc, b.cr);
  copytable(v.inferparent, b.ip);
  copytable(v.btindivloc, b.bt);
  copytable(v.btinferparent, b.bp);
  for (std::int32_t k = 1; k <= 3; ++k) {
    v.crnumfamily(k) = b.crnum(k);
    v.btnumfamily(k) = b.btnum(k);
  }
  setfrequencies(b.freq);
  v.inbreeding = b.inbreeding;
  v.likelihoodprecision = b.likelihoodprecision;
  v.prec1 = b.prec1;
  v.prec2 = b.prec2;
  v.prec3 = b.prec3;
}

// Rebuilds the clusters of the current configuration in the order of their
// numbers (step 13) and scores them; false when a cluster number has no member.
bool rebuildclusters(ChainState& st) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const std::int32_t nc = v.crnumfamily(3);
  // Offspring by cluster number, stable (a counting sort): first(k) offspring
  // lie in the clusters below k, so cluster k takes the positions
  // first(k) + 1 .. first(k + 1) of order.
  FArray<std::int32_t, 1> first{"cluster starts"};
  first.allocate(Bounds(0, nc + 1));
  for (std::int32_t i = 1; i <= n; ++i) ++first(v.crindivloc(i, 3) + 1);
  for (std::int32_t k = 1; k <= nc; ++k)
    if (first(k + 1) == 0) return false;
  for (std::int32_t k = 1; k <= nc + 1; ++k) first(k) += first(k - 1);
  FArray<std::int32_t, 1> order{"offspring by cluster"};
  order.allocate(n);
  {
    FArray<std::int32_t, 1> next = first;
    for (std::int32_t i = 1; i <= n; ++i) order(++next(v.crindivloc(i, 3))) = i;
  }
  if (v.inbindivlogl.allocated()) v.inbindivlogl.fill(1.0);
  if (v.inbindivloglself.allocated()) v.inbindivloglself.fill(1.0);
  st.maxhalfsib(1) = st.maxhalfsib(2) = 0;
  const auto keeporder = v.indivorder;
  // The cluster likelihoods take the genotypes of the assigned candidates
  // from the parents of the configuration being rebuilt.
  v.inferparentprt = view(v.inferparent);
  for (std::int32_t k = 1; k <= nc; ++k) {
    const std::int32_t lo = first(k);
    const std::int32_t cnt = first(k + 1) - lo;
    for (std::int32_t r = 1; r <= cnt; ++r) {
      const std::int32_t i = order(lo + r);
      a.indivloc1(r, 1) = v.crindivloc(i, 1);
      a.indivloc1(r, 2) = v.crindivloc(i, 2);
      a.indivloc1(r, 3) = k;
      a.indivloc1(r, 4) = i;
    }
    v.indivorder = view(v.number1tgt, 1, cnt);
    std::int32_t count = 0, largest = 0;
    familybuild(view(a.indivloc1), 0, cnt, 1, count, largest, 1, 0, 0, 0);
    if (v.priortype == 1) {
      std::array<std::int16_t, 2> largesthalf{};
      halfsibsize(largesthalf, st.maxhalfsib);
    }
    if (v.fulllikelihoodmethodq != 0) annealwork::initialclusterscore(v.crfamilylogl(k), kClusterBound, 1, 0, count);
    setclustersize(k, count, largest);
  }
  v.indivorder = keeporder;
  return true;
}

// The diagnostic rows of option CHK > 1: after the second line of the
// project file that begins with "-----", the three family columns of every
// offspring (column after column) and, in a second read, the two parent
// columns. False when they cannot be read or are out of range.
bool readdiagnosticrows(FArray<std::int32_t, 2>& fam, FArray<std::int32_t, 2>& par) {
  const auto& v = variables;
  fio::ListReader file;
  if (!file.open(trim(v.inputfilename))) return false;
  file.close();
  std::ifstream in(trim(v.inputfilename), std::ios::binary);
  std::string line, rest;
  std::int32_t marks = 0;
  while (marks < 2 && std::getline(in, line))
    if (line.rfind("-----", 0) == 0) ++marks;
  if (marks < 2) return false;
  for (std::string l; std::getline(in, l);) rest += l + "\n";
  fio::ListReader r;
  r.assign(rest);
  r.begin();
  for (std::int32_t c = 1; c <= 3; ++c)
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      std::int32_t x = 0;
      if (r.integer(x) != Status::ok || x < 1 || x > largestfamily(c)) return false;
      fam(i, c) = x;
    }
  r.begin();
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      std::int32_t x = 0;
      if (r.integer(x) != Status::ok || x < 0 || x > std::max(v.numcandidate(s), 0)) return false;
      par(i, s) = x;
    }
  return true;
}

// The report of option CHK >= 1 (display on): the cluster scores, the terms
// of the recomputed log likelihood U beside the saved one, and U appended to
// the first record of the pairwise-stage file (process 0 rewrites it).
void checkreport(const ChainState& t, double U, double saved) {
  auto& v = variables;
  if (v.displayq == 0) return;
  if (v.fulllikelihoodmethodq != 0) {
    std::string line;
    for (std::int32_t k = 1; k <= v.crnumfamily(3); ++k) {
      line += fio::edit("ES22.12", v.crfamilylogl(k));
      if (k % 4 == 0 || k == v.crnumfamily(3)) {
        screenline(line);
        line.clear();
      }
    }
  }
  screenline("");
  screenline(fio::edit("ES22.12", t.crconfigprior) + fio::edit("ES22.12", t.crparentlogl) + fio::edit("ES22.12", U) +
             fio::edit("ES22.12", saved));
  if (v.threadid != 0) return;
  const std::string name = trim(v.midfilename(5));
  fio::ListReader in;
  if (!in.open(name)) return;
  in.close();
  std::ifstream file(name, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(file, l);) lines.push_back(l);
  file.close();
  in.assign(lines.empty() ? std::string() : lines[0]);
  in.begin();
  double x[5];
  for (double& y : x)
    if (in.real(y) != Status::ok) return;
  fio::RecordWriter out(name, fio::RecordWriter::Mode::staged);
  for (const double y : x) out.put("ES18.8", y);
  out.put("ES18.8", U).endrecord();
  for (std::size_t k = 1; k < lines.size(); ++k) out.line(lines[k]);
  out.finish("ReadMidResult");
}

}  // namespace

void writearchiveblocks(fio::RecordWriter& out) {
  const auto& v = variables;
  // Each record is unpacked into tables of this routine: the shared
  // unpacking tables offtgt and prnttgt stay as they are.
  FArray<std::int32_t, 2> rows{"archive block rows"}, parents{"archive block parents"};
  rows.allocate(std::max(v.smplsize, 1), 3);
  parents.allocate(std::max(v.smplsize, 1), 2);
  ConfigView unpacked{view(rows), view(parents), 0.0};
  for (const ConfigRecord& r : annealvariables.configarchive) {
    convertconfig(r, 1, unpacked);
    out.put("ES30.20", unpacked.logl).endrecord();
    for (std::int32_t c = 1; c <= familyrows(); ++c) writeintvector(out, unpacked.indivloc, c);
    for (std::int32_t s = 1; s <= 2; ++s)
      if (v.numcandidate(s) >= 1) writeintvector(out, unpacked.inferparent, s);
  }
}

bool archivefilestale() {
  return stalearchive;
}

void writeintvector(fio::RecordWriter& out, const FView2<std::int32_t>& table, std::int32_t col) {
  const auto& v = variables;
  std::string line;
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    line += (fio::edit("I0", table(i, col)) + ",").substr(0, 8);
    if (line.size() >= 992) {
      out.line(line);
      line.clear();
    }
  }
  if (!line.empty()) out.line(line);
}

namespace {

// The three files of savemidresult.
void writecheckpoint(ChainState& st) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;

  // ---- The checkpoint ----
  // Each file is written as a temporary; the temporaries replace the old
  // files only once all three are whole.
  const std::string name2 = trim(v.midfilename(1));
  bool whole = false;
  {
    std::int32_t top = std::max(v.numcandidate(1), v.numcandidate(2));
    for (std::int32_t c = 1; c <= 2; ++c)
      for (std::int32_t i = 1; i <= n; ++i) top = std::max({top, v.crindivloc(i, c), v.btindivloc(i, c)});
    const std::string form = "I" + std::to_string(1 + static_cast<std::int32_t>(fio::edit("I0", top).size()));
    fio::RecordWriter out(fio::stagedname(name2));
    out.space(1).put("I11", n).endrecord();
    FArray<std::int32_t, 1> col{"saved column"};
    col.allocate(n);
    auto column = [&](const FArray<std::int32_t, 2>& t, std::int32_t c) {
      for (std::int32_t i = 1; i <= n; ++i) col(i) = t(i, c);
      out.items(form, col.storage(), 100);
    };
    for (std::int32_t c = 1; c <= 3; ++c) column(v.crindivloc, c);
    for (std::int32_t s = 1; s <= 2; ++s) column(v.inferparent, s);
    out.endrecord();
    for (std::int32_t c = 1; c <= 3; ++c) column(v.btindivloc, c);
    for (std::int32_t s = 1; s <= 2; ++s) column(v.btinferparent, s);
    out.endrecord();
    // 18 digits after the point read back to the same double.
    std::string s = esfield(v.crloglikelihood, 28, 18) + "," + esfield(v.btloglikelihood, 28, 18) + "," +
                    esfield(st.temperature, 28, 18) + "," + esfield(st.staylimit, 28, 18) + ",";
    for (const std::int64_t x : {std::int64_t{v.krun}, st.Itr, std::int64_t{st.reserved1}, st.NSucc, st.NImprove,
                                 st.NFail1, st.NFail2, std::int64_t{st.Tmr}, st.TmrItr})
      s += fio::edit("I0", x) + ",";
    s += esfield(a.rate, 28, 18) + "," + fio::edit("I0", v.idum3) + "," + fio::edit("I0", v.idum2) + ",";
    for (std::int32_t k = 1; k <= 32; ++k) s += fio::edit("I0", v.idumiv(k)) + ",";
    s += fio::edit("I0", v.idumiy);
    out.line(s);
    s.clear();
    for (const std::int32_t x : st.reserved3) s += fio::edit("I0", x) + ",";
    s += fio::edit("I0", st.recordcount) + "," + fio::edit("I0", st.nextrecord) + "," + esfield(st.recordstep, 20, 10) +
         "," + trim(a.date2(1)) + "," + trim(a.time2(1)) + "," + esfield(a.timespent(1) + a.timespent(2), 20, 10);
    out.line(s);
    if (v.updateallelefre == 1)
      for (std::int32_t l = 1; l <= v.numloci; ++l) {
        FArray<double, 1> f{"saved frequencies"};
        f.allocate(v.obsnumallele(l));
        for (std::int32_t j = 1; j <= v.obsnumallele(l); ++j) f(j) = v.obsallelefre(l)(j);
        out.items("ES26.17", f.storage(), 0);
      }
    out.line(esfield(v.inbreeding, 28, 18));
    if (selfingmodel() || v.updateallelefre == 1) out.line(fio::edit("I0", st.NFLSucc));
    out.line(fio::edit("I0", st.NAcceptRecent) + "," + fio::edit("I0", st.NImproveRecent));
    s.clear();
    for (std::int32_t i = 1; i <= n; ++i) {
      s += fio::edit("I0", st.moverstats(1, i)) + " " + fio::edit("I0", st.moverstats(2, i)) + " ";
      if (i % 10 == 0 || i == n) {
        out.line(s);
        s.clear();
      }
    }
    out.put("ES20.12", st.NBestTmr).endrecord();
    out.put("ES28.18", st.MaxGainTmr).endrecord();
    out.line(esfield(st.MaxGainEqual, 28, 18) + "," + fio::edit("I0", st.besthits) + "," +
             fio::edit("I0", st.flatcount) + "," + fio::edit("I0", st.archiveon) + "," + esfield(st.sumhet, 28, 18));
    whole = out.close();
  }

  // ---- The archive file ----
  const std::string name3 = trim(v.midfilename(2));
  std::error_code ec;
  bool archive = false;  // a new archive file is written
  if (st.archivechanged != 0 && !a.configarchive.empty()) {
    archive = true;
    fio::RecordWriter out(fio::stagedname(name3));
    writearchiveblocks(out);
    whole = out.close() && whole;
  } else if (!std::filesystem::exists(name3, ec)) {
    archive = true;
    whole = fio::RecordWriter(fio::stagedname(name3)).close() && whole;
  }

  // ---- The statistics file ----
  const std::string name5 = trim(v.midfilename(4));
  {
    fio::RecordWriter out(fio::stagedname(name5));
    out.put("ES30.20", st.screenpass).put("ES30.20", st.screentests).put("ES30.20", st.screenfactor).endrecord();
    out.put("ES30.20", st.screenstats[0]).put("ES30.20", st.screenstats[1]).endrecord();
    out.put("ES30.20", st.screenstats[2]).put("ES30.20", st.screenstats[3]).endrecord();
    out.put("I3", v.likelihoodprecision).put("ES30.20", v.prec1).put("ES30.20", v.prec3).endrecord();
    whole = out.close() && whole;
  }

  // The checkpoint is moved in last: a new checkpoint always comes with the
  // archive and statistics written with it. When any file is not whole, none
  // is moved and the archive stays marked as changed, so the next checkpoint
  // writes it again.
  std::vector<std::string> order;
  if (archive) order.push_back(name3);
  order.push_back(name5);
  order.push_back(name2);
  if (!whole || !commitfiles(order)) {
    for (const std::string& p : order) std::filesystem::remove(fio::stagedname(p), ec);
    if (archive) stalearchive = true;
    checkpointfailure();
    return;
  }
  if (archive) stalearchive = false;
  if (archive && !a.configarchive.empty()) st.archivechanged = 0;
}

}  // namespace

void savemidresult(ChainState& st) {
  testhooks::checkpointpausepoint();
  writecheckpoint(st);
  testhooks::checkpointpausepoint();
}

bool readmidresult(ChainState& st) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;

  Staged g;
  FArray<std::int32_t, 2> diagfam{"diagfam"}, diagpar{"diagpar"};
  bool diagnostic = false;
  if (v.chkconfig > 1) {
    diagfam.allocate(std::max(n, 1), 3);
    diagpar.allocate(std::max(n, 1), 2);
    diagnostic = readdiagnosticrows(diagfam, diagpar);
  }
  readstatistics(g);

  fio::ListReader in;
  if (!in.open(trim(v.midfilename(1)))) return false;
  in.begin();
  std::int32_t saved = 0;
  if (in.integer(saved) != Status::ok || saved != n) return false;

  g.st = st;
  g.cr.allocate(n, 3);
  g.bt.allocate(n, 3);
  g.ip.allocate(n, 2);
  g.bp.allocate(n, 2);
  if (!readfamilies(in, g.cr, g.crnum) || !readparents(in, g.ip)) return false;
  if (!readfamilies(in, g.bt, g.btnum) || !readparents(in, g.bp)) return false;
  if (diagnostic) {
    // The rows of the project file stand for the saved current configuration.
    copycolumns(g.cr, diagfam, 3);
    copycolumns(g.ip, diagpar, 2);
    familycounts(g.cr, g.crnum);
    for (std::int32_t s = 1; s <= 2; ++s)
      if (v.numknownprnt(s) >= 1)
        for (std::int32_t i = 1; i <= n; ++i)
          if (v.indivparent(i, s) > 0) g.ip(i, s) = 0;
  }
  if (!readrunstate(in, g)) return false;
  if (v.updateallelefre == 1 && !readfrequencies(in, g)) return false;
  g.inbreeding = v.inbreeding;
  readtail(in, g);
  in.close();
  if (!readarchive(g)) return false;

  // Tentatively in force: configurations, frequencies, inbreeding, precision.
  const Backup backup = takebackup();
  copycolumns(v.crindivloc, g.cr, 3);
  copycolumns(v.inferparent, g.ip, 2);
  copycolumns(v.btindivloc, g.bt, 3);
  copycolumns(v.btinferparent, g.bp, 2);
  for (std::int32_t k = 1; k <= 3; ++k) {
    v.crnumfamily(k) = g.crnum(k);
    v.btnumfamily(k) = g.btnum(k);
  }
  if (g.freq.allocated()) setfrequencies(g.freq);
  v.inbreeding = g.inbreeding;
  if (g.statsread >= 3) {
    v.likelihoodprecision = g.likelihoodprecision;
    v.prec1 = v.prec2 = g.prec1;
    v.prec3 = g.prec3;
  }
  if (v.locus2.allocated() && v.locus2(0) > 0) computegtypefre(v.l2thread(1), v.l2thread(2));
  singleparentlikelihood(v.inbreeding);

  ChainState& t = g.st;
  t.nselfed = 0;
  if (selfingmodel())
    for (std::int32_t i = 1; i <= n; ++i)
      if (v.crindivloc(i, 1) == v.crindivloc(i, 2)) ++t.nselfed;
  bool ok = rebuildclusters(t);
  double U = kImpossibleLogL;
  FArray<std::int32_t, 1> btassign = farray_of<std::int32_t, 1>(4);
  double btprior = 0.0;
  if (ok) {
    configurationprior(currentconfig(), t.crnumassign, t.crconfigprior, {t.maxhalfsib(1), t.maxhalfsib(2)},
                       {v.crnumfamily(1), v.crnumfamily(2)});
    computeparentlogl(currentconfig(), t.crparentlogl);
    if (v.fulllikelihoodmethodq != 0) {
      U = t.crparentlogl + t.crconfigprior;
      for (std::int32_t k = 1; k <= v.crnumfamily(3); ++k) U += v.crfamilylogl(k);
    } else {
      calculatecrrtpairlogl(currentconfig(), U);
      U += t.crconfigprior;
    }
    configurationprior(bestconfig(), btassign, btprior, {n, n}, {v.btnumfamily(1), v.btnumfamily(2)});
    v.indivlocprt = view(v.crindivloc);
    v.inferparentprt = view(v.inferparent);
    if (v.chkconfig >= 1) {
      checkreport(t, U, g.crlogl);
      throw NormalEnd{};
    }
    if (v.updateallelefre < 2)
      // Written so that a score that is not a number fails as well.
      ok = U > kImpossibleLogL && std::fabs(U) >= kTinyProb && std::fabs(U - g.crlogl) / std::fabs(U) <= 0.001;
  }
  if (!ok) {
    putback(backup);
    return false;
  }

  // The pair matrices of the pairwise score follow the frequencies the
  // search updates; a start reads those of the data's first frequencies from
  // its files, so they are made again from the frequencies resumed.
  if (v.updateallelefre == 1 && v.pairwiseoptionq != 0) calculatepairprob(2);

  // The resume is valid: the rest of the saved state comes into force.
  v.crloglikelihood = g.crlogl;
  v.btloglikelihood = g.btlogl;
  for (std::int32_t k = 1; k <= 4; ++k) v.btnumassign(k) = btassign(k);
  v.btconfigprior = btprior;
  v.krun = g.krun;
  a.rate = g.rate;
  v.idum3 = g.idum3;
  v.idum2 = g.idum2;
  v.idumiy = g.idumiy;
  for (std::int32_t k = 1; k <= 32; ++k) v.idumiv(k) = g.idumiv(k);
  a.date2(1) = g.date;
  a.time2(1) = g.time;
  a.timespent(1) = g.timespent;
  if (g.statsread >= 1) {
    t.screenpass = g.screenpass;
    t.screentests = g.screentests;
    t.screenfactor = g.screenfactor;
  }
  if (g.statsread >= 2) t.screenstats = g.screenstats;
  st = t;
  if (!a.configarchive.empty()) archiveconfigremoveall();
  a.configarchive = std::move(g.archive);
  return true;
}

}  // namespace vorpel
