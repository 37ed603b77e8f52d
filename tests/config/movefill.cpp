// Move filler of the test driver: the work tables of a proposed sibship move
// as the search's proposal stage leaves them, the completion by the member
// routines, and the check of the completed rows.
#include <algorithm>
#include <map>
#include <set>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/driver.hpp"

namespace vorpel::testing {

namespace {

// Members of cluster c in ascending order.
std::vector<int> clustermembers(int c) {
  std::vector<int> out;
  for (int i = 1; i <= variables.smplsize; ++i)
    if (variables.crindivloc(i, 3) == c) out.push_back(i);
  return out;
}

// Families of local parent p of sex s in focal slot 1.
std::vector<int> familiesof(int p, int s) {
  const auto& a = annealvariables;
  const auto& loc = *a.locpartner1;
  // Fathers and mothers stand in one stacked list, so lparent1(s) shifts a local number to its
  // place there; locpartner1 is indexed by that stacked number, numpartner1 by the local number
  // and the sex.
  const int j = a.lparent1(s) + p;
  std::vector<int> out;
  // A parent's block: numpartner1 entries from its offset (the fixed one-family
  // tables hold only the two offsets 0 and 1).
  for (int e = loc(j) + 1; e <= loc(j) + a.numpartner1(p, s); ++e) out.push_back((*a.partner1)(e));
  return out;
}

// Local parent of sex s in focal slot 1 whose global number is g, 0 when none.
int localparent(int g, int s) {
  const auto& a = annealvariables;
  // A new parent's number lies above crnumfamily and matches nothing here, so it yields 0, which
  // addfamilies in fillmove skips.
  for (int p = 1; p <= a.nparent1(s); ++p)
    if (a.parentidx1(a.lparent1(s) + p) == g) return p;
  return 0;
}

// Appends one row to work table w (1 or 2), listed in index column `list` (0 none).
void putrow(int w, int g, int h, int x, int list) {
  auto& a = annealvariables;
  // Rows are appended after the current count, so fillmove must zero numindiv and numindivlocidx
  // before the first call.
  const int row = ++a.numindiv(w);
  auto& t = *a.indivloc12(w);
  t(row, 1) = g;
  t(row, 2) = h;
  t(row, 3) = 0;
  t(row, 4) = x;
  if (list > 0) a.indivlocidx(++a.numindivlocidx(list), list) = row;
}

}  // namespace

// Draws a mover, a host (kind 1 in the mover's own cluster, 2 in another existing cluster,
// otherwise a new cluster) and the full sibs that go along. Returns false when the configuration
// or the draws give no such move; move is then only partly filled and must not be passed on.
bool randommove(int hostkind, TestRng& rng, MoveSpec& move) {
  const auto& v = variables;
  const bool allmono = v.allmonogamy == 1 && v.numsex == 2;
  const int n = v.smplsize;
  move = MoveSpec{};
  move.hostkind = hostkind;
  move.mover = rng.uniform(1, n);
  const int x = move.mover;
  const int c1 = v.crindivloc(x, 3);
  const std::vector<int> own = clustermembers(c1);
  const int m1 = v.crindivloc(x, 1), m2 = v.crindivloc(x, 2);
  const int new1 = v.crnumfamily(1) + 1;
  // With one sex both parent roles share one numbering, so two new individuals need consecutive
  // numbers: with 5 parents they are 6 and 7. With two sexes each sex counts for itself.
  const int new2 = v.numsex == 1 ? new1 + 1 : v.crnumfamily(2) + 1;
  if (hostkind == 1) {
    if (allmono) return false;
    // Parents of the own cluster or new ones, other than the mover's.
    for (int tries = 0; tries < 20; ++tries) {
      // The two host parents come from independently drawn members, so the pair need not be an
      // existing family.
      const int y = own[static_cast<std::size_t>(rng.uniform(0, static_cast<int>(own.size()) - 1))];
      const int z = own[static_cast<std::size_t>(rng.uniform(0, static_cast<int>(own.size()) - 1))];
      move.host1 = rng.chance(0.25) ? new1 : v.crindivloc(y, 1);
      move.host2 = rng.chance(0.25) ? new2 : v.crindivloc(z, 2);
      if (v.numsex == 1 && rng.chance(0.3)) move.host2 = v.crindivloc(z, 1);
      if (move.host1 != m1 || move.host2 != m2) break;
    }
    // The loop may also end with its 20 tries used up, still holding the mover's own parents,
    // which would be no move.
    if (move.host1 == m1 && move.host2 == m2) return false;
    move.hostcluster = c1;
  } else if (hostkind == 2) {
    if (v.crnumfamily(3) < 2) return false;
    // Starting at c1 forces at least one draw; the loop can end only because the check above
    // ensures a second cluster.
    int hc = c1;
    while (hc == c1) hc = rng.uniform(1, v.crnumfamily(3));
    move.hostcluster = hc;
    const std::vector<int> host = clustermembers(hc);
    const int y = host[static_cast<std::size_t>(rng.uniform(0, static_cast<int>(host.size()) - 1))];
    move.host1 = v.crindivloc(y, 1);
    move.host2 = v.crindivloc(y, 2);
    // At most one host parent is replaced by a new one, so the other still ties the movers to the
    // host cluster.
    if (!allmono && rng.chance(0.3)) {
      if (rng.chance(0.5))
        move.host1 = new1;
      else
        move.host2 = new2;
    }
  } else {
    move.host1 = new1;
    move.host2 = new2;
    move.hostcluster = v.crnumfamily(3) + 1;
  }
  move.label = rng.chance(0.4);
  move.newmating = hostkind != 1 && !allmono && rng.chance(0.25);
  // The mover is taken without a draw. Its full sibs join with chance 0.4 each, or all of them
  // under newmating, where the whole family changes parents.
  for (const int y : own)
    if (y == x || (v.crindivloc(y, 1) == m1 && v.crindivloc(y, 2) == m2 && (move.newmating || rng.chance(0.4))))
      move.movers.push_back(y);
  return true;
}

// Builds the focal slots, marks the touched families and writes their rows: table 1 holds what
// stays behind in the mover's cluster, table 2 the receiving side. A move inside the own cluster
// uses table 2 alone. The configuration itself keeps the old parents, which workrowsmatch relies
// on.
FilledMove fillmove(const MoveSpec& move) {
  auto& v = variables;
  auto& a = annealvariables;
  const int x = move.mover;
  const int c1 = v.crindivloc(x, 3);
  const int m1 = v.crindivloc(x, 1), m2 = v.crindivloc(x, 2);
  const int h1 = move.host1, h2 = move.host2;
  a.movingtype = 1;
  a.moveindiv = x;
  a.movefamily(1) = m1;
  a.movefamily(2) = m2;
  a.hostfamily(1) = h1;
  a.hostfamily(2) = h2;
  a.hostfamily(3) = move.hostcluster;
  familybuild0(c1, 1);
  if (move.hostkind == 2) familybuild0(move.hostcluster, 2);
  a.numindiv.fill(0);
  a.numindivlocidx.fill(0);

  // The families the move touches.
  const int fam = a.indivclusterid(x, 3);
  const int lf = a.indivclusterid(x, 1), lm = a.indivclusterid(x, 2);
  const int nfam = a.numberfsfamily1;
  // A set, because a family can be reached through both of its parents, as the mover's own is; its
  // rows must be written only once.
  std::set<int> touched;
  auto addfamilies = [&](int p, int s) {
    if (p < 1) return;
    for (const int f : familiesof(p, s)) touched.insert(f);
  };
  if (v.numsex == 2) {
    addfamilies(lf, 1);
    addfamilies(lm, 2);
    if (move.hostkind == 1) {
      const int p1 = localparent(h1, 1), p2 = localparent(h2, 2);
      if (p1 != lf) addfamilies(p1, 1);
      if (p2 != lm) addfamilies(p2, 2);
    }
  } else {
    // With one sex an individual can be father in one family and mother in another, so each number
    // is looked up in both roles.
    std::vector<int> who{m1, m2};
    if (move.hostkind == 1) who.insert(who.end(), {h1, h2});
    for (const int g : who) {
      addfamilies(localparent(g, 1), 1);
      addfamilies(localparent(g, 2), 2);
    }
  }
  for (int f = 1; f <= nfam; ++f) a.selectedfamily(f) = touched.count(f) ? 1 : 0;

  const std::set<int> movers(move.movers.begin(), move.movers.end());
  auto members = [&](int f) {
    std::vector<int> out;
    // sibloc1(f) is the last position of family f: with sibloc1(1) = 3 and sibloc1(2) = 5, family
    // 2 holds positions 4 and 5.
    for (int j = a.sibloc1(f - 1) + 1; j <= a.sibloc1(f); ++j) out.push_back(a.familymember1(j));
    return out;
  };
  FilledMove filled;
  if (move.hostkind == 1) {
    for (const int y : members(fam))
      if (movers.count(y)) putrow(2, h1, h2, y, 3);
    // Read before the staying sibs are added to the same table, so that only movers are counted.
    filled.nmovers = a.numindiv(2);
    for (const int y : members(fam))
      if (!movers.count(y)) putrow(2, m1, m2, y, 2);
    for (const int f : touched) {
      if (f == fam) continue;
      const std::vector<int> mf = members(f);
      for (const int y : mf) putrow(2, v.crindivloc(mf.front(), 1), v.crindivloc(mf.front(), 2), y, 2);
    }
    if (move.label && static_cast<int>(touched.size()) < nfam) filled.clusterrest = 2;
    return filled;
  }

  // To another or a new cluster.
  for (const int y : members(fam)) {
    if (move.newmating || movers.count(y))
      putrow(2, h1, h2, y, 3);
    else
      putrow(1, m1, m2, y, 1);
  }
  for (const int f : touched) {
    if (f == fam) continue;
    const std::vector<int> mf = members(f);
    const int g = v.crindivloc(mf.front(), 1), h = v.crindivloc(mf.front(), 2);
    // Parents are mapped role by role. With mover parents (1, 2) and host (5, 6), family (1, 3)
    // becomes (5, 3). With one sex, family (3, 1) is touched too but keeps its parents, as 1 is
    // its mother, and so goes to list 2.
    const int mg = g == m1 ? h1 : g, mh = h == m2 ? h2 : h;
    for (const int y : mf) {
      if (move.newmating)
        putrow(2, mg, mh, y, mg != g || mh != h ? 3 : 2);
      else
        putrow(1, g, h, y, 1);
    }
  }
  // The untouched families follow the table that holds the rest of their cluster: table 2 when
  // newmating carries the cluster over to the host, otherwise table 1.
  if (move.label && static_cast<int>(touched.size()) < nfam) filled.clusterrest = move.newmating ? 2 : 1;
  // Must precede the host rows, which also go to table 2. A labelled newmating move counts the
  // whole cluster, since completemove has yet to append the untouched families.
  filled.nmovers = move.label && move.newmating ? a.clustersizet(c1) : a.numindiv(2);
  if (move.hostkind == 2) {
    for (int i = 1; i <= a.numberfsfamily2; ++i) {
      const int g = a.parentidx2(a.familyidx2(i, 1));
      const int h = a.parentidx2(a.nparent2(1) + a.familyidx2(i, 2));
      const bool share = v.numsex == 2 ? (g == h1 || h == h2) : (g == h1 || g == h2 || h == h1 || h == h2);
      const bool allmono = v.allmonogamy == 1 && v.numsex == 2;
      // Host families that share no parent with the host pair are left to addclustermember in
      // completemove. A labelled move skips that call, so they are written here, without an index
      // entry.
      if (!share && !move.label && !allmono) continue;
      // Here entry i is the offset before family i and entry i + 1 its end, one step apart from
      // sibloc1 above.
      for (int j = a.familymemberloc2(i) + 1; j <= a.familymemberloc2(i + 1); ++j)
        putrow(2, g, h, a.familymember2(j), share || allmono ? 2 : 0);
    }
  }
  return filled;
}

// Runs after fillmove on the same work tables. clusterrest is set only for labelled moves, so at
// most one of the two routines is called, and neither when a labelled move touched every family of
// the cluster.
void completemove(const MoveSpec& move, FilledMove& filled) {
  auto& v = variables;
  auto& a = annealvariables;
  if (filled.clusterrest >= 1) {
    v.indivlocprt = view(*a.indivloc12(filled.clusterrest));
    addclustermember2(filled.clusterrest, a.numindiv);
  }
  if (!move.label) {
    const int x = move.mover;
    FArray<std::int32_t, 1> mover;
    mover.allocate(4);
    mover(1) = a.indivclusterid(x, 3);
    mover(2) = a.indivclusterid(x, 1);
    mover(3) = a.indivclusterid(x, 2);
    mover(4) = v.crindivloc(x, 3);
    addclustermember(mover, move.newmating ? 1 : 0, filled.nmovers, a.numindiv);
  }
}

::testing::AssertionResult workrowsmatch(const MoveSpec& move) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const int x = move.mover;
  const int c1 = v.crindivloc(x, 3);
  const int m1 = v.crindivloc(x, 1), m2 = v.crindivloc(x, 2);

