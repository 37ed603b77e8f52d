// Parent-role reversal of one cluster: its fathers become mothers and its
// mothers fathers, the full-sib families staying as they are. The move makes
// its own Metropolis test on the cluster's likelihood change and, when it is
// accepted, renumbers the parents of the whole sample without gaps and
// rebuilds the cluster's slot.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "config/pairscore.hpp"
#include "config/prior.hpp"
#include "control/kernels.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel {

namespace {

// Size of a likelihood change below which the reversal counts as a tie.
constexpr double kTie = 1e-20;

// Whether any member carries a relation that binds its parents' roles: an
// assigned candidate parent, a known sibship or parent, an excluded sibship.
bool boundmember(const std::vector<std::int32_t>& members) {
  const auto& v = variables;
  const bool cands = v.allcandidate > 0;
  const bool excluded = v.anyexcludedsibshipq(1) != 0 || v.anyexcludedsibshipq(2) != 0;
  for (const std::int32_t x : members) {
    if (cands && (v.inferparent(x, 1) > 0 || v.inferparent(x, 2) > 0)) return true;
    for (std::int32_t s = 1; s <= 2; ++s)
      if (v.anyknownsibshipq(s) != 0 && v.knownsibship(x, s) != 0) return true;
    if (excluded && v.excludedsibshipq(x) > 0) return true;
  }
  return false;
}

// Whether some parent of sex j among the member rows has more distinct mates
// than the other role allows (maxmatings(3 - j)).
bool exceedsmatings(std::int32_t m) {
  auto& v = variables;
  auto& a = annealvariables;
  for (std::int32_t j = 1; j <= 2; ++j) {
    const std::int32_t limit = v.maxmatings(3 - j);
    std::vector<std::int32_t> done;
    for (std::int32_t k = 1; k <= m; ++k) {
      const std::int32_t p = a.indivloc1(k, j);
      if (std::find(done.begin(), done.end(), p) != done.end()) continue;
      done.push_back(p);
      std::vector<std::int32_t> mates;
      for (std::int32_t q = k; q <= m; ++q) {
        if (a.indivloc1(q, j) != p) continue;
        const std::int32_t mate = a.indivloc1(q, 3 - j);
        if (*a.selectedindivq(mate) != 0) continue;
        a.selectedindivq(mate) = &a.truetgt;
        mates.push_back(mate);
      }
      for (const std::int32_t mate : mates) a.selectedindivq(mate) = &a.falsetgt;
      if (static_cast<std::int32_t>(mates.size()) > limit) return true;
    }
  }
  return false;
}

}  // namespace

