// Candidate reconciliation of a sibship move: the moved individuals take the
// candidate of their new parent where the move's tables show one, or lose
// their own, or bring it along, or give a new parent a drawn candidate; known
// parents travel with their offspring and settle the candidates of the
// parents they stand behind.
//
// Draws, per moved individual: at most one decision draw (0.1 for a new
// parent, 0.01 / 0.11 for an existing one), one draw against 0.75, then the
// candidate draw; in the monoecious role 2 possibly one rounding draw; per sex
// at most one draw of 0.5 in the haplodiploid case.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "config/configwork.hpp"
#include "config/parentagework.hpp"
#include "control/random.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel::parentagework {

namespace {

constexpr std::int32_t kUnbounded = std::numeric_limits<std::int32_t>::max();

// One touched individual: its number and its row (table 1 or 2).
struct Touched {
  std::int32_t id;
  std::int32_t table;
  std::int32_t row;
};

// The row of the k-th individual of index list `list` (3 and 2: indivloc2; 1: indivloc1).
Touched touched(std::int32_t list, std::int32_t k) {
  const auto& a = annealvariables;
  const std::int32_t row = a.indivlocidx(k, list);
  const std::int32_t table = list == 1 ? 1 : 2;
  return {(*a.indivloc12(table))(row, 4), table, row};
}

// Parent of sex s of a touched individual after the move.
std::int32_t newparent(const Touched& t, std::int32_t s) {
  return (*annealvariables.indivloc12(t.table))(t.row, s);
}

// The sibship pass of one call: the moved individuals, the limit, the
// held-candidate list and the registration marks.
class SibshipPass {
 public:
  SibshipPass(std::int32_t hostkind, std::int32_t knownsibsex, Work& w)
      : v_(variables), a_(annealvariables), w_(w), hostkind_(hostkind), knownsibsex_(knownsibsex) {
    m_ = a_.numindivlocidx(3);
    r_ = a_.numindivlocidx(2);
    mono_ = v_.numsex == 1;
    selfing_ = selfingmodel();
  }

  // Registration of the parents of list 2 (both roles once when monoecious).
  void registerroles(std::int32_t s) {
    if (!mono_) {
      registerrole(s, limit_);
    } else if (!registered_) {
      registerrole(1, kUnbounded);
      registerrole(2, kUnbounded);
    }
    registered_ = true;
  }

  void clearregistration() {
    for (std::int32_t k = 1; k <= nreg_; ++k) a_.selectedprntidxq1(v_.kdxtgt(k)) = 0;
    nreg_ = 0;
    registered_ = false;
  }

  // The pass over the moved individuals for sex s, then its entries.
  void sex(std::int32_t s, const FArray<std::int32_t, 1>& crnumassign) {
    if (v_.numcandidate(s) < 1 || v_.sibshipdone(s) != 0) return;
    if (s == 1 && (v_.smplsizedh(2) == 0 || (v_.offploid(a_.moveindiv) == 1 && allmovedhaploid()))) return;
    s_ = s;
    for (std::int64_t j = 1; j <= w_.newcnd.size(1); ++j) w_.newcnd(j) = -1;
    limit_ = v_.monogamy(3 - s) != 0 && !mono_ ? 1 : kUnbounded;
    nheld_ = 0;
    if (crnumassign(s) > 0)
      for (std::int32_t j = 1; j <= std::min(m_, limit_); ++j) {
        const std::int32_t cur = v_.inferparent(moved(j).id, s);
        if (cur > 0) {
          ++nheld_;
          a_.indivloc3(nheld_, 1) = cur;
          a_.indivloc3(nheld_, 2) = j;
        }
      }
    registerroles(s);
    for (std::int32_t k = 1; k <= m_; ++k) {
      if (w_.newcnd(k) != -1) continue;
      const Touched t = moved(k);
      // A haploid son has no father: his paternal number only groups him with
      // his mother's other sons and must not decide the candidate of that
      // father, whose other offspring the move's tables need not hold.
      if (s == 1 && v_.offploid(t.id) == 1) continue;
      const std::int32_t np = newparent(t, s);
      if (np == v_.crindivloc(t.id, s)) continue;
      if (!decide(k, t, np)) break;
    }
    if (!mono_) clearregistration();
    entries(s);
  }

