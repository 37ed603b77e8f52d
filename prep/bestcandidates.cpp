// Best candidate parents: the ranking of each offspring's candidates of a sex
// by the gain in likelihood as its parent, the ".BestPrntCND" file that keeps
// the lists between starts, and the load of the lists from that file on every
// process, so that serial, parallel and resumed runs hold the same numbers.
#include "prep/bestcandidates.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/outputfile.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "control/testhooks.hpp"
#include "control/text.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/pairmatrix.hpp"

namespace vorpel {

namespace {

// The share written into the last kept slot, so that a draw u <= 0.99999988
// always finds a slot.
constexpr double kLastShare = 1.00000001;
// Ranked candidates whose share falls below this are not kept.
constexpr double kSmallestShare = 1e-8;

bool haslists(std::int32_t s) {
  return variables.numcandidate(s) > 9;
}

// No candidate kept for any offspring.
void clearlists() {
  auto& v = variables;
  v.bestcnd.fill(0);
  v.prbbestcnd.fill(0.0);
  v.numbestcnd.fill(0);
  v.prbbestcnd1.fill(0.0f);
}

// Allocates the four list records over the slots of the sexes with lists.
void allocatelists() {
  auto& v = variables;
  const std::int32_t lo = haslists(1) ? 1 : 6, hi = haslists(2) ? 10 : 5;
  v.bestcnd.reallocate(Bounds(lo, hi), v.smplsize);
  v.prbbestcnd.reallocate(Bounds(lo, hi), v.smplsize);
  v.numbestcnd.reallocate(2, v.smplsize);
  v.prbbestcnd1.reallocate(2, v.smplsize);
  clearlists();
}

void storelist(std::int32_t s, std::int32_t i, const BestList& b) {
  auto& v = variables;
  v.numbestcnd(s, i) = static_cast<std::int8_t>(b.count);
  for (std::int32_t k = 1; k <= b.count; ++k) {
    v.bestcnd((s - 1) * 5 + k, i) = static_cast<std::int16_t>(b.cand[static_cast<std::size_t>(k - 1)]);
    v.prbbestcnd((s - 1) * 5 + k, i) = b.prob[static_cast<std::size_t>(k - 1)];
  }
  if (b.count > 0) v.prbbestcnd1(s, i) = b.weight;
}

// The weights of offspring i for the candidates of sex s: the log likelihood
// with the candidate as parent less the candidate's own (a monoecious species
// reads the values of sex 1 for both roles); excluded candidates -1e38.
void candidateweights(std::int32_t i, std::int32_t s, FArray<float, 1>& w) {
  const auto& v = variables;
  const std::int32_t C = v.numcandidate(s);
  const FView<float>& po = v.prbpopair(i, std::min(v.numsex, s));
  if (!w.allocated() || w.size(1) != C) w.reallocate(C);
  for (std::int32_t c = 1; c <= C; ++c) w(c) = static_cast<float>(static_cast<double>(po(c)) - v.candidatelogl(c, s));
  if (!v.excludedparent.allocated()) return;
  const ExcludedList& e = v.excludedparent(i, s);
  if (e.n == 0) return;
  // Listed candidates are excluded (n > 0), or all but the listed ones (n < 0).
  FArray<std::uint8_t, 1> listed{"listed"};
  listed.allocate(C);
  for (std::int32_t c : e.list)
    if (c >= 1 && c <= C) listed(c) = 1;
  for (std::int32_t c = 1; c <= C; ++c)
    if ((listed(c) != 0) == (e.n > 0)) w(c) = kImpossibleMark;
}

// Points prbpopair(i, s) at column i of prbpopairtgt, cleared, for every offspring.
void pointparentoffspring(std::int32_t s) {
  auto& v = variables;
  const std::int32_t C = v.numcandidate(s);
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    v.prbpopair(i, s) = view(v.prbpopairtgt, 1, i, C);
    for (std::int32_t c = 1; c <= C; ++c) v.prbpopair(i, s)(c) = 0.0f;
  }
}

// The parent-offspring values of the sexes with lists, when the pair stage
// left none: the arrays are made here and freed once the lists are built.
void allocateparentoffspring() {
  auto& v = variables;
  if (v.locus2(0) > 0) computegtypefre(0, 0);
  v.inferparent.fill(0);
  v.inferparentprt = view(v.inferparent);
  if (testhooks::bestcndfailalloc) throw std::bad_alloc();
  v.prbpopair.reallocate(v.smplsize, 2);
  v.prbpopairtgt.reallocate(std::max(v.numcandidate(1), v.numcandidate(2)), v.smplsize);
}

void computeparentoffspring(std::int32_t s, std::int32_t display) {
  auto& v = variables;
  pointparentoffspring(s);
  if (display != 0)
    screenwrite(std::string("Calculating ") + (s == 1 ? "fa" : "mo") + "ther-offspring dyad likelihood...", "(A)");
  v.parallelq = v.numthreads > 1 ? 1 : 0;
  compute_dyad_locus2_logl(display, s + 6, relationcoef(s + 6), v.ploidy(s));
}

// Computes the lists of every offspring and writes the file (process 0).
void computelists(const std::string& name) {
  auto& v = variables;
  singleparentlikelihood(0.0);
  const bool own = !(v.pairwiseoptionq == 1 && v.prbpopair.allocated());
  if (own) allocateparentoffspring();
  const std::int32_t display = v.threadid == 0 && v.displayq != 0 ? 1 : 0;
  std::optional<fio::RecordWriter> out;
  if (v.threadid == 0) out.emplace(name, fio::RecordWriter::Mode::staged);

  FArray<float, 1> w{"w"};
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (!haslists(s)) continue;
    if (own) computeparentoffspring(s, display);
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      BestList b;
      const bool skip = v.indivparent(i, s) >= 1 || (s == 1 && v.offploid(i) == 1);
      if (!skip) {
        candidateweights(i, s, w);
        b = bestcandidatelist(std::span<const float>(w.data(), w.size()), v.numsex == 1);
      }
      storelist(s, i, b);
      if (out) out->line(bestcndline(b));
    }
  }
  if (out) out->finish("SetGetBestCnd");
  if (own) {
    v.prbpopair.deallocate();
    v.prbpopairtgt.deallocate();
  }
}