void reversal(std::array<double, 2>& lp, double T, const FArray<std::int32_t, 1>& crnumassign, std::int32_t& accepted,
              FArray<std::int16_t, 1>& maxsib, double ptie) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  accepted = 0;

  // 1-2. The cluster of a random individual, tried with probability
  // sqrt(1 / (fathers x mothers)) in single precision.
  const std::int32_t pick = static_cast<std::int32_t>(ran2() * n + 1);
  const std::int32_t c = v.crindivloc(pick, 3);
  if (a.clustersizet(c) <= 1) return;
  const std::int32_t nf = a.clustersize(1, c);
  const std::int32_t nm = a.clustersize(2, c);
  if (nf == 1 && nm == 1) return;
  const float gate = std::sqrt(1.0f / static_cast<float>(nf * nm));
  if (ran2() > gate) return;

  // 3-4. Member rows (father, mother, cluster, individual) in slot order; any
  // member whose roles are bound refuses the move.
  const auto& slot = v.indivcluster(v.indivclusterindex(c));
  const std::int32_t m = a.clustersizet(c);
  std::vector<std::int32_t> members(static_cast<std::size_t>(m));
  for (std::int32_t k = 1; k <= m; ++k) {
    const std::int32_t x = slot(k);
    members[static_cast<std::size_t>(k - 1)] = x;
    a.indivloc1(k, 1) = v.crindivloc(x, 1);
    a.indivloc1(k, 2) = v.crindivloc(x, 2);
    a.indivloc1(k, 3) = c;
    a.indivloc1(k, 4) = x;
  }
  if (boundmember(members)) return;

  // 5. The likelihood before and after the reversal, where it can change.
  double old = 0.0;
  double now = 0.0;
  const bool full = v.fulllikelihoodmethodq == 1 && (v.haplodiploid == 1 || (nf >= 3 && nm >= 3));
  if (full) {
    old = v.crfamilylogl(c);
    auto rows = [&](std::int32_t first, std::int32_t second) {
      for (std::int32_t k = 1; k <= m; ++k) {
        const std::int32_t x = members[static_cast<std::size_t>(k - 1)];
        a.indivloc2(k, 1) = v.crindivloc(x, first);
        a.indivloc2(k, 2) = v.crindivloc(x, second);
        a.indivloc2(k, 4) = x;
      }
    };
    rows(2, 1);
    v.inferparentprt = view(v.inferparent);
    v.indivorder = view(v.number1tgt);
    std::int32_t count = 0, largest = 0;
    familybuild(view(a.indivloc2), 0, m, 1, count, largest, 1, 0, 0, 0);
    familylikelihood(now, kImpossibleLogL, 1, 0, count);
    // The loaded structure describes the unreversed cluster again.
    rows(1, 2);
    familybuild(view(a.indivloc2), 0, m, 1, count, largest, 1, 0, 0, 0);
  } else if (v.fulllikelihoodmethodq == 0 && v.haplodiploid == 1) {
    calculatecrrtpairlogl(currentconfig(), old);
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t j = 1; j <= 3; ++j) a.indivloc2(i, j) = v.crindivloc(i, j);
    // Each member's new parent of sex y is a fresh number per distinct
    // current parent of the other sex.
    for (std::int32_t y = 1; y <= 2; ++y) {
      std::int32_t fresh = 0;
      std::vector<std::int32_t> used;
      for (const std::int32_t x : members) {
        const std::int32_t p = v.crindivloc(x, 3 - y);
        if (a.selectedprntidxq1(p) == 0) {
          a.selectedprntidxq1(p) = ++fresh;
          used.push_back(p);
        }
        a.indivloc2(x, y) = v.crnumfamily(y) + a.selectedprntidxq1(p);
      }
      for (const std::int32_t p : used) a.selectedprntidxq1(p) = 0;
    }
    calculatecrrtpairlogl({view(a.indivloc2), view(v.inferparent)}, now);
  }

  // 6. Metropolis test on the likelihood alone.
  if (now - old < kTie) {
    const double u = ran2();
    if (old <= now) {
      if (u > ptie) return;
    } else if (std::log(u) * T + old > now) {
      return;
    }
  }

  // 7. Prior of the reversed configuration; under the sibship-size prior the
  // cluster's parents move between the columns of sibshipsizedist.
  auto& dist = v.sibshipsizedist;
  std::vector<std::int32_t> fathertotal, mothertotal;
  std::array<std::int32_t, 2> top{0, 0};
  if (nf == nm && v.priortype == 0 && v.haplodiploid == 0) {
    lp[1] = lp[0];
  } else {
    if (v.priortype == 1) {
      familybuild0(c, 0);
      fathertotal.assign(static_cast<std::size_t>(nf), 0);
      mothertotal.assign(static_cast<std::size_t>(nm), 0);
      for (std::int32_t i = 1; i <= nf; ++i)
        for (std::int32_t j = 1; j <= nm; ++j) {
          fathertotal[static_cast<std::size_t>(i - 1)] += v.nchild(i, j);
          mothertotal[static_cast<std::size_t>(j - 1)] += v.nchild(i, j);
        }
      for (const std::int32_t t : fathertotal) {
        --dist(t, 1);
        ++dist(t, 2);
      }
      for (const std::int32_t t : mothertotal) {
        --dist(t, 2);
        ++dist(t, 1);
      }
      const std::int32_t fmax = *std::max_element(fathertotal.begin(), fathertotal.end());
      const std::int32_t mmax = *std::max_element(mothertotal.begin(), mothertotal.end());
      top[0] = largestsibsize(std::max<std::int32_t>(maxsib(1), mmax), 1);
      top[1] = largestsibsize(std::max<std::int32_t>(maxsib(2), fmax), 2);
    }
    const std::array<std::int32_t, 2> parents{nf, nm};
    lp[1] = 0.0;
    for (std::int32_t j = 1; j <= 2; ++j)
      if (v.numcandidate(j) > 0 || v.priortype == 1)
        lp[1] += priorvalue(
            j, {crnumassign(j), crnumassign(j + 2)},
            v.crnumfamily(j) - parents[static_cast<std::size_t>(j - 1)] + parents[static_cast<std::size_t>(2 - j)],
            top[static_cast<std::size_t>(j - 1)], 0);
  }

  // 8. Mating limits of the roles the parents take after the reversal.
  if (v.maxmatings(1) != v.maxmatings(2) && (v.maxmatings(1) < n || v.maxmatings(2) < n) && exceedsmatings(m)) {
    for (const std::int32_t t : fathertotal) {
      ++dist(t, 1);
      --dist(t, 2);
    }
    for (const std::int32_t t : mothertotal) {
      ++dist(t, 2);
      --dist(t, 1);
    }
    return;
  }
  if (v.priortype == 1) {
    maxsib(1) = static_cast<std::int16_t>(top[0]);
    maxsib(2) = static_cast<std::int16_t>(top[1]);
  }

  // 9. New parent numbers. With unequal counts the rows are sorted by the
  // parent of the sex with more parents, so that the numbers it gives up are
  // the last of its list, in ascending order.
  const std::int32_t U = nf > nm ? 1 : 2;
  std::vector<std::int32_t> order(static_cast<std::size_t>(m));
  for (std::int32_t k = 1; k <= m; ++k) order[static_cast<std::size_t>(k - 1)] = k;
  if (nf != nm) {
    if (m < n / 4) {
      std::vector<double> key(static_cast<std::size_t>(m));
      for (std::int32_t k = 1; k <= m; ++k) key[static_cast<std::size_t>(k - 1)] = a.indivloc1(k, U);
      indexx(m, view(std::span<const double>(key)), view(std::span<std::int32_t>(order)));
    } else {
      std::vector<std::int32_t> key(static_cast<std::size_t>(m));
      for (std::int32_t k = 1; k <= m; ++k) key[static_cast<std::size_t>(k - 1)] = a.indivloc1(k, U);
      indexquick2(m, view(std::span<const std::int32_t>(key)), view(std::span<std::int32_t>(order)),
                  a.selectedprntidxq1);
    }
  }
  // Per sex: the distinct current parents by first appearance along the
  // sorted rows, padded with new numbers up to the other sex's count; rank of
  // each current parent in its list.
  std::array<std::vector<std::int32_t>, 2> list;
  std::array<std::vector<std::int32_t>, 2> rank;
  for (std::int32_t y = 1; y <= 2; ++y) {
    auto& l = list[static_cast<std::size_t>(y - 1)];
    auto& r = rank[static_cast<std::size_t>(y - 1)];
    r.assign(static_cast<std::size_t>(v.crnumfamily(y)) + 1, 0);
    for (const std::int32_t k : order) {
      const std::int32_t p = a.indivloc1(k, y);
      if (r[static_cast<std::size_t>(p)] == 0) {
        l.push_back(p);
        r[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(l.size());
      }
    }
    const std::int32_t other = y == 1 ? nm : nf;
    for (std::int32_t extra = 1; static_cast<std::int32_t>(l.size()) < other; ++extra)
      l.push_back(v.crnumfamily(y) + extra);
  }
  for (std::int32_t k = 1; k <= m; ++k) {
    const std::int32_t x = a.indivloc1(k, 4);
    const std::int32_t f = a.indivloc1(k, 1);
    const std::int32_t h = a.indivloc1(k, 2);
    v.crindivloc(x, 1) = list[0][static_cast<std::size_t>(rank[1][static_cast<std::size_t>(h)] - 1)];
    v.crindivloc(x, 2) = list[1][static_cast<std::size_t>(rank[0][static_cast<std::size_t>(f)] - 1)];
  }

  // 10. The numbers the sex with more parents gave up are closed over the
  // whole sample.
  if (nf != nm) {
    const auto& l = list[static_cast<std::size_t>(U - 1)];
    const std::int32_t d = std::abs(nf - nm);
    const std::vector<std::int32_t> freed(l.end() - d, l.end());
    for (std::int32_t i = 1; i <= n; ++i) {
      std::int32_t& p = v.crindivloc(i, U);
      if (p < freed.front()) continue;
      p -= static_cast<std::int32_t>(std::upper_bound(freed.begin(), freed.end(), p) - freed.begin());
    }
    v.crnumfamily(1) += nm - nf;
    v.crnumfamily(2) += nf - nm;
  }
  a.clustersize(1, c) = nm;
  a.clustersize(2, c) = nf;

  // 11. Bookkeeping and the cluster's slot rebuilt.
  a.lastfamilyid.fill(0);
  std::swap(a.clustersize(5, c), a.clustersize(6, c));
  v.crloglikelihood += (lp[1] + now) - (lp[0] + old);
  lp[0] = lp[1];
  for (std::int32_t k = 1; k <= m; ++k) {
    const std::int32_t x = members[static_cast<std::size_t>(k - 1)];
    a.indivloc2(k, 1) = v.crindivloc(x, 1);
    a.indivloc2(k, 2) = v.crindivloc(x, 2);
    a.indivloc2(k, 3) = c;
    a.indivloc2(k, 4) = x;
  }
  replacecluster(c, 0);
  v.indivlocprt = view(a.indivloc2);
  std::vector<std::int32_t> byindiv(static_cast<std::size_t>(m));
  if (10 * m < n) {
    std::vector<double> key(members.begin(), members.end());
    indexx(m, view(std::span<const double>(key)), view(std::span<std::int32_t>(byindiv)));
  } else {
    indexquick(m, view(std::span<const std::int32_t>(members)), view(std::span<std::int32_t>(byindiv)),
               a.selectedprntidxq1);
  }
  addcluster(v.crnumfamily(3), column(std::as_const(a.clustersize), c, 6), a.clustersizet(c), m,
             view(std::span<const std::int32_t>(byindiv)), c);
  if (full) v.crfamilylogl(c) = now;
  accepted = 1;
}

}  // namespace vorpel
