// Full-sib table at codominant loci with modelled errors for families with
// more than 8 local alleles: heaviest offspring classes first, screening of
// parental genotypes that carry neither allele of a heavy class, a compact log
// table over the genotypes left open, and the table exponentiated relative to
// its best entry.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/errorkernels_internal.hpp"
#include "likelihood/familytable.hpp"

namespace vorpel {

using namespace errorkernel;

namespace {

// Category of a genotype from its two allele marks (column after column). The
// centre entry is 4 (B/B) for a heterozygous class and 3 (other/other) for a
// homozygous one, whose marks are only 1 and 2.
std::int8_t category(std::int32_t kind, std::int32_t m1, std::int32_t m2) {
  static constexpr std::int8_t table[3][3] = {{1, 2, 3}, {2, 4, 5}, {3, 5, 6}};
  if (m1 == 2 && m2 == 2) return static_cast<std::int8_t>(5 - kind);
  return table[m1 - 1][m2 - 1];
}

// Terms of one class: term(b, m1, m2) = w x ln P(the class | a parent of
// category b, the mate with allele marks m1, m2), for error class c.
struct Terms {
  double t[7][4][4] = {};
  void build(std::int32_t kind, std::int32_t c, double w, bool haploidmate) {
    const auto& v = variables;
    const std::int32_t nb = kind == 1 ? 6 : 3, nm = kind == 1 ? 3 : 2;
    const bool unscaled = kind == 1 && w <= 1.0000001;
    for (std::int32_t b = 1; b <= nb; ++b)
      for (std::int32_t m1 = 1; m1 <= nm; ++m1)
        for (std::int32_t m2 = 1; m2 <= (haploidmate ? 1 : nm); ++m2) {
          const double x = kind == 1 ? v.probgivengtypehet(m1, m2, b, c) : v.probgivengtypehom(m1, m2, b, c);
          t[b][m1][m2] = unscaled ? x : w * x;
        }
  }
};

// The classes of each kind (1 heterozygous, 2 homozygous) in decreasing
// weight, and each kind's total weight.
struct Classes {
  std::vector<std::int32_t> order[3];
  double W[3] = {0.0, 0.0, 0.0};
};

// 1. Classes per kind, heaviest first; kind weights.
void sortclasses(std::int32_t f, Classes& cl) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  const std::int32_t base = lv.clusterfamilyloc(f);
  const std::int32_t nhet = v.numfsgenotype(1, f), nhom = v.numfsgenotype(2, f);
  for (std::int32_t kind = 1; kind <= 2; ++kind) {
    const std::int32_t first = kind == 1 ? 1 : nhet + 1, cnt = kind == 1 ? nhet : nhom;
    if (cnt < 1) continue;
    FArray<double, 1> negw = farray_of<double, 1>(cnt);
    FArray<std::int32_t, 1> idx = farray_of<std::int32_t, 1>(cnt);
    for (std::int32_t q = 1; q <= cnt; ++q) {
      negw(q) = -lv.numfsgtypescaled(base + first + q - 1);
      cl.W[kind] -= negw(q);
    }
    indexx(cnt, negw, idx);
    for (std::int32_t q = 1; q <= cnt; ++q) cl.order[kind].push_back(base + first + idx(q) - 1);
  }
}

// The alleles of each genotype number over the n list positions (gx, gy,
// 1..G) and the marks of the class in hand on the positions (1..n): 1 and 2
// its alleles, 3 (heterozygous class) or 2 (homozygous class) any other. The
// kernels read them through plain pointers to slot 0.
class Marks {
 public:
  explicit Marks(std::int32_t n)
      : n_(n),
        gx_(farray_of<std::int8_t, 1>(Bounds(0, numgenotypes(n)))),
        gy_(farray_of<std::int8_t, 1>(Bounds(0, numgenotypes(n)))),
        mark_(farray_of<std::int8_t, 1>(Bounds(0, n))) {
    for (std::int32_t x = 1; x <= n; ++x)
      for (std::int32_t y = x; y <= n; ++y) {
        gx_(gtypeindex(x, y, n)) = static_cast<std::int8_t>(x);
        gy_(gtypeindex(x, y, n)) = static_cast<std::int8_t>(y);
      }
  }
  Marks(const Marks&) = delete;
  Marks& operator=(const Marks&) = delete;