 private:
  Touched moved(std::int32_t k) const {
    const std::int32_t row = w_.moverow(k);
    return {a_.indivloc2(row, 4), 2, row};
  }

  bool allmovedhaploid() const {
    for (std::int32_t k = 1; k <= m_; ++k)
      if (v_.offploid(moved(k).id) != 1) return false;
    return true;
  }

  void registerrole(std::int32_t role, std::int32_t lim) {
    // A haploid son carries no father candidate: fathers are registered from
    // their diploid rows first, and only a father with haploid rows alone
    // from those (with none).
    const bool sons = role == 1 && v_.smplsizedh(1) > 0;
    for (const bool haploidpass : {false, true}) {
      if (haploidpass && !sons) break;
      std::int32_t prev = -1;
      for (std::int32_t j = 1; j <= std::min(r_, lim); ++j) {
        const Touched t = touched(2, j);
        if (sons && (v_.offploid(t.id) == 1) != haploidpass) continue;
        const std::int32_t p = newparent(t, role);
        if (p != prev && a_.selectedprntidxq1(p) == 0) {
          a_.selectedprntidxq1(p) = v_.inferparent2(t.id, role) + 1;
          v_.kdxtgt(++nreg_) = p;
        }
        prev = p;
      }
    }
  }

  // A drawn candidate: uniform over all candidates of the sex with at most 9,
  // else from the individual's best-candidate lists (uniform when the gate
  // fails); 0 when the lists are empty.
  std::int32_t drawcandidate(std::int32_t id) const {
    const std::int32_t nc = v_.numcandidate(s_);
    if (nc <= 9) return static_cast<std::int32_t>(std::floor(1.0 + ran2() * static_cast<double>(nc)));
    if (v_.numbestcnd(s_, id) <= 0) return 0;
    bool used = false;
    const std::int32_t c = bestcandidate(id, s_, used);
    if (used) return c;
    return static_cast<std::int32_t>(std::floor(1.0 + ran2() * static_cast<double>(nc)));
  }

  // Whether drawn candidate c may be given: free (in both roles when
  // monoecious), not yet proposed at positions 1..upto, and in the monoecious
  // role 2 not a value already proposed in role 1.
  bool acceptable(std::int32_t c, std::int32_t upto) const {
    if (c == 0) return false;
    if (!freecandidate(c, mono_ ? 1 : s_, mono_ ? 2 : s_)) return false;
    for (std::int32_t j = 1; j <= upto; ++j)
      if (w_.newcnd(j) == c) return false;
    if (mono_ && s_ == 2)
      for (std::int32_t k = 1; k <= a_.numindivparentage(1); ++k)
        if (a_.inferparentage(k, 1, 2) == c) return false;
    return true;
  }

  // Monoecious role 2: a moved individual that becomes selfed and has a role-1
  // entry with another new value takes that value (u >= 0.5) or imposes c on it.
  void matchselfed(const Touched& t, std::int32_t& c) const {
    if (!(mono_ && s_ == 2) || newparent(t, 1) != newparent(t, 2)) return;
    for (std::int32_t k = 1; k <= a_.numindivparentage(1); ++k) {
      if (a_.indivparentage(k, 1) != t.id) continue;
      if (a_.inferparentage(k, 1, 2) == c) return;
      if (ran2() >= 0.5)
        c = a_.inferparentage(k, 1, 2);
      else
        a_.inferparentage(k, 1, 2) = c;
      return;
    }
  }

  // Gives value c (flag f) to moved position k and the positions that go
  // with it. False when one decision covers every moved individual (limit 1).
  bool propagate(std::int32_t k, std::int32_t np, std::int32_t c, std::int32_t f) {
    if (limit_ == 1) {
      for (std::int32_t j = 1; j <= m_; ++j) w_.newcnd(j) = c;
      return false;
    }
    const std::int32_t curparent = v_.crindivloc(moved(k).id, s_);
    for (std::int32_t j = 1; j <= m_; ++j) {
      const Touched t = moved(j);
      if (newparent(t, s_) == np && (f != 0 || v_.crindivloc(t.id, s_) == curparent)) w_.newcnd(j) = c;
    }
    return true;
  }

