// Full-sib tables at codominant loci with modelled errors for families with at
// most 8 local alleles: the coded kernel (several offspring genotypes) and the
// one-genotype kernel with its per-count slice cache.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/errorkernels_internal.hpp"
#include "likelihood/familytable.hpp"
#include "likelihood/locusmemo.hpp"

namespace vorpel {

using namespace errorkernel;

namespace {

// A table entry exp(0.01 x) with the exponent and the exponential in single
// precision, stored as a double.
inline double singleexp(double x100) {
  const float x = static_cast<float>(0.01 * x100);
  return static_cast<double>(std::exp(x));
}

// Pairs whose log value lies more than 2300 hundredths below the best pair
// (a ratio of about e^-23) count as zero.
constexpr double kPairCut = -2300.0;

// The parent pairs of a family with na local alleles in code order, built on
// first use and kept for the run: diploid (g1 <= g2) with g1 outer,
// haplodiploid (father allele, mother genotype) with the father outer.
const FArray<std::int16_t, 2>& pairindex(std::int32_t na) {
  auto& v = variables;
  if (!v.prbindex.allocated()) v.prbindex.allocate(8);
  FArray<std::int16_t, 2>& t = v.prbindex(na);
  if (t.allocated()) return t;
  const std::int32_t G = numgenotypes(na);
  const bool hd = v.haplodiploid == 1;
  t.allocate(2, hd ? na * G : G * (G + 1) / 2);
  std::int32_t p = 0;
  const std::int32_t outer = hd ? na : G;
  for (std::int32_t g1 = 1; g1 <= outer; ++g1)
    for (std::int32_t g2 = hd ? 1 : g1; g2 <= G; ++g2) {
      ++p;
      t(1, p) = static_cast<std::int16_t>(g1);
      t(2, p) = static_cast<std::int16_t>(g2);
    }
  return t;
}

// One distinct offspring genotype of the family: its pair codes, its type
// (1 homozygote, 2 heterozygote), its code entry, its scaled count and the
// pairs its pruning excludes (0 none, 1 those without any of its alleles, 2
// those without both).
struct Entry {
  const std::int8_t* codes = nullptr;  // codes[p - 1] for pair p
  std::int32_t type = 0;
  std::int32_t e = 0;
  std::int32_t prune = 0;
  double s = 0.0;
};

// Per pair of a tabulated genotype list: whether the pair is kept (not
// excluded by the pruning) and whether it passes the cut against the best pair.
constexpr std::uint8_t kKept = 1, kPasses = 2;

// The pair values of one genotype list: the best pair's log value M (in
// hundredths) and, per kept pair p, T[p] = exp(0.01 (L_p - M)) in single
// precision for a pair that passes the cut; for one below it, which few
// modes read, the difference L_p - M itself. T and state hold npair + 1
// entries (entry 0 unused).
struct PairValues {
  double M = kImpossibleLogL;
  const double* T = nullptr;
  const std::uint8_t* state = nullptr;
};

// Work tables of the coded kernel, grown to the largest family and reused.
struct Scratch {
  std::vector<Entry> en;
  std::vector<std::vector<double>> scaled;
  std::vector<const double*> block;
  std::vector<std::uint32_t> ex;
  std::vector<double> L;
  std::vector<std::uint8_t> used;
  std::vector<double> w1, w2, V;  // class weights and messages of the parents
  std::vector<std::int32_t> list;
  std::vector<double> T;  // the pair values when they are not kept
  std::vector<std::uint8_t> state;
};
Scratch scratch;

// Marks in ex the pairs of the bit set `bits`.
void unite(std::vector<std::uint32_t>& ex, const FArray<std::int32_t, 1>& bits) {
  for (std::size_t w = 0; w < ex.size(); ++w)
    ex[w] |= static_cast<std::uint32_t>(bits(static_cast<std::int64_t>(w) + 1));
}

// The pair values of the genotype list en: the log value of every pair left
// by the pruning, summed genotype by genotype over whole 32-pair words (each
// pair's sum adds the genotypes in their order, as a pair-by-pair sum would;
// the excluded pairs' sums are dropped), the best of them and the scaled
// exponentials.
// T and state receive npair + 1 entries; the return value is M.
double tabulate(std::int32_t npair, std::int32_t nwords, std::int32_t homat, std::int32_t hetat,
                const std::int32_t len[3], const std::vector<Entry>& en, double* T, std::uint8_t* state) {
  const auto& v = variables;
  const auto r = en.size();
  std::vector<const double*>& block = scratch.block;
  block.assign(r, nullptr);
  std::vector<std::vector<double>>& scaled = scratch.scaled;
  if (scaled.size() < r) scaled.resize(r);
  std::vector<std::uint32_t>& ex = scratch.ex;
  ex.assign(static_cast<std::size_t>(nwords), 0u);
  for (std::size_t j = 0; j < r; ++j) {
    const Entry& x = en[j];
    const double* raw = &v.dadmumoffprb((x.type == 1 ? homat : hetat) + 1);
    if (std::abs(x.s - 1.0) < 1e-16) {
      block[j] = raw;
    } else if (j > 0 && en[j - 1].type == x.type && std::abs(en[j - 1].s - x.s) < 1e-30) {
      block[j] = block[j - 1];
    } else {
      auto& b = scaled[j];
      b.resize(static_cast<std::size_t>(len[x.type]));
      double* const bd = b.data();
      for (std::int32_t q = 0; q < len[x.type]; ++q) bd[q] = x.s * raw[q];
      block[j] = b.data();
    }
    if (x.prune == 1) unite(ex, v.dadmumoffprbjdx(x.e));
    if (x.prune == 2) unite(ex, v.dadmumoffprbkdx(x.e));
  }

  std::vector<double>& L = scratch.L;
  L.assign(static_cast<std::size_t>(npair) + 1, kImpossibleLogL);
  double* const Ld = L.data();
  const std::uint32_t* const exd = ex.data();
  std::fill(state, state + npair + 1, std::uint8_t{0});
  double M = kImpossibleLogL;
  double acc[32];
  for (std::int32_t w = 0; w < nwords; ++w) {
    const std::uint32_t word = exd[w];
    if (word == 0xffffffffu) continue;
    const std::int32_t first = 32 * w + 1, last = std::min(npair, 32 * w + 32), span = last - first + 1;
    if (span <= 0) continue;
    for (std::int32_t q = 0; q < span; ++q) acc[q] = 0.0;
    for (std::size_t j = 0; j < r; ++j) {
      const std::int8_t* codes = en[j].codes + (first - 1);
      const double* b = block[j];
      for (std::int32_t q = 0; q < span; ++q) acc[q] += b[codes[q] - 1];
    }
    for (std::int32_t q = 0; q < span; ++q) {
      if (word != 0u && ((word >> q) & 1u) != 0u) continue;
      const double sum = acc[q];
      Ld[first + q] = sum;
      state[first + q] = kKept;
      if (sum > M) M = sum;
    }
  }
  std::fill(T, T + npair + 1, 0.0);
  if (M <= static_cast<double>(kImpossibleMark)) return M;
  for (std::int32_t p = 1; p <= npair; ++p) {
    if (state[p] == 0) continue;
    const double d = Ld[p] - M;
    if (d > kPairCut) {
      state[p] |= kPasses;
      T[p] = singleexp(d);
    } else {
      T[p] = d;
    }
  }
  return M;
}

// Pair values of the genotype lists tabulated in this search session. They
// depend only on the locus class, the number of local alleles, the kind of
// locus and the genotype list (codes, scaled counts, pruning), and on the
// error tables, which follow from the error rates: a changed rate or a new
// session forgets them all. The keys and the values of the kept lists lie one
// after another in pools that only grow, found through an open-addressing
// table of a power-of-two size: a slot's 64-bit hash is compared first and
// the whole key only when the hashes match.
struct Memo {
  // One kept genotype list: its key's hash, where its key and values lie in
  // the pools, and its best pair's value.
  struct List {
    std::uint64_t hash;
    std::int64_t keyat, at;
    std::int32_t keylen;
    double M;
  };
  std::int32_t session = 0;
  std::vector<double> data;  // the error rates the values rest on
  std::vector<double> now;   // the error rates at this call (reused)
  std::vector<std::int64_t> key;
  std::vector<std::int64_t> keys;
  std::vector<double> T;
  std::vector<std::uint8_t> state;
  std::vector<List> lists;
  std::vector<std::int32_t> slots;  // 0 empty, else a list's number (1-based)

