// Selfing-aware and family-corrected allele frequencies, the second half of
// dataprocess, and their cache file.
//
// Under selfing, alleles identical by descent make homozygotes overstate the
// allele counts: an iteration estimates jointly each individual's inbreeding
// value and frequencies in which an identical-by-descent pair counts once. In
// samples dominated by one family, the common alleles of that family are
// discounted at loci with more than two alleles. The result is kept in
// fname.InbAlleleFr, which a later start on the same data reads instead.
#include "prep/selfingfreq.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "control/checkdata.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/outputfile.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "control/text.hpp"
#include "control/threads.hpp"

namespace vorpel {
namespace {

constexpr std::int32_t maxiterations = 2000;
constexpr double convergence = 1e-5;
// Loci with fewer homozygotes on this process are not worth waking the threads.
constexpr std::int64_t parallelmin = 1024;

std::string cachename() {
  return outputfile(".InbAlleleFr").substr(0, 500);
}

// Length of the frequency vector of locus l: max(2, n_l).
std::int32_t veclen(std::int32_t l) {
  return std::max(2, variables.obsnumallele(l));
}

// The cache's records: floor(L/5) records of five loci, then one record per
// remaining locus; each entry lists the loci of one record.
std::vector<std::vector<std::int32_t>> cacherecords() {
  const std::int32_t nl = variables.numloci;
  std::vector<std::vector<std::int32_t>> recs;
  for (std::int32_t k = 1; 5 * k <= nl; ++k) recs.push_back({5 * k - 4, 5 * k - 3, 5 * k - 2, 5 * k - 1, 5 * k});
  for (std::int32_t l = nl - nl % 5 + 1; l <= nl; ++l) recs.push_back({l});
  return recs;
}

// Allele codes of individual i at locus l: offspring 1..smplsize, then the
// candidates of the single candidate list.
std::pair<int, int> codes(std::int32_t i, std::int32_t l) {
  const auto& v = variables;
  if (i <= v.smplsize) return {v.indivgtype(1, i, l), v.indivgtype(2, i, l)};
  const std::int32_t c = i - v.smplsize;
  return {v.cndgtype(1, c, l), v.cndgtype(2, c, l)};
}

// What one locus holds for this process's individuals: homozygotes of a
// codominant locus (individual, allele), typed individuals of a dominant locus
// (individual, phenotype code), and the allele counts.
struct LocusMarks {
  std::vector<std::int32_t> who;
  std::vector<std::int32_t> mark;
  FArray<double, 1> count;  // 1..n
};

// Whether some known parent or sibship label is shared by at least
// smplsize - 4 offspring, in either sex.
bool onefamilydominates() {
  const auto& v = variables;
  std::int32_t most = 0;
  for (int s = 1; s <= 2; ++s) {
    FArray<std::int32_t, 1> byparent, bylabel;
    byparent.allocate(std::max(v.numcandidate(s), 0));
    bylabel.allocate(v.smplsize);
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      const std::int32_t c = v.indivparent(i, s);
      if (c >= 1 && c <= v.numcandidate(s)) most = std::max(most, ++byparent(c));
      const std::int32_t k = v.knownsibship(i, s);
      if (k >= 1 && k <= v.smplsize) most = std::max(most, ++bylabel(k));
    }
  }
  return most >= v.smplsize - 4;
}

// Keeps the current frequency vectors, to restore them after a failed cache read.
std::vector<double> savefrequencies() {
  const auto& v = variables;
  std::vector<double> saved;
  for (std::int32_t l = 1; l <= v.numloci; ++l)
    for (std::int32_t a = 1; a <= veclen(l); ++a) saved.push_back(v.obsallelefre(l)(a));
  return saved;
}

void restorefrequencies(const std::vector<double>& saved) {
  auto& v = variables;
  std::size_t k = 0;
  for (std::int32_t l = 1; l <= v.numloci; ++l)
    for (std::int32_t a = 1; a <= veclen(l); ++a) v.obsallelefre(l)(a) = saved[k++];
}

// Uses the cache when it belongs to the current data. Process 0 compares the
// data with the snapshot of the start that wrote the cache (reading only), and
// every process learns its verdict; every process then reads the cache, and it
// is used only when all of them read it completely. Otherwise the starting
// frequencies are back in place and false is returned.
bool usecache() {
  auto& v = variables;
  std::int32_t use = 0;
  if (v.threadid == 0) {
    std::error_code ec;
    if (std::filesystem::exists(cachename(), ec)) {
      std::int32_t result = 0;
      setstartloc(1, result);
      use = result == 1 ? 1 : 0;
    }
  }
  par::broadcast(&use, sizeof use, 0);
  if (use == 0) return false;
  if (v.threadid == 0 && v.displayq == 1) screenline("Reading updated allele frequency...");
  const std::vector<double> saved = savefrequencies();
  std::int32_t complete = readinballelefre() ? 1 : 0;
  complete = par::allreduce_sum(complete);
  if (complete == v.numthreads) return true;
  restorefrequencies(saved);
  return false;
}

void inballelefrebody() {
  const auto& v = variables;
  if (v.popallelefreknownq == 1) return;
  const std::int32_t ncand = v.numsex == 2 ? v.numcandidate(1) + v.numcandidate(2) : v.numcandidate(1);
  if (2 * v.smplsize < ncand) return;
  if (usecache()) return;
  if (v.numsex == 1 && v.allowinbreeding == 1) {
    FArray<double, 1> f;
    selfingiteration(f);
  } else if (v.ewenmeannumprnt(1) > 3 && v.ewenmeannumprnt(2) > 3) {
    if (!onefamilydominates()) return;
    singlefamilycorrection();
  } else {
    singlefamilycorrection();
  }
  if (v.threadid == 0 && v.displayq == 1) writeinballelefre();
}

}  // namespace