  // The moved individual keeps no candidate, or one held by a sib that
  // already has np as parent (the sibship held together by the other sex).
  bool fallback(std::int32_t k, std::int32_t np, std::int32_t cur) {
    if (cur != 0) return propagate(k, np, 0, 0);
    if (3 - knownsibsex_ == s_)
      for (std::int32_t e = 1; e <= nheld_; ++e) {
        const std::int32_t pos = a_.indivloc3(e, 2);
        if (pos == k) continue;
        const Touched t = moved(pos);
        if (newparent(t, s_) == np && v_.crindivloc(t.id, s_) == np) {
          w_.newcnd(k) = a_.indivloc3(e, 1);
          return true;
        }
      }
    return limit_ != 1;
  }

  // The candidate of moved position k, whose parent of the sex changes to np.
  // False ends the loop over the moved individuals.
  bool decide(std::int32_t k, const Touched& t, std::int32_t np) {
    const std::int32_t cur = v_.inferparent(t.id, s_);
    if (np > v_.crnumfamily(s_)) {
      // A new parent: a drawn candidate with probability 0.1.
      if (ran2() < 0.1) {
        std::int32_t c = drawcandidate(t.id);
        if (acceptable(c, m_)) {
          matchselfed(t, c);
          return propagate(k, np, c, 0);
        }
      }
      return fallback(k, np, cur);
    }
    const std::int32_t c0 = a_.selectedprntidxq1(np) - 1;
    if (mono_) {
      // No change draw: the individual's other-role candidate when it stays
      // (or becomes) selfed by np, the registered one, or a later mover's.
      const std::int32_t o = 3 - s_;
      std::int32_t c = 0;
      if (v_.crindivloc(t.id, o) == np && newparent(t, o) == np) {
        c = v_.inferparent(t.id, o);
      } else if (c0 > 0) {
        c = c0;
      } else {
        bool found = false;
        for (std::int32_t col = 1; col <= 2 && !found; ++col)
          for (std::int32_t e = 1; e <= w_.mdxcount[col] && !found; ++e) {
            const std::int32_t pos = w_.mdx(e, col);
            if (pos <= k) continue;
            const Touched u = moved(pos);
            if (newparent(u, col) == np) {
              c = v_.inferparent(u.id, col);
              found = true;
            }
          }
      }
      if (c > 0) return propagate(k, np, c, 0);
      return fallback(k, np, cur);
    }
    if (c0 < 0) {
      // Not registered: a candidate that another mover brings to np.
      for (std::int32_t e = 1; e <= nheld_; ++e) {
        const std::int32_t pos = a_.indivloc3(e, 2);
        const std::int32_t c = a_.indivloc3(e, 1);
        if (pos != k && c != cur && newparent(moved(pos), s_) == np) return propagate(k, np, c, 0);
      }
      return fallback(k, np, cur);
    }
    const double t0 = cur > 0 ? 0.11 : 0.01;
    if (ran2() >= t0) {
      if (c0 > 0) return propagate(k, np, c0, 0);
      return fallback(k, np, cur);
    }
    // A change of the parent's candidate: dropped, brought by the mover, or drawn.
    std::int32_t c = 0, f = 0;
    if (c0 > 0) {
      c = 0;
      f = -1;
    } else if (cur > 0 && ran2() > 0.75) {
      c = cur;
      f = 1;
    } else {
      c = drawcandidate(t.id);
      if (!acceptable(c, static_cast<std::int32_t>(w_.newcnd.size(1)))) return fallback(k, np, cur);
      f = 1;
    }
    if (limit_ == 1) {
      if (r_ >= 1 && newparent(touched(2, 1), s_) == np)
        for (std::int32_t j = 1; j <= r_; ++j) w_.newcnd(m_ + j) = c;
    } else {
      for (std::int32_t j = 1; j <= r_; ++j)
        if (newparent(touched(2, j), s_) == np) w_.newcnd(m_ + j) = c;
    }
    if (c > 0 || cur > 0 || f != 0) return propagate(k, np, c, f);
    return fallback(k, np, 0);
  }