  // Forgets every kept list (the slot table only when it holds some).
  void clear() {
    if (lists.empty()) return;
    keys.clear();
    T.clear();
    state.clear();
    lists.clear();
    std::fill(slots.begin(), slots.end(), 0);
  }
};
Memo memo;

// Genotype lists kept at most; beyond, the table starts afresh. The slot
// table has twice as many slots, so that a probe ends soon.
constexpr std::size_t kMaxLists = 8192;
constexpr std::uint64_t kSlotMask = 2 * kMaxLists - 1;

template <typename A>
void append(std::vector<double>& out, const A& a) {
  if (a.allocated()) out.insert(out.end(), a.data(), a.data() + a.size());
}

PairValues pairvalues(std::int32_t c, std::int32_t na, std::int32_t nallele, std::int32_t npair, std::int32_t nwords,
                      std::int32_t homat, std::int32_t hetat, const std::int32_t len[3], const std::vector<Entry>& en) {
  const auto& v = variables;
  const auto width = static_cast<std::size_t>(npair) + 1;
  if (!locusmemo::usable()) {
    memo.clear();
    scratch.T.resize(width);
    scratch.state.resize(width);
    PairValues out;
    out.M = tabulate(npair, nwords, homat, hetat, len, en, scratch.T.data(), scratch.state.data());
    out.T = scratch.T.data();
    out.state = scratch.state.data();
    return out;
  }
  std::vector<double>& now = memo.now;
  now.clear();
  append(now, v.droprate);
  append(now, v.othererrorrate);
  if (memo.slots.empty()) memo.slots.assign(kSlotMask + 1, 0);
  if (memo.session != likelihoodvar.locusmemoq || now != memo.data) {
    memo.clear();
    memo.session = likelihoodvar.locusmemoq;
    memo.data.swap(now);
  }
  std::vector<std::int64_t>& key = memo.key;
  key.clear();
  key.insert(key.end(), {c, na, nallele, v.haplodiploid});
  for (const Entry& x : en) {
    key.push_back(x.e + (static_cast<std::int64_t>(x.prune) << 32));
    key.push_back(std::bit_cast<std::int64_t>(x.s));
  }
  const std::uint64_t hash = locusmemo::KeyHash{}(key);
  const std::int64_t* const k = key.data();
  const auto klen = static_cast<std::int32_t>(key.size());
  auto view = [&](const Memo::List& l) { return PairValues{l.M, memo.T.data() + l.at, memo.state.data() + l.at}; };
  std::uint64_t slot = hash & kSlotMask;
  for (; memo.slots[slot] != 0; slot = (slot + 1) & kSlotMask) {
    const Memo::List& l = memo.lists.data()[memo.slots[slot] - 1];
    if (l.hash == hash && l.keylen == klen && std::equal(k, k + klen, memo.keys.data() + l.keyat)) return view(l);
  }
  if (memo.lists.size() >= kMaxLists) {
    memo.clear();
    slot = hash & kSlotMask;
  }
  Memo::List l{hash, static_cast<std::int64_t>(memo.keys.size()), static_cast<std::int64_t>(memo.T.size()), klen, 0.0};
  memo.keys.insert(memo.keys.end(), k, k + klen);
  memo.T.resize(memo.T.size() + width);
  memo.state.resize(memo.state.size() + width);
  l.M = tabulate(npair, nwords, homat, hetat, len, en, memo.T.data() + l.at, memo.state.data() + l.at);
  memo.lists.push_back(l);
  memo.slots[slot] = static_cast<std::int32_t>(memo.lists.size());
  return view(l);
}

// The genotype entries of family f: types, code rows and scaled counts
// (step 1 of the kernel).
void readentries(std::int32_t f, std::int32_t na, std::int32_t r, std::int32_t offset, std::vector<Entry>& en) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  const std::int32_t base = lv.clusterfamilyloc(f);
  en.assign(static_cast<std::size_t>(r), Entry{});
  for (std::int32_t j = 1; j <= r; ++j) {
    Entry& x = en.data()[j - 1];
    const std::int32_t u = lv.fsgtype(1, base + j), w = lv.fsgtype(2, base + j);
    x.type = u == w ? 1 : 2;
    const std::int32_t number =
        u == w ? u : na * std::min(u, w) - std::min(u, w) * (std::min(u, w) + 1) / 2 + std::max(u, w);
    x.e = offset + number;
    x.codes = &v.dadmumoffprbidx(x.e)(1);
    x.s = lv.numfsgtypescaled(base + j);
  }
}

// Pruning: a genotype whose value for pairs without its alleles is negligible
// against its reference value excludes those pairs (prune 1: the pairs
// without any of its alleles; 2: those without both). True when some
// genotype excludes pairs.
bool prunegenotypes(std::vector<Entry>& en, std::int32_t homat, std::int32_t hetat, const std::int32_t len[3]) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  const std::int32_t hd = v.haplodiploid;
  bool anyex = false;
  const double D = -1842.07 - lv.maxfsibsize;
  for (Entry& x : en) {
    const double* b = &v.dadmumoffprb((x.type == 1 ? homat : hetat) + 1);
    const std::int32_t n = len[x.type];
    const double ref = x.type == 1 ? b[0] : b[3];
    if (x.s * (b[n - 1] - ref) >= D) continue;
    anyex = true;
    x.prune = x.type == 1 || x.s * (b[n - 2] - ref) >= 2.0 * (1 + hd) * D ? 1 : 2;
  }
  return anyex;
}