  // Marks the alleles of a class (on) or clears every mark (off).
  void set(std::int32_t kind, std::int32_t a1, std::int32_t a2, bool on) {
    std::int8_t* mark = mark_.data();
    const std::int32_t other = kind == 1 ? 3 : 2;
    if (on) std::fill(mark + 1, mark + n_ + 1, static_cast<std::int8_t>(other));
    mark[a1] = on ? 1 : 0;
    if (kind == 1) mark[a2] = on ? 2 : 0;
  }
  // The category of genotype g under the marks.
  std::int8_t cat(std::int32_t kind, std::int32_t g) const { return category(kind, mark()[gx()[g]], mark()[gy()[g]]); }
  const std::int8_t* gx() const { return gx_.data(); }
  const std::int8_t* gy() const { return gy_.data(); }
  const std::int8_t* mark() const { return mark_.data(); }

 private:
  std::int32_t n_;
  FArray<std::int8_t, 1> gx_, gy_, mark_;
};

// Haploid fathers (rows, alleles 1..side1) against diploid mothers (columns,
// genotypes 1..side2): one accumulation pass, no screening; the table
// relative to its best entry.
void haplodiploidtable(std::int32_t c, std::int32_t f, std::int32_t side1, std::int32_t side2, const Classes& cl,
                       Marks& marks, std::int32_t& done) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  if (side1 < 1 || side2 < 1) {
    lv.loglikehoodconst += kImpossibleLogL;
    lv.fsprobdim(f) = 0;
    return;
  }
  FArray<double, 2> L = farray_of<double, 2>(side1, side2);
  double* const l0 = L.data();
  auto at = [side1](std::int32_t a, std::int32_t g) { return (a - 1) + side1 * (g - 1); };
  const std::int8_t* const mark = marks.mark();
  Terms terms;
  for (std::int32_t kind = 1; kind <= 2; ++kind) {
    if (cl.order[kind].empty()) continue;
    lv.loglikehoodconst += v.fsprobconst1(3 - kind, c) * cl.W[kind];
    double prevw = 0.0;
    bool first = true;
    for (std::int32_t j : cl.order[kind]) {
      const double w = lv.numfsgtypescaled(j);
      if (first || std::abs(w - prevw) > kTinyProb) terms.build(kind, c, w, true);
      first = false;
      prevw = w;
      marks.set(kind, lv.fsgtype(1, j), lv.fsgtype(2, j), true);
      for (std::int32_t g = 1; g <= side2; ++g) {
        const std::int32_t b = marks.cat(kind, g);
        for (std::int32_t a = 1; a <= side1; ++a) l0[at(a, g)] += terms.t[b][mark[a]][1];
      }
      marks.set(kind, lv.fsgtype(1, j), lv.fsgtype(2, j), false);
    }
  }
  double Lmax = -std::numeric_limits<double>::infinity();
  for (double x : L.storage()) Lmax = std::max(Lmax, x);
  lv.loglikehoodconst += Lmax;
  const std::int32_t loc = v.fsprobloc(f);
  std::int32_t dim = 0;
  for (std::int32_t g = 1; g <= side2; ++g)
    for (std::int32_t a = 1; a <= side1; ++a) {
      const double d = l0[at(a, g)] - Lmax;
      lv.fsprob(a, loc + g) = std::exp(d);
      if (d > -30.0) dim = g;
    }
  lv.fsprobdim(f) = static_cast<std::int16_t>(dim);
  done = 0;
}

// The diploid table over genotypes 1..N on both sides: the state of each
// genotype (0 open, 1 excluded, +2 used in the output) and the compact log
// table, one row per open genotype with entries for the open genotypes not
// before it (row r's entries from start(r), plus the row offset off(r)).
struct Compact {
  std::int32_t N = 0;
  std::int32_t open = 0;
  std::int32_t nrow = 0;
  FArray<std::int8_t, 1> st;
  FArray<std::int32_t, 1> rowof;
  FArray<std::int32_t, 1> start;
  FArray<double, 1> off;
  FArray<double, 1> Lc;  // 0..size-1

