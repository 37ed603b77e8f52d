// Candidate-parent proposal of a move: which offspring change their assigned
// candidate father or mother, from what to what. A parentage move gives one
// parent of the mover a new candidate (or none); a sibship move lets the
// candidates follow the new parents (sibshipassign.cpp). Both end in the same
// final screens.
//
// Every process draws the same proposal from the shared stream: each decision
// takes its ran2 draws in a fixed order and number.
#include <cassert>
#include <cmath>
#include <cstdint>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "config/parentagework.hpp"
#include "control/random.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace parentagework {

void addentry(std::int32_t s, std::int32_t m, std::int32_t oldc, std::int32_t newc) {
  auto& a = annealvariables;
  const std::int32_t k = ++a.numindivparentage(s);
  a.indivparentage(k, s) = m;
  a.inferparentage(k, s, 1) = oldc;
  a.inferparentage(k, s, 2) = newc;
}

std::int32_t bestcandidate(std::int32_t j, std::int32_t s, bool& used) {
  const auto& v = variables;
  const std::int32_t b = v.numbestcnd(s, j);
  used = false;
  if (b <= 0) return 0;
  if (b == 5) {
    const double u = ran2();
    if (!(u <= static_cast<double>(v.prbbestcnd1(s, j)) || u < 0.0001)) return 0;
  }
  used = true;
  const std::int32_t first = 5 * s - 4;
  std::int32_t c = v.bestcnd(first, j);
  if (b > 1) {
    const double u = ran2();
    for (std::int32_t k = first; k <= first + b - 1; ++k)
      if (u <= v.prbbestcnd(k, j)) {
        c = v.bestcnd(k, j);
        break;
      }
  }
  return c;
}

bool freecandidate(std::int32_t c, std::int32_t lo, std::int32_t hi) {
  const auto& v = variables;
  const auto& a = annealvariables;
  for (std::int32_t r = lo; r <= hi; ++r)
    if (v.knownprntq(c, r) != 0 || a.unassignedcnd(c, r) != 1) return false;
  return true;
}

}  // namespace parentagework

