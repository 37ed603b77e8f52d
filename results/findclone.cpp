// Clone inference inside the full-sib families of the best configuration:
// the relatedness screen, the greedy search for the best partition into
// clones, the clone numbers and probabilities, and the ".BestClone" file.
#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/outputfile.hpp"
#include "control/packedstore.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/clonevar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "control/sorting.hpp"
#include "control/text.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/errormodel.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/initialfsprob.hpp"
#include "results/clone.hpp"

namespace vorpel {

namespace {

constexpr double kLinkBound = 0.35;

// Rebuilds every table made from the error rates: the error model, the
// genotype-probability tables, and the two-allele caches of single-genotype
// terms and genotype frequencies (which the error model alone leaves stale).
void refreshclonerates() {
  auto& v = variables;
  if (v.numloci < 1) return;
  phenotypegivengenotype(1, v.numloci);
  initialfsprob(2, 1, v.numloci);
  if (v.locus2logl.allocated()) v.locus2logl.fill(1.0);
  if (v.locus2gtypefre.allocated()) computegtypefre(v.l2lb(1), v.l2lb(1) + v.locus2gtypefre.ubound(2));
}

// The first k characters of the blank progress line, which wipe the marks.
std::string wipe(std::size_t k) {
  const std::string& b = variables.blkln;
  return b.substr(0, std::min(k, b.size()));
}

// Sum of r over all pairs of positions a < b of one list (positions in secondg).
double withinsum(std::int32_t first, std::int32_t last) {
  auto& c = clonevar;
  double s = 0.0;
  for (std::int32_t b = first + 1; b <= last; ++b) {
    for (std::int32_t k = 1; k <= 2; ++k)
      for (std::int32_t l = 1; l <= variables.numloci; ++l) c.firstg(k, l) = c.secondg(k, l, b);
    for (std::int32_t a = first; a < b; ++a) s += r_li_lynch(a);
  }
  return s;
}

// Sum of r over the pairs (a, b) with a in first1..last1 and b in first2..last2.
double crosssum(std::int32_t first1, std::int32_t last1, std::int32_t first2, std::int32_t last2) {
  auto& c = clonevar;
  double s = 0.0;
  for (std::int32_t b = first2; b <= last2; ++b) {
    for (std::int32_t k = 1; k <= 2; ++k)
      for (std::int32_t l = 1; l <= variables.numloci; ++l) c.firstg(k, l) = c.secondg(k, l, b);
    for (std::int32_t a = first1; a <= last1; ++a) s += r_li_lynch(a);
  }
  return s;
}

void flatten(const std::vector<std::vector<std::int32_t>>& groups, std::vector<std::int32_t>& list,
             std::vector<std::int32_t>& bounds) {
  list.clear();
  bounds.assign(1, 0);
  for (const auto& g : groups) {
    list.insert(list.end(), g.begin(), g.end());
    bounds.push_back(static_cast<std::int32_t>(list.size()));
  }
}

// Writes ".BestClone": clones in increasing order of their smallest member.
// Clone c (1..nclone) has probability prob(c) and the members
// cmembers(cend(c - 1) + 1..cend(c)), its smallest first.
void writebestclone(std::int32_t nclone, const FArray<double, 1>& prob, const FArray<std::int32_t, 1>& cmembers,
                    const FArray<std::int32_t, 1>& cend, std::int32_t K) {
  const auto& v = variables;
  fio::RecordWriter w(outputfile(".BestClone"));
  w.text("CloneIndex      Prob      ");
  for (std::int32_t k = 1; k <= K; ++k) w.text((k > 1 ? "," : "") + std::string("Member") + itoc(k));
  w.text(" ").endrecord();
  FArray<double, 1> key;
  FArray<std::int32_t, 1> idx;
  key.allocate(std::max(nclone, 1));
  idx.allocate(std::max(nclone, 1));
  for (std::int32_t c = 1; c <= nclone; ++c) key(c) = cmembers(cend(c - 1) + 1);
  if (nclone > 0) indexx(nclone, key, idx);
  for (std::int32_t r = 1; r <= nclone; ++r) {
    const std::int32_t c = idx(r);
    w.put("I10", r).put("F10.3", prob(c)).space(6);
    for (std::int32_t p = cend(c - 1) + 1; p <= cend(c); ++p) {
      if (p > cend(c - 1) + 1) w.text(",");
      w.text(trim(v.offspringid(cmembers(p))));
    }
    w.endrecord();
  }
  w.finish("FindClone");
}

// The family's parents for the likelihood: the candidate assigned to the
// first member, else the first known parent among the members.
std::array<std::int32_t, 2> familyparents(const std::int32_t* m, std::int32_t X) {
  const auto& v = variables;
  auto parent = [&](std::int32_t s) {
    if (v.numcandidate(s) <= 0) return 0;
    std::int32_t c = v.btinferparent.allocated() ? v.btinferparent(m[0], s) : 0;
    if (c <= 0 && v.numknownprnt(s) > 0)
      for (std::int32_t k = 0; k < X && c <= 0; ++k) c = std::max(v.indivparent(m[k], s), 0);
    return std::max(c, 0);
  };
  return {parent(1), parent(2)};
}

}  // namespace

void setsecondg(const std::int32_t* list, std::int32_t n) {
  const auto& v = variables;
  auto& c = clonevar;
  const std::int32_t L = std::max(v.numloci, 1);
  if (!c.secondg.allocated() || c.secondg.size(3) != n) {
    c.secondg.reallocate(2, L, std::max(n, 1));
    c.secondg.fill(0);
  }
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    const std::int32_t K = v.obsnumallele(l);
    if (K < 2) continue;
    for (std::int32_t k = 1; k <= n; ++k) {
      std::int16_t g = 0;
      getgtype(g, v.indivgtype2(l), list[k - 1], K, v.l23g);
      c.secondg(1, l, k) = g > 0 ? v.genotypeid(1, g) : 0;
      c.secondg(2, l, k) = g > 0 ? v.genotypeid(2, g) : 0;
    }
  }
}