std::int32_t selfingiteration(FArray<double, 1>& fout) {
  auto& v = variables;
  const std::int32_t n = v.smplsize + v.numcandidate(1);
  const std::int32_t nl = v.numloci;
  if (v.displayq == 1) screenline("Updating allele frequencies by accounting for selfing...");
  // Every process iterates over every individual: the iteration is cheap
  // beside the stages that follow, and its sums are then formed in one order
  // whatever the number of processes.
  const std::int32_t lo = 1, hi = n;

  // Genotype marks, typed counts and allele counts, once before the iteration.
  FArray<std::int32_t, 1> typed;
  typed.allocate(n);
  FArray<LocusMarks, 1> marks;
  marks.allocate(nl);
  for (std::int32_t l = 1; l <= nl; ++l) {
    const std::int32_t k = v.obsnumallele(l);
    if (k <= 1) continue;
    auto& m = marks(l);
    m.count.allocate(k);
    for (std::int32_t i = lo; i <= hi; ++i) {
      const auto [a, b] = codes(i, l);
      if (a <= 0) continue;
      ++typed(i);
      if (v.dominantmarker(l) == 1) {
        m.who.push_back(i);
        m.mark.push_back(-a);
      } else if (a == b) {
        m.who.push_back(i);
        m.mark.push_back(a);
        m.count(a) += 2;
      } else {
        m.count(a) += 1;
        m.count(b) += 1;
      }
    }
  }

  // f[g](i): two generations of the inbreeding values.
  FArray<double, 1> f[2];
  f[0].allocate(n);
  f[1].allocate(n);
  f[0].fill(0.25);
  std::vector<double> x;  // x[j]: the share of the j-th listed homozygote
  FArray<double, 1> p, q;
  std::int32_t counter = 0;
  std::int32_t t = 0;
  for (t = 1; t <= maxiterations; ++t) {
    const int g = t % 2;
    const FArray<double, 1>& fold = f[1 - g];
    FArray<double, 1>& fnew = f[g];
    if (v.displayq == 1) writeprogress(counter, 1, " Iterate:" + itoc(t));
    fnew.fill(0.0);
    double dmax = 0.0;
    for (std::int32_t l = 1; l <= nl; ++l) {
      const std::int32_t k = v.obsnumallele(l);
      if (k <= 1) continue;
      const auto& m = marks(l);
      p.reallocate(k);
      q.reallocate(k);
      for (std::int32_t a = 1; a <= k; ++a) q(a) = v.obsallelefre(l)(a);
      const std::size_t nm = m.who.size();
      if (v.dominantmarker(l) == 1) {
        const double q1 = q(1), q2 = q(2);
        for (std::size_t j = 0; j < nm; ++j) {
          const std::int32_t i = m.who[j];
          const double fi = fold(i);
          const double h = ((1.0 - fi) * q2 + fi) * q2;  // probability of phenotype 2
          double b = 0.0;
          if (m.mark[j] == -2) {
            if (h > 0.0) b = fi * q2 / h;
            p(2) += 2.0 - b;
          } else {
            double gg = 0.0;
            if (1.0 - h > 0.0) {
              b = fi * q1 / (1.0 - h);
              gg = (q1 * (1.0 - fi) * q1 + fi * q1) / (1.0 - h);
            }
            p(1) += (1.0 - b) * gg + 1.0;
            p(2) += 1.0 - gg;
          }
          fnew(i) += b;
        }
      } else {
        // Each homozygote's share of identity by descent; the threads take
        // contiguous slices and write only their own individuals, and the
        // shares are added to the counts in a fixed order afterwards.
        x.assign(nm, 0.0);
        threads::parallel_for(0, static_cast<std::int64_t>(nm) - 1, parallelmin, [&](std::int64_t j) {
          const std::int32_t i = m.who[j];
          const double fi = fold(i);
          const double den = (1.0 - fi) * q(m.mark[j]) + fi;
          const double share = den > 0.0 ? fi / den : 0.0;
          x[j] = share;
          fnew(i) += share;
        });
        for (std::size_t j = 0; j < nm; ++j) p(m.mark[j]) -= x[j];
        for (std::int32_t a = 1; a <= k; ++a) p(a) += m.count(a);
      }
      double total = 0.0;
      for (std::int32_t a = 1; a <= k; ++a) total += p(a);
      if (total > 0.0) {
        const double scale = 1.0 / total;
        for (std::int32_t a = 1; a <= k; ++a) {
          const double updated = p(a) * scale;
          v.obsallelefre(l)(a) = updated;
          dmax = std::max(dmax, std::fabs(q(a) - updated));
        }
      }
    }
    for (std::int32_t i = lo; i <= hi; ++i) fnew(i) = typed(i) > 0 ? std::min(fnew(i) / typed(i), 0.5) : 0.5;
    if (dmax < convergence) break;
  }
  if (t > maxiterations) t = maxiterations;
  if (v.displayq == 1) screenwrite(v.blkln.substr(0, 20), v.lineform);

  fout.reallocate(n);
  const FArray<double, 1>& fin = f[t % 2];
  for (std::int32_t i = 1; i <= n; ++i) fout(i) = fin(i);
  return t;
}

