// Validity check of a proposed move: the model's constraints (mating limits,
// monogamy, selfing, known and excluded sibships, known and excluded parents,
// parent conflicts, parent-offspring cycles, haploid families) and proposals
// that change nothing. Every process calls it with the same state; its only
// draw is the one ran2 of an identical proposal.
//
// The rules run in a fixed order and carry the numbers 1 to 17 of that order
// below; the first that fails refuses the proposal. A parentage move skips the
// rules that concern moved offspring (1 to 5, 9, 11, 12, 14 to 17).
//
// The proposal is read from the move tables: the moved table indivloc2 and
// the kept table indivloc1 (rows of father, mother, cluster, offspring after
// the move), their index lists (1 kept rows, 2 further moved-table rows, 3
// the movers) and the candidate changes of parentageassign. The check writes
// nothing of the configuration: where a rule needs the proposal's values it
// reads them through side tables of its own, which are zero again on return.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "config/checkwork.hpp"
#include "config/config.hpp"
#include "control/errorstop.hpp"
#include "control/random.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

using checkwork::Marks;

// Side tables of one call: the changed individuals (entry number by
// individual and sex), and four general marks.
struct CheckWork {
  Marks changed, m1, m2, m3, m4;
  void ensure(std::int64_t n) {
    for (Marks* m : {&changed, &m1, &m2, &m3, &m4}) m->ensure(n);
  }
  void clear() {
    for (Marks* m : {&changed, &m1, &m2, &m3, &m4}) m->clear();
  }
};

CheckWork& work() {
  static CheckWork w;
  return w;
}

// Clears the side tables on every return path.
struct ClearOnExit {
  CheckWork& w;
  ~ClearOnExit() { w.clear(); }
};

class Check {
 public:
  Check(std::int32_t knownsibsex, std::int32_t hostkind, std::int8_t wholesex)
      : v_(variables),
        a_(annealvariables),
        w_(work()),
        knownsibsex_(knownsibsex),
        hostkind_(hostkind),
        wholesex_(wholesex) {
    n_ = v_.smplsize;
    stride_ = static_cast<std::int64_t>(n_) + 2;
    const std::int64_t cmax = std::max(v_.numcandidate(1), v_.numcandidate(2));
    w_.ensure(std::max<std::int64_t>(4 * stride_, cmax + 2));
    sib_ = a_.movingtype < 2;
    for (std::int32_t s = 1; s <= 2; ++s) {
      nip_[s] = v_.allcandidate > 0 ? a_.numindivparentage(s) : 0;
      for (std::int32_t k = 1; k <= nip_[s]; ++k) w_.changed.set(key(a_.indivparentage(k, s), s), k);
    }
    change_ = nip_[1] + nip_[2] > 0;
  }

  // The rules in order, then the final decision of a sibship move.
  std::int32_t run() {
    if (sib_ && !matinglimits()) return 0;
    if (sib_ && !selfingandmonogamy()) return 0;
    if (!candidateidentity()) return 0;
    if (!halfsibcandidates()) return 0;
    if (!cycles()) return 0;
    if (sib_) {
      if (!knownsibships()) return 0;
    }
    if (!knownparents()) return 0;
    if (sib_ && !excludedsibships()) return 0;
    if (sib_ && !parentconflicts()) return 0;
    if (!excludedparents()) return 0;
    if (!sib_) return 1;
    if (!monoeciousknownparents()) return 0;
    if (!monoeciousgroup()) return 0;
    if (!familycandidates()) return 0;
    if (!haploidfamilies()) return 0;
    return decide();
  }

 private:
  // ---- Reading the proposal ----

  std::int64_t key(std::int32_t i, std::int32_t s) const { return i + (s - 1) * stride_; }
  // Entry of individual i in sex s, 0 when the proposal leaves it.
  std::int32_t entry(std::int32_t i, std::int32_t s) const { return w_.changed.get(key(i, s)); }
  // The candidate of sex s of individual i after the proposal.
  std::int32_t after(std::int32_t i, std::int32_t s) const {
    const std::int32_t k = entry(i, s);
    return k > 0 ? a_.inferparentage(k, s, 2) : v_.inferparent(i, s);
  }
  FArray<std::int32_t, 2>& table(std::int32_t t) const { return *a_.indivloc12(t); }
  std::int32_t listrow(std::int32_t list, std::int32_t k) const { return a_.indivlocidx(k, list); }
  std::int32_t listlen(std::int32_t list) const { return a_.numindivlocidx(list); }
  // Table of an index list: 1 the kept table, 2 and 3 the moved table.
  static std::int32_t tableof(std::int32_t list) { return list == 1 ? 1 : 2; }
  bool existing(std::int32_t p, std::int32_t s) const { return p <= v_.crnumfamily(s); }
  bool selfing() const { return selfingmodel(); }