double r_li_lynch(std::int32_t col) {
  const auto& v = variables;
  const auto& c = clonevar;
  double d = 0.0, mism = 0.0, Wd = 0.0, sim = 0.0, S0 = 0.0, Lc = 0.0, wc = 0.0;
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    const std::int32_t K = v.obsnumallele(l);
    if (K < 2) continue;
    const std::int32_t a1 = c.firstg(1, l), a2 = c.firstg(2, l);
    const std::int32_t b1 = c.secondg(1, l, col), b2 = c.secondg(2, l, col);
    if (a1 <= 0 || b1 <= 0) continue;
    if (v.dominantmarker(l) == 1) {
      d += 1.0;
      if (a1 != b1) mism += 1.0;
      Wd += c.lynchwgt(l);
      continue;
    }
    double S = 0.0;
    if (a1 == b1 && a2 == b2)
      S = 1.0;
    else if (a1 == b1 || a1 == b2 || a2 == b1 || a2 == b2)
      S = (a1 == a2 || b1 == b2) ? 0.75 : 0.5;
    sim += S;
    S0 += c.lynchwgt(l);
    Lc += 1.0;
    wc += K;
  }
  const double rc = wc > 0.0 ? (sim - S0) / (Lc - S0) : 0.0;
  const double rd = d > 0.0 ? 1.0 - 0.5 * mism / Wd : 0.0;
  if (wc > 0.0 && d > 0.0) return (rc * wc + rd * d) / (wc + d);
  if (wc > 0.0) return rc;
  if (d > 0.0) return rd;
  return 0.0;
}

