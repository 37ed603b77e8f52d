// The proposal pipeline of the test driver: a random valid configuration of
// a pipeline kind, one proposal through the routines in the search's order,
// and the recount of the constraints the check enforces (see checkdriver.hpp).
#include <algorithm>
#include <map>
#include <set>

#include "config/config.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/config/checkdriver.hpp"

namespace vorpel::testing {

// Builds a random configuration of a chosen kind, sends single proposals through it and recounts
// by brute force the constraints that must survive. The configuration lives in the shared
// variables and the pending proposal in annealvariables, while a PipelineRun carries the free
// lists, size bounds and whole-sex marker between calls. So pipelineconfiguration has to run
// before the first pipelineproposal on the same run. Each proposal passes through drawing,
// checking and sibship counting, then is either undone or applied; constraintshold can be called
// between proposals because it judges the stored state alone.
const char* pipelinename(PipelineKind kind) {
  switch (kind) {
    case PipelineKind::knownrelations:
      return "knownrelations";
    case PipelineKind::monoeciousself:
      return "monoeciousself";
    case PipelineKind::monoeciousnoself:
      return "monoeciousnoself";
    case PipelineKind::haplodiploid:
      return "haplodiploid";
    case PipelineKind::allmonogamous:
      return "allmonogamous";
    case PipelineKind::matinglimit:
      return "matinglimit";
    case PipelineKind::monoeciousmonogamous:
      return "monoeciousmonogamous";
  }
  return "";
}

namespace {

DataKind datakind(PipelineKind kind) {
  switch (kind) {
    case PipelineKind::monoeciousself:
    case PipelineKind::monoeciousnoself:
    case PipelineKind::monoeciousmonogamous:
      return DataKind::monoecious;
    case PipelineKind::haplodiploid:
      return DataKind::haplodiploid;
    case PipelineKind::allmonogamous:
      return DataKind::allmonogamous;
    // Known relations and mating limits both start from polygamous data; pipelineconfiguration
    // adds what sets them apart afterwards.
    default:
      return DataKind::polygamous;
  }
}

// Distinct mates of every parent of sex s.
std::map<int, std::set<int>> mates(int s) {
  const auto& v = variables;
  std::map<int, std::set<int>> out;
  // 3 - s is the other sex, and the set drops repeats, so its size is the number of distinct
  // mates, not of offspring.
  for (int i = 1; i <= v.smplsize; ++i) out[v.crindivloc(i, s)].insert(v.crindivloc(i, 3 - s));
  return out;
}

// Excluded parents, excluded sibships and conflict lists that the
// configuration keeps.
void addrelations(TestRng& rng) {
  const auto& v = variables;
  const int n = v.smplsize;
  for (int i = 1; i <= n; ++i)
    for (int s = 1; s <= 2; ++s) {
      const int cur = v.inferparent2(i, s);
      if (rng.chance(0.2)) {
        const int c = rng.uniform(1, v.numcandidate(s));
        // A draw that hits the candidate now assigned is dropped, otherwise the starting
        // configuration would already break its own exclusion.
        if (c != cur) setexcludedparents(i, s, 1, {c});
      } else if (rng.chance(0.1)) {
        std::set<int> allowed{rng.uniform(1, v.numcandidate(s)), rng.uniform(1, v.numcandidate(s))};
        if (cur > 0) allowed.insert(cur);
        // A negative count marks the list as the allowed candidates, a positive one as the
        // excluded. Draws 4 and 2 with current candidate 3 give count -3 and list 2, 3, 4; equal
        // draws just shorten it. The set yields ascending order, which the binary search in
        // constraintshold relies on.
        setexcludedparents(i, s, -static_cast<int>(allowed.size()), std::vector<int>(allowed.begin(), allowed.end()));
      }
    }
  std::map<std::pair<int, int>, std::set<int>> conflicts;  // (offspring, sex) -> offspring
  for (int k = 0; k < n / 2; ++k) {
    const int i = rng.uniform(1, n), j = rng.uniform(1, n), s = rng.uniform(1, 2);
    // Pairs that share this parent now are skipped, so each relation added holds from the start.
    if (i == j || v.crindivloc(i, s) == v.crindivloc(j, s)) continue;
    if (rng.chance(0.5)) {
      setexcludedsibs(i, j, s);
    } else {
      // Conflicts are entered from both sides and collected first, because one offspring can
      // gather several partners and its list is handed over once, complete and sorted.
      conflicts[{i, s}].insert(j);
      conflicts[{j, s}].insert(i);
    }
  }
  for (const auto& [who, list] : conflicts)
    setconflict(who.first, who.second, static_cast<int>(list.size()), std::vector<int>(list.begin(), list.end()));
}

// Applies an accepted sibship move's rows to the configuration.
void applyrows(const std::vector<std::array<int, 3>>& rows, TestRng& rng) {
  const auto& v = variables;
  std::vector<ParentChange> changes;
  // A row is offspring, father, mother; rows that leave both parents as they are produce no
  // change.
  for (const auto& [x, g, h] : rows)
    if (v.crindivloc(x, 1) != g || v.crindivloc(x, 2) != h) changes.push_back({x, g, h});
  applychanges(changes, Method::fulllikelihood, rng);
}

}  // namespace

void pipelineconfiguration(PipelineRun& run, int n, TestRng& rng) {
  auto& v = variables;
  randomcandidateconfiguration(datakind(run.kind), n, rng, true, run.kind != PipelineKind::monoeciousnoself,
                               run.kind == PipelineKind::monoeciousmonogamous);
  setuprelations();
  if (run.kind == PipelineKind::knownrelations) addrelations(rng);
  // The limit is taken from the configuration itself so that it starts out valid, and is never
  // below 2: at most 1 mate gives a limit of 2, at most 4 gives 4.
  if (run.kind == PipelineKind::matinglimit)
    for (int s = 1; s <= 2; ++s) {
      std::size_t most = 0;
      for (const auto& [p, m] : mates(s)) most = std::max(most, m.size());
      v.maxmatings(s) = std::max(2, static_cast<int>(most));
    }
  // Runs after the relations and mating limits are in place.
  deriverelations();
  run.wholesex = 0;
  for (int s = 1; s <= 2; ++s) {
    // A sex counts as whole when all offspring carry the same nonzero known-sibship label.
    // wholesex ends as 0 for neither, 1 for the first sex alone, and 2 whenever the second is
    // whole, with or without the first.
    bool whole = v.knownsibship(1, s) != 0;
    for (int i = 2; i <= n && whole; ++i) whole = v.knownsibship(i, s) == v.knownsibship(1, s);
    if (whole) run.wholesex = static_cast<std::int8_t>(run.wholesex == 0 ? s : 2);
  }
  startfreelists(run.free);
  countsibships();
  run.bounds[1] = run.bounds[2] = 1;
}

// The stage tells how far the proposal got: 1 a move was chosen, 2 it failed in the proposing
// routine, 3 the check refused it, 4 the check accepted it. A sibship move given up while its host
// parents are drawn stays at 1. The argument apply is the probability that an accepted proposal is
// kept rather than undone.
PipelineStep pipelineproposal(PipelineRun& run, TestRng& rng, double apply, bool checks) {
  auto& v = variables;
  auto& a = annealvariables;
  PipelineStep step;
  FArray<std::int16_t, 1> lengths, bounds;
  lengths.allocate(2);
  bounds.allocate(4);
  // Entries 1 and 2 carry the current bounds in; the new ones are read from entries 3 and 4 after
  // newsibdist.
  bounds(1) = run.bounds[1];
  bounds(2) = run.bounds[2];
  FArray<std::int32_t, 1> sizes;
  sizes.allocate(2);
  std::int32_t flag = 0;
  // Both stay 0 for a parentage move, which has no host and no known sibship to move.
  int hostkind = 0, knownsibsex = 0;

  if (v.allcandidate > 0 && rng.chance(0.25)) {
    // A parentage move.
    const int x = rng.uniform(1, v.smplsize);
    int s = rng.uniform(1, 2);
    // A haploid offspring has no father candidate to change, so its move goes to the mother.
    if (s == 1 && v.offploid(x) == 1) s = 2;
    FArray<std::int32_t, 1> cndchange;
    step.stage = 1;
    if (proposeparentage(x, s, run.free, cndchange) != 1) {
      step.stage = 2;
      return step;
    }
  } else {
    hostkind = rng.uniform(1, 3);
    if (!randommove(hostkind, rng, step.move)) return step;
    MoveSpec& move = step.move;
    step.stage = 1;
    const int x = move.mover;
    const int c1 = v.crindivloc(x, 3);
    if (v.numsex == 2 && v.allmonogamy != 0) {
      // Every cluster is one full-sib family: the mover joins the host
      // cluster's couple (or a new pair, as randommove has set).
      if (hostkind == 2)
        for (int i = 1; i <= v.smplsize; ++i)
          if (v.crindivloc(i, 3) == move.hostcluster) {
            move.host1 = v.crindivloc(i, 1);
            move.host2 = v.crindivloc(i, 2);
            break;
          }
    } else if (hostkind != 3) {
      // The host parents as the search draws them.
      a.movingtype = 1;
      a.moveindiv = x;
      a.movefamily(1) = v.crindivloc(x, 1);
      a.movefamily(2) = v.crindivloc(x, 2);
      familybuild0(c1, 1);
      if (hostkind == 2) familybuild0(move.hostcluster, 2);
      FArray<std::int32_t, 1> ids;
      ids.allocate(3);
      ids(1) = a.indivclusterid(x, 3);
      ids(2) = a.indivclusterid(x, 1);
      ids(3) = a.indivclusterid(x, 2);
      findhostfamilyid(hostkind, ids);
      // No host pair was found, so the move is given up.
      if (ids(2) == -1) return step;
      move.host1 = a.hostfamily(1);
      move.host2 = a.hostfamily(2);
      // Drawing the mover's present parents would propose the configuration it already has.
      if (move.host1 == a.movefamily(1) && move.host2 == a.movefamily(2)) return step;
    }
    // A monoecious species without selfing never proposes a selfed host.
    if (v.numsex == 1 && v.allowinbreeding == 0 && move.host1 == move.host2) return step;
    step.stage = 2;
    const int ks1 = v.knownsibship(x, 1), ks2 = v.knownsibship(x, 2);
    // With known sibships on both sides one sex is drawn; with one side only, that sex is taken;
    // with none the value is 0.
    knownsibsex = ks1 != 0 && ks2 != 0 ? rng.uniform(1, 2) : ks1 != 0 ? 1 : ks2 != 0 ? 2 : 0;
    if (proposesibship(move, knownsibsex, run.free) != 1) return step;
    sizes(1) = a.clustersizet(c1);
    sizes(2) = hostkind == 2 ? a.clustersizet(move.hostcluster) : 0;
  }

  // The check, which leaves everything as it found it.
  const Snapshot before = checks ? snapshot() : Snapshot{};
  checkconfiguration(flag, knownsibsex, hostkind, run.wholesex);
  if (checks && a.equalconfig == 0) {
    const std::string change = snapshotchange(before, snapshot());
    if (!change.empty()) step.error = "the check changed " + change;
  }
  if (checks && a.equalconfig != 0) step.error = "an identical proposal through parentageassign";
  step.stage = flag == 1 ? 4 : 3;
  if (flag != 1) return step;

  // The sibship-size counts of the accepted proposal.
  const auto rows = tablerows();
  // Holds the counts from before newsibdist, which changes the shared table, so that the undo can
  // be compared with them.
  const FArray<std::int32_t, 2> dist = checks ? variables.sibshipsizedist : FArray<std::int32_t, 2>{};
  newsibdist(lengths, bounds, hostkind, sizes);
  if (checks && step.error.empty()) {
    // A sibship move is not yet in the configuration, so its rows are passed to the recount; a
    // parentage move alters no sibship and is recounted with none.
    if (auto r = sibshipsmatch(a.movingtype < 2 ? rows : std::vector<std::array<int, 3>>{}); !r)
      step.error = std::string("sibship counts: ") + r.message();
    else if (bounds(3) < bounds(1) || bounds(4) < bounds(2))
      step.error = "a bound fell";
  }
  if (!rng.chance(apply)) {
    undosibdist(lengths);
    if (checks && step.error.empty() && v.sibshipsizedist.storage() != dist.storage())
      step.error = "undo of the sibship counts";
    return step;
  }
  step.applied = true;
  // The bounds move on only with an applied proposal; after an undo the run keeps the old ones.
  run.bounds[1] = bounds(3);
  run.bounds[2] = bounds(4);
  if (a.movingtype < 2) applyrows(rows, rng);
  applyproposal(run.free);
  return step;
}

::testing::AssertionResult constraintshold(const PipelineRun& run) {
  const auto& v = variables;
  const int n = v.smplsize;
  auto fail = [] { return ::testing::AssertionFailure(); };
  if (auto r = candidatesconsistent(run.free); !r) return r;
  if (auto r = sibshipsmatch({}); !r) return r;
  for (int i = 1; i <= n; ++i)
    if (v.numsex == 1 && v.allowinbreeding == 0 && v.crindivloc(i, 1) == v.crindivloc(i, 2))
      return fail() << "offspring " << i << " is selfed";
  for (int s = 1; s <= 2; ++s) {
    // A limit of n or more can't bind, since n offspring give a parent at most n mates.
    if (v.maxmatings(s) < n && v.monogamy(s) == 0)
      for (const auto& [p, m] : mates(s))
        if (static_cast<int>(m.size()) > v.maxmatings(s))
          return fail() << "parent " << p << " of sex " << s << " has " << m.size() << " mates";
    // Known sibships: one label, one parent; two known parents, two parents.
    std::map<int, int> parentoflabel, labelofparent;
    for (int i = 1; i <= n; ++i) {
      const int l = v.knownsibship(i, s), p = v.crindivloc(i, s);
      if (l == 0) continue;
      // insert keeps the first entry and returns it, so a label first seen with parent 2 and later
      // with parent 3 compares 2 with 3 and fails.
      if (parentoflabel.insert({l, p}).first->second != p)
        return fail() << "known sibship " << l << " of sex " << s << " split";
      // Only negative labels stand for known parents, and two of them may not meet in one parent;
      // positive labels may share one.
      if (l < 0 && labelofparent.insert({p, l}).first->second != l)
        return fail() << "parent " << p << " of sex " << s << " has two known parents";
    }
    for (int i = 1; i <= n; ++i) {
      const int c = v.inferparent(i, s);
      if (c > 0 && v.excludedparent.allocated() && v.excludedparent(i, s).n != 0) {
        const auto& e = v.excludedparent(i, s);
        const bool listed = std::binary_search(e.list.begin(), e.list.end(), c);
        // A count equal to the number of candidates rules out every candidate whatever the list
        // holds. Otherwise the sign decides: with count -3 and list 2, 3, 4, candidate 5 fails
        // because it is not listed.
        if (e.n == v.numcandidate(s) || (e.n < 0 ? !listed : listed))
          return fail() << "offspring " << i << " has excluded candidate " << c;
      }
      if (v.prntconflict.allocated() && v.prntconflict(i, s).n > 0)
        for (const int j : v.prntconflict(v.prntconflictid(i, s), s).list)
          if (v.crindivloc(i, s) == v.crindivloc(j, s))
            return fail() << "offspring " << i << " and " << j << " in conflict share a parent of sex " << s;
      if (v.excludedsib.allocated() && v.excludedsib(i, s).allocated()) {
        const auto& w = v.excludedsib(i, s).words;
        for (int j = 1; j < i; ++j) {
          // Row i holds one bit for each earlier offspring j, 32 to a word: j = 40 is bit 7 of
          // word 1. Words outside the stored range mean no exclusion.
          const std::int64_t k = (j - 1) / 32;
          if (k < w.lbound(1) || k > w.ubound(1)) continue;
          if (((static_cast<std::uint32_t>(w(k)) >> ((j - 1) % 32)) & 1u) != 0 &&
              v.crindivloc(i, s) == v.crindivloc(j, s))
            return fail() << "excluded sibs " << j << " and " << i << " share a parent of sex " << s;
        }
      }
    }
  }
  if (v.numsex == 1 && v.allmonogamy != 0) {
    // Every individual has one mate at most, in either role (a selfer may
    // also have one).
    std::map<int, std::set<int>> mate;
    for (int i = 1; i <= n; ++i) {
      const int g = v.crindivloc(i, 1), h = v.crindivloc(i, 2);
      if (g == h) continue;
      // Entering both directions merges the two roles: an individual that fathers with 5 and
      // mothers with 6 gets two mates and fails.
      mate[g].insert(h);
      mate[h].insert(g);
    }
    for (const auto& [p, m] : mate)
      if (m.size() > 1) return fail() << "individual " << p << " has " << m.size() << " mates";
  }
  if (v.smplsizedh(1) > 0) {
    // Haploid sons: one father per mother, the father of a diploid maternal
    // sib when there is one, else a father of haploid sons of that mother alone.
    std::map<int, int> haploidfather;
    std::set<std::pair<int, int>> diploidpair;
    std::set<int> diploidfather, diploidmother;
    // All diploid families are gathered first, because a son may come before his diploid sibs in
    // the sample.
    for (int i = 1; i <= n; ++i)
      if (v.offploid(i) == 2) {
        diploidpair.insert({v.crindivloc(i, 1), v.crindivloc(i, 2)});
        diploidfather.insert(v.crindivloc(i, 1));
        diploidmother.insert(v.crindivloc(i, 2));
      }
    std::map<int, int> motherofownfather;
    for (int i = 1; i <= n; ++i) {
      if (v.offploid(i) != 1) continue;
      const int f = v.crindivloc(i, 1), m = v.crindivloc(i, 2);
      if (haploidfather.insert({m, f}).first->second != f) return fail() << "mother " << m << ": two haploid fathers";
      if (diploidpair.count({f, m})) continue;
      // With a diploid offspring of father 1 and mother 1, a son of (3, 1) fails here, since
      // mother 1 already has a diploid family. A son of (3, 2) passes, but a further son of (3, 4)
      // then fails below for giving father 3 a second mother.
      if (diploidfather.count(f) || diploidmother.count(m))
        return fail() << "haploid family (" << f << ", " << m << ") beside diploid offspring";
      if (motherofownfather.insert({f, m}).first->second != m)
        return fail() << "haploid father " << f << " with two mothers";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vorpel::testing