  // ---- Rules 1 and 2: mating limits ----

  bool matinglimits() {
    const auto& t2 = a_.indivloc2;
    const std::int32_t n2 = a_.numindiv(2);
    const bool limited = v_.maxmatings(1) < n_ || v_.maxmatings(2) < n_;
    if (!limited || hostkind_ == 3) return true;
    // Rule 1: distinct mates of each existing host parent among the moved rows.
    for (std::int32_t s = 1; s <= 2; ++s) {
      const std::int32_t h = a_.hostfamily(s);
      if (!existing(h, s) || n2 < v_.maxmatings(s) || v_.monogamy(s) != 0) continue;
      std::int32_t count = 0;
      for (std::int32_t r = 1; r <= n2; ++r) {
        if (t2(r, s) != h) continue;
        const std::int32_t mate = t2(r, 3 - s);
        if (w_.m1.get(mate) == 0) {
          w_.m1.set(mate, 1);
          ++count;
        }
      }
      w_.m1.clear();
      if (count > v_.maxmatings(s)) return false;
    }
    // Rule 2: the parents of the other sex that a known sibship carries along.
    const std::int32_t g = knownsibsex_;
    if (g < 1 || hostkind_ != 1) return true;
    const std::int32_t m = 3 - g;
    if (v_.monogamy(m) != 0) return true;
    for (std::int32_t r0 = 1; r0 <= n2; ++r0) {
      const std::int32_t p = t2(r0, m);
      if (p == a_.hostfamily(m) || w_.m2.get(p) != 0) continue;
      w_.m2.set(p, 1);
      std::int32_t count = 0;
      for (std::int32_t r = r0; r <= n2; ++r) {
        if (t2(r, m) != p) continue;
        const std::int32_t mate = t2(r, g);
        if (w_.m1.get(mate) == 0) {
          w_.m1.set(mate, 1);
          ++count;
        }
      }
      bool ok = count <= v_.maxmatings(m);
      if (ok) {
        // The mates p has in the mover's cluster that the moved rows do not show.
        for (std::int32_t f = 1; f <= a_.numberfsfamily1 && ok; ++f) {
          const std::int32_t x = a_.familymember1(a_.sibloc1(f - 1) + 1);
          if (v_.crindivloc(x, m) != p) continue;
          const std::int32_t mate = v_.crindivloc(x, g);
          if (w_.m1.get(mate) == 0) {
            w_.m1.set(mate, 1);
            ++count;
            ok = count <= v_.maxmatings(m);
          }
        }
      }
      w_.m1.clear();
      if (!ok) return false;
    }
    w_.m2.clear();
    return true;
  }

  // ---- Rules 3 to 5: selfing and monoecious monogamy ----

  bool selfingandmonogamy() {
    if (v_.numsex != 1) return true;
    const auto& t2 = a_.indivloc2;
    const std::int32_t n2 = a_.numindiv(2);
    if (v_.allowinbreeding == 0)
      for (std::int32_t r = 1; r <= n2; ++r)
        if (t2(r, 1) == t2(r, 2)) return false;
    if (v_.allmonogamy != 0) {
      for (std::int32_t i = 2; i <= n2; ++i) {
        const std::int32_t fi = t2(i, 1), mi = t2(i, 2);
        if (fi == mi) continue;
        for (std::int32_t j = 1; j < i; ++j) {
          const std::int32_t fj = t2(j, 1), mj = t2(j, 2);
          std::int32_t c = (fi == fj) + (fi == mj) + (mi == fj);
          if (fi != mj) c += mi == mj;
          if (c == 1) return false;
        }
      }
    }
    for (std::int32_t c = 1; c <= 2; ++c) {
      if (v_.monogamy(c) == 0) continue;
      bool ok = true;
      for (std::int32_t r = 1; r <= n2 && ok; ++r) {
        const std::int32_t p = t2(r, c), mate = t2(r, 3 - c);
        if (selfing() && p == mate) continue;
        const std::int32_t seen = w_.m1.get(p);
        if (seen == 0)
          w_.m1.set(p, mate + 1);
        else
          ok = seen == mate + 1;
      }
      w_.m1.clear();
      if (!ok) return false;
    }
    return true;
  }

  // ---- Rule 6: candidates that are also offspring or of both sexes ----