// What the kernel does with the pair values of family f: write the family's
// table, absorb a parent into its mate (step k of the plan), or give a lone
// family's locus value at once.
enum class Mode { write, absorb, scalar };

Mode kernelmode(std::int32_t f, std::int32_t k, std::int32_t flag) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  if (v.haplodiploid != 0) return Mode::write;
  const std::int32_t father = familyparent(f, 1), mother = familyparent(f, 2);
  bool single = lv.hsib2(father) == 1 || lv.hsib2(mother) == 1;
  if (single && v.numsex == 1 && lv.selfprnt.allocated() && lv.selfprnt(0) > 0)
    single = v.parentjdx(father, 1) == 0 && v.parentjdx(mother - lv.npstartloc1(2), 2) == 0;
  if (lv.purefsshortcut >= 1) return Mode::scalar;
  if ((k <= lv.mabsorb(1) && flag == 0) || single) return Mode::absorb;
  return Mode::write;
}

// The pair values as the modes read them: pair p's two parental genotypes,
// whether the pruning kept it, whether it passes the cut, and its value.
// Passed by value, so that a loop's stores cannot be taken to change it.
struct PairTable {
  const std::int16_t* index;
  const double* T;
  const std::uint8_t* state;
  std::int32_t n;

  std::int32_t first(std::int32_t p) const { return index[2 * p - 2]; }
  std::int32_t second(std::int32_t p) const { return index[2 * p - 1]; }
  bool kept(std::int32_t p) const { return (state[p] & kKept) != 0; }
  bool passes(std::int32_t p) const { return (state[p] & kPasses) != 0; }
  double value(std::int32_t p) const { return passes(p) ? T[p] : singleexp(T[p]); }
};