  explicit Compact(std::int32_t n)
      : N(n), open(n), st(farray_of<std::int8_t, 1>(Bounds(0, n))), rowof(farray_of<std::int32_t, 1>(Bounds(0, n))) {}
  double entry(std::int32_t g1, std::int32_t g2) const {
    const std::int32_t r = rowof(g1), r2 = rowof(g2);
    return Lc.data()[start(r) + (r2 - r)] + off(r);
  }
  bool isopen(std::int32_t g) const { return rowof(g) != 0 && (st(g) & 1) == 0; }
};

// The compact table over the genotypes the screening left open.
void allocatecompact(Compact& t) {
  auto& v = variables;
  t.nrow = 0;
  for (std::int32_t g = 1; g <= t.N; ++g)
    if (t.st(g) == 0) t.rowof(g) = ++t.nrow;
  const std::int64_t size = static_cast<std::int64_t>(t.nrow) * (t.nrow + 1) / 2;
  if (size > std::numeric_limits<std::int32_t>::max()) {
    v.errmsg(1) = "Integer overflow when calculating the amount of memory to allocate";
    stoponerror(1, "FSProbCompute3");
  }
  t.Lc.reallocate(Bounds(0, size - 1));
  t.off.reallocate(Bounds(0, t.nrow));
  t.start.reallocate(Bounds(0, t.nrow));
  for (std::int32_t q = 2; q <= t.nrow; ++q) t.start(q) = t.start(q - 1) + (t.nrow - q + 2);
}

// Adds one class's terms to the compact table: only the entries of genotypes
// carrying an allele of the class differ from the other/other column term,
// which goes to the row offset.
void accumulateclass(std::int32_t kind, std::int32_t a1, std::int32_t a2, std::int32_t n, const Terms& terms,
                     const Marks& marks, Compact& t, std::vector<std::int32_t>& carriers) {
  const std::int32_t om = kind == 1 ? 3 : 2;
  const std::int32_t N = t.N;
  const std::int8_t* const st = t.st.data();
  const std::int32_t* const rowof = t.rowof.data();
  const std::int32_t* const start = t.start.data();
  double* const off = t.off.data();
  double* const Lc = t.Lc.data();
  const std::int8_t* const gx = marks.gx();
  const std::int8_t* const gy = marks.gy();
  const std::int8_t* const mark = marks.mark();
  carriers.clear();
  for (std::int32_t y = 1; y <= n; ++y) {
    carriers.push_back(gtypeindex(a1, y, n));
    if (kind == 1 && y != a1) carriers.push_back(gtypeindex(a2, y, n));
  }
  for (std::int32_t g1 = 1; g1 <= N; ++g1) {
    const std::int32_t r = rowof[g1];
    if (r == 0 || st[g1] != 0) continue;
    const std::int32_t b = marks.cat(kind, g1);
    const double t0 = terms.t[b][om][om];
    off[r] += t0;
    for (std::int32_t g2 : carriers) {
      if (g2 < g1 || g2 > N) continue;
      const std::int32_t r2 = rowof[g2];
      if (r2 == 0) continue;
      const std::int32_t m1 = mark[gx[g2]];
      const std::int32_t m2 = mark[gy[g2]];
      Lc[start[r] + (r2 - r)] += terms.t[b][m1][m2] - t0;
    }
  }
}

// One pass over the classes: pass 1 screens out the genotypes that carry
// neither allele of a heavy class; pass 2 also fills the compact table.
void classpass(std::int32_t c, std::int32_t n, bool accumulate, const Classes& cl, Marks& marks, Compact& t) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  Terms terms;
  std::vector<std::int32_t> carriers;
  double B = 0.0;
  for (std::int32_t kind = 1; kind <= 2; ++kind) {
    if (cl.order[kind].empty()) continue;
    if (kind == 1) B = v.anymonogamy == 1 ? -25.42 : -25.42 - cl.W[1];
    if (accumulate) lv.loglikehoodconst += v.fsprobconst1(3 - kind, c) * cl.W[kind];
    const std::int32_t oo = kind == 1 ? 6 : 3;
    bool active = true;
    double prevw = 0.0;
    std::int32_t ci = 0;
    for (std::int32_t j : cl.order[kind]) {
      ++ci;
      const double w = lv.numfsgtypescaled(j);
      if (ci == 1 || std::abs(w - prevw) > kTinyProb) {
        terms.build(kind, c, w, false);
        if (active) {
          if (t.open > 2 && terms.t[oo][1][1] < B)
            B -= 1.2 * ci;
          else
            active = false;
        }
      }
      prevw = w;
      if (!active && !accumulate) break;
      const std::int32_t a1 = lv.fsgtype(1, j), a2 = lv.fsgtype(2, j);
      marks.set(kind, a1, a2, true);
      if (active)
        for (std::int32_t g = 1; g <= t.N; ++g)
          if (t.st(g) == 0 && marks.cat(kind, g) == oo) {
            t.st(g) = 1;
            --t.open;
          }
      if (accumulate) accumulateclass(kind, a1, a2, n, terms, marks, t, carriers);
      marks.set(kind, a1, a2, false);
    }
  }
}

