// Fixtures of the pairwise-score tests (see pairfixture.hpp).
#include "tests/config/pairfixture.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "anneal/movescreen.hpp"
#include "config/config.hpp"
#include "config/pairscore.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel::testing {

namespace {

// Keeps the top 53 bits of the draw, as many as a double's significand holds, and scales them by
// 2^-53, so the result lies in [0, 1) and 1 is not reached.
double uniform01(TestRng& rng) {
  return static_cast<double>(rng.next() >> 11) * 0x1.0p-53;
}

// A log value in [-60, -20].
double single(TestRng& rng) {
  return -20.0 - 40.0 * uniform01(rng);
}

// A pair value at most `cap`: sometimes above, sometimes below the unrelated sum.
float below(TestRng& rng, double cap) {
  // With two single values of -30 the cap is -30 and the unrelated sum -60: a draw of 0.5 gives
  // -52.5, above the sum, and 0.9 gives -70.5, below it.
  return static_cast<float>(cap - 45.0 * uniform01(rng));
}

// Frees the old matrix first, so that a fixture can be set up again with another sample size. The
// zero fill leaves the diagonal at 0 where the caller writes just pairs i < j.
void square(FArray<float, 2>& m, int n) {
  m.deallocate();
  m.allocate(n, n);
  m.fill(0.0f);
}

// Parent number of offspring i in role s.
int parentof(const oracle::PairConfig& c, int i, int s) {
  return s == 1 ? c.father[static_cast<std::size_t>(i)] : c.mother[static_cast<std::size_t>(i)];
}

}  // namespace

// Call after setuprun and loadconfiguration: the matrices needed depend on the sexes and the
// species, and the counts at the end on the loaded ploidies.
void pairmatrices(TestRng& rng, int nimpossible) {
  auto& v = variables;
  const int n = v.smplsize;
  v.pairwiseoptionq = 1;
  v.indivlogl.deallocate();
  v.indivloglself.deallocate();
  v.indivlogl.allocate(n);
  v.indivloglself.allocate(n);
  for (int i = 1; i <= n; ++i) {
    v.indivlogl(i) = single(rng);
    v.indivloglself(i) = single(rng);
  }
  square(v.prbfspair, n);
  square(v.prbhspair, n);
  if (v.haplodiploid == 1) square(v.prbmhsibpair, n);
  if (v.numsex == 1) {
    square(v.prbsspair, n);
    square(v.prbselfoutpair, n);
  }
  for (int j = 2; j <= n; ++j)
    for (int i = 1; i < j; ++i) {
      const double cap = std::min(v.indivlogl(i), v.indivlogl(j));
      // One draw goes into both triangles, since the score code may read a pair in either order.
      v.prbfspair(i, j) = v.prbfspair(j, i) = below(rng, cap);
      v.prbhspair(i, j) = v.prbhspair(j, i) = below(rng, cap);
      if (v.prbmhsibpair.allocated()) v.prbmhsibpair(i, j) = v.prbmhsibpair(j, i) = below(rng, cap);
      if (v.prbsspair.allocated())
        v.prbsspair(i, j) = v.prbsspair(j, i) = below(rng, std::min(v.indivloglself(i), v.indivloglself(j)));
    }
  // This matrix isn't symmetric: the first index is the selfed offspring and the second the
  // outbred one, so the cap mixes the selfed value of i with the outbred value of j, and both
  // orders get their own draw.
  if (v.prbselfoutpair.allocated())
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) v.prbselfoutpair(i, j) = below(rng, std::min(v.indivloglself(i), v.indivlogl(j)));
  // The number asked for is an upper limit: a draw with i equal to j is dropped, and the same pair
  // can come up twice.
  for (int k = 0; k < nimpossible; ++k) {
    const int i = rng.uniform(1, n), j = rng.uniform(1, n);
    if (i != j) impossiblepair(i, j);
  }
  // scoremove and monogamymove test smplsizedh(1) to learn whether the sample has haploids.
  v.smplsizedh.fill(0);
  for (int i = 1; i <= n; ++i) ++v.smplsizedh(v.offploid(i));
  // Row sums kept from an earlier matrix don't fit the new values, so they are dropped.
  v.prbpairsum.deallocate();
}