  // The entries of sex s from newcnd.
  void entries(std::int32_t s) {
    if (m_ < 1) return;
    if (v_.allmonogamy == 1 && !mono_ && v_.numknownprnt(s) == 0) {
      // One family moves as a whole: one decision for the moved rows, one for list 2.
      const std::int32_t x1 = v_.inferparent(moved(1).id, s);
      if (w_.newcnd(1) >= 0 && w_.newcnd(1) != x1)
        for (std::int32_t k = 1; k <= m_; ++k) addentry(s, moved(k).id, x1, w_.newcnd(1));
      if (r_ >= 1 && w_.newcnd(m_ + 1) >= 0) {
        const std::int32_t x2 = v_.inferparent(touched(2, 1).id, s);
        for (std::int32_t j = 1; j <= r_; ++j) addentry(s, touched(2, j).id, x2, w_.newcnd(m_ + 1));
      }
      return;
    }
    if (!haplodiploidcarry(s)) {
      for (std::int32_t k = 1; k <= m_; ++k) {
        const Touched t = moved(k);
        const std::int32_t c = w_.newcnd(k);
        const std::int32_t cur = v_.inferparent(t.id, s);
        if (c < 0 || c == cur) continue;
        if (selfedagainstknown(t, s, c)) continue;
        addentry(s, t.id, cur, c);
      }
    }
    // List-2 rows that have no entry yet.
    auto& mark = a_.selectedindivq;
    const std::int32_t before = a_.numindivparentage(s);
    for (std::int32_t k = 1; k <= before; ++k) mark(a_.indivparentage(k, s)) = &a_.truetgt;
    for (std::int32_t j = 1; j <= r_; ++j) {
      const std::int32_t c = w_.newcnd(m_ + j);
      const std::int32_t id = touched(2, j).id;
      if (c >= 0 && *mark(id) == 0) addentry(s, id, v_.inferparent(id, s), c);
    }
    for (std::int32_t k = 1; k <= before; ++k) mark(a_.indivparentage(k, s)) = &a_.falsetgt;
  }

  // Under the selfing model: an individual whose two new parents are one and
  // who has a known parent of the other role other than c.
  bool selfedagainstknown(const Touched& t, std::int32_t s, std::int32_t c) const {
    if (!selfing_) return false;
    const std::int32_t k = v_.indivparent(t.id, 3 - s);
    return k > 0 && k != c && newparent(t, 1) == newparent(t, 2);
  }

  // Haplodiploid data, a diploid mover into another cluster whose host father
  // has only haploid offspring there: with probability 0.5 the movers' father
  // candidate goes with them to the host father. True when it did (the moved
  // rows then get no entry).
  bool haplodiploidcarry(std::int32_t s) {
    if (v_.smplsizedh(1) < 1 || s != 1 || v_.offploid(a_.moveindiv) != 2 || hostkind_ != 2) return false;
    std::int32_t x = 0;
    for (std::int32_t k = 1; k <= m_; ++k) {
      const Touched t = moved(k);
      if (w_.newcnd(k) < 0 || v_.offploid(t.id) != 2) continue;
      const std::int32_t cur = v_.inferparent(t.id, 1);
      if (cur < 0) break;
      if (cur != 0 && w_.newcnd(k) != cur) {
        x = cur;
        break;
      }
    }
    if (x <= 0) return false;
    for (std::int32_t r = 1; r <= a_.numindiv(1); ++r) {
      const std::int32_t m = a_.indivloc1(r, 4);
      if (v_.offploid(m) == 2 && v_.inferparent(m, 1) == x) return false;
    }
    const std::int32_t hf = a_.hostfamily(1);
    for (std::int32_t j = 1; j <= r_; ++j) {
      const Touched t = touched(2, j);
      if (newparent(t, 1) == hf && v_.offploid(t.id) != 1) return false;
    }
    if (ran2() > 0.5) return false;
    for (std::int32_t r = 1; r <= a_.numindiv(1); ++r) {
      const std::int32_t m = a_.indivloc1(r, 4);
      if (v_.inferparent(m, 1) == x) addentry(1, m, x, 0);
    }
    for (std::int32_t j = 1; j <= r_; ++j) {
      const Touched t = touched(2, j);
      if (newparent(t, 1) == hf) addentry(1, t.id, 0, x);
    }
    return true;
  }

