// Pair log-likelihood sums: one matrix of a relationship, every pair of
// offspring (or offspring and candidate), summed over the loci. Each locus is
// evaluated once per pair of distinct genotypes present and the pair loop
// only adds table entries, row by row, two loci at a time.
//
// The locus sums are exact: every table entry (ln p in single precision) is
// put on a grid of 2^-30 and the rows are added in double precision, so the
// total of a pair does not depend on the order in which the loci are added.
// An entry of an impossible genotype pair (-1e38) drives the sum to -1e38 or
// below, where it is clamped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/pairmatrix.hpp"

namespace vorpel {

namespace {

constexpr double kGrid = 1073741824.0;  // 2^30
constexpr double kMark = static_cast<double>(kImpossibleMark);

PairFamilyLogL pairfamilylogl = nullptr;

// Sex of the candidates of kinds 6 to 8.
std::int32_t candidatesex(std::int32_t kind) {
  if (kind == 7) return 1;
  if (kind == 8) return 2;
  return variables.numsex == 1 ? 2 : 1;
}

bool pairkind(std::int32_t kind) {
  return kind >= 1 && kind <= 5;
}

// The rows of one kind in the packed work vector: kinds 1, 2, 3, 5 rows
// j = 2..n holding i = 1..j-1; kind 4 rows b = 1..n (the outbred member)
// holding a = 1..n; kinds 6 to 8 rows i = 1..n holding candidates 1..C.
struct Rows {
  std::int32_t kind = 1;
  std::int64_t n = 0;
  std::int64_t C = 0;
  std::int32_t first() const { return kind == 1 || kind == 2 || kind == 3 || kind == 5 ? 2 : 1; }
  std::int64_t length(std::int64_t r) const {
    if (kind == 4) return n;
    return pairkind(kind) ? r - 1 : C;
  }
  std::int64_t offset(std::int64_t r) const {
    if (kind == 4) return (r - 1) * n;
    return pairkind(kind) ? (r - 1) * (r - 2) / 2 : (r - 1) * C;
  }
  std::int64_t total() const { return offset(n + 1); }
};

// Destination element k (1-based) of row r.
float& destination(const Rows& rows, std::int64_t r, std::int64_t k) {
  auto& v = variables;
  switch (rows.kind) {
    case 1:
      return v.prbfspair(k, r);
    case 2:
      return v.prbfspair(r, k);
    case 3:
      return v.prbmhsibpair(k, r);
    case 4:
      return v.prbselfoutpair(k, r);
    case 5:
      return v.prbsspair(k, r);
    default:
      return v.prbpopair(r, candidatesex(rows.kind))(k);
  }
}

// Distinct genotypes of one locus among a group of individuals.
struct Classes {
  FArray<std::int32_t, 1> of{"of"};                   // of(k): class (0-based) of member k
  std::vector<std::array<std::int32_t, 2>> genotype;  // alleles of each class, (0, 0) missing
  std::vector<std::int16_t> id;                       // genotype identifier of each class
};

// Reads the genotypes of store entries base+1..base+m at locus l from column
// (the packed store at two-allele loci, identifiers otherwise) and numbers
// the distinct ones in order of first appearance. mark: id -> class + 1
// scratch, left all zero.
void readclasses(std::int32_t l, const FView<std::int16_t>& column, std::int32_t base, std::int32_t m, Classes& out,
                 FArray<std::int32_t, 1>& mark) {
  const auto& v = variables;
  const std::int32_t k = v.obsnumallele(l) > 2 ? 3 : 2;
  if (!out.of.allocated() || out.of.size(1) != m) out.of.reallocate(m);
  out.genotype.clear();
  out.id.clear();
  for (std::int32_t i = 1; i <= m; ++i) {
    std::int16_t g = 0;
    getgtype(g, column, base + i, k, v.l23g);
    auto& slot = mark(g);
    if (slot == 0) {
      out.genotype.push_back(g == 0 ? std::array<std::int32_t, 2>{0, 0}
                                    : std::array<std::int32_t, 2>{v.genotypeid(1, g), v.genotypeid(2, g)});
      out.id.push_back(g);
      slot = static_cast<std::int32_t>(out.genotype.size());
    }
    out.of(i) = slot - 1;
  }
  for (const std::int16_t g : out.id) mark(g) = 0;
}

// One locus of a pass: the classes of the members and the table of the
// quantised log probabilities, held as u[outer class * inner count + inner class].
struct LocusTable {
  Classes outer, inner;  // inner aliases outer for the offspring pair kinds
  const Classes* in = nullptr;
  std::vector<double> u;
};

// ln P(X, Y) at locus l on the summation grid, or -1e38 when P is at most 1e-300.
double tableentry(std::int32_t l, const std::array<std::int32_t, 2>& X, const std::array<std::int32_t, 2>& Y,
                  const IdentityCoef& delta, std::int32_t ploidyY) {
  const double FX = delta(3) >= 0.1 ? 0.5 : 0.0;
  const double FY = delta(5) >= 0.1 ? 0.5 : 0.0;
  double p = 0.0;
  if (X[0] == 0) {
    probsinglegtype(FY, ploidyY, l, Y, p);
  } else if (Y[0] == 0) {
    probsinglegtype(FX, 2, l, X, p);
  } else {
    compute_dyad_locus_logl(ploidyY, l, X, Y, delta, p, 0);
  }
  const auto pf = static_cast<float>(p);
  if (!(static_cast<double>(pf) > kTinyProb)) return kMark;
  const auto t = static_cast<float>(std::log(p));
  return std::nearbyint(static_cast<double>(t) * kGrid) / kGrid;
}

// Builds the table of locus l for the kind.
void buildtable(std::int32_t l, std::int32_t kind, const IdentityCoef& delta, std::int32_t ploidyY, LocusTable& t,
                FArray<std::int32_t, 1>& mark) {
  const auto& v = variables;
  readclasses(l, v.indivgtype2(l), 0, v.smplsize, t.outer, mark);
  const bool pairs = kind <= 5;
  if (pairs) {
    t.in = &t.outer;
  } else {
    const std::int32_t s = candidatesex(kind);
    readclasses(l, v.cndgtype2(l), (s - 1) * v.numcandidate(1), v.numcandidate(s), t.inner, mark);
    t.in = &t.inner;
  }
  const std::size_t no = t.outer.genotype.size(), ni = t.in->genotype.size();
  t.u.assign(no * ni, 0.0);
  for (std::size_t o = 0; o < no; ++o)
    for (std::size_t i = 0; i < ni; ++i) {
      // Offspring pairs: the inner member is the first one (the lower number,
      // or the selfed one); parent kinds: the offspring is the first one.
      const auto& X = pairs ? t.in->genotype[i] : t.outer.genotype[o];
      const auto& Y = pairs ? t.outer.genotype[o] : t.in->genotype[i];
      t.u[o * ni + i] = tableentry(l, X, Y, delta, ploidyY);
    }
}

// Adds the tables of one or two loci to row r, held in x.
void addtables(std::int64_t r, std::int64_t len, double* x, const LocusTable& a, const LocusTable* b) {
  const auto na = static_cast<std::int64_t>(a.in->genotype.size());
  const std::int32_t* ia = a.in->of.data();
  const double* ua = a.u.data() + a.outer.of(r) * na;
  if (b == nullptr) {
    for (std::int64_t k = 0; k < len; ++k) x[k] += ua[ia[k]];
    return;
  }
  const auto nb = static_cast<std::int64_t>(b->in->genotype.size());
  const std::int32_t* ib = b->in->of.data();
  const double* ub = b->u.data() + b->outer.of(r) * nb;
  for (std::int64_t k = 0; k < len; ++k) x[k] += ua[ia[k]] + ub[ib[k]];
}

// Locus of position k in the numbering of the informative loci: the two-allele
// loci in locus2 order, then the others in locus3 order.
std::int32_t numberedlocus(std::int32_t k) {
  const auto& v = variables;
  return k <= v.locus2(0) ? v.locus2(k) : v.locus3(k - v.locus2(0));
}

// Finishes the pairs with haploid offspring through the family likelihood of
// one full-sib family (kinds 1 and 3), or of one offspring with its candidate
// mother (kind 8); marks the pairs that haploid offspring cannot form. Pairs
// the caller marked impossible stay so. All processes together.
void haploidpairs(std::int32_t kind, std::int32_t display, const FArray<std::uint8_t, 1>& preset) {
  if (pairfamilylogl == nullptr) throw std::logic_error("pair matrices: no family likelihood was handed over");
  const PairFamilyLogL structurelogl = pairfamilylogl;
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  auto haploid = [&](std::int32_t i) { return v.offploid(i) == 1; };
  auto clampvalue = [](double x) { return static_cast<float>(std::max(x, kMark)); };
  if (v.familymemtgt.size() < 2) v.familymemtgt.reallocate(2);
  auto family = [&](std::int32_t i, std::int32_t j) {
    v.nparent(1) = v.nparent(2) = 1;
    v.nchild(1, 1) = static_cast<std::int16_t>(j > 0 ? 2 : 1);
    v.familymemtgt(1) = static_cast<std::int16_t>(i);
    if (j > 0) v.familymemtgt(2) = static_cast<std::int16_t>(j);
    v.familystructure(1, 1) = view(v.familymemtgt, 1, j > 0 ? 2 : 1);
    v.numberfsfamily = 1;
    return clampvalue(structurelogl());
  };
  std::int32_t counter = 0;
  const bool show = display != 0 && v.threadid == 0;
  const Rows rows{kind, n, 0};
  if (kind == 1 || kind == 3) {
    for (std::int32_t j = 2; j <= n; ++j)
      for (std::int32_t i = 1; i < j; ++i) {
        const int h = (haploid(i) ? 1 : 0) + (haploid(j) ? 1 : 0);
        if (h == 0) continue;
        float& x = kind == 1 ? v.prbfspair(i, j) : v.prbmhsibpair(i, j);
        if (kind == 1 && preset(rows.offset(j) + i) != 0) continue;
        if (show) writeprogress(counter, kind == 1 ? 500 : 2000);
        if ((kind == 1 && h == 1) || (kind == 3 && h == 2)) {
          x = kImpossibleMark;
        } else {
          x = family(i, j);
        }
      }
  } else if (kind == 2) {
    for (std::int32_t j = 2; j <= n; ++j)
      for (std::int32_t i = 1; i < j; ++i)
        if (haploid(i) || haploid(j)) v.prbfspair(j, i) = kImpossibleMark;
  } else if (kind == 7) {
    for (std::int32_t i = 1; i <= n; ++i)
      if (haploid(i))
        for (std::int32_t c = 1; c <= v.numcandidate(1); ++c) v.prbpopair(i, 1)(c) = kImpossibleMark;
  } else if (kind == 8) {
    setfamilystruc(0, 2);
    const std::int64_t C = v.numcandidate(2);
    for (std::int32_t i = 1; i <= n; ++i) {
      if (!haploid(i)) continue;
      for (std::int32_t c = 1; c <= C; ++c) {
        if (preset((i - 1) * C + c) != 0) continue;
        v.inferparent(i, 2) = c;
        v.prbpopair(i, 2)(c) = family(i, 0);
      }
      v.inferparent(i, 2) = 0;
    }
  }
  if (show && v.igui == 0 && counter > (kind == 1 ? 499 : 1999)) screenwrite(v.blkln, v.lineform);
}

}  // namespace

void setpairfamilylogl(PairFamilyLogL f) {
  pairfamilylogl = f;
}

IdentityCoef relationcoef(int kind) {
  const double c = variables.haplodiploid == 1 ? 0.0 : 0.25;
  IdentityCoef d;
  switch (kind) {
    case 1:
      d(7) = 0.5 - c, d(8) = 0.5, d(9) = c;
      break;
    case 2:
      d(8) = 1.0 - 2.0 * c, d(9) = 2.0 * c;
      break;
    case 3:
      d(8) = 0.5, d(9) = 0.5;
      break;
    case 4:
      d(3) = 0.25, d(4) = 0.25, d(8) = 0.5;
      break;
    case 5:
      d(1) = 0.125, d(2) = 0.125, d(3) = 0.25, d(5) = 0.25, d(7) = 0.25;
      break;
    case 6:
      d(3) = 0.5, d(7) = 0.5;
      break;
    default:
      d(8) = 1.0;
      break;
  }
  return d;
}

void setfamilystruc(std::int32_t count, std::int32_t n) {
  auto& v = variables;
  if (count > 0) {
    for (std::int32_t i = 1; i <= count; ++i) v.inferparent(i, 1) = v.inferparent(i, 2) = 0;
    v.inferparentprt = view(v.inferparent);
  }
  if (v.numsex == 1) {
    v.parentjdx.reallocate(5, 2);
    v.parentjdx.fill(0);
  }
  v.nchild.reallocate(n, n);
  v.nchild.fill(static_cast<std::int16_t>(n));
  v.nparent(1) = v.nparent(2) = n;
  v.familystructure.reallocate(n, n);
}

void compute_dyad_locus2_logl(std::int32_t display, std::int32_t kind, const IdentityCoef& delta,
                              std::int32_t ploidyY) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  const std::int32_t s = candidatesex(kind);
  const Rows rows{kind, n, kind >= 6 ? v.numcandidate(s) : 0};
  const bool haploids = v.smplsizedh(1) > 0 && (kind == 1 || kind == 8);