namespace {

using parentagework::addentry;
using parentagework::filterentries;
using parentagework::Work;

// ⌊1 + u·m⌋: a position uniform over 1..m.
std::int32_t positionof(std::int32_t m, double u) {
  return static_cast<std::int32_t>(std::floor(1.0 + u * static_cast<double>(m)));
}

// Members of the families of local parent p of role r in focal slot 1, in
// family order and member order, passed to f(member); stops early when f
// returns false, and then returns false.
template <typename F>
bool foreachoffspring(std::int32_t p, std::int32_t r, F&& f) {
  const auto& a = annealvariables;
  const auto& loc = *a.locpartner1;
  const auto& part = *a.partner1;
  const std::int32_t off = loc(a.lparent1(r) + p);
  for (std::int32_t e = off + 1; e <= off + a.numpartner1(p, r); ++e) {
    const std::int32_t fam = part(e);
    for (std::int32_t j = a.sibloc1(fam - 1) + 1; j <= a.sibloc1(fam); ++j)
      if (!f(static_cast<std::int32_t>(a.familymember1(j)))) return false;
  }
  return true;
}

// Column s of the free-candidate lists, rebuilt when stale (element 0 = -1).
void freshfreelist(FArray<std::int32_t, 2>& freecnd, std::int32_t s, std::int32_t lo, std::int32_t hi) {
  if (freecnd(0, s) != -1) return;
  std::int32_t m = 0;
  for (std::int32_t c = 1; c <= variables.numcandidate(s); ++c)
    if (parentagework::freecandidate(c, lo, hi)) freecnd(++m, s) = c;
  freecnd(0, s) = m;
}

// Steps of the parentage move: a new candidate (or none) for the mover's
// parent of sex cndchange(3) and all its offspring. False: no admissible proposal.
bool parentagemove(const FArray<std::int32_t, 1>& localid, FArray<std::int32_t, 1>& cndchange,
                   FArray<std::int32_t, 2>& freecnd, const FArray<std::int32_t, 1>& numfreecnd) {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t s = cndchange(3);
  const std::int32_t o = 3 - s;
  const std::int32_t i = a.moveindiv;
  const bool mono = v.numsex == 1;
  const std::int32_t lo = mono ? 1 : s, hi = mono ? 2 : s;
  const std::int32_t index = mono ? 0 : s;

  // Known parents are never changed: no offspring of the parent (of a selfed
  // mover's parent in either role) may have one.
  for (std::int32_t r : {s, o}) {
    if (r == o && !(mono && a.movefamily(1) == a.movefamily(2))) break;
    if (v.numknownprnt(r) <= 0) continue;
    if (!foreachoffspring(localid(r), r, [&](std::int32_t x) { return v.indivparent(x, r) <= 0; })) return false;
  }

  const std::int32_t oldc = v.inferparent(i, s);
  cndchange(1) = oldc;
  std::int32_t newc = -1;
  if (oldc > 0) {
    if (mono && v.anyknownprntq(o) != 0) {
      // The same individual is a parent in the other role: its families there
      // must hold no known parent either.
      if (v.knownprntq(oldc, o) > 0) return false;
      const std::int32_t me = v.crindivloc(i, s);
      for (std::int32_t f = 1; f <= a.numberfsfamily1; ++f)
        for (std::int32_t j = a.sibloc1(f - 1) + 1; j <= a.sibloc1(f); ++j) {
          const std::int32_t x = a.familymember1(j);
          if (v.crindivloc(x, o) != me) break;
          if (v.indivparent(x, o) > 0) return false;
        }
    }
    if (ran2() >= 0.99) newc = 0;
  }
  if (newc < 0) {
    if (numfreecnd(index) == 0) return false;
    if (v.numcandidate(s) >= 10 && v.numbestcnd(s, i) == 0) return false;
    freshfreelist(freecnd, s, lo, hi);
    const std::int32_t m = freecnd(0, s);
    if (m == 0) return false;
    if (m == 1) {
      newc = freecnd(1, s);
    } else if (v.numcandidate(s) <= 9) {
      newc = freecnd(positionof(m, ran2()), s);
    } else {
      bool used = false;
      newc = parentagework::bestcandidate(i, s, used);
      if (newc > 0 && !parentagework::freecandidate(newc, lo, hi)) newc = 0;
      if (newc <= 0) newc = freecnd(positionof(m, ran2()), s);
    }
  }
  cndchange(2) = newc;

  // Every offspring of the parent changes with it.
  foreachoffspring(localid(s), s, [&](std::int32_t x) {
    addentry(s, x, oldc, newc);
    return true;
  });
  if (mono && a.numindivparentage(s) > 0 && v.sibshipdone(o) == 0) {
    // The same individual as a parent of the other role.
    for (std::int32_t q = 1; q <= a.nparent1(o); ++q) {
      if (focalparent(1, o, q) != a.movefamily(s)) continue;
      foreachoffspring(q, o, [&](std::int32_t x) {
        if (v.indivparent(x, o) <= 0) addentry(o, x, oldc, newc);
        return true;
      });
      break;
    }
  }
  return true;
}

// Parentage moves: no entry may give a known parent's offspring another
// candidate, and under the selfing model a selfed offspring must keep one
// candidate in both roles. False: no admissible proposal.
bool knownandselfingscreen() {
  auto& v = variables;
  auto& a = annealvariables;
  auto& mark = a.selectedprntidxq2;
  auto& row = v.kdxtgt;
  const bool selfing = selfingmodel();
  bool ok = true;
  for (std::int32_t r = 1; r <= 2 && ok; ++r) {
    if (v.numknownprnt(r) <= 0 && !selfing) continue;
    const std::int32_t o = 3 - r;
    // The entries of the other role by offspring.
    if (selfing)
      for (std::int32_t k = 1; k <= a.numindivparentage(o); ++k) {
        mark(a.indivparentage(k, o)) = 1;
        row(a.indivparentage(k, o)) = k;
      }
    for (std::int32_t k = 1; k <= a.numindivparentage(r) && ok; ++k) {
      const std::int32_t m = a.indivparentage(k, r);
      const std::int32_t newc = a.inferparentage(k, r, 2);
      if (newc <= 0) continue;
      if (v.indivparent(m, r) > 0) ok = false;
      if (ok && selfing && v.crindivloc(m, 1) == v.crindivloc(m, 2)) {
        const std::int32_t other = mark(m) != 0 ? a.inferparentage(row(m), o, 2) : v.inferparent(m, o);
        if (std::max(other, v.indivparent(m, o)) != newc) ok = false;
      }
    }
    if (selfing)
      for (std::int32_t k = 1; k <= a.numindivparentage(o); ++k) mark(a.indivparentage(k, o)) = 0;
  }
  return ok;
}

// Haploid offspring have no father: their father entries go, and a candidate
// father left only with haploid offspring in indivloc1 loses them too.
void haploidfathers() {
  const auto& v = variables;
  auto& a = annealvariables;
  if (v.smplsizedh(1) < 1 || a.numindivparentage(1) == 0) return;
  filterentries(1, [&](std::int32_t k) { return v.offploid(a.indivparentage(k, 1)) != 1; });
  const std::int32_t n = a.numindivparentage(1);
  for (std::int32_t k = 1; k <= n; ++k) a.inferparentage(k, 1, 1) = v.inferparent(a.indivparentage(k, 1), 1);
  // Each old candidate once (several entries may share it).
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t x = a.inferparentage(k, 1, 1);
    if (x <= 0) continue;
    bool seen = false;
    for (std::int32_t q = 1; q < k && !seen; ++q) seen = a.inferparentage(q, 1, 1) == x;
    if (seen) continue;
    std::int32_t haploid = 0, diploid = 0;
    for (std::int32_t r = 1; r <= a.numindiv(1); ++r) {
      const std::int32_t m = a.indivloc1(r, 4);
      if (v.inferparent(m, 1) != x) continue;
      if (v.offploid(m) == 1)
        ++haploid;
      else
        ++diploid;
    }
    if (haploid == 0 || diploid > 0) continue;
    for (std::int32_t r = 1; r <= a.numindiv(1); ++r) {
      const std::int32_t m = a.indivloc1(r, 4);
      if (v.inferparent(m, 1) == x && v.offploid(m) == 1) addentry(1, m, x, 0);
    }
  }
}