  Variables& v_;
  AnnealVariables& a_;
  Work& w_;
  std::int32_t hostkind_, knownsibsex_;
  std::int32_t m_ = 0, r_ = 0, s_ = 1, limit_ = kUnbounded, nheld_ = 0, nreg_ = 0;
  bool mono_ = false, selfing_ = false, registered_ = false;
};

// Calls f(touched individual) for the individuals of index lists 3, 2, 1 in that order.
template <typename F>
void foreachtouched(F&& f) {
  const auto& a = annealvariables;
  for (std::int32_t list = 3; list >= 1; --list)
    for (std::int32_t k = 1; k <= a.numindivlocidx(list); ++k) f(touched(list, k));
}

// Whether the mover or an individual of the lists has a known parent of sex r.
bool knownparentflag(std::int32_t r) {
  const auto& v = variables;
  if (v.numknownprnt(r) <= 0) return false;
  if (v.indivparent(annealvariables.moveindiv, r) > 0) return true;
  bool any = false;
  foreachtouched([&](const Touched& t) { any = any || v.indivparent(t.id, r) > 0; });
  return any;
}

// Known parents of sex r travel with their offspring: the parents they stand
// behind take them as candidate, and every touched offspring follows the
// candidate its parent settles to. Where the touched offspring of one parent
// would settle it differently, the first met in list order 3, 2, 1 decides:
// first among the offspring with an entry (its new value), then, for a parent
// without an entry or settled to none, the first offspring's current candidate.
void settleknown(std::int32_t r) {
  auto& v = variables;
  auto& a = annealvariables;
  auto& pmark = a.selectedprntidxq1;
  auto& emark = a.selectedprntidxq3;
  auto& plist = v.kdxtgt;
  const bool selfing = selfingmodel();
  std::int32_t nmarked = 0;
  auto markparent = [&](std::int32_t p, std::int32_t value) {
    if (pmark(p) == 0) plist(++nmarked) = p;
    pmark(p) = value;
  };
  auto clearparents = [&]() {
    for (std::int32_t k = 1; k <= nmarked; ++k) pmark(plist(k)) = 0;
    nmarked = 0;
  };
  auto entry = [&](std::int32_t id, std::int32_t oldc, std::int32_t newc) {
    addentry(r, id, oldc, newc);
    emark(id) = a.numindivparentage(r);
  };
  for (std::int32_t k = 1; k <= a.numindivparentage(r); ++k) emark(a.indivparentage(k, r)) = k;

  // A known parent leaving with its offspring takes itself from the stay-behind sibs.
  foreachtouched([&](const Touched& t) {
    const std::int32_t kp = v.indivparent(t.id, r);
    const std::int32_t cur = v.crindivloc(t.id, r);
    if (kp > 0 && newparent(t, r) != cur && pmark(cur) == 0) markparent(cur, kp);
  });
  for (std::int32_t j = 1; j <= a.numindivlocidx(1); ++j) {
    const Touched t = touched(1, j);
    if (pmark(newparent(t, r)) != 0 && emark(t.id) == 0) entry(t.id, v.inferparent(t.id, r), 0);
  }
  if (v.numsex == 1) {
    // One individual is a parent in both roles: its offspring of the other
    // role that stay behind lose the leaving known parent as well (no check
    // compares the two roles of the kept rows).
    const std::int32_t o = 3 - r;
    auto& omark = a.selectedprntidxq2;
    for (std::int32_t k = 1; k <= a.numindivparentage(o); ++k) omark(a.indivparentage(k, o)) = 1;
    for (std::int32_t j = 1; j <= a.numindivlocidx(1); ++j) {
      const Touched t = touched(1, j);
      if (pmark(newparent(t, o)) == 0 || omark(t.id) != 0 || v.indivparent(t.id, o) > 0) continue;
      addentry(o, t.id, v.inferparent(t.id, o), 0);
      omark(t.id) = 1;
    }
    for (std::int32_t k = 1; k <= a.numindivparentage(o); ++k) omark(a.indivparentage(k, o)) = 0;
  }
  clearparents();

  // The new parent of an offspring with a known parent takes that parent.
  foreachtouched([&](const Touched& t) {
    const std::int32_t kp = v.indivparent(t.id, r);
    if (kp > 0 && pmark(newparent(t, r)) == 0) markparent(newparent(t, r), kp);
  });
  if (nmarked > 0) {
    foreachtouched([&](const Touched& t) {
      const std::int32_t kp = pmark(newparent(t, r));
      if (kp == 0) return;
      // The candidate an offspring stands behind is inferparent2: an
      // offspring whose own known parent is kp needs no entry (its
      // assignment stays empty), one with another known parent gets the
      // entry that the validity check refuses.
      if (emark(t.id) != 0)
        a.inferparentage(emark(t.id), r, 2) = kp;
      else if (v.inferparent2(t.id, r) != kp)
        entry(t.id, v.inferparent(t.id, r), kp);
    });
  }
  clearparents();

  // Each parent of sex r after the move settles to one candidate: its first
  // entry's new value (stored as value + 1), else its first offspring's
  // current candidate (stored as -(value + 1)).
  foreachtouched([&](const Touched& t) {
    const std::int32_t k = emark(t.id);
    const std::int32_t p = newparent(t, r);
    if (k != 0 && pmark(p) == 0) markparent(p, a.inferparentage(k, r, 2) + 1);
  });
  foreachtouched([&](const Touched& t) {
    if (r == 1 && v.offploid(t.id) == 1) return;
    const std::int32_t p = newparent(t, r);
    if (pmark(p) == 0 || pmark(p) == 1) markparent(p, -(v.inferparent2(t.id, r) + 1));
  });
  foreachtouched([&](const Touched& t) {
    if (v.indivparent(t.id, r) > 0 || emark(t.id) != 0) return;
    if (r == 1 && v.offploid(t.id) == 1) return;
    const std::int32_t mark = pmark(newparent(t, r));
    if (mark == 0) return;
    const std::int32_t settled = std::abs(mark) - 1;
    const std::int32_t cur = v.inferparent(t.id, r);
    if (cur == settled) return;
    const std::int32_t ko = v.indivparent(t.id, 3 - r);
    if (selfing && ko > 0 && ko != settled && newparent(t, 1) == newparent(t, 2)) return;
    entry(t.id, cur, settled);
  });
  clearparents();
  for (std::int32_t k = 1; k <= a.numindivparentage(r); ++k) emark(a.indivparentage(k, r)) = 0;
}

}  // namespace