  // Every process computes every row itself: with the loci summed row by
  // row the work is a few passes over the matrix, about what sending the
  // finished rows to every process would cost, so splitting cannot pay.
  const bool presetrows = kind == 1 || kind == 2 || kind >= 6;

  // The marks of the pairs that the haploid pass must leave alone (every row).
  FArray<std::uint8_t, 1> preset{"preset"};  // preset(offset(r) + k): element k of row r
  FArray<std::int32_t, 1> mark{"mark"};
  stoponoutofmemory("Compute_Dyad_Locus2_LogL", [&] {
    if (haploids) preset.allocate(rows.total());
    mark.allocate(Bounds(0, std::max(v.maxnumgenotype, 3) + 1));
  });
  if (haploids)
    for (std::int64_t r = rows.first(); r <= n; ++r)
      for (std::int64_t k = 1; k <= rows.length(r); ++k)
        if (destination(rows, r, k) <= kImpossibleMark) preset(rows.offset(r) + k) = 1;

  // The tables of every informative locus, in their numbering.
  const std::int32_t N = v.locus2(0) + v.locus3(0);
  const bool show = display != 0 && v.threadid == 0;
  const std::int32_t step = n > 9999 ? 10 : 100;
  std::int32_t counter = 0;
  FArray<LocusTable, 1> tables{"tables"};
  stoponoutofmemory("Compute_Dyad_Locus2_LogL", [&] {
    tables.allocate(N);
    for (std::int32_t k = 1; k <= N; ++k) {
      if (show) writeprogress(counter, step, " Locus:" + itoc(k));
      buildtable(numberedlocus(k), kind, delta, ploidyY, tables(k), mark);
    }
  });
  if (show && v.igui == 0 && counter > 9) screenwrite(v.blkln, v.lineform);

  // Row by row: the pre-set values, every locus two at a time, the impossible
  // pairs clamped to the mark so that no sum goes beyond it.
  FArray<double, 1> x{"x"};
  stoponoutofmemory("Compute_Dyad_Locus2_LogL",
                    [&] { x.allocate(std::max<std::int64_t>(rows.length(n), rows.length(rows.first()))); });
  for (std::int64_t r = rows.first(); r <= n; ++r) {
    const std::int64_t len = rows.length(r);
    for (std::int64_t k = 1; k <= len; ++k) x(k) = presetrows ? static_cast<double>(destination(rows, r, k)) : 0.0;
    for (std::int32_t k = 1; k <= N; k += 2)
      addtables(r, len, x.data(), tables(k), k + 1 <= N ? &tables(k + 1) : nullptr);
    for (std::int64_t k = 1; k <= len; ++k) destination(rows, r, k) = static_cast<float>(std::max(x(k), kMark));
  }
  if (kind == 1) v.prbpairsum.deallocate();

  if (v.smplsizedh(1) > 0) haploidpairs(kind, display, preset);
}

}  // namespace vorpel