void singlefamilycorrection() {
  auto& v = variables;
  const std::int32_t ncand = v.numsex == 2 ? v.numcandidate(1) + v.numcandidate(2) : v.numcandidate(1);
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    const std::int32_t n = v.obsnumallele(l);
    if (n <= 2 || !(v.othererrorrate(l) <= 0.6 - 1.0 / std::sqrt(static_cast<double>(n)))) continue;
    const double w = 2.0 / (static_cast<double>(n) * n) + 0.25;

    // Alleles of the offspring, ordered by decreasing count.
    FArray<double, 1> negcount;
    negcount.allocate(n);
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      const int a = v.indivgtype(1, i, l), b = v.indivgtype(2, i, l);
      if (a <= 0) continue;
      negcount(a) -= 1.0;
      if (b > 0) negcount(b) -= 1.0;
    }
    FArray<std::int32_t, 1> u;
    u.allocate(n);
    indexx(n, negcount, u);

    const double e = v.othererrorrate(l);
    const std::int32_t mallowed =
        e <= kTinyProb ? 1 : std::max<std::int32_t>(static_cast<std::int32_t>(std::lround(v.smplsize * e)), 3);

    std::vector<std::vector<std::int32_t>> sets;
    sets.push_back({u(1), u(1)});
    if (n >= 4) sets.push_back({u(1), u(2)});
    if (n >= 7) {
      sets.push_back({u(1), u(3)});
      sets.push_back({u(1), u(4)});
      sets.push_back({u(2), u(3)});
      sets.push_back({u(2), u(4)});
      sets.push_back({u(3), u(4)});
      sets.push_back({u(4), u(1), u(2), u(3)});
    }

    FArray<double, 1> q;
    for (const auto& set : sets) {
      const auto inset = [&set](int a) { return std::find(set.begin(), set.end(), a) != set.end(); };
      q.reallocate(n);
      q.fill(1.0 / n);
      std::int32_t mismatches = 0;
      bool accepted = true;
      for (std::int32_t i = 1; i <= v.smplsize && accepted; ++i) {
        const int a = v.indivgtype(1, i, l), b = v.indivgtype(2, i, l);
        if (a <= 0) continue;
        const bool ina = inset(a), inb = inset(b);
        if (ina && inb) {
          q(a) += w;
          q(b) += w;
        } else if (ina) {
          q(b) += 1.0;
        } else if (inb) {
          q(a) += 1.0;
        } else {
          q(a) += 1.0;
          q(b) += 1.0;
          if (++mismatches > mallowed) accepted = false;
        }
      }
      if (!accepted) continue;
      if (mismatches >= 2)
        for (int s : set) q(s) += 0.25 * w;
      for (std::int32_t c = 1; c <= ncand; ++c) {
        const int a = v.cndgtype(1, c, l), b = v.cndgtype(2, c, l);
        if (a <= 0) continue;
        q(a) += 1.0;
        if (!(v.haplodiploid == 1 && c <= v.numcandidate(1)) && b > 0) q(b) += 1.0;
      }
      double total = 0.0;
      for (std::int32_t a = 1; a <= n; ++a) total += q(a);
      for (std::int32_t a = 1; a <= n; ++a) v.obsallelefre(l)(a) = q(a) / total;
      break;
    }
  }
}