// 7. Output relative to the best entry over the genotypes still open: the
// table's dimension, or -1 when every genotype was screened out (the family
// cannot be scored).
std::int32_t writetable(std::int32_t f, double s, const Classes& cl, Compact& t) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t N = t.N;
  double Lmax = -std::numeric_limits<double>::infinity();
  for (std::int32_t g1 = 1; g1 <= N; ++g1)
    if (t.isopen(g1))
      for (std::int32_t g2 = g1; g2 <= N; ++g2)
        if (t.isopen(g2)) Lmax = std::max(Lmax, t.entry(g1, g2));
  if (!(Lmax > kImpossibleLogL)) {
    lv.loglikehoodconst += kImpossibleLogL;
    lv.fsprobdim(f) = 0;
    return -1;
  }
  std::int32_t dim = 0;
  for (std::int32_t g1 = 1; g1 <= N; ++g1)
    if (t.isopen(g1))
      for (std::int32_t g2 = g1; g2 <= N; ++g2)
        if (t.isopen(g2) && t.entry(g1, g2) - Lmax > -30.0) dim = std::max(dim, g2);
  lv.loglikehoodconst += Lmax;
  const std::int32_t loc = v.fsprobloc(f);
  for (std::int32_t j = 1; j <= dim; ++j)
    for (std::int32_t i = 1; i <= dim; ++i) lv.fsprob(i, loc + j) = 0.0;
  const double cut = -15.0 - std::sqrt((cl.W[1] + cl.W[2]) * s);
  for (std::int32_t g1 = 1; g1 <= dim; ++g1) {
    if (!t.isopen(g1)) continue;
    for (std::int32_t g2 = g1; g2 <= dim; ++g2) {
      if (!t.isopen(g2)) continue;
      const double d = t.entry(g1, g2) - Lmax;
      if (d <= cut) continue;
      const double x = std::exp(d);
      lv.fsprob(g1, loc + g2) = x;
      lv.fsprob(g2, loc + g1) = x;
      t.st(g1) |= 2;
      t.st(g2) |= 2;
    }
  }
  lv.fsprobdim(f) = static_cast<std::int16_t>(dim);
  return dim;
}

// 9. Possible-genotype record of large, sparse tables.
void recordused(std::int32_t f, std::int32_t dim, const Compact& t) {
  clearpossible(f);
  std::vector<std::int32_t> used;
  for (std::int32_t g = 1; g <= dim; ++g)
    if ((t.st(g) & 2) != 0) used.push_back(g);
  if (dim > 10 && 2 * static_cast<std::int32_t>(used.size()) < dim) recordpossible(f, used);
}

}  // namespace

void fsprobcompute3(std::int32_t c, std::int32_t f, double s, std::int32_t& done) {
  const auto& lv = likelihoodvar;
  const bool hd = variables.haplodiploid == 1;
  done = 1;
  const std::int32_t na = lv.numallelefs(f);
  // Father side: his alleles (haplodiploid) or the genotypes of the table,
  // which the driver may have cut to those carrying the commonest alleles.
  const std::int32_t side2 = lv.fsprobdim(f), side1 = hd ? na : side2;
  const std::int32_t n = na;

  Classes cl;
  sortclasses(f, cl);
  Marks marks(n);
  if (hd) {
    haplodiploidtable(c, f, side1, side2, cl, marks, done);
    return;
  }
  Compact t(side1);
  classpass(c, n, false, cl, marks, t);
  allocatecompact(t);
  classpass(c, n, true, cl, marks, t);
  const std::int32_t dim = writetable(f, s, cl, t);
  if (dim < 0) return;
  recordused(f, dim, t);
  done = 0;
}

}  // namespace vorpel