void setlynchwgt() {
  const auto& v = variables;
  auto& c = clonevar;
  c.lynchwgt.reallocate(std::max(v.numloci, 1));
  c.lynchwgt.fill(0.0);
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    const std::int32_t K = v.obsnumallele(l);
    if (K < 2) continue;
    const auto& p = v.obsallelefre(l);
    if (v.dominantmarker(l) == 1) {
      const double q = p(2);
      c.lynchwgt(l) = q * q - q * q * q * q;
    } else {
      double s2 = 0.0, s3 = 0.0;
      for (std::int32_t k = 1; k <= K; ++k) {
        s2 += p(k) * p(k);
        s3 += p(k) * p(k) * p(k);
      }
      c.lynchwgt(l) = 2.0 * s2 - s3;
    }
  }
}

void setlocusorder() {
  auto& v = variables;
  const std::int32_t L = v.numloci;
  if (L < 1) return;
  FArray<double, 1> key;
  key.allocate(L);
  for (std::int32_t l = 1; l <= L; ++l) {
    const std::int32_t K = v.obsnumallele(l);
    double het = 100.0;
    if (K >= 1) {
      double s2 = 0.0;
      for (std::int32_t k = 1; k <= K; ++k) s2 += v.obsallelefre(l)(k) * v.obsallelefre(l)(k);
      het = std::round(100.0 * (1.0 - s2));
    }
    key(l) = 200000.0 * v.locuserror(l) + (K <= 2 ? 10000000.0 : 0.0) - het - 100000.0;
  }
  v.locusorder.reallocate(L);
  indexx(L, key, v.locusorder);
}

void fsconfig(std::int32_t& counter, const std::array<std::int32_t, 2>& parents, std::int32_t n,
              const std::int32_t* list, std::int32_t* outlist, std::int32_t* outbounds, std::int32_t& nclones,
              double& prob) {
  const auto& v = variables;
  std::vector<std::vector<std::int32_t>> groups;
  for (std::int32_t k = 1; k <= n; ++k) groups.push_back({list[k - 1]});
  std::vector<std::int32_t> flat, bounds;
  flatten(groups, flat, bounds);
  double best = 0.0;
  fsconfiglog(n, flat.data(), parents, n, bounds.data(), best, kImpossibleLogL);
  std::copy(flat.begin(), flat.end(), outlist);
  std::copy(bounds.begin(), bounds.end(), outbounds);
  nclones = n;
  std::vector<double> recorded{best};
  std::vector<std::vector<std::int32_t>> bestgroups = groups;
  const std::array<std::int32_t, 2> none{0, 0};
  auto G = static_cast<std::int32_t>(groups.size());
  while (G > 1) {
    // The groups from 1 and the sum of r within each.
    const auto group = view(std::span<const std::vector<std::int32_t>>(groups));
    FArray<double, 1> within = farray_of<double, 1>(G);
    within.fill(0.0);
    for (std::int32_t g = 1; g <= G; ++g) {
      const auto& m = group(g);
      if (m.size() < 2) continue;
      setsecondg(m.data(), static_cast<std::int32_t>(m.size()));
      within(g) = withinsum(1, static_cast<std::int32_t>(m.size()));
    }
    bool merged = false;
    for (std::int32_t g1 = 1; g1 <= G; ++g1)
      for (std::int32_t g2 = g1 + 1; g2 <= G; ++g2) {
        const auto& m1 = group(g1);
        const auto& m2 = group(g2);
        std::vector<std::int32_t> u = m1;
        u.insert(u.end(), m2.begin(), m2.end());
        const auto n1 = static_cast<std::int32_t>(m1.size());
        const auto w = static_cast<std::int32_t>(u.size());
        setsecondg(u.data(), w);
        if (v.displayq == 1) writeprogress(counter, 10);
        const double F = within(g1) + within(g2) + crosssum(1, n1, n1 + 1, w);
        if (F < kLinkBound * w * (w - 1) / 2.0) continue;
        const std::array<std::int32_t, 2> one{0, w};
        double U = 0.0;
        fsconfiglog(w, u.data(), none, 1, one.data(), U, best - 10.0);
        if (U < best - 10.0) continue;
        const std::array<std::int32_t, 3> two{0, n1, w};
        double V = 0.0;
        fsconfiglog(w, u.data(), none, 2, two.data(), V, U - 10.0);
        if (V > U + 2.0) continue;
        std::vector<std::vector<std::int32_t>> trial{u};
        for (std::int32_t g = 1; g <= G; ++g)
          if (g != g1 && g != g2) trial.push_back(group(g));
        flatten(trial, flat, bounds);
        double I = 0.0;
        fsconfiglog(n, flat.data(), parents, G - 1, bounds.data(), I, best - 10.0);
        if (I > best - 10.0) recordlogl(recorded, I);
        if (I >= best) {
          best = I;
          bestgroups = trial;
          merged = true;
        }
      }
    if (!merged) break;
    groups = bestgroups;
    G = static_cast<std::int32_t>(groups.size());
    flatten(groups, flat, bounds);
    std::copy(flat.begin(), flat.end(), outlist);
    std::copy(bounds.begin(), bounds.end(), outbounds);
    nclones = G;
  }
  double sum = 0.0;
  for (double L : recorded) sum += std::exp(L - best);
  prob = 1.0 / sum;
}