// Marks both triangles and drops the row sums, which leave impossible partners out and would still
// include this one. Call setsumsibprb after it, not before, when the sums are wanted.
void impossiblepair(int i, int j) {
  variables.prbfspair(i, j) = variables.prbfspair(j, i) = kImpossibleMark;
  variables.prbpairsum.deallocate();
}

// Needs the loaded configuration and the single values of pairmatrices, which cap the
// parent-offspring values. Candidates are given to parents, not to offspring, so all offspring of
// one parent in a role agree on the candidate.
void paircandidates(TestRng& rng, int nc, bool known) {
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  const bool mono = v.numsex == 1;
  v.numcandidate(1) = v.numcandidate(2) = nc;
  v.allcandidate = nc > 0 ? 1 : 0;
  // With nc = 0 the arrays still get one row, so they exist although no candidate does.
  v.candidatelogl.allocate(std::max(nc, 1), 2);
  v.knownprntq.allocate(std::max(nc, 1), 2);
  v.knownprntq.fill(0);
  a.unassignedcnd.allocate(std::max(nc, 1), 2);
  a.unassignedcnd.fill(1);
  for (int s = 1; s <= 2; ++s) {
    v.sumcndlogl(s) = 0.0;
    for (int c = 1; c <= nc; ++c) {
      // In one-sex data the two columns describe the same individuals, so the second repeats the
      // first instead of drawing; this relies on s = 1 being filled first.
      v.candidatelogl(c, s) = mono && s == 2 ? v.candidatelogl(c, 1) : single(rng);
      v.sumcndlogl(s) += v.candidatelogl(c, s);
    }
  }
  v.prbpopairtgt.allocate(std::max(2 * nc, 1), n);
  v.prbpopair.allocate(n, 2);
  for (int i = 1; i <= n; ++i)
    for (int s = 1; s <= 2; ++s) {
      // Each offspring has one column of 2 * nc values, and the two views split it by role: with
      // nc = 7, role 1 covers rows 1 to 7 and role 2 rows 8 to 14. Writing through the view fills
      // the target.
      v.prbpopair(i, s) = view(v.prbpopairtgt, (s - 1) * nc + 1, i, nc);
      // In one-sex data the second slot is capped by the offspring's selfed value rather than its
      // outbred one.
      const double ui = mono && s == 2 ? v.indivloglself(i) : v.indivlogl(i);
      for (int c = 1; c <= nc; ++c) v.prbpopair(i, s)(c) = below(rng, std::min(ui, v.candidatelogl(c, mono ? 1 : s)));
    }

  // Parent-level assignments with distinct candidates; known parents name
  // the candidate of one offspring of some assigned parents.
  v.indivparent.allocate(n, 2);
  v.indivparent.fill(0);
  v.inferparent.allocate(n, 2);
  v.inferparent2.allocate(n, 2);
  a.indivparentage.allocate(n, 2);
  a.inferparentage.allocate(n, 2, 2);
  a.numindivparentage.fill(0);
  v.numknownprnt.fill(0);
  // One-sex data has a single set of parents, so one pass assigns candidates for both roles.
  for (int s = 1; s <= (mono ? 1 : 2); ++s) {
    std::vector<int> pool;
    for (int c = 1; c <= nc; ++c) pool.push_back(c);
    // Shuffles the candidate numbers; taking them from the back then gives every assigned parent a
    // different one. Parents that come after the pool runs out get none.
    for (std::size_t k = pool.size(); k > 1; --k)
      std::swap(pool[k - 1], pool[static_cast<std::size_t>(rng.uniform(0, static_cast<int>(k) - 1))]);
    std::map<int, int> cand;
    for (int p = 1; p <= v.crnumfamily(s); ++p)
      if (!pool.empty() && rng.chance(0.6)) {
        cand[p] = pool.back();
        pool.pop_back();
      }
    // The count test matters: reading cand[p] for a parent without candidate would insert a 0, and
    // the loop over known parents below would then take 0 for a candidate.
    for (int i = 1; i <= n; ++i)
      for (int t = 1; t <= 2; ++t)
        if (mono || t == s) v.inferparent(i, t) = cand.count(v.crindivloc(i, t)) ? cand[v.crindivloc(i, t)] : 0;
    if (!known) continue;
    for (const auto& [p, c] : cand) {
      if (!rng.chance(0.4)) continue;
      for (int i = 1; i <= n; ++i) {
        const int t = v.crindivloc(i, 1) == p ? 1 : v.crindivloc(i, 2) == p ? 2 : 0;
        if (t == 0 || (!mono && t != s)) continue;
        v.indivparent(i, t) = c;
        if (v.knownprntq(c, t) == 0) ++v.numknownprnt(t);
        v.knownprntq(c, t) = 1;
        // One known offspring for each chosen parent is enough; its siblings carry the candidate
        // just as an inferred one.
        break;
      }
    }
  }
  for (int i = 1; i <= n; ++i)
    for (int s = 1; s <= 2; ++s) {
      // A known parent takes precedence over the inferred one.
      v.inferparent2(i, s) = v.indivparent(i, s) > 0 ? v.indivparent(i, s) : v.inferparent(i, s);
      if (v.inferparent(i, s) > 0) a.unassignedcnd(v.inferparent(i, s), s) = 0;
    }
}

