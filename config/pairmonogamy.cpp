// Pairwise score of a sibship move between single full-sib families: movers
// X leave a family that is a whole cluster (K stay) and join the family H.
// Only full-sib and unrelated pair terms change, so the change is a sum of
// prbfspair and indivlogl terms over X x H and X x K. Large lists take their
// sums from the full-sib row sums (a complement over the rest of the sample),
// large double loops run on two threads, and a move that can no longer be
// accepted ends the sums early.
#include <algorithm>
#include <cstdint>

#include "config/pairscore.hpp"
#include "config/pairscore_internal.hpp"
#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/threads.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel {

namespace {

using List = FArray<std::int32_t, 1>;

FView<const std::int32_t> whole(const List& l, std::int32_t size) {
  return view(l, 1, size);
}

// Column 4 of the listed rows of a work table.
void listrows(List& out, std::int32_t& size, const FArray<std::int32_t, 2>& rows, std::int32_t first, std::int32_t last,
              bool indexed, std::int32_t list) {
  size = last - first + 1;
  out.reallocate(Bounds(1, std::max(size, 1)));
  for (std::int32_t k = first; k <= last; ++k) {
    const std::int32_t r = indexed ? annealvariables.indivlocidx(k, list) : k;
    out(k - first + 1) = rows(r, 4);
  }
}

// Loads the proposed family (movers and host, rows 1..numindiv(2) of
// indivloc2) as a one-family structure and runs the full-sib screen.
bool passesscreen() {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const auto& a = annealvariables;
  const std::int32_t size = a.numindiv(2);
  stoponoutofmemory("CalculatePairLogLMonogamy", [&] {
    lv.maxfsibsize = size;
    v.nchild.reallocate(1, 1);
    v.nchild(1, 1) = static_cast<std::int16_t>(size);
    v.nparent(1) = 1;
    v.nparent(2) = 1;
    lv.numfsibship = 1;
    lv.mate1.reallocate(Bounds(0, 1), Bounds(1, 2));
    lv.mate1.fill(1);
    lv.fsibid.reallocate(1, 1);
    lv.fsibid(1, 1) = 1;
    lv.familyindivloc.reallocate(Bounds(0, 1));
    lv.familyindivloc(0) = 0;
    lv.familyindivloc(1) = static_cast<std::int16_t>(size);
    // The screen reads the family's size from the family tables too.
    lv.clusterfamilysize.reallocate(1);
    lv.clusterfamilysize(1) = size;
    if (!v.familyindiv.allocated() || v.familyindiv.size(1) < size || v.familyindiv.size(1) > 2 * size) {
      v.familyindiv.reallocate(Bounds(1, std::max(size, 1)));
    }
  });
  for (std::int32_t r = 1; r <= size; ++r) v.familyindiv(r) = static_cast<std::int16_t>(a.indivloc2(r, 4));
  std::int32_t ok = 1;
  locussort(ok, 0);
  return ok != 0;
}

// Sum of fs(inner(k), outer(j)) over both lists: each outer member's inner sum
// goes to its own slot, and the slots are added in list order, so the result
// does not depend on the number of threads. Two threads when the outer list
// has at least 7 members and the loop more than 100 pairs.
double doubleloop(const List& outer, std::int32_t nouter, const List& inner, std::int32_t ninner) {
  const auto& fs = variables.prbfspair;
  const auto in = whole(inner, ninner);
  const bool parallel = annealvariables.pairthreads >= 2 && threads::available() && nouter >= 7 &&
                        static_cast<std::int64_t>(nouter) * ninner > 100;
  if (!parallel) {
    double total = 0.0;
    for (std::int32_t j = 1; j <= nouter; ++j) total += pairscore::rowsum(fs, outer(j), ninner, in);
    return total;
  }
  FArray<double, 1> slot{"row sums"};
  slot.allocate(nouter);
  const int before = threads::max_threads();
  threads::set_num_threads(2);
  threads::parallel_for(1, nouter, 1, [&](std::int64_t j) { slot(j) = pairscore::rowsum(fs, outer(j), ninner, in); });
  threads::set_num_threads(before);
  double total = 0.0;
  for (std::int32_t j = 1; j <= nouter; ++j) total += slot(j);
  return total;
}

// The complement of a large list Q: every offspring outside Q's cluster, then
// the other group of that cluster.
struct Complement {
  List c{"complement"};
  std::int32_t size = 0;
};

void buildcomplement(Complement& comp, std::int32_t cluster, const List* rest, std::int32_t nrest) {
  const auto& v = variables;
  comp.c.reallocate(Bounds(1, std::max(v.smplsize, 1)));
  comp.size = 0;
  for (std::int32_t i = 1; i <= v.smplsize; ++i)
    if (v.crindivloc(i, 3) != cluster) comp.c(++comp.size) = i;
  for (std::int32_t k = 1; k <= nrest; ++k) comp.c(++comp.size) = (*rest)(k);
}

// Sum of fs(x, q) over the members q of a list whose complement is comp: the
// row sum of x less its sum over comp. Impossible pairs are kept apart: the
// row sum holds only possible pairs, and the impossible partners of x not met
// in comp are added at the stored mark, as a direct sum would add them.
double complementsum(std::int32_t x, const Complement& comp) {
  const auto& v = variables;
  const auto& fs = v.prbfspair;
  const std::int32_t nimp = v.numimpossiblefs(x);
  const double rowsum = nimp > 0 ? -v.prbpairsum(x) : v.prbpairsum(x);
  double sum = 0.0;
  std::int32_t met = 0;
  for (std::int32_t k = 1; k <= comp.size; ++k) {
    const double e = static_cast<double>(fs(comp.c(k), x));
    if (e < kImpossiblePair)
      ++met;
    else
      sum += e;
  }
  return rowsum - sum + (nimp - met) * static_cast<double>(kImpossibleMark);
}

// The row sums exist (rebuilt whenever the full-sib matrix was remade).
void ensurerowsums() {
  if (!variables.prbpairsum.allocated()) setsumsibprb();
}

}  // namespace