std::vector<std::vector<std::int32_t>> linkagegroups(const FArray<double, 2>& r, std::int32_t X) {
  std::vector<std::vector<std::int32_t>> pos;
  for (std::int32_t k = 1; k <= X; ++k) pos.push_back({k});
  for (;;) {
    // The pair of groups with the largest mean r, the last of equal means.
    double kept = kLinkBound;
    std::size_t k1 = 0, k2 = 0;
    for (std::size_t g1 = 0; g1 < pos.size(); ++g1) {
      if (pos[g1].empty()) continue;
      for (std::size_t g2 = g1 + 1; g2 < pos.size(); ++g2) {
        if (pos[g2].empty()) continue;
        double s = 0.0;
        for (std::int32_t a : pos[g1])
          for (std::int32_t b : pos[g2]) s += r(a, b);
        const double mean = s / static_cast<double>(pos[g1].size() * pos[g2].size());
        if (mean >= kept) {
          kept = mean;
          k1 = g1;
          k2 = g2;
        }
      }
    }
    if (kept < 0.35000001) break;
    pos[k1].insert(pos[k1].end(), pos[k2].begin(), pos[k2].end());
    pos[k2].clear();
  }
  return pos;
}

void recordlogl(std::vector<double>& recorded, double value) {
  if (recorded.size() < 999) {
    recorded.push_back(value);
    return;
  }
  const auto low = std::min_element(recorded.begin(), recorded.end());
  if (value > *low) *low = value;
}

void clonesetup() {
  auto& v = variables;
  auto& c = clonevar;
  const std::int32_t n = v.smplsize;
  // Pair cache of the multi-allelic loci.
  const std::int32_t n3 = v.locus3.allocated() ? v.locus3(0) : 0;
  c.podyadloc.allocate(std::max(n3, 1));
  std::int64_t P = 0;
  for (std::int32_t k = 1; k <= n3; ++k) {
    c.podyadloc(k) = static_cast<std::int32_t>(P);
    const std::int64_t g = v.obsnumallele(v.locus3(k));
    P += g * (g + 1) / 2;
  }
  if (P > 0 && 3 * P <= c.podyadlimit) c.podyadlogl3.reallocate(3 * P);
  setlynchwgt();
  c.firstg.reallocate(2, std::max(v.numloci, 1));
  c.firstg.fill(0);
  c.secondg.reallocate(2, std::max(v.numloci, 1), 1);
  c.secondg.fill(0);
  c.dyadlogl0.deallocate();
  onoutofmemory(
      [&] {
        const std::int64_t pairs = std::max<std::int64_t>(static_cast<std::int64_t>(n) * (n - 1) / 2, 1);
        if (pairs > c.clnpairlimit) throw std::bad_alloc();
        c.clnpairprb.reallocate(pairs);
      },
      [&] {
        v.errmsg(1) = "Too many offspring. Out of memory!";
        stoponerror(1, "FindClone");
      });
  c.clnpairprb.fill(-1.0f);
  setlocusorder();
}