// The proposal tables hold at least n entries per sex; larger moves replace them.
void growproposal(std::int32_t n) {
  auto& a = annealvariables;
  if (a.indivparentage.allocated() && a.indivparentage.size(1) >= n) return;
  a.indivparentage.deallocate();
  a.inferparentage.deallocate();
  a.indivparentage.allocate(n, 2);
  a.inferparentage.allocate(n, 2, 2);
}

}  // namespace

void parentageassign(const FArray<std::int32_t, 1>& groupsize, const FArray<std::int32_t, 1>& crnumassign,
                     std::int32_t hostkind, const FArray<std::int32_t, 1>& localid, FArray<std::int32_t, 1>& cndchange,
                     [[maybe_unused]] std::int32_t cndlistlen, FArray<std::int32_t, 2>& freecnd,
                     std::int32_t knownsibsex, const FArray<std::int32_t, 1>& numfreecnd, std::int32_t& assignok) {
  const auto& v = variables;
  auto& a = annealvariables;
  if (v.allcandidate < 1) {
    assignok = 1;
    return;
  }
  const std::int32_t n = groupsize(3) + (a.movingtype == 1 ? groupsize(4) : 0);
  growproposal(n);
  a.numindivparentage(1) = 0;
  a.numindivparentage(2) = 0;
  if (n < 1) {
    assignok = 1;
    return;
  }
  assignok = 0;
  assert(freecnd.ubound(1) == cndlistlen);

  Work w;
  bool ok = true;
  if (a.movingtype == 2) {
    // A parentage move writes no rows: the haploid screen's indivloc1 is empty.
    assert(a.numindiv(1) == 0 && "a parentage move has no rows in indivloc1");
    ok = parentagemove(localid, cndchange, freecnd, numfreecnd);
  } else {
    const std::int32_t m3 = a.numindivlocidx(3);
    w.moverow.allocate(std::max(m3, 1));
    for (std::int32_t k = 1; k <= m3; ++k) w.moverow(k) = a.indivlocidx(k, 3);
    w.newcnd.allocate(std::max({a.numindiv(2), m3 + a.numindivlocidx(2), 1}));
    if (v.numsex == 1) w.mdx.allocate(std::max(m3, 1), 2);
    parentagework::sibshipassign(crnumassign, hostkind, knownsibsex, w);
  }
  configwork::checkscratchclear("ParentageAssign");
  if (!ok) return;

  // Final screens.
  for (std::int32_t s = 1; s <= 2; ++s)
    filterentries(s, [&](std::int32_t k) { return a.inferparentage(k, s, 1) != a.inferparentage(k, s, 2); });
  if (a.movingtype == 2) {
    ok = knownandselfingscreen();
    configwork::checkscratchclear("ParentageAssign");
    if (!ok) return;
  }
  haploidfathers();
  assignok = 1;
}

}  // namespace vorpel