// Step 11: the locus result of a lone family from its parents' class weights.
double lonefamily(std::int32_t f, std::int32_t ngm, PairTable pt) {
  auto& lv = likelihoodvar;
  const std::int32_t father = familyparent(f, 1), mother = familyparent(f, 2);
  std::vector<double>& w1 = scratch.w1;
  std::vector<double>& w2 = scratch.w2;
  if (lv.purefsshortcut == 1) {
    w1.assign(static_cast<std::size_t>(ngm) + 1, 0.0);
    for (std::int32_t g = 1; g <= ngm; ++g) w1.data()[g] = lv.crrtgenotypefre(g);
    w2 = w1;
  } else {
    classsum(f, father, 1, ngm, w1);
    classsum(f, mother, 2, ngm, w2);
  }
  double sum = 0.0;
  const double* const u1 = w1.data();
  const double* const u2 = w2.data();
  for (std::int32_t p = 1; p <= pt.n; ++p) {
    if (!pt.kept(p) || !pt.passes(p)) continue;
    const std::int32_t g1 = pt.first(p), g2 = pt.second(p);
    const double t = pt.value(p);
    sum += g1 == g2 ? t * u1[g1] * u2[g1] : t * (u1[g1] * u2[g2] + u1[g2] * u2[g1]);
  }
  return sum > kTinyProb ? std::log(sum) + lv.loglikehoodconst : kImpossibleLogL;
}