  // Parents of every offspring after the move.
  std::map<int, std::array<int, 2>> expected;
  // Expected parents are laid down in layers, later ones overriding: current parents, then the
  // host pair for the movers, then the mapped parents under newmating.
  for (const int y : clustermembers(c1)) expected[y] = {v.crindivloc(y, 1), v.crindivloc(y, 2)};
  if (move.hostkind == 2)
    for (const int y : clustermembers(move.hostcluster)) expected[y] = {v.crindivloc(y, 1), v.crindivloc(y, 2)};
  for (const int y : move.movers) expected[y] = {move.host1, move.host2};
  if (move.newmating) {
    // The touched families of the mover's cluster take the mapped parents.
    for (int f = 1; f <= a.numberfsfamily1; ++f) {
      // Reads the marks and slot 1 tables left by fillmove, so no other move may be filled in
      // between.
      if (a.selectedfamily(f) != 1) continue;
      for (int j = a.sibloc1(f - 1) + 1; j <= a.sibloc1(f); ++j) {
        const int y = a.familymember1(j);
        const int g = v.crindivloc(y, 1), h = v.crindivloc(y, 2);
        expected[y] = {g == m1 ? move.host1 : g, h == m2 ? move.host2 : h};
      }
    }
  }
  std::map<int, int> seen;
  for (int w = 1; w <= 2; ++w) {
    const auto& t = *a.indivloc12(w);
    for (int r = 1; r <= a.numindiv(w); ++r) {
      const int y = t(r, 4);
      ++seen[y];
      const auto it = expected.find(y);
      if (it == expected.end())
        return ::testing::AssertionFailure() << "offspring " << y << " is not in a touched cluster";
      if (t(r, 1) != it->second[0] || t(r, 2) != it->second[1])
        return ::testing::AssertionFailure() << "offspring " << y << " has parents (" << t(r, 1) << ", " << t(r, 2)
                                             << "), expected (" << it->second[0] << ", " << it->second[1] << ")";
      // Table 1 may hold only offspring of the mover's own cluster.
      if (w == 1 && v.crindivloc(y, 3) != c1)
        return ::testing::AssertionFailure() << "offspring " << y << " of the host side in indivloc1";
    }
  }
  // Looking up an absent offspring yields 0, so missing rows fail here as well as duplicates.
  for (const auto& [y, p] : expected)
    if (seen[y] != 1) return ::testing::AssertionFailure() << "offspring " << y << " stands " << seen[y] << " times";
  return ::testing::AssertionSuccess();
}

}  // namespace vorpel::testing