  bool candidateidentity() {
    if (v_.allcandidate <= 0 || !change_) return true;
    const bool othersex = v_.numcndinothersex(1) > 0 || v_.numcndinothersex(2) > 0;
    const bool offspring = v_.numcndinoffspring(1) > 0 || v_.numcndinoffspring(2) > 0;
    if (!othersex && !offspring) return true;
    for (std::int32_t s = 1; s <= 2; ++s) {
      if (nip_[s] == 0 || (v_.numcndinothersex(s) <= 0 && v_.numcndinoffspring(s) <= 0)) continue;
      for (std::int32_t k = 1; k <= nip_[s]; ++k) {
        const std::int32_t i = a_.indivparentage(k, s);
        const std::int32_t c = a_.inferparentage(k, s, 2);
        if (c == 0) continue;
        if (v_.numsex == 2 && v_.numcndinothersex(s) > 0) {
          const std::int32_t p = v_.cndinothersex(c, s);
          if (p > 0) {
            // The same individual as a parent of the other sex.
            bool proposed = false;
            for (std::int32_t e = 1; e <= nip_[3 - s] && !proposed; ++e) proposed = a_.inferparentage(e, 3 - s, 2) == p;
            if (proposed || a_.unassignedcnd(p, 3 - s) == 0) return false;
          }
        }
        if (v_.numcndinoffspring(s) <= 0) continue;
        const std::int32_t o = v_.cndinoffspring(c, s);
        if (o <= 0) continue;
        for (std::int32_t r = 1; r <= 2; ++r) {
          const std::int32_t h = v_.offspringincnd(i, r);
          if (h <= 0) continue;
          // o's parent of sex r after the proposal.
          const std::int32_t e = entry(o, r);
          std::int32_t b = 0;
          if (e > 0 && a_.inferparentage(e, r, 2) != 0)
            b = a_.inferparentage(e, r, 2);
          else
            b = std::max(v_.inferparent(o, r), v_.indivparent(o, r));
          if (b == h) return false;
          if (b > 0) {
            const std::int32_t g = v_.cndinoffspring(b, r);
            if (g > 0 && v_.inferparent(g, r) == h) return false;
          }
        }
      }
    }
    return true;
  }

  // ---- Rule 7: an offspring candidate and its half sibs ----

  bool halfsibcandidates() {
    if (v_.unknowngen == 0 || !v_.cndinoffspring.allocated()) return true;
    if (!sib_) {
      for (std::int32_t s = 1; s <= 2; ++s)
        for (std::int32_t k = 1; k <= nip_[s]; ++k) {
          const std::int32_t i = a_.indivparentage(k, s);
          const std::int32_t c = a_.inferparentage(k, s, 2);
          if (c <= 0) continue;
          const std::int32_t o = v_.cndinoffspring(c, s);
          if (o > 0 && v_.crindivloc(o, 3 - s) == v_.crindivloc(i, 3 - s)) return false;
        }
      return true;
    }
    // Rows of the list-2 (m2) and list-3 (m3) individuals of the moved table.
    const auto& t2 = a_.indivloc2;
    for (std::int32_t list = 2; list <= 3; ++list)
      for (std::int32_t k = 1; k <= listlen(list); ++k) {
        const std::int32_t r = listrow(list, k);
        (list == 2 ? w_.m2 : w_.m3).set(t2(r, 4), r);
      }
    bool ok = true;
    for (std::int32_t s = 1; s <= 2 && ok; ++s)
      for (std::int32_t list = 2; list <= 3 && ok; ++list) {
        const Marks& other = list == 2 ? w_.m3 : w_.m2;
        for (std::int32_t k = 1; k <= listlen(list) && ok; ++k) {
          const std::int32_t r = listrow(list, k);
          const std::int32_t c = after(t2(r, 4), s);
          if (c <= 0) continue;
          const std::int32_t o = v_.cndinoffspring(c, s);
          if (o <= 0 || other.get(o) == 0) continue;
          ok = t2(r, 3 - s) != t2(other.get(o), 3 - s);
        }
      }
    w_.m2.clear();
    w_.m3.clear();
    return ok;
  }

  // ---- Rule 8: parent-offspring cycles among sampled individuals ----

