// Per-row dyad tables of the pairwise sibship stage: for the row offspring,
// the log probability of the pair at every locus and partner genotype under
// each sib relationship, so that a pair costs one look-up per locus.
#include <array>
#include <cstdint>

#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/pairdyadvar.hpp"
#include "control/shared_data/variables.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/dyadprob.hpp"
#include "prep/genotypeprob.hpp"

namespace vorpel {

namespace {

// Identity coefficients of relationship r (1 full sibs, 2 half sibs,
// 3 maternal half sibs of a haplodiploid species).
IdentityCoef sibcoef(int r) {
  IdentityCoef d;
  if (variables.haplodiploid == 0) {
    if (r == 1) {
      d(7) = 0.25;
      d(8) = 0.5;
      d(9) = 0.25;
    } else {
      d(8) = 0.5;
      d(9) = 0.5;
    }
  } else if (r == 1) {
    d(7) = 0.5;
    d(8) = 0.5;
  } else if (r == 2) {
    d(8) = 1.0;
  } else {
    d(8) = 0.5;
    d(9) = 0.5;
  }
  return d;
}

// ln p, unguarded: the probability of a typed genotype alone is positive.
double logsingle(int ploidy, int l, const std::array<std::int32_t, 2>& g) {
  double p = 0.0;
  probsinglegtype(0.0, ploidy, l, g, p);
  return std::log(p);
}

// Table entries of locus l for row alleles (f, g) and one partner genotype y
// under every relationship: entry(r) receives the value.
template <class Entry>
void pairentries(int l, int f, int g, const std::array<std::int32_t, 2>& y, int m, Entry&& entry) {
  if (f == 0) {
    const double x = logsingle(2, l, y);
    for (int r = 1; r <= m; ++r) entry(r) = x;
    return;
  }
  const std::array<std::int32_t, 2> x{f, g};
  for (int r = 1; r <= m; ++r) {
    double p = 0.0;
    compute_dyad_locus_logl(2, l, x, y, sibcoef(r), p, r > 1 ? 1 : 0);
    entry(r) = logx(p);
  }
}

}  // namespace

void dyadtables(bool alloc) {
  auto& v = variables;
  auto& d = pairdyadvar;
  if (!alloc) {
    d.dyadlogl.deallocate();
    d.dyadlogl2.deallocate();
    d.dyadlogl0.deallocate();
    d.dyadgtype.deallocate();
    d.dyadploidy.deallocate();
    d.indivgtype3.deallocate();
    return;
  }
  const int m = v.allmonogamy == 1 ? 1 : 2 + v.haplodiploid;
  const int n3 = v.locus3.allocated() ? v.locus3(0) : 0;
  const int n2 = v.locus2.allocated() ? v.locus2(0) : 0;
  d.numrelation = m;
  d.dyadlogl.reallocate(std::max(n3, 1), m);
  for (int k = 1; k <= n3; ++k)
    for (int r = 1; r <= m; ++r) d.dyadlogl(k, r).allocate(Bounds(0, numgenotypes(v.obsnumallele(v.locus3(k)))));
  d.dyadlogl2.reallocate(std::max(n2, 1), 3, m);
  d.dyadlogl2.fill(0.0);
  d.dyadlogl0.reallocate(std::max(n2, 1), m);
  d.dyadlogl0.fill(0.0);
  d.dyadgtype.reallocate(2, v.numloci);
  d.dyadgtype.fill(-99);
  d.dyadploidy.reallocate(v.numloci);
  d.dyadploidy.fill(0);
  // Every offspring's genotype at the multi-allelic loci as its row-order index.
  d.indivgtype3.reallocate(std::max(n3, 1), std::max(v.smplsize, 1));
  d.indivgtype3.fill(0);
  for (int k = 1; k <= n3; ++k) {
    const int l = v.locus3(k);
    const int K = v.obsnumallele(l);
    const auto& col = v.indivgtype2(l);
    for (int j = 1; j <= v.smplsize; ++j) {
      const std::int16_t id = col(j);
      d.indivgtype3(k, j) =
          id <= 0 ? id : static_cast<std::int16_t>(gtypeindex(v.genotypeid(1, id), v.genotypeid(2, id), K));
    }
  }
}

void setdyadlogl(std::int32_t i) {
  auto& v = variables;
  auto& d = pairdyadvar;
  const int m = d.numrelation;
  int k3 = 0;
  for (int l = 1; l <= v.numloci; ++l) {
    const int K = v.obsnumallele(l);
    if (K < 2) continue;
    std::int16_t id = 0;
    if (K > 2) {
      ++k3;
      id = v.indivgtype2(l)(i);
    } else {
      getgtype(id, v.indivgtype2(l), i, K, v.l23g);
    }
    const int f = id > 0 ? v.genotypeid(1, id) : 0;
    const int g = id > 0 ? v.genotypeid(2, id) : 0;
    // A haploid and a diploid offspring of the same allele pair differ in
    // their partner-missing entries, so the ploidy is part of the key.
    if (d.dyadgtype(1, l) == f && d.dyadgtype(2, l) == g && d.dyadploidy(l) == v.offploid(i)) continue;
    d.dyadgtype(1, l) = static_cast<std::int8_t>(f);
    d.dyadgtype(2, l) = static_cast<std::int8_t>(g);
    d.dyadploidy(l) = v.offploid(i);

    // Partner missing: the row offspring's genotype alone (0 when it is missing too).
    const double alone = f == 0 ? 0.0 : logsingle(v.offploid(i), l, {f, g});
    if (K > 2) {
      for (int r = 1; r <= m; ++r) d.dyadlogl(k3, r)(0) = alone;
      int t = 0;
      for (int a = 1; a <= K; ++a)
        for (int b = a; b <= K; ++b) {
          ++t;
          pairentries(l, f, g, {a, b}, m, [&](int r) -> double& { return d.dyadlogl(k3, r)(t); });
        }
    } else {
      const int k = v.locus2loc(l);
      for (int r = 1; r <= m; ++r) d.dyadlogl0(k, r) = alone;
      static constexpr std::array<std::array<std::int32_t, 2>, 3> kCodes{{{1, 1}, {2, 2}, {1, 2}}};
      const int ncode = v.dominantmarker(l) == 1 ? 2 : 3;
      int c = 0;
      for (const auto& code : kCodes) {
        if (++c > ncode) break;
        pairentries(l, f, g, code, m, [&](int r) -> double& { return d.dyadlogl2(k, c, r); });
      }
    }
  }
}

void compute_dyad_logl(std::int32_t r, std::int32_t j, double& value, double threshold) {
  const auto& v = variables;
  auto& d = pairdyadvar;
  value = 0.0;
  const int n3 = v.locus3.allocated() ? v.locus3(0) : 0;
  for (int k = 1; k <= n3; ++k) {
    value += d.dyadlogl(k, r)(d.indivgtype3(k, j));
    if (value < threshold) return;
  }
  const int n2 = v.locus2.allocated() ? v.locus2(0) : 0;
  if (n2 == 0) return;
  if (d.setsimoffgtype == 0) {
    if (!d.simoffgtype.allocated() || d.simoffgtype.size(1) < n2) d.simoffgtype.reallocate(n2);
    const int word = (j + 7) / 8;
    const int shift = 2 * ((j - 1) % 8);
    for (int k = 1; k <= n2; ++k) {
      const auto w = static_cast<std::uint16_t>(v.indivgtype2(v.locus2(k))(word));
      d.simoffgtype(k) = static_cast<std::int8_t>((w >> shift) & 3u);
    }
    d.setsimoffgtype = 1;
  }
  for (int k = 1; k <= n2; ++k) {
    const int c = d.simoffgtype(k);
    value += c > 0 ? d.dyadlogl2(k, c, r) : d.dyadlogl0(k, r);
    if (value < threshold) return;
  }
}

}  // namespace vorpel