// The lines of a text file; false when it cannot be opened.
bool readlines(const std::string& name, std::vector<std::string>& lines) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec)) return false;
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return !in.bad();
}

// Reads one list line into b; false when it is not a valid list of a sex
// with C candidates.
bool readlist(const std::string& line, std::int32_t C, BestList& b) {
  using Status = fio::ListReader::Status;
  fio::ListReader r;
  r.assign(line);
  r.begin();
  if (r.integer(b.count) != Status::ok || b.count < 0 || b.count > 5) return false;
  double last = 0.0;
  for (std::int32_t k = 1; k <= b.count; ++k) {
    std::int32_t c = 0;
    double p = 0.0;
    if (r.integer(c) != Status::ok || r.real(p) != Status::ok) return false;
    // Candidates of the sex, shares rising to at least 1 at the last kept slot.
    if (c < 1 || c > C || !(p > 0.0) || p < last || p > kLastShare) return false;
    b.cand[static_cast<std::size_t>(k - 1)] = c;
    b.prob[static_cast<std::size_t>(k - 1)] = p;
    last = p;
  }
  if (b.count == 0) return true;
  double weight = 0.0;
  if (r.real(weight) != Status::ok || !(weight >= 0.0 && weight <= 1.0) || last < 1.0) return false;
  b.weight = static_cast<float>(weight);
  return true;
}

}  // namespace