oracle::PairConfig currentconfig() {
  const auto& v = variables;
  oracle::PairConfig c;
  for (int i = 1; i <= v.smplsize; ++i) {
    c.father.push_back(v.crindivloc(i, 1));
    c.mother.push_back(v.crindivloc(i, 2));
    // Without candidates inferparent isn't read, as it may not be allocated, and each offspring
    // gets {0, 0}.
    c.cand.push_back(v.allcandidate > 0 ? std::array<int, 2>{v.inferparent(i, 1), v.inferparent(i, 2)}
                                        : std::array<int, 2>{0, 0});
  }
  return c;
}

// Call after the move is filled and before it is accepted: it lays the work rows over the current
// parents, so offspring that aren't listed keep theirs.
oracle::PairConfig proposedconfig() {
  const auto& v = variables;
  const auto& a = annealvariables;
  const bool mono = v.numsex == 1;
  oracle::PairConfig cur = currentconfig(), c = cur;
  for (int w = 1; w <= 2; ++w) {
    const auto& t = *a.indivloc12(w);
    for (int r = 1; r <= a.numindiv(w); ++r) {
      c.father[static_cast<std::size_t>(t(r, 4))] = t(r, 1);
      c.mother[static_cast<std::size_t>(t(r, 4))] = t(r, 2);
    }
  }
  if (v.allcandidate <= 0) return c;
  // Candidates follow the parents; new parents have none.
  std::map<int, int> cand[2];
  for (int i = 1; i <= v.smplsize; ++i)
    for (int s = 1; s <= 2; ++s) {
      // In one-sex data a parent has the same number in both roles, so both share map 0; otherwise
      // father 3 and mother 3 are different parents and need separate maps.
      const int m = mono ? 0 : s - 1;
      cand[m][parentof(cur, i, s)] = cur.cand[static_cast<std::size_t>(i)][static_cast<std::size_t>(s - 1)];
    }
  // A known parent goes with its known offspring: a parent whose family
  // loses that offspring loses the candidate.
  std::set<int> knownnow[2];
  for (int i = 1; i <= v.smplsize; ++i)
    for (int s = 1; s <= 2; ++s)
      if (v.indivparent(i, s) > 0) knownnow[mono ? 0 : s - 1].insert(parentof(cur, i, s));
  for (int i = 1; i <= v.smplsize; ++i)
    for (int s = 1; s <= 2; ++s) {
      const int m = mono ? 0 : s - 1;
      const int q = parentof(c, i, s);
      const auto it = cand[m].find(q);
      // A parent with a known offspring gets 0 here even if its family is unchanged. Those entries
      // are left to effectivecandidates, which therefore has to run after all new parents are in
      // c.
      c.cand[static_cast<std::size_t>(i)][static_cast<std::size_t>(s - 1)] =
          it != cand[m].end() && knownnow[m].count(q) == 0 ? it->second : 0;
    }
  c.cand = oracle::effectivecandidates(c);
  return c;
}