bool readinballelefre() {
  auto& v = variables;
  fio::UnformattedReader in(cachename());
  if (!in.isopen()) return false;
  std::vector<double> values;
  for (const auto& rec : cacherecords()) {
    std::size_t len = 0;
    for (auto l : rec) len += static_cast<std::size_t>(veclen(l));
    values.assign(len, 0.0);
    if (!in.read_exact(std::span<double>(values))) return false;
    for (double x : values)
      if (!std::isfinite(x)) return false;
    std::size_t k = 0;
    for (auto l : rec)
      for (std::int32_t a = 1; a <= veclen(l); ++a) v.obsallelefre(l)(a) = values[k++];
  }
  std::vector<std::uint8_t> extra;
  return !in.read(extra);
}

void writeinballelefre() {
  const auto& v = variables;
  screenline("Writing updated allele frequency...");
  const std::string total = itoc(v.numloci);
  if (v.numloci > 999) screenline("  Locus = 1 - " + total);
  fio::UnformattedWriter out(cachename(), true);
  std::vector<double> values;
  for (const auto& rec : cacherecords()) {
    values.clear();
    for (auto l : rec)
      for (std::int32_t a = 1; a <= veclen(l); ++a) values.push_back(v.obsallelefre(l)(a));
    out.write(std::span<const double>(values));
  }
  out.finish("DataProcess");
  if (v.numloci > 999) screenline("  Done for locus 1 - " + total);
}

void inballelefre() {
  stoponoutofmemory("DataProcess", inballelefrebody);
}

}  // namespace vorpel
