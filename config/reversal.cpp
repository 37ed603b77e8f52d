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

// The cluster a reversal tries: its number, fathers, mothers and members.
struct Cluster {
  std::int32_t c = 0;
  std::int32_t nf = 0;
  std::int32_t nm = 0;
  std::int32_t m = 0;
};

// What the prior of the reversed configuration changed: each father's and
// each mother's offspring total (moved between the columns of
// sibshipsizedist under the sibship-size prior) and the largest half-sib
// family of each sex after the reversal.
struct PriorChange {
  FArray<std::int32_t, 1> fathertotal{"reversal father totals"};
  FArray<std::int32_t, 1> mothertotal{"reversal mother totals"};
  FArray<std::int32_t, 1> top = farray_of<std::int32_t, 1>(2);
};

// Each listed total moves from column from of sibshipsizedist to column to.
void movesizes(const FArray<std::int32_t, 1>& totals, std::int32_t from, std::int32_t to) {
  auto& dist = variables.sibshipsizedist;
  for (std::size_t k = 1; k <= totals.size(); ++k) {
    --dist(totals(k), from);
    ++dist(totals(k), to);
  }
}

// Whether any member carries a relation that binds its parents' roles: an
// assigned candidate parent, a known sibship or parent, an excluded sibship.
bool boundmember(const FArray<std::int32_t, 1>& members) {
  const auto& v = variables;
  const bool cands = v.allcandidate > 0;
  const bool excluded = v.anyexcludedsibshipq(1) != 0 || v.anyexcludedsibshipq(2) != 0;
  for (const std::int32_t x : members.storage()) {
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

// Steps 1-2: the cluster of a random individual, tried with probability
// sqrt(1 / (fathers x mothers)) in single precision; 0 when none is tried.
std::int32_t pickcluster() {
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t pick = static_cast<std::int32_t>(ran2() * v.smplsize + 1);
  const std::int32_t c = v.crindivloc(pick, 3);
  if (a.clustersizet(c) <= 1) return 0;
  const std::int32_t nf = a.clustersize(1, c);
  const std::int32_t nm = a.clustersize(2, c);
  if (nf == 1 && nm == 1) return 0;
  const float gate = std::sqrt(1.0f / static_cast<float>(nf * nm));
  if (ran2() > gate) return 0;
  return c;
}

// Steps 3-4: the member rows (father, mother, cluster, individual) in slot
// order into work array 1; the members in that order.
FArray<std::int32_t, 1> memberrows(const Cluster& cl) {
  const auto& v = variables;
  auto& a = annealvariables;
  const auto& slot = v.indivcluster(v.indivclusterindex(cl.c));
  FArray<std::int32_t, 1> members{"reversal members"};
  members.allocate(cl.m);
  for (std::int32_t k = 1; k <= cl.m; ++k) {
    const std::int32_t x = slot(k);
    members(k) = x;
    a.indivloc1(k, 1) = v.crindivloc(x, 1);
    a.indivloc1(k, 2) = v.crindivloc(x, 2);
    a.indivloc1(k, 3) = cl.c;
    a.indivloc1(k, 4) = x;
  }
  return members;
}

// Step 5: the likelihood before (old) and after (now) the reversal, where it
// can change; true when the cluster's full likelihood was computed.
bool reversedlogl(const Cluster& cl, const FArray<std::int32_t, 1>& members, double& old, double& now) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const std::int32_t m = cl.m;
  const bool full = v.fulllikelihoodmethodq == 1 && (v.haplodiploid == 1 || (cl.nf >= 3 && cl.nm >= 3));
  if (full) {
    old = v.crfamilylogl(cl.c);
    auto rows = [&](std::int32_t first, std::int32_t second) {
      for (std::int32_t k = 1; k <= m; ++k) {
        const std::int32_t x = members(k);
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
      for (const std::int32_t x : members.storage()) {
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
  return full;
}

// Step 6: the Metropolis test on the likelihood alone; a tie passes with
// probability ptie.
bool likelihoodaccepts(double old, double now, double T, double ptie) {
  if (!(now - old < kTie)) return true;
  const double u = ran2();
  if (old <= now) return !(u > ptie);
  return !(std::log(u) * T + old > now);
}

// Step 7: the prior of the reversed configuration into lp[1]; under the
// sibship-size prior the cluster's parents move between the columns of
// sibshipsizedist.
PriorChange reversedprior(const Cluster& cl, std::array<double, 2>& lp, const FArray<std::int32_t, 1>& crnumassign,
                          const FArray<std::int16_t, 1>& maxsib) {
  auto& v = variables;
  PriorChange change;
  const std::int32_t nf = cl.nf, nm = cl.nm;
  if (nf == nm && v.priortype == 0 && v.haplodiploid == 0) {
    lp[1] = lp[0];
    return change;
  }
  auto& top = change.top;
  if (v.priortype == 1) {
    familybuild0(cl.c, 0);
    auto& fathertotal = change.fathertotal;
    auto& mothertotal = change.mothertotal;
    fathertotal.allocate(nf);
    mothertotal.allocate(nm);
    for (std::int32_t i = 1; i <= nf; ++i)
      for (std::int32_t j = 1; j <= nm; ++j) {
        fathertotal(i) += v.nchild(i, j);
        mothertotal(j) += v.nchild(i, j);
      }
    movesizes(fathertotal, 1, 2);
    movesizes(mothertotal, 2, 1);
    const std::int32_t fmax = *std::max_element(fathertotal.storage().begin(), fathertotal.storage().end());
    const std::int32_t mmax = *std::max_element(mothertotal.storage().begin(), mothertotal.storage().end());
    top(1) = largestsibsize(std::max<std::int32_t>(maxsib(1), mmax), 1);
    top(2) = largestsibsize(std::max<std::int32_t>(maxsib(2), fmax), 2);
  }
  FArray<std::int32_t, 1> parents = farray_of<std::int32_t, 1>(2);
  parents(1) = nf;
  parents(2) = nm;
  lp[1] = 0.0;
  for (std::int32_t j = 1; j <= 2; ++j)
    if (v.numcandidate(j) > 0 || v.priortype == 1)
      lp[1] += priorvalue(j, {crnumassign(j), crnumassign(j + 2)}, v.crnumfamily(j) - parents(j) + parents(3 - j),
                          top(j), 0);
  return change;
}

// Step 8: whether the roles the parents take after the reversal break a
// mating limit.
bool breaksmatinglimits(const Cluster& cl) {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  return v.maxmatings(1) != v.maxmatings(2) && (v.maxmatings(1) < n || v.maxmatings(2) < n) && exceedsmatings(cl.m);
}

// Step 9: new parent numbers. With unequal counts the rows are sorted by the
// parent of the sex with more parents, so that the numbers it gives up are
// the last of its list, in ascending order. Returns the list of that sex
// (the parents it had, then new numbers).
std::vector<std::int32_t> reverseparents(const Cluster& cl) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t m = cl.m, nf = cl.nf, nm = cl.nm;
  const std::int32_t U = nf > nm ? 1 : 2;
  FArray<std::int32_t, 1> order{"reversal order"};
  order.allocate(m);
  for (std::int32_t k = 1; k <= m; ++k) order(k) = k;
  if (nf != nm) {
    if (m < v.smplsize / 4) {
      FArray<double, 1> key{"reversal keys"};
      key.allocate(m);
      for (std::int32_t k = 1; k <= m; ++k) key(k) = a.indivloc1(k, U);
      indexx(m, key, order);
    } else {
      FArray<std::int32_t, 1> key{"reversal keys"};
      key.allocate(m);
      for (std::int32_t k = 1; k <= m; ++k) key(k) = a.indivloc1(k, U);
      indexquick2(m, view(std::as_const(key)), view(order), a.selectedprntidxq1);
    }
  }
  // Per sex: the distinct current parents by first appearance along the
  // sorted rows, padded with new numbers up to the other sex's count; rank of
  // each current parent in its list.
  FArray<std::vector<std::int32_t>, 1> list = farray_of<std::vector<std::int32_t>, 1>(2);
  FArray<FArray<std::int32_t, 1>, 1> rank = farray_of<FArray<std::int32_t, 1>, 1>(2);
  for (std::int32_t y = 1; y <= 2; ++y) {
    auto& l = list(y);
    auto& r = rank(y);
    r.allocate(v.crnumfamily(y));
    for (const std::int32_t k : order.storage()) {
      const std::int32_t p = a.indivloc1(k, y);
      if (r(p) == 0) {
        l.push_back(p);
        r(p) = static_cast<std::int32_t>(l.size());
      }
    }
    const std::int32_t other = y == 1 ? nm : nf;
    for (std::int32_t extra = 1; static_cast<std::int32_t>(l.size()) < other; ++extra)
      l.push_back(v.crnumfamily(y) + extra);
  }
  // A father takes the mother list's entry of his rank, a mother the
  // father list's.
  const FView<const std::int32_t> fathers = view(std::span<const std::int32_t>(list(1)));
  const FView<const std::int32_t> mothers = view(std::span<const std::int32_t>(list(2)));
  for (std::int32_t k = 1; k <= m; ++k) {
    const std::int32_t x = a.indivloc1(k, 4);
    const std::int32_t f = a.indivloc1(k, 1);
    const std::int32_t h = a.indivloc1(k, 2);
    v.crindivloc(x, 1) = fathers(rank(2)(h));
    v.crindivloc(x, 2) = mothers(rank(1)(f));
  }
  return std::move(list(U));
}

// Step 10: the numbers the sex with more parents gave up (the last entries
// of its list l) are closed over the whole sample.
void closefreednumbers(const Cluster& cl, const std::vector<std::int32_t>& l) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t nf = cl.nf, nm = cl.nm;
  if (nf != nm) {
    const std::int32_t U = nf > nm ? 1 : 2;
    const std::int32_t d = std::abs(nf - nm);
    const std::vector<std::int32_t> freed(l.end() - d, l.end());
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      std::int32_t& p = v.crindivloc(i, U);
      if (p < freed.front()) continue;
      p -= static_cast<std::int32_t>(std::upper_bound(freed.begin(), freed.end(), p) - freed.begin());
    }
    v.crnumfamily(1) += nm - nf;
    v.crnumfamily(2) += nf - nm;
  }
  a.clustersize(1, cl.c) = nm;
  a.clustersize(2, cl.c) = nf;
}

// Step 11: bookkeeping and the cluster's slot rebuilt.
void rebuildslot(const Cluster& cl, const FArray<std::int32_t, 1>& members, bool full, double old, double now,
                 std::array<double, 2>& lp) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t c = cl.c, m = cl.m;
  a.lastfamilyid.fill(0);
  std::swap(a.clustersize(5, c), a.clustersize(6, c));
  v.crloglikelihood += (lp[1] + now) - (lp[0] + old);
  lp[0] = lp[1];
  for (std::int32_t k = 1; k <= m; ++k) {
    const std::int32_t x = members(k);
    a.indivloc2(k, 1) = v.crindivloc(x, 1);
    a.indivloc2(k, 2) = v.crindivloc(x, 2);
    a.indivloc2(k, 3) = c;
    a.indivloc2(k, 4) = x;
  }
  replacecluster(c, 0);
  FArray<std::int32_t, 1> byindiv{"reversal members by number"};
  byindiv.allocate(m);
  if (10 * m < v.smplsize) {
    FArray<double, 1> key{"reversal member keys"};
    key.allocate(m);
    for (std::int32_t k = 1; k <= m; ++k) key(k) = members(k);
    indexx(m, key, byindiv);
  } else {
    indexquick(m, view(members), view(byindiv), a.selectedprntidxq1);
  }
  addcluster(view(a.indivloc2), v.crnumfamily(3), column(std::as_const(a.clustersize), c, 6), a.clustersizet(c), m,
             view(std::as_const(byindiv)), c);
  if (full) v.crfamilylogl(c) = now;
}

}  // namespace