// With derivable true every difference is written. The counts are cleared before the early return,
// so changes of the previous move don't survive.
void writechanges(const oracle::PairConfig& cur, const oracle::PairConfig& prop, bool derivable) {
  const auto& v = variables;
  auto& a = annealvariables;
  a.numindivparentage.fill(0);
  if (v.allcandidate <= 0) return;
  for (int s = 1; s <= 2; ++s)
    for (int i = 1; i <= v.smplsize; ++i) {
      const int c0 = cur.cand[static_cast<std::size_t>(i)][static_cast<std::size_t>(s - 1)];
      const int c1 = prop.cand[static_cast<std::size_t>(i)][static_cast<std::size_t>(s - 1)];
      if (c0 == c1) continue;
      if (!derivable && (c0 == 0 || c1 == 0) && v.indivparent(i, s) <= 0) {
        // Left out when a known parent in i's family on the assigned side implies it.
        const auto& side = c0 == 0 ? prop : cur;
        const int k = c0 == 0 ? c1 : c0;
        bool implied = false;
        for (int p = 1; p <= v.smplsize && !implied; ++p)
          implied = v.indivparent(p, s) == k && parentof(side, p, s) == parentof(side, i, s);
        if (implied) continue;
      }
      const int k = ++a.numindivparentage(s);
      a.indivparentage(k, s) = i;
      a.inferparentage(k, s, 1) = c0;
      a.inferparentage(k, s, 2) = c1;
    }
}

// On false neither prop nor the move records have been touched, so the caller can simply draw
// again.
bool randomparentagemove(TestRng& rng, oracle::PairConfig& prop) {
  const auto& v = variables;
  auto& a = annealvariables;
  const bool mono = v.numsex == 1;
  const oracle::PairConfig cur = currentconfig();
  const int s = mono ? 1 : rng.uniform(1, 2);
  const int p = rng.uniform(1, v.crnumfamily(s));
  // The candidate of a parent with a known offspring is fixed, so such a parent can't take
  // another.
  for (int i = 1; i <= v.smplsize; ++i)
    for (int t = 1; t <= 2; ++t)
      if ((mono || t == s) && parentof(cur, i, t) == p && v.indivparent(i, t) > 0) return false;
  // Stays at -1 if the parent has no offspring, which is refused below. 0 means that it has no
  // candidate now.
  int now = -1;
  for (int i = 1; i <= v.smplsize && now < 0; ++i)
    for (int t = 1; t <= 2; ++t)
      if ((mono || t == s) && parentof(cur, i, t) == p)
        now = cur.cand[static_cast<std::size_t>(i)][static_cast<std::size_t>(t - 1)];
  // Another candidate that no parent of the sex has yet, or none.
  std::set<int> used;
  for (int i = 1; i <= v.smplsize; ++i)
    for (int t = 1; t <= 2; ++t)
      if (mono || t == s) used.insert(cur.cand[static_cast<std::size_t>(i)][static_cast<std::size_t>(t - 1)]);
  const int next = rng.uniform(0, v.numcandidate(s));
  // used may contain 0 from parents without candidate, and several parents may have none, so the
  // check for a taken candidate applies to next > 0 alone.
  if (now < 0 || next == now || (next > 0 && used.count(next) > 0)) return false;
  prop = cur;
  for (int i = 1; i <= v.smplsize; ++i)
    for (int t = 1; t <= 2; ++t)
      if ((mono || t == s) && parentof(cur, i, t) == p)
        prop.cand[static_cast<std::size_t>(i)][static_cast<std::size_t>(t - 1)] = next;
  a.movingtype = 2;
  // No offspring changes family, so the row counts of the last sibship move must not remain.
  a.numindiv.fill(0);
  a.numindivlocidx.fill(0);
  writechanges(cur, prop, true);
  return true;
}