  bool cycles() {
    if (!a_.poassign.allocated() || !change_) return true;
    auto& po = a_.poassign;
    // The proposal's sampled parents, written for the check and restored.
    std::vector<std::array<std::int32_t, 3>> saved;
    std::vector<std::int32_t> changedwithparent;
    for (std::int32_t s = 1; s <= 2; ++s)
      for (std::int32_t k = 1; k <= nip_[s]; ++k) {
        const std::int32_t i = a_.indivparentage(k, s);
        saved.push_back({s, i, po(s, i)});
        const std::int32_t x = std::max(v_.indivparent(i, s), a_.inferparentage(k, s, 2));
        po(s, i) = x > 0 ? v_.cndinoffspring(x, s) : 0;
      }
    for (const auto& [s, i, old] : saved)
      if (po(1, i) > 0 || po(2, i) > 0) changedwithparent.push_back(i);
    bool ok = true;
    auto examine = [&](std::int32_t t) {
      for (std::int32_t sa = 1; sa <= 2 && ok; ++sa) {
        const std::int32_t p = po(sa, t);
        if (p <= 0 || w_.m1.get(p) != 0) continue;
        w_.m1.set(p, 1);
        for (std::int32_t sb = 1; sb <= 2 && ok; ++sb) {
          const std::int32_t b = po(sb, p);
          if (b > 0 && (po(1, b) == t || po(2, b) == t)) ok = false;
        }
      }
    };
    for (std::int32_t j = 1; j <= a_.npoassign(0) && ok; ++j) examine(a_.npoassign(j));
    for (std::size_t j = 0; j < changedwithparent.size() && ok; ++j) examine(changedwithparent[j]);
    w_.m1.clear();
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) po((*it)[0], (*it)[1]) = (*it)[2];
    return ok;
  }

  // ---- Rule 9: known sibships ----

  bool knownsibships() {
    const auto& t1 = a_.indivloc1;
    const auto& t2 = a_.indivloc2;
    for (std::int32_t s = 1; s <= 2; ++s) {
      if (v_.anyknownsibshipq(s) == 0) continue;
      if (wholesex_ == s) {
        // One paternal (maternal) sibship holds the whole sample.
        if (a_.numindiv(2) < 1) continue;
        const std::int32_t p = t2(1, s);
        for (std::int32_t r = 1; r <= a_.numindiv(2); ++r)
          if (t2(r, s) != p) return false;
        for (std::int32_t r = 1; r <= a_.numindiv(1); ++r)
          if (t1(r, s) != p) return false;
        continue;
      }
      auto& q = a_.knownsibshipq;
      std::vector<std::int32_t> marked;
      for (std::int32_t k = 1; k <= listlen(1); ++k) {
        const std::int32_t l = v_.knownsibship(t1(listrow(1, k), 4), s);
        if (l == 0 || *q(l) != 0) continue;
        q(l) = &a_.truetgt;
        marked.push_back(l);
      }
      bool ok = true;
      std::vector<std::pair<std::int32_t, std::int32_t>> handled;  // (parent, label)
      for (std::int32_t k = 1; k <= listlen(3) && ok; ++k) {
        const std::int32_t r = listrow(3, k);
        const std::int32_t l = v_.knownsibship(t2(r, 4), s);
        if (l == 0) continue;
        if (*q(l) != 0) {
          ok = false;  // the known sibship would be split
          break;
        }
        const std::pair<std::int32_t, std::int32_t> ph{t2(r, s), l};
        if (std::find(handled.begin(), handled.end(), ph) != handled.end()) continue;
        handled.push_back(ph);
        auto compare = [&](std::int32_t r2) {
          const std::int32_t l2 = v_.knownsibship(t2(r2, 4), s);
          if (t2(r2, s) != t2(r, s)) return l2 != l;
          return !(l < 0 && l2 < 0 && l2 != l);
        };
        for (std::int32_t k2 = k + 1; k2 <= listlen(3) && ok; ++k2) ok = compare(listrow(3, k2));
        for (std::int32_t k2 = 1; k2 <= listlen(2) && ok; ++k2) ok = compare(listrow(2, k2));
      }
      for (const std::int32_t l : marked) q(l) = &a_.falsetgt;
      if (!ok) return false;
    }
    return true;
  }

  // ---- Rule 10: known parents and assigned candidates ----

  bool knownparents() {
    for (std::int32_t s = 1; s <= 2; ++s) {
      if (v_.numknownprnt(s) < 1) continue;
      for (std::int32_t k = 1; k <= nip_[s]; ++k)
        if (v_.indivparent(a_.indivparentage(k, s), s) > 0 && a_.inferparentage(k, s, 2) > 0) return false;
    }
    if (v_.allcandidate <= 0) return true;
    if (v_.numknownprnt(1) + v_.numknownprnt(2) + v_.smplsizedh(1) + nip_[1] + nip_[2] <= 0) return true;
    std::int32_t weight[3] = {0, nip_[1] + v_.numknownprnt(1) + v_.smplsizedh(1), nip_[2] + v_.numknownprnt(2)};
    // A monoecious parent is one individual in both roles: a change in one
    // role is checked against the candidates of the other.
    if (v_.numsex == 1 && weight[1] + weight[2] != 0) weight[1] = weight[2] = 1;
    for (std::int32_t s = 1; s <= 2; ++s) {
      if (v_.numcandidate(s) <= 0 || weight[s] == 0) continue;
      if (!familycandidateagreement(s)) return false;
      // One individual is a parent in both roles of a monoecious species:
      // its candidate and the candidate's individual hold across the roles.
      if (v_.numsex != 1) {
        w_.m1.clear();
        w_.m2.clear();
      }
    }
    w_.m1.clear();
    w_.m2.clear();
    return true;
  }

  // Each parent number of sex s carries one candidate and each candidate
  // belongs to one parent number, over the counted rows of both tables, with
  // the proposal's candidates (inferparent2 with the new values). The maps
  // stay in m1 (parent) and m2 (candidate) for the caller to clear.
  bool familycandidateagreement(std::int32_t s) {
    const bool haploidskip = s == 1 && v_.smplsizedh(1) > 0;
    const bool always = v_.numknownprnt(s) + (s == 1 ? v_.smplsizedh(1) : 0) > 0;
    const bool nohaploid = v_.smplsizedh(1) == 0;
    const bool firstonly = v_.monogamy(3 - s) != 0 && v_.numknownprnt(s) == 0 && nohaploid;
    const bool firstkept = v_.monogamy(3 - s) != 0 && nohaploid;
    bool ok = true;
    auto row = [&](const FArray<std::int32_t, 2>& t, std::int32_t r) {
      const std::int32_t i = t(r, 4);
      if (haploidskip && v_.offploid(i) == 1) return;
      const std::int32_t e = entry(i, s);
      const std::int32_t c = e > 0 ? a_.inferparentage(e, s, 2) : v_.inferparent2(i, s);
      if (c == 0 && !always) return;
      const std::int32_t p = t(r, s);
      const std::int32_t pm = w_.m1.get(p);
      if (pm == 0)
        w_.m1.set(p, c + 1);
      else if (pm != c + 1)
        ok = false;
      if (c <= 0) return;
      const std::int32_t cm = w_.m2.get(c);
      if (cm == 0)
        w_.m2.set(c, p);
      else if (cm != p)
        ok = false;
    };
    for (std::int32_t t = 2; t >= 1 && ok; --t) {
      const auto& tab = table(t);
      const std::int32_t rows = a_.numindiv(t);
      const std::int32_t listed = t == 2 ? listlen(2) + listlen(3) : listlen(1);
      const bool first = firstonly || (t == 1 && firstkept);
      if (nip_[s] == 0 && 5 * listed < rows) {
        // Only the touched rows.
        for (std::int32_t list = (t == 2 ? 2 : 1); list <= (t == 2 ? 3 : 1) && ok; ++list)
          for (std::int32_t k = 1; k <= listlen(list) && ok; ++k) {
            row(tab, listrow(list, k));
            if (first) break;
          }
      } else {
        for (std::int32_t r = 1; r <= rows && ok; ++r) {
          row(tab, r);
          if (first) break;
        }
      }
    }
    return ok;
  }

  // ---- Rule 11: excluded sibships ----

  static bool excludedpair(std::int32_t i, std::int32_t j, std::int32_t s) {
    const std::int32_t hi = std::max(i, j), lo = std::min(i, j);
    const auto& set = variables.excludedsib(hi, s);
    if (!set.allocated()) return false;
    const std::int64_t w = (lo - 1) / 32;
    if (w < set.words.lbound(1) || w > set.words.ubound(1)) return false;
    return ((static_cast<std::uint32_t>(set.words(w)) >> ((lo - 1) % 32)) & 1u) != 0;
  }

  bool excludedsibships() {
    if (!v_.excludedsibshipq.allocated()) return true;
    const auto& t2 = a_.indivloc2;
    for (std::int32_t s = 1; s <= 2; ++s) {
      if (v_.anyexcludedsibshipq(s) == 0) continue;
      for (std::int32_t k = 1; k <= listlen(3); ++k) {
        const std::int32_t r = listrow(3, k);
        const std::int32_t i = t2(r, 4);
        if (v_.excludedsibshipq(i) <= 0) continue;
        for (std::int32_t k2 = 1; k2 <= listlen(2); ++k2) {
          const std::int32_t r2 = listrow(2, k2);
          if (t2(r2, s) == t2(r, s) && excludedpair(i, t2(r2, 4), s)) return false;
        }
      }
    }
    return true;
  }

  // ---- Rule 12: parent conflicts ----

  bool parentconflicts() {
    if (!v_.prntconflict.allocated()) return true;
    const auto& t2 = a_.indivloc2;
    for (std::int32_t s = 1; s <= 2; ++s) {
      if (v_.anyprntconflictq(s) == 0) continue;
      std::vector<std::pair<std::int32_t, std::int32_t>> tested;  // (list, parent)
      for (std::int32_t k = 1; k <= listlen(3); ++k) {
        const std::int32_t r = listrow(3, k);
        const std::int32_t i = t2(r, 4);
        const std::int32_t n = v_.prntconflict(i, s).n;
        if (n == 0) continue;
        const std::int32_t id = v_.prntconflictid(i, s);
        const std::pair<std::int32_t, std::int32_t> lp{id, t2(r, s)};
        if (std::find(tested.begin(), tested.end(), lp) != tested.end()) continue;
        tested.push_back(lp);
        const auto& list = v_.prntconflict(id, s).list;
        for (std::int32_t k2 = 1; k2 <= listlen(2); ++k2) {
          const std::int32_t r2 = listrow(2, k2);
          if (t2(r2, s) != t2(r, s)) continue;
          const bool listed = std::binary_search(list.begin(), list.end(), t2(r2, 4));
          if (n > 0 ? listed : !listed) return false;
        }
      }
    }
    return true;
  }

  // ---- Rule 13: excluded parents ----

  bool excludedparents() {
    if (!v_.excludedparent.allocated()) return true;
    for (std::int32_t s = 1; s <= 2; ++s) {
      if (v_.numcandidate(s) <= 0 || v_.anyexcludedparentq(s) == 0 || nip_[s] == 0) continue;
      for (std::int32_t k = 1; k <= nip_[s]; ++k) {
        const std::int32_t c = a_.inferparentage(k, s, 2);
        if (c == 0) continue;
        const auto& e = v_.excludedparent(a_.indivparentage(k, s), s);
        if (e.n == 0) continue;
        if (e.n == v_.numcandidate(s)) return false;
        const bool listed = std::binary_search(e.list.begin(), e.list.end(), c);
        if (e.n < 0 ? !listed : listed) return false;
      }
    }
    return true;
  }

  // ---- Rules 14 and 15: monoecious known parents and group monogamy ----

  bool monoeciousknownparents() {
    if (v_.numsex != 1 || v_.numknownprnt(2) <= 0) return true;
    const auto& t1 = a_.indivloc1;
    const auto& t2 = a_.indivloc2;
    for (std::int32_t u = 1; u <= 2; ++u) {
      const std::int32_t w = 3 - u;
      for (std::int32_t k = 1; k <= listlen(3); ++k) {
        const std::int32_t r = listrow(3, k);
        const std::int32_t i = t2(r, 4);
        const std::int32_t kp = v_.indivparent(i, u);
        const std::int32_t q = t2(r, u);
        if (kp <= 0 || q == v_.crindivloc(i, u)) continue;
        // The moved row itself counts too: an offspring whose known parent
        // stands in both roles stays the offspring of one individual.
        for (std::int32_t r2 = 1; r2 <= a_.numindiv(2); ++r2)
          if (v_.indivparent(t2(r2, 4), w) == kp && t2(r2, w) != q) return false;
        for (std::int32_t r2 = 1; r2 <= a_.numindiv(1); ++r2)
          if (v_.indivparent(t1(r2, 4), w) == kp && t1(r2, w) != q) return false;
      }
    }
    return true;
  }

  bool monoeciousgroup() {
    if (v_.numsex != 1 || listlen(3) <= 1) return true;
    const auto& t2 = a_.indivloc2;
    const std::int32_t first = listrow(3, 1);
    for (std::int32_t k = 2; k <= listlen(3); ++k) {
      const std::int32_t r = listrow(3, k);
      if (v_.monogamy(2) != 0 && t2(r, 1) != t2(first, 1)) return false;
      if (v_.monogamy(1) != 0 && t2(r, 2) != t2(first, 2)) return false;
    }
    return true;
  }

  // ---- Rule 16: one candidate per family parent ----

  bool familycandidates() {
    std::int32_t firstlist = 0;
    if (v_.anyknownprntq(1) != 0 || v_.anyknownprntq(2) != 0)
      firstlist = 2;
    else if (change_)
      firstlist = 3;
    else
      return true;
    const auto& t2 = a_.indivloc2;
    bool ok = true;
    for (std::int32_t s = 1; s <= 2 && ok; ++s)
      for (std::int32_t list = firstlist; list <= 3 && ok; ++list)
        for (std::int32_t k = 1; k <= listlen(list) && ok; ++k) {
          const std::int32_t r = listrow(list, k);
          const std::int32_t i = t2(r, 4);
          // A haploid son has no father and carries no father candidate.
          if (s == 1 && v_.offploid(i) == 1) continue;
          const std::int32_t c = std::max(after(i, s), v_.indivparent(i, s));
          // Dioecious: father k and mother k are different parents.
          const std::int64_t p = v_.numsex == 2 ? key(t2(r, s), s) : t2(r, s);
          const std::int32_t pm = w_.m1.get(p);
          if (pm == 0)
            w_.m1.set(p, c + 1);
          else
            ok = pm == c + 1;
        }
    w_.m1.clear();
    return ok;
  }

  // ---- Rule 17: haploid offspring ----

  bool haploidfamilies() {
    if (v_.smplsizedh(1) <= 0) return true;
    const auto& t2 = a_.indivloc2;
    if (!change_) {
      bool allkeep = true;
      for (std::int32_t k = 1; k <= listlen(3) && allkeep; ++k) {
        const std::int32_t r = listrow(3, k);
        const std::int32_t i = t2(r, 4);
        const bool mother = t2(r, 2) == v_.crindivloc(i, 2);
        const bool father = t2(r, 1) == v_.crindivloc(i, 1);
        allkeep = v_.offploid(i) == 1 ? mother : mother && father;
      }
      if (allkeep) return false;
    }
    std::vector<std::int32_t> rows;
    for (std::int32_t k = 1; k <= listlen(1); ++k) rows.push_back(listrow(1, k));
    if (!haploidtable(a_.indivloc1, rows)) return false;
    rows.clear();
    for (std::int32_t list = 2; list <= 3; ++list)
      for (std::int32_t k = 1; k <= listlen(list); ++k) rows.push_back(listrow(list, k));
    return haploidtable(a_.indivloc2, rows);
  }

  // The haploid families of one table: one father per mother; a family
  // without diploid full sibs uses neither a diploid father nor a diploid
  // mother; such families pair fathers and mothers one to one.
  bool haploidtable(const FArray<std::int32_t, 2>& t, const std::vector<std::int32_t>& rows) {
    // m1: diploid fathers, m2: diploid mothers, m3: a mother's haploid
    // father (+1), m4: the mother of an own-father haploid family (+1).
    for (const std::int32_t r : rows)
      if (v_.offploid(t(r, 4)) != 1) {
        w_.m1.set(t(r, 1), 1);
        w_.m2.set(t(r, 2), 1);
      }
    bool ok = true;
    std::int32_t prev = 0;
    for (const std::int32_t r : rows) {
      const std::int32_t i = t(r, 4);
      if (v_.offploid(i) != 1) {
        prev = 0;
        continue;
      }
      const std::int32_t f = t(r, 1), m = t(r, 2);
      if (prev > 0 && t(prev, 1) == f && t(prev, 2) == m) continue;
      prev = r;
      const std::int32_t h = w_.m3.get(m);
      if (h == 0) {
        w_.m3.set(m, f + 1);
      } else if (h != f + 1) {
        ok = false;
        break;
      }
      const bool df = w_.m1.get(f) != 0, dm = w_.m2.get(m) != 0;
      if (df && dm) {
        bool pair = false;
        for (const std::int32_t r2 : rows)
          if (v_.offploid(t(r2, 4)) != 1 && t(r2, 1) == f && t(r2, 2) == m) {
            pair = true;
            break;
          }
        if (pair) continue;
      }
      if (df || dm) {
        ok = false;
        break;
      }
      const std::int32_t hm = w_.m4.get(f);
      if (hm == 0) {
        w_.m4.set(f, m + 1);
      } else if (hm != m + 1) {
        ok = false;
        break;
      }
    }
    w_.m1.clear();
    w_.m2.clear();
    w_.m3.clear();
    w_.m4.clear();
    return ok;
  }

  // ---- Final decision of a sibship move ----

  // Parents shared by rows p and q before (crindivloc) and after (the moved table).
  std::int32_t sharedbefore(std::int32_t p, std::int32_t q) const {
    const auto& t2 = a_.indivloc2;
    const std::int32_t i = t2(p, 4), j = t2(q, 4);
    return (v_.crindivloc(i, 1) == v_.crindivloc(j, 1)) + (v_.crindivloc(i, 2) == v_.crindivloc(j, 2));
  }
  std::int32_t sharedafter(std::int32_t p, std::int32_t q) const {
    const auto& t2 = a_.indivloc2;
    return (t2(p, 1) == t2(q, 1)) + (t2(p, 2) == t2(q, 2));
  }

  // Whether every pair of a list-3 row with a list-2 row or a later list-3
  // row shares as many parents after the move as before.
  bool samepattern() const {
    const auto& t2 = a_.indivloc2;
    std::int32_t prev = 0;
    for (std::int32_t k = 1; k <= listlen(3); ++k) {
      const std::int32_t p = listrow(3, k);
      if (prev > 0) {
        const std::int32_t i = t2(p, 4), j = t2(prev, 4);
        if (t2(p, 1) == t2(prev, 1) && t2(p, 2) == t2(prev, 2) && v_.crindivloc(i, 1) == v_.crindivloc(j, 1) &&
            v_.crindivloc(i, 2) == v_.crindivloc(j, 2))
          continue;
      }
      prev = p;
      for (std::int32_t k2 = 1; k2 <= listlen(2); ++k2) {
        const std::int32_t q = listrow(2, k2);
        if (sharedbefore(p, q) != sharedafter(p, q)) return false;
      }
      for (std::int32_t k2 = k + 1; k2 <= listlen(3); ++k2) {
        const std::int32_t q = listrow(3, k2);
        if (sharedbefore(p, q) != sharedafter(p, q)) return false;
      }
    }
    return true;
  }

  // Whether the individuals with a known parent of sex s share it after the
  // move with exactly the listed rows they shared it with before.
  bool knownparentsharing(std::int32_t s) const {
    const auto& t2 = a_.indivloc2;
    for (std::int32_t l1 = 2; l1 <= 3; ++l1)
      for (std::int32_t k1 = 1; k1 <= listlen(l1); ++k1) {
        const std::int32_t p = listrow(l1, k1);
        const std::int32_t i = t2(p, 4);
        if (v_.indivparent(i, s) <= 0) continue;
        for (std::int32_t l2 = 2; l2 <= 3; ++l2)
          for (std::int32_t k2 = 1; k2 <= listlen(l2); ++k2) {
            const std::int32_t q = listrow(l2, k2);
            if (q == p) continue;
            const std::int32_t j = t2(q, 4);
            const bool before = v_.crindivloc(i, s) == v_.crindivloc(j, s);
            const bool now = t2(p, s) == t2(q, s);
            if (before != now) return false;
          }
      }
    return true;
  }

  std::int32_t decide() {
    if (v_.numsex == 1) return 1;
    if (hostkind_ != 1) return hostkind_ == 3 && a_.numindiv(1) == 0 ? 0 : 1;
    const bool pattern = samepattern();
    if (!change_ && pattern) return 0;
    if (v_.haplodiploid != 0 || v_.priortype != 0) return 1;
    // Identity test: the proposal would give the same configuration.
    bool identical = pattern;
    for (std::int32_t s = 1; s <= 2 && identical; ++s)
      if (v_.numknownprnt(s) >= 1) identical = knownparentsharing(s);
    for (std::int32_t s = 1; s <= 2 && identical; ++s)
      for (std::int32_t k = 1; k <= nip_[s] && identical; ++k)
        identical = a_.inferparentage(k, s, 1) == a_.inferparentage(k, s, 2);
    if (!identical) return 1;
    if (ran2() >= a_.rate) return 0;
    a_.equalconfig = 1;
    a_.lastfamilyid(1) = 0;
    const std::int32_t c = a_.hostfamily(3);
    std::swap(a_.clustersize(1, c), a_.clustersize(2, c));
    std::swap(a_.clustersize(5, c), a_.clustersize(6, c));
    return 1;
  }

  Variables& v_;
  AnnealVariables& a_;
  CheckWork& w_;
  std::int32_t knownsibsex_, hostkind_;
  std::int8_t wholesex_;
  std::int32_t n_ = 0;
  std::int64_t stride_ = 0;
  std::int32_t nip_[3] = {0, 0, 0};
  bool sib_ = false, change_ = false;
};

}  // namespace

void checkconfiguration(std::int32_t& flag, std::int32_t knownsibsex, std::int32_t hostkind, std::int8_t wholesex) {
  auto& a = annealvariables;
  flag = 0;
  a.equalconfig = 0;
  CheckWork& w = work();
  const ClearOnExit guard{w};
  // The side tables and the work list of the cycle rule grow here.
  flag = onoutofmemory(
      [&] {
        Check check(knownsibsex, hostkind, wholesex);
        return check.run();
      },
      [] { stopquietly("Allocation would exceed memory limit"); });
}

}  // namespace vorpel