void clonerelease() {
  auto& c = clonevar;
  c.lynchwgt.deallocate();
  c.firstg.deallocate();
  c.secondg.deallocate();
  c.clnpairprb.deallocate();
  c.podyadloc.deallocate();
  c.podyadlogl3.deallocate();
}

namespace {

// A group of members of one family in which fsconfig looks for clones.
struct CloneGroup {
  std::int32_t family = 0;
  std::vector<std::int32_t> members;
  std::int32_t owner = 0;  // process that partitions it (groups of two or more)
};

// The result of fsconfig on one group of w members: its members in clone
// order list(1..w), clone k made of list(bounds(k - 1) + 1..bounds(k))
// (bounds from 0, k = 1..nclones), and the share of the best partition.
struct Partition {
  FArray<std::int32_t, 1> list, bounds;
  std::int32_t nclones = 1;
  double prob = 1.0;
};

// The candidate groups of family f: its members whole below ten, else the
// groups of the relatedness screen. Every process computes the pairwise r
// itself: a value costs a pass over the loci, far less than sending it.
std::vector<std::vector<std::int32_t>> candidategroups(std::int32_t f, const std::int32_t* fm, std::int32_t X,
                                                       FArray<double, 2>& r) {
  auto& v = variables;
  auto& c = clonevar;
  std::vector<std::vector<std::int32_t>> groups;
  if (X < 10) {
    groups.emplace_back(fm, fm + X);
    return groups;
  }
  if (v.displayq == 1 && static_cast<double>(X) * (X - 1) / 2.0 * v.numloci > 1000000.0) {
    screenwrite(wipe(14), v.lineform);
    screenline("");
    screenline("  Computing pairwise r in FS family " + itoc(f) + ", Family Size: " + itoc(X) + " ...");
  }
  setsecondg(fm, X);
  // One progress mark per interval values.
  const std::int32_t interval = std::max(1, 100000 / std::max(v.numloci, 1));
  std::int32_t marks = 0;
  for (std::int32_t j = 2; j <= X; ++j) {
    for (std::int32_t k = 1; k <= 2; ++k)
      for (std::int32_t l = 1; l <= v.numloci; ++l) c.firstg(k, l) = c.secondg(k, l, j);
    for (std::int32_t l = 1; l <= j - 1; ++l) {
      r(l, j) = r(j, l) = r_li_lynch(l);
      if (v.displayq == 1) writeprogress(marks, interval);
    }
  }
  if (v.displayq == 1 && marks >= interval) screenwrite(wipe(14), v.lineform);
  for (const auto& g : linkagegroups(r, X)) {
    if (g.empty()) continue;
    std::vector<std::int32_t> t;
    for (std::int32_t k : g) t.push_back(fm[k - 1]);
    groups.push_back(t);
  }
  return groups;
}

// Deals the groups of two or more members to the processes: each in turn to
// the process with the least work so far (the lowest rank among equals), the
// work of a group of w members counted as w^3. The same on every process.
void dealgroups(std::vector<CloneGroup>& groups, std::int32_t P) {
  // The work given to each process, by rank from 0.
  FArray<double, 1> load;
  load.allocate(Bounds(0, P - 1));
  load.fill(0.0);
  for (auto& g : groups) {
    if (g.members.size() < 2) continue;
    double* const least = std::min_element(load.data(), load.data() + P);
    g.owner = static_cast<std::int32_t>(least - load.data());
    const auto w = static_cast<double>(g.members.size());
    *least += w * w * w;
  }
}

// The partitions of every group of two or more members: each process
// partitions its own groups and the results are sent to all, so that every
// process holds every partition. All processes.
std::vector<Partition> partitions(const std::vector<CloneGroup>& groups, const FArray<std::int32_t, 1>& famstart,
                                  const FArray<std::int32_t, 1>& famsize, const FArray<std::int32_t, 1>& members) {
  const std::int32_t P = std::max(par::size(), 1), me = par::rank();
  std::vector<Partition> out(groups.size());
  std::vector<double> mine;  // per own group: clones, prob, the list, the inner bounds
  std::int32_t counter = 0;
  for (std::size_t q = 0; q < groups.size(); ++q) {
    const auto& g = groups[q];
    if (g.members.size() < 2 || g.owner != me) continue;
    const auto w = static_cast<std::int32_t>(g.members.size());
    const std::int32_t* fm = &members(famstart(g.family));
    const std::array<std::int32_t, 2> parents = familyparents(fm, famsize(g.family));
    Partition& x = out[q];
    x.list.allocate(w);
    x.bounds.allocate(Bounds(0, w));
    x.list.fill(0);
    x.bounds.fill(0);
    fsconfig(counter, parents, w, g.members.data(), x.list.data(), x.bounds.data(), x.nclones, x.prob);
    if (variables.displayq == 1 && counter > 99) {
      counter = 0;
      if (variables.igui != 1) screenwrite(wipe(2), variables.lineform);
    }
    if (P == 1) continue;
    mine.push_back(x.nclones);
    mine.push_back(x.prob);
    for (std::int32_t m = 1; m <= w; ++m) mine.push_back(x.list(m));
    for (std::int32_t b = 1; b < x.nclones; ++b) mine.push_back(x.bounds(b));
  }
  if (P == 1) return out;

  // Every process's results in its groups' order.
  std::vector<double> all;
  std::vector<std::size_t> counts;
  stoponoutofmemory("FindClone", [&] { par::allgatherv(mine.data(), mine.size(), all, &counts); });
  // Where each process's results start in all, by rank from 0.
  FArray<std::size_t, 1> at;
  at.allocate(Bounds(0, P - 1));
  at.fill(0);
  for (std::size_t p = 1; p < counts.size(); ++p) at(p) = at(p - 1) + counts[p - 1];
  for (std::size_t q = 0; q < groups.size(); ++q) {
    const auto& g = groups[q];
    if (g.members.size() < 2 || g.owner == me) continue;
    std::size_t& k = at(g.owner);
    Partition& x = out[q];
    const auto w = static_cast<std::int32_t>(g.members.size());
    x.list.allocate(w);
    x.bounds.allocate(Bounds(0, w));
    x.bounds.fill(0);
    x.nclones = static_cast<std::int32_t>(all[k++]);
    x.prob = all[k++];
    for (std::int32_t m = 1; m <= w; ++m) x.list(m) = static_cast<std::int32_t>(all[k++]);
    for (std::int32_t b = 1; b < x.nclones; ++b) x.bounds(b) = static_cast<std::int32_t>(all[k++]);
    x.bounds(x.nclones) = w;
  }
  return out;
}

}  // namespace