void calculatepairloglmonogamy(FArray<double, 1>& acc, double thr) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t n = v.smplsize, half = n / 2;
  const std::int32_t n3 = a.numindivlocidx(3), n2 = a.numindivlocidx(2);

  // Exclusion screen of the proposed family.
  if (static_cast<std::int64_t>(n2) * n3 > 2 * static_cast<std::int64_t>(v.numloci) &&
      v.locuscodomnoerrorloc.allocated() && v.locuscodomnoerrorloc(1) < v.locuscodomnoerrorloc(3) && !passesscreen()) {
    acc(2) = kImpossibleLogL;
    return;
  }

  List X{"movers"}, H{"host"}, K{"stay"};
  std::int32_t nx = 0, nh = 0, nk = 0;
  stoponoutofmemory("CalculatePairLogLMonogamy", [&] {
    if (v.allmonogamy == 1) {
      listrows(X, nx, a.indivloc2, 1, n3, false, 0);
      listrows(H, nh, a.indivloc2, n3 + 1, a.numindiv(2), false, 0);
    } else {
      listrows(X, nx, a.indivloc2, 1, n3, true, 3);
      listrows(H, nh, a.indivloc2, 1, n2, true, 2);
    }
    listrows(K, nk, a.indivloc1, 1, a.numindiv(1), false, 0);
  });
  if (nx < 1) return;
  const auto& fs = v.prbfspair;
  const auto& u = v.indivlogl;
  const double ux = pairscore::singlesum(u, nx, whole(X, nx));
  const double uh = pairscore::singlesum(u, nh, whole(H, nh));
  const double uk = pairscore::singlesum(u, nk, whole(K, nk));
  const std::int32_t movercluster = v.crindivloc(X(1), 3);
  Complement comp;

  if (v.allmonogamy == 0) {
    double old = acc(1);
    double pairs = 0.0;
    if (nk > half) {
      ensurerowsums();
      stoponoutofmemory("CalculatePairLogLMonogamy", [&] { buildcomplement(comp, movercluster, &X, nx); });
      for (std::int32_t j = 1; j <= nx; ++j) pairs += complementsum(X(j), comp);
    } else {
      for (std::int32_t j = 1; j <= nx; ++j) pairs += pairscore::rowsum(fs, X(j), nk, whole(K, nk));
    }
    old += pairs - nx * uk + (nh - nk) * ux;
    // New side, stopped once it has fallen below what acceptance needs: every
    // term fs(h, x) - u(h) is at most 0, so the sum only falls further.
    for (std::int32_t j = 1; j <= nx; ++j) {
      acc(2) += pairscore::rowsum(fs, X(j), nh, whole(H, nh)) - uh;
      if (acc(2) < old + thr) break;
    }
    acc(1) = old;
    return;
  }

  // Both sexes monogamous.
  const std::int32_t state = nk > half ? 1 : nx > half ? 2 : (n2 > half && nx == 1) ? 3 : 0;
  if (state > 0) {
    ensurerowsums();
    stoponoutofmemory("CalculatePairLogLMonogamy", [&] {
      if (state == 1) buildcomplement(comp, movercluster, &X, nx);
      if (state == 2) buildcomplement(comp, movercluster, &K, nk);
      if (state == 3) buildcomplement(comp, v.crindivloc(H(1), 3), nullptr, 0);
    });
  }

  if (nx == 1) {
    const std::int32_t x = X(1);
    const double sk = state == 1 ? complementsum(x, comp) : pairscore::rowsum(fs, x, nk, whole(K, nk));
    const double sh = state == 3 ? complementsum(x, comp) : pairscore::rowsum(fs, x, nh, whole(H, nh));
    acc(1) += sk + uh + (nh - nk) * u(x);
    acc(2) += sh + uk;
    return;
  }

  // Old-side lists: A outer, B inner.
  const bool swap = state == 2 || (state == 0 && nk < nx);
  const List& A = swap ? K : X;
  const List& B = swap ? X : K;
  const std::int32_t na = swap ? nk : nx, nb = swap ? nx : nk;
  const double ub = swap ? ux : uk;
  const bool mode1 = static_cast<std::int64_t>(nx) * nh < static_cast<std::int64_t>(na) * nb && nk >= 1 && state == 0 &&
                     v.fulllikelihoodmethodq == 0;
  if (mode1) {
    // The cheaper new side first; the old side stops once it is clearly beyond reach.
    double pairs = 0.0;
    for (std::int32_t j = 1; j <= nx; ++j) pairs += pairscore::rowsum(fs, X(j), nh, whole(H, nh));
    acc(2) += pairs;
    const double newv = acc(2);
    const double stop = newv - thr + std::max(-newv / na, 1000.0);
    double old = acc(1) + nh * ux + nx * uh;
    for (std::int32_t j = 1; j <= na; ++j) {
      old += pairscore::rowsum(fs, A(j), nb, whole(B, nb)) - nb * u(A(j)) - ub;
      if (old > stop) break;
    }
    acc(1) = old;
    return;
  }

  double pairs = 0.0;
  if (state == 1)
    for (std::int32_t j = 1; j <= nx; ++j) pairs += complementsum(X(j), comp);
  else if (state == 2)
    for (std::int32_t j = 1; j <= nk; ++j) pairs += complementsum(K(j), comp);
  else if (nk > 0)
    pairs = doubleloop(A, na, B, nb);
  acc(1) += nh * ux + nx * uh + pairs - nk * ux - nx * uk;
  acc(2) += nx <= nh ? doubleloop(X, nx, H, nh) : doubleloop(H, nh, X, nx);
}

}  // namespace vorpel
