// Pruning of the layered peeling by pair tables: before the parent of a layer
// is conditioned, the state of the previous layer is simplified without
// changing the likelihood. Chains of two-mate parents between a father P and
// a mother S are summed out into one table over the genotypes of P and S (a
// pair table replacing the family of P and S); parents left with one mate are
// absorbed into it; and groups of parallel two-mate parents between two
// parents A and B, where A has one more mate I, are summed out with A into a
// pair table of B and I. What is found on the first descent of a plan is
// recorded and replayed on every later visit and locus.
#include <algorithm>
#include <climits>
#include <span>
#include <utility>
#include <vector>

#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/testhooks.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/familytable.hpp"
#include "likelihood/layertable.hpp"

namespace vorpel {

namespace {

// Most pair tables in force along one path.
constexpr std::int32_t kMaxPairTables = 200;

bool planfixed() {
  return likelihoodvar.numlayer != INT_MAX;
}

std::int32_t rowof(std::int32_t s, std::int32_t local) {
  return likelihoodvar.npstartloc2(s) + local;
}

// Family of local parent x of sex t and local parent y of the other sex.
std::int32_t familyof(std::int32_t x, std::int32_t y, std::int32_t t) {
  const auto& lv = likelihoodvar;
  return t == 1 ? lv.fsibidtgt(x, y) : lv.fsibidtgt(y, x);
}

std::int32_t pairof(std::int32_t c) {
  const auto& lv = likelihoodvar;
  return c <= lv.changedpairq.ubound(1) ? lv.changedpairq(c) : 0;
}

// Ids of pair tables in use at layer L, and the most the tables can hold.
std::int32_t idsinuse(std::int32_t L) {
  const auto& lv = likelihoodvar;
  return lv.changedpairstart(L) + std::max(lv.changedpairid(0, L), 0);
}
std::int32_t idlimit() {
  return std::min<std::int32_t>(kMaxPairTables, static_cast<std::int32_t>(variables.fsprob2.ubound(3)));
}

// Table entry of the family of local parent x (sex t) at genotype position k
// and local parent y (other sex) at position i: the pair table replacing the
// family (by positions, the father's as row) or the family table (by classes,
// the father's as row).
double pairvalue(std::int32_t x, std::int32_t t, std::int32_t k, std::int32_t y, std::int32_t i) {
  const auto& lv = likelihoodvar;
  const std::int32_t c = familyof(x, y, t);
  if (const std::int32_t d = pairof(c); d != 0) return t == 1 ? variables.fsprob2(k, i, d) : variables.fsprob2(i, k, d);
  const std::int32_t gx = lv.selectedp(k, rowof(t, x)), gy = lv.selectedp(i, rowof(3 - t, y));
  const bool two = lv.crrtmarkertype <= 2;
  const std::int32_t cx = two ? gx : fstable::classof(c, t, gx), cy = two ? gy : fstable::classof(c, 3 - t, gy);
  return t == 1 ? layertable::entry(c, cx, cy) : layertable::entry(c, cy, cx);
}

std::int32_t count(std::int32_t s, std::int32_t x, std::int32_t L) {
  return likelihoodvar.nummate(rowof(s, x), L);
}
std::int32_t npos(std::int32_t s, std::int32_t x) {
  return likelihoodvar.selectedpnum(rowof(s, x));
}
double& weight(std::int32_t s, std::int32_t x, std::int32_t k, std::int32_t L) {
  auto& lv = likelihoodvar;
  return lv.fregtype(lv.fregtypeloc(rowof(s, x)) + k, L);
}

// x (sex s) loses mate y in layer L: the last entry takes its place.
void dropmate(std::int32_t s, std::int32_t x, std::int32_t y, std::int32_t L) {
  auto& lv = likelihoodvar;
  const std::int32_t r = rowof(s, x), n = lv.nummate(r, L);
  for (std::int32_t j = 1; j <= n; ++j)
    if (lv.mate(j, L, r) == y) {
      lv.mate(j, L, r) = lv.mate(n, L, r);
      lv.nummate(r, L) = static_cast<std::int16_t>(n - 1);
      return;
    }
}

bool matesof(std::int32_t s, std::int32_t x, std::int32_t y, std::int32_t L) {
  const auto& lv = likelihoodvar;
  const std::int32_t r = rowof(s, x);
  for (std::int32_t j = 1; j <= lv.nummate(r, L); ++j)
    if (lv.mate(j, L, r) == y) return true;
  return false;
}

void addmate(std::int32_t s, std::int32_t x, std::int32_t y, std::int32_t L) {
  auto& lv = likelihoodvar;
  const std::int32_t r = rowof(s, x);
  lv.nummate(r, L) = static_cast<std::int16_t>(lv.nummate(r, L) + 1);
  lv.mate(lv.nummate(r, L), L, r) = static_cast<std::int16_t>(y);
}

// Registers a new pair table for family d at layer L; its id.
std::int32_t newpairtable(std::int32_t d, std::int32_t L) {
  auto& lv = likelihoodvar;
  const std::int32_t n = ++lv.changedpairid(0, L);
  lv.changedpairid(n, L) = d;
  const std::int32_t id = lv.changedpairstart(L) + n;
  lv.changedpairq(d) = static_cast<std::int16_t>(id);
  return id;
}

// Pair table id of father P and mother S is completed: multiplied by their
// family's own table when they are mates in layer Lp, else they become mates
// with the table as their only family; then its total.
void closepairtable(std::int32_t id, std::int32_t P, std::int32_t S, std::int32_t Lp, bool alreadymates) {
  auto& v = variables;
  const std::int32_t np = npos(1, P), ns = npos(2, S);
  if (alreadymates) {
    const std::int32_t d = familyof(P, S, 1);
    const std::int32_t saved = likelihoodvar.changedpairq(d);
    likelihoodvar.changedpairq(d) = 0;
    for (std::int32_t j = 1; j <= ns; ++j)
      for (std::int32_t i = 1; i <= np; ++i) v.fsprob2(i, j, id) *= pairvalue(P, 1, i, S, j);
    likelihoodvar.changedpairq(d) = saved;
  } else {
    addmate(1, P, S, Lp);
    addmate(2, S, P, Lp);
  }
  double sum = 0.0;
  for (std::int32_t j = 1; j <= ns; ++j)
    for (std::int32_t i = 1; i <= np; ++i) sum += v.fsprob2(i, j, id);
  v.fsprob2sum(id) = sum;
}

// ---- Chains ----

// Sums the inner parents of chain e (P = e[0] a father, S = e[k-1] a mother)
// out into the pair table `slot` over P's and S's positions: for each position
// i of P the message of P_i runs along the chain through the inner parents'
// weights of layer L-1 (their layer-L columns serve as scratch) and ends in
// the columns of S.
void chainmatrix(const std::vector<std::int32_t>& e, std::int32_t L, std::int32_t slot) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t Lp = L - 1, k = static_cast<std::int32_t>(e.size());
  // The chain's parents 1..k.
  const auto chain = view(std::span<const std::int32_t>(e));
  const std::int32_t P = chain(1), m1 = chain(2), S = chain(k);
  const std::int32_t last = chain(k - 1);
  const std::int32_t np = npos(1, P), ns = npos(2, S), nm = npos(2, m1), nl = npos(1, last);
  lv.layernew0 = L;
  lv.layernew2 = Lp;
  for (std::int32_t i = 1; i <= np; ++i) {
    // P's genotypes with the same class in its family with m1 give the same row.
    std::int32_t same = 0;
    if (pairof(familyof(P, m1, 1)) == 0 && lv.crrtmarkertype > 2) {
      const std::int32_t c = familyof(P, m1, 1);
      const std::int32_t ci = fstable::classof(c, 1, lv.selectedp(i, rowof(1, P)));
      for (std::int32_t q = 1; q < i && same == 0; ++q)
        if (fstable::classof(c, 1, lv.selectedp(q, rowof(1, P))) == ci) same = q;
    }
    if (same != 0) {
      for (std::int32_t j = 1; j <= ns; ++j) v.fsprob2(i, j, slot) = v.fsprob2(same, j, slot);
      continue;
    }
    for (std::int32_t b = 1; b <= nm; ++b) weight(2, m1, b, L) = weight(2, m1, b, Lp) * pairvalue(P, 1, i, m1, b);
    for (std::int32_t x = 2; x + 1 < k; ++x) {
      const std::int32_t t = x % 2 == 0 ? 2 : 1;
      layerabsorbm(chain(x), chain(x + 1), t);
    }
    for (std::int32_t j = 1; j <= ns; ++j) {
      double f = 0.0;
      for (std::int32_t c = 1; c <= nl; ++c) f += weight(1, last, c, L) * pairvalue(last, 1, c, S, j);
      v.fsprob2(i, j, slot) = f;
    }
  }
}

// Absorbs the chains of father P found in one pass (all start at P).
void absorbchains(const std::vector<std::vector<std::int32_t>>& chains, std::int32_t L) {
  auto& v = variables;
  const std::int32_t Lp = L - 1;
  std::vector<std::int32_t> ends;
  for (const auto& e : chains) {
    const std::int32_t P = e.front(), S = e.back();
    const std::int32_t d = familyof(P, S, 1);
    const bool again = std::find(ends.begin(), ends.end(), S) != ends.end();
    ends.push_back(S);
    const bool mates = matesof(1, P, S, Lp);
    const std::int32_t id = again ? pairof(d) : newpairtable(d, L);
    chainmatrix(e, L, again ? 0 : id);
    if (again)
      for (std::int32_t j = 1; j <= npos(2, S); ++j)
        for (std::int32_t i = 1; i <= npos(1, P); ++i) v.fsprob2(i, j, id) *= v.fsprob2(i, j, 0);
    // The inner parents leave; P and S lose their neighbours in the chain.
    for (std::size_t x = 1; x + 1 < e.size(); ++x) likelihoodvar.nummate(rowof(x % 2 == 1 ? 2 : 1, e[x]), Lp) = 0;
    dropmate(1, P, e[1], Lp);
    dropmate(2, S, e[e.size() - 2], Lp);
    if (!again) {
      closepairtable(id, P, S, Lp, mates);
    } else {
      double sum = 0.0;
      for (std::int32_t j = 1; j <= npos(2, S); ++j)
        for (std::int32_t i = 1; i <= npos(1, P); ++i) sum += v.fsprob2(i, j, id);
      v.fsprob2sum(id) = sum;
    }
  }
}

// Notes a chain in absorbpairlist: -(start father), then the rest.
void recordchain(const std::vector<std::int32_t>& e) {
  auto& lv = likelihoodvar;
  const auto need = lv.numpairlist + static_cast<std::int32_t>(e.size());
  if (need > lv.absorbpairlist.size(1)) {
    FArray<std::int16_t, 1> grown = farray_of<std::int16_t, 1>(need + 40);
    for (std::int32_t k = 1; k <= lv.numpairlist; ++k) grown(k) = lv.absorbpairlist(k);
    lv.absorbpairlist = std::move(grown);
  }
  for (std::size_t x = 0; x < e.size(); ++x)
    lv.absorbpairlist(++lv.numpairlist) = static_cast<std::int16_t>(x == 0 ? -e[0] : e[x]);
}

// Chain search of one pass on the first descent.
void findchains(std::int32_t L) {
  auto& lv = likelihoodvar;
  const std::int32_t Lp = L - 1;
  if (idsinuse(L) >= idlimit()) return;
  // Parents without mates cannot be passed through; the others are counted.
  FArray<FArray<std::uint8_t, 1>, 1> marked = farray_of<FArray<std::uint8_t, 1>, 1>(2);
  std::int32_t C = 0;
  for (std::int32_t s = 1; s <= 2; ++s) {
    marked(s).allocate(Bounds(0, lv.parentprt(0, s)));
    for (std::int32_t k = 1; k <= lv.parentprt2(0, s, Lp); ++k) {
      const std::int32_t x = lv.parentprt2(k, s, Lp);
      if (count(s, x, Lp) == 0)
        marked(s)(x) = 1;
      else
        ++C;
    }
  }
  auto ismarked = [&](std::int32_t s, std::int32_t x) { return marked(s)(x) != 0; };
  for (std::int32_t k = 1; k <= lv.parentprt2(0, 1, Lp); ++k) {
    const std::int32_t P = lv.parentprt2(k, 1, Lp);
    if (ismarked(1, P) || count(1, P, Lp) == 0) continue;
    std::vector<std::vector<std::int32_t>> chains;
    for (std::int32_t j = 1; j <= count(1, P, Lp); ++j) {
      const std::int32_t m = lv.mate(j, Lp, rowof(1, P));
      if (count(2, m, Lp) != 2) continue;
      std::vector<std::int32_t> e{P};
      if (!ismarked(2, m)) e.push_back(m);
      // Along the other mate of each two-mate parent, up to a marked parent or back to P.
      while (e.size() >= 2) {
        const std::int32_t s = e.size() % 2 == 0 ? 2 : 1;
        const std::int32_t x = e.back(), prev = e[e.size() - 2], r = rowof(s, x);
        if (lv.nummate(r, Lp) != 2) break;
        const std::int32_t next = lv.mate(1, Lp, r) == prev ? lv.mate(2, Lp, r) : lv.mate(1, Lp, r);
        if (ismarked(3 - s, next) || (s == 2 && next == P)) break;
        e.push_back(next);
      }
      lv.listdim(1) = std::max(lv.listdim(1), static_cast<std::int32_t>(e.size()));
      if (e.size() % 2 == 1) e.pop_back();
      while (e.size() >= 4 && pairof(familyof(P, e.back(), 1)) != 0) e.resize(e.size() - 2);
      if (e.size() < 4) continue;
      const std::int32_t S = e.back();
      if (count(2, S, Lp) == 2) marked(2)(S) = 1;
      if (count(1, P, Lp) <= 2) marked(1)(P) = 1;
      // The inner parents: mothers at the even places of the chain, fathers at the odd.
      for (std::size_t x = 1; x + 1 < e.size(); ++x) marked(x % 2 == 1 ? 2 : 1)(e[x]) = 1;
      chains.push_back(e);
      if (static_cast<std::int32_t>(e.size()) == C) {
        // The remaining structure is one cycle: absorbed at once, and the search ends.
        chains.assign(1, e);
        recordchain(e);
        absorbchains(chains, L);
        return;
      }
    }
    lv.listdim(2) = std::max(lv.listdim(2), static_cast<std::int32_t>(chains.size()));
    if (chains.empty()) continue;
    if (idsinuse(L) + static_cast<std::int32_t>(chains.size()) > std::min(kMaxPairTables, idlimit())) return;
    for (const auto& e : chains) recordchain(e);
    absorbchains(chains, L);
  }
}

// Replays the chains of pass n recorded in absorbpairlist.
void replaychains(std::int32_t L, std::int32_t n) {
  const auto& lv = likelihoodvar;
  const auto& iter = lv.absorbpairiter(L);
  if (static_cast<std::int32_t>(iter.size()) < 2 * n) return;
  const auto bounds = view(std::span<const std::int32_t>(iter));
  const std::int32_t first = bounds(2 * n - 1), last = bounds(2 * n);
  std::vector<std::vector<std::int32_t>> group;
  for (std::int32_t k = first; k <= last; ++k) {
    const std::int32_t x = lv.absorbpairlist(k);
    if (x < 0) {
      if (!group.empty() && group.front().front() != -x) {
        absorbchains(group, L);
        group.clear();
      }
      group.push_back({-x});
    } else {
      group.back().push_back(x);
    }
  }
  if (!group.empty()) absorbchains(group, L);
}

// ---- Parallel two-mate parents ----

// M(b, a) *= sum over x's positions g of w_x(g) U_B(g, b) U_A(g, a), kept in
// the scratch slot 0 with B's positions as rows; member 1 first sets M to ones.
void layerabsorb2m(std::int32_t B, std::int32_t A, std::int32_t x, std::int32_t member, std::int32_t s,
                   std::int32_t Lp) {
  auto& v = variables;
  const std::int32_t o = 3 - s, nb = npos(o, B), na = npos(o, A), nx = npos(s, x);
  if (member == 1)
    for (std::int32_t a = 1; a <= na; ++a)
      for (std::int32_t b = 1; b <= nb; ++b) v.fsprob2(b, a, 0) = 1.0;
  FArray<double, 2> G = farray_of<double, 2>(nb, na);
  FArray<double, 1> ua = farray_of<double, 1>(na);
  for (std::int32_t g = 1; g <= nx; ++g) {
    const double w = weight(s, x, g, Lp);
    if (w == 0.0) continue;
    for (std::int32_t a = 1; a <= na; ++a) ua(a) = w * pairvalue(x, s, g, A, a);
    for (std::int32_t b = 1; b <= nb; ++b) {
      const double ub = pairvalue(x, s, g, B, b);
      if (ub == 0.0) continue;
      for (std::int32_t a = 1; a <= na; ++a) G(b, a) += ub * ua(a);
    }
  }
  for (std::int32_t a = 1; a <= na; ++a)
    for (std::int32_t b = 1; b <= nb; ++b) v.fsprob2(b, a, 0) *= G(b, a);
}

// F(b, c) = sum over A's positions a of w_A(a) V(a, c) M(b, a), stored in
// pair table id with the father's position as row.
void layerabsorb3m(std::int32_t B, std::int32_t A, std::int32_t I, std::int32_t id, std::int32_t s, std::int32_t Lp) {
  auto& v = variables;
  const std::int32_t o = 3 - s, nb = npos(o, B), na = npos(o, A), ni = npos(s, I);
  for (std::int32_t c = 1; c <= ni; ++c)
    for (std::int32_t b = 1; b <= nb; ++b) {
      double f = 0.0;
      for (std::int32_t a = 1; a <= na; ++a) {
        const double m = v.fsprob2(b, a, 0);
        if (m != 0.0) f += weight(o, A, a, Lp) * pairvalue(A, o, a, I, c) * m;
      }
      if (s == 1)
        v.fsprob2(c, b, id) = f;
      else
        v.fsprob2(b, c, id) = f;
    }
}

}  // namespace