// Step 10: sums the absorbed parent A of plan step k out into its mate B.
void absorbparent(std::int32_t f, std::int32_t k, std::int32_t ngm, PairTable pt) {
  auto& lv = likelihoodvar;
  const std::int32_t A = lv.iabsorb(1, k), B = lv.iabsorb(2, k);
  assert(k <= lv.mabsorb(1) && "absorption outside the plan");
  const std::int32_t sa = fstable::sexof(A), sb = 3 - sa;
  std::vector<double>& w = scratch.w1;
  std::vector<double>& V = scratch.V;
  V.assign(static_cast<std::size_t>(ngm) + 1, 0.0);
  classsum(f, A, sa, ngm, w);
  const bool all = lv.maxfsibsize > 99;
  double* const Vd = V.data();
  const double* const wd = w.data();
  for (std::int32_t p = 1; p <= pt.n; ++p) {
    if (!pt.kept(p) || (!all && !pt.passes(p))) continue;
    const std::int32_t g1 = pt.first(p), g2 = pt.second(p);
    const double t = pt.value(p);
    Vd[g2] += wd[g1] * t;
    if (g1 != g2) Vd[g1] += wd[g2] * t;
  }
  const std::int32_t at = lv.hsprobloc(B);
  std::int32_t nb = lv.hsprobdim(B), lastpos = 0;
  for (std::int32_t i = 1; i <= nb; ++i) {
    double& x = lv.crrtgenotypefre(at + i);
    if (x > kTinyProb) x *= Vd[fstable::classof(f, sb, i)];
    if (x > kTinyProb) lastpos = i;
  }
  if (nb > 3 && lastpos > 0) {
    nb = lastpos;
    lv.hsprobdim(B) = static_cast<std::int16_t>(nb);
  }
  fstable::rescale(B, nb, 1e-50);
  lv.fsprobdim(f) = 0;
  if (const std::int32_t q = fstable::otherrole(B); q > 0) fstable::copyweights(B, q, lv.hsprobdim(B));
}

// Step 9, haplodiploid: father rows, mother columns of family f's block.
void writehaplodiploid(std::int32_t f, std::int32_t na, bool anyex, PairTable pt) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t loc = v.fsprobloc(f);
  auto& fs = lv.fsprob;
  if (!anyex) {
    for (std::int32_t p = 1; p <= pt.n; ++p) fs(pt.first(p), loc + pt.second(p)) = pt.passes(p) ? pt.value(p) : 1e-100;
    return;
  }
  std::int32_t npass = 0;
  for (std::int32_t p = 1; p <= pt.n; ++p)
    if (pt.kept(p) && pt.passes(p)) ++npass;
  const double fill = npass < 2 ? 1e-20 : 0.0;
  for (std::int32_t j = 1; j <= lv.fsprobdim(f); ++j)
    for (std::int32_t i = 1; i <= na; ++i) fs(i, loc + j) = fill;
  std::int32_t dim = 0;
  for (std::int32_t p = 1; p <= pt.n; ++p) {
    if (!pt.kept(p)) continue;
    const bool pass = pt.passes(p);
    fs(pt.first(p), loc + pt.second(p)) = pass ? pt.value(p) : 1e-100;
    if (pass) dim = std::max<std::int32_t>(dim, pt.second(p));
  }
  lv.fsprobdim(f) = static_cast<std::int16_t>(dim);
}

// Entry (i, j) of family f's block; checked builds write through the array.
class BlockWriter {
 public:
  explicit BlockWriter(std::int32_t f)
      : fs_(likelihoodvar.fsprob),
        loc_(variables.fsprobloc(f)),
        data_(fs_.data()),
        ld_(fs_.size(1)),
        origin_(-fs_.lbound(1) + (loc_ - fs_.lbound(2)) * ld_) {}