void sibshipassign(const FArray<std::int32_t, 1>& crnumassign, std::int32_t hostkind, std::int32_t knownsibsex,
                   Work& w) {
  auto& v = variables;
  auto& a = annealvariables;
  const bool flag[3] = {false, knownparentflag(1), knownparentflag(2)};
  if (v.numsex == 1) {
    // Moved positions whose role-1 (column 1) or role-2 (column 2) parent stays.
    w.mdxcount[1] = w.mdxcount[2] = 0;
    for (std::int32_t k = 1; k <= a.numindivlocidx(3); ++k) {
      const std::int32_t row = w.moverow(k);
      const std::int32_t id = a.indivloc2(row, 4);
      for (std::int32_t col = 1; col <= 2; ++col)
        if (a.indivloc2(row, col) == v.crindivloc(id, col))
          w.mdx(++w.mdxcount[col], col) = static_cast<std::int16_t>(k);
    }
  }

  if (crnumassign(1) > 0 || crnumassign(2) > 0) {
    SibshipPass pass(hostkind, knownsibsex, w);
    for (std::int32_t s = 1; s <= 2; ++s) pass.sex(s, crnumassign);
    pass.clearregistration();
  }

  if (!flag[1] && !flag[2] && a.numindivparentage(1) == 0 && a.numindivparentage(2) == 0) return;
  for (std::int32_t r = 1; r <= 2; ++r) {
    if (!flag[r]) continue;
    // Entries of offspring with a known parent of the sex are dropped: that parent stays.
    filterentries(r, [&](std::int32_t k) { return v.indivparent(a.indivparentage(k, r), r) <= 0; });
  }
  for (std::int32_t r = 1; r <= 2; ++r)
    if (flag[r]) settleknown(r);
}

}  // namespace vorpel::parentagework
