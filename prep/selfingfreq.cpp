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
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "control/text.hpp"
#include "prep/setthreadtask.hpp"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace vorpel {
namespace {

constexpr std::int32_t maxiterations = 2000;
constexpr double convergence = 1e-5;
// Loci with fewer homozygotes on this process are not worth waking the threads.
constexpr std::int64_t parallelmin = 1024;

std::string cachename() {
  return (trim(variables.fname) + ".InbAlleleFr").substr(0, 500);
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

// Sums v over the processes, adding the processes' values in rank order, so
// that every process holds bit for bit the same sums.
void sumoverprocesses(std::vector<double>& v) {
  const int np = variables.numthreads;
  if (np <= 1 || v.empty()) return;
  const std::size_t n = v.size();
  std::vector<double> all(n * static_cast<std::size_t>(np));
  par::allgather(v.data(), n, all.data());
  for (std::size_t a = 0; a < n; ++a) {
    double s = 0.0;
    for (int r = 0; r < np; ++r) s += all[static_cast<std::size_t>(r) * n + a];
    v[a] = s;
  }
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
  std::vector<double> count;  // 1..n
};

// Whether some known parent or sibship label is shared by at least
// smplsize - 4 offspring, in either sex.
bool onefamilydominates() {
  const auto& v = variables;
  std::int32_t most = 0;
  for (int s = 1; s <= 2; ++s) {
    std::vector<std::int32_t> byparent(static_cast<std::size_t>(std::max(v.numcandidate(s), 0)) + 1, 0);
    std::vector<std::int32_t> bylabel(static_cast<std::size_t>(v.smplsize) + 1, 0);
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      const std::int32_t c = v.indivparent(i, s);
      if (c >= 1 && c <= v.numcandidate(s)) most = std::max(most, ++byparent[static_cast<std::size_t>(c)]);
      const std::int32_t k = v.knownsibship(i, s);
      if (k >= 1 && k <= v.smplsize) most = std::max(most, ++bylabel[static_cast<std::size_t>(k)]);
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
  if (v.numthreads > 1) par::broadcast(&use, sizeof use, 0);
  if (use == 0) return false;
  if (v.threadid == 0 && v.displayq == 1) screenline("Reading updated allele frequency...");
  const std::vector<double> saved = savefrequencies();
  std::int32_t complete = readinballelefre() ? 1 : 0;
  if (v.numthreads > 1) complete = par::allreduce_sum(complete);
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
  setthreadtask(n, v.l2thread(1), v.l2thread(2));
  const std::int32_t lo = v.l2thread(1), hi = v.l2thread(2);

  // Genotype marks, typed counts and allele counts, once before the iteration.
  std::vector<std::int32_t> typed(static_cast<std::size_t>(n) + 1, 0);
  std::vector<LocusMarks> marks(static_cast<std::size_t>(nl) + 1);
  for (std::int32_t l = 1; l <= nl; ++l) {
    const std::int32_t k = v.obsnumallele(l);
    if (k <= 1) continue;
    auto& m = marks[static_cast<std::size_t>(l)];
    m.count.assign(static_cast<std::size_t>(k) + 1, 0.0);
    for (std::int32_t i = lo; i <= hi; ++i) {
      const auto [a, b] = codes(i, l);
      if (a <= 0) continue;
      ++typed[static_cast<std::size_t>(i)];
      if (v.dominantmarker(l) == 1) {
        m.who.push_back(i);
        m.mark.push_back(-a);
      } else if (a == b) {
        m.who.push_back(i);
        m.mark.push_back(a);
        m.count[static_cast<std::size_t>(a)] += 2;
      } else {
        m.count[static_cast<std::size_t>(a)] += 1;
        m.count[static_cast<std::size_t>(b)] += 1;
      }
    }
  }

  // f[g][i]: two generations of the inbreeding values.
  std::vector<double> f[2] = {std::vector<double>(static_cast<std::size_t>(n) + 1, 0.25),
                              std::vector<double>(static_cast<std::size_t>(n) + 1, 0.0)};
  std::vector<double> x, p, q;
  std::int32_t counter = 0;
  std::int32_t t = 0;
  for (t = 1; t <= maxiterations; ++t) {
    const int g = t % 2;
    const std::vector<double>& fold = f[1 - g];
    std::vector<double>& fnew = f[g];
    if (v.displayq == 1) writeprogress(counter, 1, " Iterate:" + itoc(t));
    std::fill(fnew.begin(), fnew.end(), 0.0);
    double dmax = 0.0;
    for (std::int32_t l = 1; l <= nl; ++l) {
      const std::int32_t k = v.obsnumallele(l);
      if (k <= 1) continue;
      const auto& m = marks[static_cast<std::size_t>(l)];
      p.assign(static_cast<std::size_t>(k) + 1, 0.0);
      q.assign(static_cast<std::size_t>(k) + 1, 0.0);
      for (std::int32_t a = 1; a <= k; ++a) q[static_cast<std::size_t>(a)] = v.obsallelefre(l)(a);
      const std::size_t nm = m.who.size();
      if (v.dominantmarker(l) == 1) {
        const double q1 = q[1], q2 = q[2];
        for (std::size_t j = 0; j < nm; ++j) {
          const std::size_t i = static_cast<std::size_t>(m.who[j]);
          const double fi = fold[i];
          const double h = ((1.0 - fi) * q2 + fi) * q2;  // probability of phenotype 2
          double b = 0.0;
          if (m.mark[j] == -2) {
            if (h > 0.0) b = fi * q2 / h;
            p[2] += 2.0 - b;
          } else {
            double gg = 0.0;
            if (1.0 - h > 0.0) {
              b = fi * q1 / (1.0 - h);
              gg = (q1 * (1.0 - fi) * q1 + fi * q1) / (1.0 - h);
            }
            p[1] += (1.0 - b) * gg + 1.0;
            p[2] += 1.0 - gg;
          }
          fnew[i] += b;
        }
      } else {
        // Each homozygote's share of identity by descent; the threads take
        // contiguous slices and write only their own individuals, and the
        // shares are added to the counts in a fixed order afterwards.
        x.assign(nm, 0.0);
        const std::int32_t* who = m.who.data();
        const std::int32_t* mk = m.mark.data();
        const double* fo = fold.data();
        const double* qa = q.data();
        double* xs = x.data();
        double* fn = fnew.data();
        const std::int64_t count = static_cast<std::int64_t>(nm);
#ifdef _OPENMP
#pragma omp parallel for schedule(static) if (count >= parallelmin)
#endif
        for (std::int64_t j = 0; j < count; ++j) {
          const double fi = fo[who[j]];
          const double den = (1.0 - fi) * qa[mk[j]] + fi;
          const double share = den > 0.0 ? fi / den : 0.0;
          xs[j] = share;
          fn[who[j]] += share;
        }
        for (std::size_t j = 0; j < nm; ++j) p[static_cast<std::size_t>(m.mark[j])] -= x[j];
        for (std::int32_t a = 1; a <= k; ++a) p[static_cast<std::size_t>(a)] += m.count[static_cast<std::size_t>(a)];
      }
      std::vector<double> sums(p.begin() + 1, p.end());
      sumoverprocesses(sums);
      double total = 0.0;
      for (double s : sums) total += s;
      if (total > 0.0) {
        const double scale = 1.0 / total;
        for (std::int32_t a = 1; a <= k; ++a) {
          const double updated = sums[static_cast<std::size_t>(a) - 1] * scale;
          v.obsallelefre(l)(a) = updated;
          dmax = std::max(dmax, std::fabs(q[static_cast<std::size_t>(a)] - updated));
        }
      }
    }
    for (std::int32_t i = lo; i <= hi; ++i) {
      const auto ui = static_cast<std::size_t>(i);
      fnew[ui] = typed[ui] > 0 ? std::min(fnew[ui] / typed[ui], 0.5) : 0.5;
    }
    // Every individual's value comes from the one process that holds it, so
    // the sum over processes of otherwise zero copies is exact.
    if (v.numthreads > 1) par::allreduce_sum(fnew.data() + 1, static_cast<std::size_t>(n));
    if (dmax < convergence) break;
  }
  if (t > maxiterations) t = maxiterations;
  if (v.displayq == 1) screenwrite(v.blkln.substr(0, 20), v.lineform);

  fout.allocate(n);
  const std::vector<double>& fin = f[t % 2];
  for (std::int32_t i = 1; i <= n; ++i) fout(i) = fin[static_cast<std::size_t>(i)];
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
    std::vector<double> negcount(static_cast<std::size_t>(n), 0.0);
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      const int a = v.indivgtype(1, i, l), b = v.indivgtype(2, i, l);
      if (a <= 0) continue;
      negcount[static_cast<std::size_t>(a) - 1] -= 1.0;
      if (b > 0) negcount[static_cast<std::size_t>(b) - 1] -= 1.0;
    }
    std::vector<std::int32_t> u(static_cast<std::size_t>(n));
    indexx(n, view1(std::as_const(negcount)), view1(u));

    const double e = v.othererrorrate(l);
    const std::int32_t mallowed =
        e <= kTinyProb ? 1 : std::max<std::int32_t>(static_cast<std::int32_t>(std::lround(v.smplsize * e)), 3);

    std::vector<std::vector<std::int32_t>> sets;
    const auto uu = [&](int k) { return u[static_cast<std::size_t>(k) - 1]; };
    sets.push_back({uu(1), uu(1)});
    if (n >= 4) sets.push_back({uu(1), uu(2)});
    if (n >= 7) {
      sets.push_back({uu(1), uu(3)});
      sets.push_back({uu(1), uu(4)});
      sets.push_back({uu(2), uu(3)});
      sets.push_back({uu(2), uu(4)});
      sets.push_back({uu(3), uu(4)});
      sets.push_back({uu(4), uu(1), uu(2), uu(3)});
    }

    std::vector<double> q;
    for (const auto& set : sets) {
      const auto inset = [&set](int a) { return std::find(set.begin(), set.end(), a) != set.end(); };
      q.assign(static_cast<std::size_t>(n) + 1, 1.0 / n);
      std::int32_t mismatches = 0;
      bool accepted = true;
      for (std::int32_t i = 1; i <= v.smplsize && accepted; ++i) {
        const int a = v.indivgtype(1, i, l), b = v.indivgtype(2, i, l);
        if (a <= 0) continue;
        const bool ina = inset(a), inb = inset(b);
        if (ina && inb) {
          q[static_cast<std::size_t>(a)] += w;
          q[static_cast<std::size_t>(b)] += w;
        } else if (ina) {
          q[static_cast<std::size_t>(b)] += 1.0;
        } else if (inb) {
          q[static_cast<std::size_t>(a)] += 1.0;
        } else {
          q[static_cast<std::size_t>(a)] += 1.0;
          q[static_cast<std::size_t>(b)] += 1.0;
          if (++mismatches > mallowed) accepted = false;
        }
      }
      if (!accepted) continue;
      if (mismatches >= 2)
        for (int s : set) q[static_cast<std::size_t>(s)] += 0.25 * w;
      for (std::int32_t c = 1; c <= ncand; ++c) {
        const int a = v.cndgtype(1, c, l), b = v.cndgtype(2, c, l);
        if (a <= 0) continue;
        q[static_cast<std::size_t>(a)] += 1.0;
        if (!(v.haplodiploid == 1 && c <= v.numcandidate(1)) && b > 0) q[static_cast<std::size_t>(b)] += 1.0;
      }
      double total = 0.0;
      for (std::int32_t a = 1; a <= n; ++a) total += q[static_cast<std::size_t>(a)];
      for (std::int32_t a = 1; a <= n; ++a) v.obsallelefre(l)(a) = q[static_cast<std::size_t>(a)] / total;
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
  fio::UnformattedWriter out(cachename());
  std::vector<double> values;
  for (const auto& rec : cacherecords()) {
    values.clear();
    for (auto l : rec)
      for (std::int32_t a = 1; a <= veclen(l); ++a) values.push_back(v.obsallelefre(l)(a));
    out.write(std::span<const double>(values));
  }
  out.close();
  if (v.numloci > 999) screenline("  Done for locus 1 - " + total);
}

void inballelefre() {
  stoponoutofmemory("DataProcess", inballelefrebody);
}

}  // namespace vorpel