  void operator()(std::int32_t i, std::int32_t j, double t) const {
#ifdef VORPEL_BOUNDS_CHECK
    fs_(i, loc_ + j) = t;
#else
    data_[origin_ + i + j * ld_] = t;
#endif
  }

 private:
  FArray<double, 2>& fs_;
  std::int32_t loc_;
  double* data_;
  std::int64_t ld_, origin_;
};

// Step 8: every pair in order; below the cut 0, except at diallelic loci.
void writeallpairs(std::int32_t f, std::int32_t nallele, PairTable pt) {
  const BlockWriter put(f);
  for (std::int32_t p = 1; p <= pt.n; ++p) {
    const double t = pt.passes(p) || nallele == 2 ? pt.value(p) : 0.0;
    put(pt.first(p), pt.second(p), t);
    put(pt.second(p), pt.first(p), t);
  }
  if (nallele > 2) clearpossible(f);
}

// Step 7, some pairs excluded: the table shrinks to the genotypes of passing
// pairs, and a short list of them is recorded where it is much shorter.
void writepassingpairs(std::int32_t f, std::int32_t ngm, PairTable pt) {
  auto& lv = likelihoodvar;
  const BlockWriter put(f);
  std::int32_t dim = 0;
  for (std::int32_t p = 1; p <= pt.n; ++p)
    if (pt.kept(p) && pt.passes(p)) dim = std::max<std::int32_t>(dim, pt.second(p));
  for (std::int32_t j = 1; j <= dim; ++j)
    for (std::int32_t i = 1; i <= dim; ++i) put(i, j, 0.0);
  std::vector<std::uint8_t>& used = scratch.used;
  used.assign(static_cast<std::size_t>(ngm) + 1, 0);
  std::uint8_t* const usedd = used.data();
  for (std::int32_t p = 1; p <= pt.n; ++p) {
    if (!pt.kept(p) || !pt.passes(p)) continue;
    const double t = pt.value(p);
    put(pt.first(p), pt.second(p), t);
    put(pt.second(p), pt.first(p), t);
    usedd[pt.first(p)] = 1;
    usedd[pt.second(p)] = 1;
  }
  lv.fsprobdim(f) = static_cast<std::int16_t>(dim);
  clearpossible(f);
  if (ngm > 10 && dim < ngm - 2) {
    std::vector<std::int32_t>& list = scratch.list;
    list.clear();
    for (std::int32_t g = 1; g <= ngm; ++g)
      if (usedd[g] != 0) list.push_back(g);
    if (2 * static_cast<std::int32_t>(list.size()) < ngm) recordpossible(f, list);
  }
}

}  // namespace

// The code entries of the family's genotypes follow from its number of local
// alleles, so the driver's entry index and bound (idx, idxub) are not needed
// here; the pairs follow from na and the ploidy.
void fsprobcompute2(std::int32_t c, std::int32_t f, std::int32_t ngm, std::int32_t ngf, std::int32_t na, std::int32_t r,
                    std::int32_t& impossible, std::int32_t idx, std::int32_t idxub, std::int32_t nallele, double& value,
                    std::int32_t k, std::int32_t& flag, std::int32_t nwords) {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t hd = v.haplodiploid;
  impossible = 1;
  value = -1.0;
  (void)ngf;
  (void)idx;
  (void)idxub;
  const std::int32_t offset = (na * na * na - na - 6) / 6;
  const std::int32_t npair = hd == 1 ? na * numgenotypes(na) : numgenotypes(na) * (numgenotypes(na) + 1) / 2;

  // 1. The genotype entries.
  const std::int32_t homat = v.dadmumoffprbloc(c);
  const std::int32_t hetat = homat + 6 - hd;
  const std::int32_t hetend =
      c < v.dadmumoffprbloc.ubound(1) ? v.dadmumoffprbloc(c + 1) : static_cast<std::int32_t>(v.dadmumoffprb.size(1));
  const std::int32_t len[3] = {0, 6 - hd, hetend - hetat};
  std::vector<Entry>& en = scratch.en;
  readentries(f, na, r, offset, en);

  // 2. Pruning.
  const bool anyex = nallele > 2 && prunegenotypes(en, homat, hetat, len);

  // 3. The pair values: from the kept tables when this genotype list was
  // tabulated before, else computed and kept.
  const PairValues pv = pairvalues(c, na, nallele, npair, nwords, homat, hetat, len, en);
  for (const Entry& x : en) lv.loglikehoodconst += x.s * v.fsprobconst1(x.type, c);

  // 4. No possible pair: every kept pair holds an impossible value (or none is kept).
  if (pv.M <= static_cast<double>(kImpossibleMark)) return;
  lv.loglikehoodconst += 0.01 * pv.M;
  impossible = 0;

  // 5. Mode; 6. the pair values as the modes read them.
  const Mode mode = kernelmode(f, k, flag);
  const PairTable pt{pairindex(na).data(), pv.T, pv.state, npair};
  if (mode == Mode::scalar) {
    value = lonefamily(f, ngm, pt);
  } else if (mode == Mode::absorb) {
    absorbparent(f, k, ngm, pt);
  } else if (hd == 1) {
    writehaplodiploid(f, na, anyex, pt);
  } else if (!anyex) {
    writeallpairs(f, nallele, pt);
  } else {
    writepassingpairs(f, ngm, pt);
  }
}