void reversal(std::array<double, 2>& lp, double T, const FArray<std::int32_t, 1>& crnumassign, std::int32_t& accepted,
              FArray<std::int16_t, 1>& maxsib, double ptie) {
  const auto& a = annealvariables;
  accepted = 0;
  const std::int32_t c = pickcluster();
  if (c == 0) return;
  const Cluster cl{c, a.clustersize(1, c), a.clustersize(2, c), a.clustersizet(c)};
  // Any member whose roles are bound refuses the move.
  const FArray<std::int32_t, 1> members = memberrows(cl);
  if (boundmember(members)) return;
  double old = 0.0;
  double now = 0.0;
  const bool full = reversedlogl(cl, members, old, now);
  if (!likelihoodaccepts(old, now, T, ptie)) return;
  const PriorChange prior = reversedprior(cl, lp, crnumassign, maxsib);
  if (breaksmatinglimits(cl)) {
    movesizes(prior.fathertotal, 2, 1);
    movesizes(prior.mothertotal, 1, 2);
    return;
  }
  if (variables.priortype == 1) {
    maxsib(1) = static_cast<std::int16_t>(prior.top(1));
    maxsib(2) = static_cast<std::int16_t>(prior.top(2));
  }
  const std::vector<std::int32_t> list = reverseparents(cl);
  closefreednumbers(cl, list);
  rebuildslot(cl, members, full, old, now, lp);
  accepted = 1;
}

}  // namespace vorpel