void absorbpair2(std::int32_t L) {
  auto& lv = likelihoodvar;
  const std::int32_t Lp = L - 1;
  const bool fixed = planfixed();
  if (idsinuse(L) >= idlimit()) return;
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (fixed && lv.doubleabsorb(s, L) == 0) continue;
    const std::int32_t o = 3 - s;
    std::vector<std::int32_t> cand;
    for (std::int32_t k = 1; k <= lv.parentprt2(0, s, Lp); ++k) {
      const std::int32_t x = lv.parentprt2(k, s, Lp);
      if (fixed ? lv.notabsorb2indivq(x, Lp, s) == 0 : count(s, x, Lp) == 2) cand.push_back(x);
    }
    const auto nc = static_cast<std::int32_t>(cand.size());
    if (nc < 2) continue;
    if (!fixed) lv.listdim(3) = std::max(lv.listdim(3), nc);
    std::vector<std::pair<std::int32_t, std::int32_t>> ends;
    for (std::int32_t x : cand) {
      const std::int32_t r = rowof(s, x), a = lv.mate(1, Lp, r), b = lv.mate(2, Lp, r);
      ends.push_back({std::min(a, b), std::max(a, b)});
    }
    // Candidates 1..nc, their mates and whether a group took them.
    const auto candidate = view(std::span<const std::int32_t>(cand));
    const auto endsof = view(std::span<const std::pair<std::int32_t, std::int32_t>>(ends));
    FArray<std::uint8_t, 1> grouped = farray_of<std::uint8_t, 1>(nc);
    for (std::int32_t q = 1; q <= nc; ++q) {
      if (grouped(q) != 0) continue;
      if (idsinuse(L) >= idlimit()) return;
      std::vector<std::int32_t> group{candidate(q)};
      grouped(q) = 1;
      for (std::int32_t u = q + 1; u <= nc; ++u)
        if (grouped(u) == 0 && endsof(u) == endsof(q)) {
          group.push_back(candidate(u));
          grouped(u) = 1;
        }
      const auto l = static_cast<std::int32_t>(group.size());
      if (l < 2) continue;
      // A: the end with exactly one mate outside the group, whose family with B carries no pair table yet.
      std::int32_t A = 0, B = 0, I = 0;
      const auto [A0, B0] = endsof(q);
      for (const auto& [a, b] : {std::pair{A0, B0}, std::pair{B0, A0}}) {
        if (count(o, a, Lp) != l + 1) continue;
        std::int32_t outside = 0;
        const std::int32_t ra = rowof(o, a);
        for (std::int32_t j = 1; j <= lv.nummate(ra, Lp) && outside == 0; ++j) {
          const std::int32_t y = lv.mate(j, Lp, ra);
          if (std::find(group.begin(), group.end(), y) == group.end()) outside = y;
        }
        if (outside == 0 || pairof(familyof(b, outside, o)) != 0) continue;
        A = a, B = b, I = outside;
        break;
      }
      if (A == 0) continue;
      if (!fixed) {
        lv.doubleabsorb(s, L) = 1;
        for (std::int32_t x : group) lv.notabsorb2indivq(x, Lp, s) = 0;
      }
      const std::int32_t d = familyof(B, I, o);
      const bool mates = matesof(o, B, I, Lp);
      const std::int32_t id = newpairtable(d, L);
      std::int32_t member = 0;
      for (const std::int32_t x : group) {
        layerabsorb2m(B, A, x, ++member, s, Lp);
        lv.nummate(rowof(s, x), Lp) = 0;
        dropmate(o, B, x, Lp);
      }
      lv.nummate(rowof(o, A), Lp) = 0;
      dropmate(s, I, A, Lp);
      layerabsorb3m(B, A, I, id, s, Lp);
      const std::int32_t P = s == 1 ? I : B, S = s == 1 ? B : I;
      closepairtable(id, P, S, Lp, mates);
    }
  }
}