void acceptproposal(const oracle::PairConfig& prop, TestRng& rng) {
  auto& v = variables;
  std::vector<ParentChange> changes;
  // Collects just the offspring whose parents differ; a parentage move gives an empty list and
  // skips applychanges. Candidates are stored by offspring, so they can be written after the
  // parents have changed.
  for (int i = 1; i <= v.smplsize; ++i)
    if (prop.father[static_cast<std::size_t>(i)] != v.crindivloc(i, 1) ||
        prop.mother[static_cast<std::size_t>(i)] != v.crindivloc(i, 2))
      changes.push_back({i, prop.father[static_cast<std::size_t>(i)], prop.mother[static_cast<std::size_t>(i)]});
  if (!changes.empty()) applychanges(changes, Method::pairwise, rng);
  if (v.allcandidate > 0)
    for (int i = 1; i <= v.smplsize; ++i)
      for (int s = 1; s <= 2; ++s) {
        v.inferparent(i, s) = prop.cand[static_cast<std::size_t>(i)][static_cast<std::size_t>(s - 1)];
        v.inferparent2(i, s) = v.indivparent(i, s) > 0 ? v.indivparent(i, s) : v.inferparent(i, s);
      }
}

// True when the mover's cluster, and with host kind 2 also the host's, is one full-sib family. A
// cluster holding families (1, 1) and (1, 2) fails, since its members differ in the mother. Call
// before the move is accepted, because it reads the current parents.
bool monogamymove(const MoveSpec& move) {
  const auto& v = variables;
  if (v.numsex != 2 || v.smplsizedh(1) > 0 || move.hostkind == 1) return false;
  auto onefamily = [&](int c, int f, int m) {
    for (int i = 1; i <= v.smplsize; ++i)
      if (v.crindivloc(i, 3) == c && (v.crindivloc(i, 1) != f || v.crindivloc(i, 2) != m)) return false;
    return true;
  };
  const int x = move.mover;
  if (!onefamily(v.crindivloc(x, 3), v.crindivloc(x, 1), v.crindivloc(x, 2))) return false;
  return move.hostkind == 3 || onefamily(move.hostcluster, move.host1, move.host2);
}

double scoremove(bool sibship, bool monogamous) {
  const auto& v = variables;
  const auto& a = annealvariables;
  FArray<double, 1> acc;
  acc.reallocate(2);
  acc.fill(0.0);
  // With haploids one routine scores parents and siblings together, so nothing else may be added.
  if (v.smplsizedh(1) > 0) {
    calculatedhpairlogl(acc, a.numindiv(1) + a.numindiv(2));
    return acc(2) - acc(1);
  }
  if (v.allcandidate >= 1) calculatepopairlogl(acc);
  const std::int32_t listed = a.numindivlocidx(1) + a.numindivlocidx(2) + a.numindivlocidx(3);
  if (sibship && v.numsex == 1 && v.allowinbreeding == 1) {
    // A mover's changed selfed status changes its single term in every pair
    // with an unlisted offspring and with each candidate in either role.
    double sigma = 0.0;
    logl_change_self(sigma);
    // With 34 offspring, 10 of them listed, and 8 candidates, the term counts 34 - 10 + 16 = 40
    // times. It goes to the old side, so a positive sigma lowers the returned change.
    acc(1) += sigma * (v.smplsize - listed + 2 * v.numcandidate(1));
  }
  if (sibship) {
    if (monogamous)
      calculatepairloglmonogamy(acc, kImpossibleLogL);
    else
      calculatepairlogl2(acc, listed);
  }
  return acc(2) - acc(1);
}

}  // namespace vorpel::testing