void findclone(std::int32_t nfam, const FArray<double, 1>& famprob, const FArray<std::int32_t, 1>& famstart,
               const FArray<std::int32_t, 1>& famsize, const FArray<std::int32_t, 1>& members) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  std::int32_t m = 1;
  for (std::int32_t f = 1; f <= nfam; ++f) m = std::max(m, famsize(f));
  if (v.displayq == 1) screenline("Inferring clones...");
  clonesetup();

  // 1. The candidate groups of every family, on every process.
  std::vector<CloneGroup> groups;
  {
    FArray<double, 2> r;
    r.allocate(m, m);
    r.fill(0.0);
    for (std::int32_t f = 1; f <= nfam; ++f) {
      const std::int32_t X = famsize(f);
      if (X < 1) continue;
      for (auto& t : candidategroups(f, &members(famstart(f)), X, r)) groups.push_back({f, std::move(t), 0});
    }
  }

  // 2. The best partition of every group, the groups shared over the processes.
  dealgroups(groups, std::max(par::size(), 1));
  const std::vector<Partition> parts = partitions(groups, famstart, famsize, members);

  // 3. Clone numbers in the order of the groups; the probability of a clone
  // of one member (written by process 0 alone) is worked out there only.
  // Clone c has probability cprob(c) and the members cmembers(cend(c - 1) + 1..cend(c)).
  std::int32_t nclones = 0, placed = 0;
  for (std::size_t q = 0; q < groups.size(); ++q) {
    nclones += groups[q].members.size() > 1 ? parts[q].nclones : 1;
    placed += static_cast<std::int32_t>(groups[q].members.size());
  }
  FArray<double, 1> cprob = farray_of<double, 1>(nclones);
  FArray<std::int32_t, 1> cmembers = farray_of<std::int32_t, 1>(placed), cend;
  cend.allocate(Bounds(0, nclones));
  cend(0) = 0;
  std::int32_t nclone = 0, K = 1, singles = 0;
  for (std::size_t q = 0; q < groups.size(); ++q) {
    const auto& t = groups[q].members;
    const std::int32_t f = groups[q].family;
    const auto w = static_cast<std::int32_t>(t.size());
    const std::int32_t nc = w > 1 ? parts[q].nclones : 1;
    const double pp = w > 1 ? parts[q].prob : 1.0;
    for (std::int32_t k = 1; k <= nc; ++k) {
      ++nclone;
      std::vector<std::int32_t> cl;
      if (w > 1)
        for (std::int32_t p = parts[q].bounds(k - 1) + 1; p <= parts[q].bounds(k); ++p) cl.push_back(parts[q].list(p));
      else
        cl = t;
      for (std::int32_t i : cl) writevar.cloneconfig(i) = nclone;
      double p = 0.0;
      if (cl.size() > 1) {
        p = famprob(f) * pp;
        std::sort(cl.begin(), cl.end());
        K = std::max(K, static_cast<std::int32_t>(cl.size()));
      } else if (par::rank() == 0) {
        singlecloneprb(cl[0], p);
        if (v.displayq == 1) writeprogress(singles, 1000 / std::max(n, 1) + 1);
      }
      cprob(nclone) = p;
      cend(nclone) = cend(nclone - 1);
      for (std::int32_t i : cl) cmembers(++cend(nclone)) = i;
    }
  }
  if (v.displayq == 1 && singles > 10000 / std::max(n, 1) && v.igui != 1) screenwrite(wipe(2), v.lineform);
  clonerelease();
  if (par::rank() == 0) writebestclone(nclone, cprob, cmembers, cend, K);
}