void fsprobcompute21(std::int32_t c, std::int32_t f, std::int32_t ncol, std::int32_t nrow, std::int32_t na,
                     std::int32_t nallele, std::int32_t o, double& t3, double& t2) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t j = lv.clusterfamilyloc(f) + 1;
  const std::int32_t u = lv.fsgtype(1, j), w = lv.fsgtype(2, j);
  const std::int32_t n = lv.numfsgtype(j);
  const double s = lv.numfsgtypescaled(j);

  // 1. The class table of the family's genotype.
  FArray<double, 4>* tab = nullptr;
  if (u == w) {
    tab = nallele == 2 && u == 2 ? &v.probgtypehom2 : &v.probgtypehom3;
    t3 += s;
  } else {
    tab = na == 3 ? &v.probgtypehet3 : &v.probgtypehet2;
    t2 += s;
    if (na == 3 && o == 0) lv.fsprobdim(f) = 5;
  }
  FArray<double, 4>& t = *tab;
  const auto lead = static_cast<std::int32_t>(t.size(1));
  assert(nrow <= lead && ncol <= t.size(2));

  // 2. Slice m, filled on first use with slice 1 to the power s.
  const std::int32_t m = n <= 5 ? n : 1;
  if (t(1, 1, m, c) < 0.0)
    for (std::int32_t q = 1; q <= static_cast<std::int32_t>(t.size(2)); ++q)
      for (std::int32_t i = 1; i <= lead; ++i) t(i, q, m, c) = std::pow(t(i, q, 1, c), s);

  // 3. An absorbable family of at most 5 offspring reads the slice itself.
  if (n <= 5 && lv.fsprobidx(f) != 0) {
    lv.fsprobptr(f) = column(t, m, c);
    return;
  }

  // 4. Otherwise the table is written into the family's block.
  const std::int32_t loc = v.fsprobloc(f);
  const bool integral = std::abs(n - s) < 1e-10;
  auto entry = [&](std::int32_t i, std::int32_t q) {
    if (n <= 5) return t(i, q, m, c);
    const double x = t(i, q, 1, c);
    if (!integral) return std::pow(x, s);
    double y = 1.0;
    for (std::int32_t e = 1; e <= n; ++e) y *= x;
    return y;
  };
  auto& fs = lv.fsprob;
  if (v.haplodiploid == 1) {
    for (std::int32_t q = 1; q <= ncol; ++q)
      for (std::int32_t i = 1; i <= nrow; ++i) fs(i, loc + q) = entry(i, q);
    return;
  }
  for (std::int32_t q = 1; q <= ncol; ++q)
    for (std::int32_t i = q; i <= nrow; ++i) {
      const double x = entry(i, q);
      fs(i, loc + q) = x;
      fs(q, loc + i) = x;
    }
}

}  // namespace vorpel