void absorbsingle(std::int32_t n, std::int32_t L) {
  auto& lv = likelihoodvar;
  const std::int32_t Lp = L - 1;
  lv.layernew0 = lv.layernew2 = Lp;
  std::int32_t t = 0;
  std::vector<std::int32_t> list;
  auto singles = [&](std::int32_t s) {
    list.clear();
    for (std::int32_t k = 1; k <= lv.parentprt2(0, s, Lp); ++k) {
      const std::int32_t x = lv.parentprt2(k, s, Lp);
      if (count(s, x, Lp) == 1) list.push_back(x);
    }
  };
  if (lv.changedpairiter(L) == INT_MAX) {
    singles(t = 1);
    if (list.empty()) singles(t = 2);
    lv.absorbsingleid(n, L) = static_cast<std::int32_t>(list.size());
    lv.absorbsinglesex(n, L) = static_cast<std::int8_t>(list.empty() ? 0 : t);
    if (list.empty()) return;
  } else {
    if (lv.absorbsingleid(n, L) == 0) return;
    singles(t = lv.absorbsinglesex(n, L));
  }
  bool emptied = false;
  while (!list.empty()) {
    std::vector<std::int32_t> next;
    const std::int32_t o = 3 - t;
    for (std::int32_t x : list) {
      const std::int32_t y = lv.mate(1, Lp, rowof(t, x));
      layerabsorbm(x, y, t);
      lv.nummate(rowof(t, x), Lp) = 0;
      dropmate(o, y, x, Lp);
      const std::int32_t left = count(o, y, Lp);
      if (left == 0) {
        double sum = 0.0;
        for (std::int32_t k = 1; k <= npos(o, y); ++k) sum += weight(o, y, k, Lp);
        lv.xvalue(Lp) *= sum;
        emptied = true;
        auto it = std::find(next.begin(), next.end(), y);
        if (it != next.end()) {
          *it = next.back();
          next.pop_back();
        }
      } else if (left == 1) {
        next.push_back(y);
      }
    }
    list.swap(next);
    t = o;
  }
  if (!planfixed() && emptied) {
    bool anymate = false;
    for (std::int32_t k = 1; k <= lv.parentprt2(0, 1, Lp) && !anymate; ++k)
      anymate = count(1, lv.parentprt2(k, 1, Lp), Lp) > 0;
    if (!anymate) {
      lv.allabsorbedlayer(1) = L;
      lv.allabsorbedlayer(2) = n;
    }
  }
}