BestList bestcandidatelist(std::span<const float> w, bool monoecious) {
  BestList b;
  float K = -std::numeric_limits<float>::max();
  for (float x : w) K = std::max(K, x);
  if (K <= kImpossibleMark) return b;

  // Relative weights exp(w - K), their total, and the five largest: a value
  // enters before the first smaller one, so equal values keep candidate order.
  std::array<float, 5> top{};
  std::array<std::int32_t, 5> who{};
  double total = 0.0;
  for (std::size_t c = 0; c < w.size(); ++c) {
    const float d = w[c] - K;
    if (d <= kImpossibleMark) continue;
    const float x = std::exp(d);
    total += static_cast<double>(x);
    if (!(x > top[4])) continue;
    std::size_t k = 0;
    while (!(top[k] < x)) ++k;
    for (std::size_t m = 4; m > k; --m) {
      top[m] = top[m - 1];
      who[m] = who[m - 1];
    }
    top[k] = x;
    who[k] = static_cast<std::int32_t>(c + 1);
  }
  const float S = top[0] + top[1] + top[2] + top[3] + top[4];
  const double Q = 1.0 / static_cast<double>(S);

  // A monoecious parent may be either parent: the two best share their weight
  // when the best alone would hold more than half.
  if (monoecious && static_cast<double>(top[0]) * Q > 0.5 && top[1] > 0.01f * top[0])
    top[0] = top[1] = (top[0] + top[1]) / 2.0f;

  float cumulative = 0.0f;
  for (std::size_t k = 0; k < 5; ++k) {
    if (!(static_cast<double>(top[k]) * Q >= kSmallestShare)) break;
    cumulative += top[k];
    b.cand[k] = who[k];
    b.prob[k] = static_cast<double>(cumulative) * Q;
    b.count = static_cast<std::int32_t>(k + 1);
  }
  b.prob[static_cast<std::size_t>(b.count - 1)] = kLastShare;
  b.weight = static_cast<float>((0.5 / Q) / total);
  return b;
}

std::string bestcndline(const BestList& b) {
  std::string line = fio::edit("I0", b.count);
  for (std::size_t k = 0; k < static_cast<std::size_t>(b.count); ++k) {
    line += "," + fio::edit("I0", b.cand[k]) + ",";
    line += k == 4 ? std::string("1.0") : rtoc(b.prob[k], "(ES18.10)");
  }
  if (b.count > 0) line += "," + rtoc(static_cast<double>(b.weight), "(ES18.10)");
  return line;
}

void getbestcnd(const std::string& name, std::int32_t& ok) {
  const auto& v = variables;
  ok = 0;
  std::vector<std::string> lines;
  if (!readlines(name, lines)) return;
  std::size_t next = 0;
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (!haslists(s)) continue;
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      // A list-directed read passes over blank lines.
      while (next < lines.size() && trim(lines[next]).empty()) ++next;
      if (next >= lines.size()) return;
      BestList b;
      if (!readlist(lines[next++], v.numcandidate(s), b)) return;
      storelist(s, i, b);
    }
  }
  ok = 1;
}

void loadbestcnd(const std::string& name) {
  auto& v = variables;
  if (v.numthreads > 1) par::barrier();
  std::int32_t ok = 0;
  getbestcnd(name, ok);
  if (v.numthreads > 1) ok = par::allreduce_sum(ok) == v.numthreads ? 1 : 0;
  if (ok == 1) return;
  v.errmsg(1) = ("Error in reading file " + name).substr(0, 999);
  stoponerror(1, "SetGetBestCnd");
}

void setgetbestcnd() {
  const auto& v = variables;
  if (!haslists(1) && !haslists(2)) return;
  const std::string name = outputfile(".BestPrntCND");
  stoponoutofmemory("SetGetBestCnd", [&] {
    allocatelists();
    // The file of an earlier start, when every process reads it whole (all
    // processes must agree, since the computation is collective).
    std::int32_t ok = 0;
    getbestcnd(name, ok);
    if (v.numthreads > 1) ok = par::allreduce_sum(ok) == v.numthreads ? 1 : 0;
    if (ok == 1) return;
    clearlists();
    computelists(name);
    loadbestcnd(name);
  });
}

}  // namespace vorpel