void findclonescaled(std::int32_t nfam, const FArray<double, 1>& famprob, const FArray<std::int32_t, 1>& famstart,
                     const FArray<std::int32_t, 1>& famsize, const FArray<std::int32_t, 1>& members) {
  auto& v = variables;
  const std::int32_t L = v.numloci;
  const std::int32_t n3 = v.locus3.allocated() ? v.locus3(0) : 0;
  const std::int32_t n2 = v.locus2.allocated() ? v.locus2(0) : 0;
  const double scale = std::pow(static_cast<double>(n3 + n2), 0.05);
  FArray<double, 1> drop = farray_of<double, 1>(L), other = farray_of<double, 1>(L);
  auto capped = [](double x) { return x > 0.5 || std::isnan(x) ? 0.5 : x; };
  for (std::int32_t l = 1; l <= L; ++l) {
    drop(l) = v.droprate(l);
    other(l) = v.othererrorrate(l);
    v.droprate(l) = capped(v.droprate(l) * scale);
    v.othererrorrate(l) = capped(v.othererrorrate(l) * scale);
  }
  refreshclonerates();
  findclone(nfam, famprob, famstart, famsize, members);
  for (std::int32_t l = 1; l <= L; ++l) {
    v.droprate(l) = drop(l);
    v.othererrorrate(l) = other(l);
  }
  refreshclonerates();
}

}  // namespace vorpel