void absorbpair(std::int32_t L, std::int32_t n) {
  if (planfixed())
    replaychains(L, n);
  else
    findchains(L);
}

void prune(std::int32_t L) {
  auto& lv = likelihoodvar;
  if (lv.changedpairid(0, L) < 0) lv.changedpairstart(L) = lv.changedpairnum;
  lv.changedpairid(0, L) = 0;
  if (testhooks::noprune != 0) return;
  if (!planfixed()) {
    std::vector<std::int32_t> passes;
    for (std::int32_t n = 1; lv.changedpairiter(L) == INT_MAX || n <= lv.changedpairiter(L); ++n) {
      const std::int32_t first = lv.numpairlist + 1, before = lv.changedpairid(0, L);
      absorbpair(L, n);
      if (lv.changedpairid(0, L) == before) {
        lv.changedpairiter(L) = n - 1;
        break;
      }
      passes.push_back(first);
      passes.push_back(lv.numpairlist);
      absorbsingle(n, L);
      if (lv.allabsorbedlayer(1) == L && lv.allabsorbedlayer(2) == n) {
        lv.changedpairiter(L) = n;
        break;
      }
    }
    if (!passes.empty()) lv.absorbpairiter(L) = passes;
  } else {
    for (std::int32_t n = 1; n <= lv.changedpairiter(L); ++n) {
      absorbpair(L, n);
      absorbsingle(n, L);
    }
  }
  if (lv.allabsorbedlayer(1) != L) absorbpair2(L);
  if (lv.changedpairstart(L) == lv.changedpairnum) lv.changedpairnum += lv.changedpairid(0, L);
}

}  // namespace vorpel
