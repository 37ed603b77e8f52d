// Test driver of the move proposals (see proposaldriver.hpp).
#include "tests/config/proposaldriver.hpp"

#include <algorithm>
#include <map>

#include "config/config.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel::testing {

namespace {

// Roles of a sex: s alone with two sexes, both roles of one individual when monoecious.
int rolelo(int s) {
  // With one sex, a loop from rolelo to rolehi runs over roles 1 and 2 whatever s is. With two
  // sexes it runs once, at r = s.
  return variables.numsex == 1 ? 1 : s;
}
int rolehi(int s) {
  return variables.numsex == 1 ? 2 : s;
}

// Reads the stored unassignedcnd instead of scanning the offspring, so the answer changes only
// once that table is refreshed. applyproposal relies on this to compare the state before and after
// a proposal.
bool isfree(int c, int s) {
  const auto& v = variables;
  const auto& a = annealvariables;
  for (int r = rolelo(s); r <= rolehi(s); ++r)
    if (v.knownprntq(c, r) != 0 || a.unassignedcnd(c, r) != 1) return false;
  return true;
}

// Free counts by recount: (1), (2) per sex, (0) free in both roles.
void countfree(FArray<std::int32_t, 1>& n) {
  const auto& v = variables;
  // The caller allocates n with bounds 0 to 2. Entry 0 stays zero with two sexes.
  n.fill(0);
  for (int s = 1; s <= 2; ++s)
    for (int c = 1; c <= v.numcandidate(s); ++c) n(s) += isfree(c, s) ? 1 : 0;
  if (v.numsex == 1)
    for (int c = 1; c <= v.numcandidate(1); ++c) n(0) += isfree(c, 1) ? 1 : 0;
}

// Works for one role and looks at inferparent only. Offspring whose known parent is c have no
// entry there, so the knownprntq test must catch that case first.
int expectedunassigned(int c, int s) {
  const auto& v = variables;
  if (v.knownprntq(c, s) != 0) return 0;
  for (int i = 1; i <= v.smplsize; ++i)
    if (v.inferparent(i, s) == c) return 0;
  return 1;
}

}  // namespace

// The sample size and ploidies must already be loaded, because the tables are sized by smplsize
// and the closing derivecandidates reads offploid.
void setupcandidates(int nc1, int nc2) {
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  v.numcandidate(1) = nc1;
  v.numcandidate(2) = nc2;
  v.allcandidate = nc1 + nc2 > 0 ? 1 : 0;
  // At least one row is allocated, even when neither sex has a candidate.
  const int cmax = std::max({nc1, nc2, 1});
  v.knownprntq.allocate(cmax, 2);
  a.unassignedcnd.allocate(cmax, 2);
  v.inferparent.allocate(n, 2);
  v.inferparent2.allocate(n, 2);
  v.indivparent.allocate(n, 2);
  // -1 stands for no known parent. Readers test for > 0, so zero would count as none too.
  v.indivparent.fill(-1);
  v.knownsibship.allocate(n, 2);
  v.prbself.allocate(n);
  v.prbself.fill(0.5);
  // Five rows per sex: 1 to 5 for sex 1 and 6 to 10 for sex 2, as setbestlist addresses them.
  v.bestcnd.allocate(10, n);
  v.numbestcnd.allocate(2, n);
  v.prbbestcnd.allocate(10, n);
  v.prbbestcnd1.allocate(2, n);
  derivecandidates();
}

// Changes inferparent alone; derivecandidates must run afterwards to bring inferparent2 and
// unassignedcnd into line.
void assigncandidate(int p, int s, int c) {
  auto& v = variables;
  for (int i = 1; i <= v.smplsize; ++i)
    for (int r = rolelo(s); r <= rolehi(s); ++r)
      if (v.crindivloc(i, r) == p && !(r == 1 && v.offploid(i) == 1)) v.inferparent(i, r) = c;
}

// Stores the label only. The known-parent tables and inferparent2 follow at the next
// derivecandidates.
void setknownparent(int i, int s, int c) {
  variables.indivparent(i, s) = c;
}

// The first loop must finish before the second starts, since expectedunassigned needs the complete
// knownprntq. Entries 1 and 2 of numknownprnt count distinct known parents, entries 3 and 4 the
// offspring that have one: three offspring with known father 7 give numknownprnt(1) = 1 and
// numknownprnt(3) = 3.
void derivecandidates() {
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  v.knownprntq.fill(0);
  for (int s = 1; s <= 4; ++s) v.numknownprnt(s) = 0;
  v.smplsizedh(1) = v.smplsizedh(2) = 0;
  for (int i = 1; i <= n; ++i) {
    ++v.smplsizedh(v.offploid(i) == 1 ? 1 : 2);
    for (int s = 1; s <= 2; ++s) {
      const int k = v.indivparent(i, s);
      // A known parent takes precedence over an inferred one.
      v.inferparent2(i, s) = k > 0 ? k : v.inferparent(i, s);
      if (k <= 0) continue;
      ++v.numknownprnt(s + 2);
      // The flag is tested before it is set, so a parent is counted at its first offspring only.
      if (v.knownprntq(k, s) == 0) ++v.numknownprnt(s);
      v.knownprntq(k, s) = 1;
    }
  }
  for (int s = 1; s <= 2; ++s) {
    v.anyknownprntq(s) = v.numknownprnt(s) > 0 ? 1 : 0;
    v.sibshipdone(s) = 0;
    for (int c = 1; c <= v.numcandidate(s); ++c)
      a.unassignedcnd(c, s) = static_cast<std::int8_t>(expectedunassigned(c, s));
  }
}

// At most five candidates fit, as a sixth of sex 1 would land in the rows of sex 2. The last
// element of shares is never read, because the final share is fixed.
void setbestlist(int i, int s, const std::vector<int>& cands, const std::vector<double>& shares, float weight) {
  auto& v = variables;
  const int b = static_cast<int>(cands.size());
  v.numbestcnd(s, i) = static_cast<std::int8_t>(b);
  for (int k = 1; k <= b; ++k) {
    // For s = 2 and k = 3 the row is 5 * 2 - 5 + 3 = 8.
    v.bestcnd(5 * s - 5 + k, i) = static_cast<std::int16_t>(cands[static_cast<std::size_t>(k) - 1]);
    v.prbbestcnd(5 * s - 5 + k, i) = k == b ? 1.00000001 : shares[static_cast<std::size_t>(k) - 1];
  }
  v.prbbestcnd1(s, i) = weight;
}

namespace {

// Makes a random pedigree keep the rules of a valid configuration (see
// randomcandidateconfiguration).
void makevalid(ParentLabels& p, bool selfing, bool monogamous) {
  // Individuals start at index 1, so n is one more than their number. The haploid step comes last
  // because it groups by mother, and both earlier steps may relabel mothers.
  const std::size_t n = p.father.size();
  // New labels count up from 100001; they stay apart from the pedigree's own as long as those do
  // not exceed 100000.
  int fresh = 100000;
  if (monogamous) {
    // One couple (or one selfer) per family.
    std::map<std::pair<int, int>, std::pair<int, int>> couple;
    for (std::size_t i = 1; i < n; ++i) {
      // The pair is copied before the labels are overwritten, so both lookups below use the old
      // family as key.
      const std::pair<int, int> f{p.father[i], p.mother[i]};
      if (!couple.count(f)) {
        // If family (3, 3) comes first and (3, 5) second, they become (100001, 100001) and
        // (100002, 100003): the selfer stays a selfer, and the shared parent 3 is split.
        const int g = ++fresh;
        couple[f] = {g, f.first == f.second ? g : ++fresh};
      }
      p.father[i] = couple[f].first;
      p.mother[i] = couple[f].second;
    }
  }
  if (!selfing)
    for (std::size_t i = 1; i < n; ++i)
      if (p.father[i] == p.mother[i]) {
        // The whole selfed family takes one other mother.
        const int g = p.father[i];
        const int h = ++fresh;
        // Starting at i is enough, because an earlier member of this family would already have
        // triggered the relabelling.
        for (std::size_t j = i; j < n; ++j)
          if (p.father[j] == g && p.mother[j] == g) p.mother[j] = h;
      }
  std::map<int, int> haploidfather;  // mother -> father of her haploid sons
  for (std::size_t i = 1; i < n; ++i) {
    if (p.ploidy[i] != 1) continue;
    const int h = p.mother[i];
    // The father is settled at a mother's first haploid son and reused for the others. If mother 4
    // has haploids 2 and 5 and a diploid 3 fathered by 9, both haploids get father 9.
    if (!haploidfather.count(h)) {
      int f = 0;
      for (std::size_t j = 1; j < n && f == 0; ++j)
        if (p.ploidy[j] == 2 && p.mother[j] == h) f = p.father[j];
      haploidfather[h] = f != 0 ? f : ++fresh;
    }
    p.father[i] = haploidfather[h];
  }
}

}  // namespace

// selfing and monogamous take effect only together with valid. The order of the random draws is
// part of the result: inserting or moving one changes the configuration that a given seed
// produces.
void randomcandidateconfiguration(DataKind kind, int n, TestRng& rng, bool valid, bool selfing, bool monogamous) {
  setuprun(kind, n);
  ParentLabels labels = randompedigree(kind, n, rng);
  if (valid) {
    // The labels must be adjusted before loadconfiguration turns them into the configuration.
    makevalid(labels, selfing, monogamous);
    if (!selfing) variables.allowinbreeding = 0;
    if (monogamous && variables.numsex == 1) {
      auto& v = variables;
      v.allmonogamy = v.anymonogamy = 1;
      v.monogamy.fill(1);
      v.maxmatings.fill(1);
    }
  }
  loadconfiguration(labels);
  auto& v = variables;
  const int nc = 12;
  // Runs after loadconfiguration, whose sample the tables are sized for.
  setupcandidates(nc, nc);
  const int nsex = v.numsex;
  // Candidates in random order, handed to parents one by one.
  std::vector<int> pool[3];
  for (int s = 1; s <= 2; ++s) {
    for (int c = 1; c <= nc; ++c) pool[s].push_back(c);
    // Fisher-Yates shuffle: position j swaps with a random position from 0 to j.
    for (int j = nc - 1; j > 0; --j)
      std::swap(pool[s][static_cast<std::size_t>(j)], pool[s][static_cast<std::size_t>(rng.uniform(0, j))]);
  }
  // With one sex only pool[1] is used, and assigncandidate covers both roles.
  for (int s = 1; s <= nsex; ++s)
    for (int p = 1; p <= v.crnumfamily(s); ++p) {
      // Taking candidates off the pool keeps them distinct, so at most nc parents per sex get one.
      // Once the pool is empty, no random number is drawn.
      if (pool[s].empty() || !rng.chance(0.5)) continue;
      const int c = pool[s].back();
      pool[s].pop_back();
      assigncandidate(p, s, c);
      // Some assigned parents are known parents of all their offspring.
      if (rng.chance(0.25))
        for (int i = 1; i <= n; ++i)
          for (int r = nsex == 1 ? 1 : s; r <= (nsex == 1 ? 2 : s); ++r)
            if (v.crindivloc(i, r) == p && !(r == 1 && v.offploid(i) == 1)) {
              // As the search keeps it: the known parent stands in
              // indivparent, the offspring's own assignment is empty.
              setknownparent(i, r, c);
              // derivecandidates later puts c into inferparent2 from indivparent, so the parent
              // still carries its candidate.
              v.inferparent(i, r) = 0;
            }
    }
  // Known-sibship labels on some full-sib families.
  int label = 0;
  for (int i = 1; i <= n; ++i) {
    if (!rng.chance(0.1)) continue;
    const int s = rng.uniform(1, 2);
    ++label;
    // The whole full-sib family gets the label, but entries already set are kept. Picking the same
    // family and sex again therefore changes nothing except the label counter.
    for (int j = 1; j <= n; ++j)
      if (v.crindivloc(j, 1) == v.crindivloc(i, 1) && v.crindivloc(j, 2) == v.crindivloc(i, 2) &&
          v.knownsibship(j, s) == 0)
        v.knownsibship(j, s) = label;
  }
  for (int i = 1; i <= n; ++i)
    for (int s = 1; s <= 2; ++s) {
      const int b = rng.uniform(0, 5);
      std::vector<int> cands, all;
      for (int c = 1; c <= nc; ++c) all.push_back(c);
      // Partial shuffle: position k swaps with itself or a later one, so the b candidates are
      // distinct.
      for (int k = 0; k < b; ++k) {
        const int j = rng.uniform(k, nc - 1);
        std::swap(all[static_cast<std::size_t>(k)], all[static_cast<std::size_t>(j)]);
        cands.push_back(all[static_cast<std::size_t>(k)]);
      }
      std::vector<double> shares;
      // For b = 4 the shares are 0.25, 0.5, 0.75 and 1.
      for (int k = 1; k <= b; ++k) shares.push_back(static_cast<double>(k) / b);
      setbestlist(i, s, cands, shares, static_cast<float>(rng.uniform(0, 10)) / 10.0f);
    }
  for (int i = 1; i <= n; ++i) v.prbself(i) = static_cast<double>(rng.uniform(0, 10)) / 10.0;
  // Comes after the positive labels so that it overrides them: known parent 7 gives label -7.
  if (valid)
    for (int i = 1; i <= n; ++i)
      for (int s = 1; s <= 2; ++s)
        if (v.indivparent(i, s) > 0) v.knownsibship(i, s) = -v.indivparent(i, s);
  // Needed again at the end, because the call in setupcandidates saw neither assignments nor known
  // parents.
  derivecandidates();
}

// Reads the proposal held in annealvariables, so it describes the latest one.
std::vector<ProposalEntry> entriesof(int s) {
  const auto& a = annealvariables;
  std::vector<ProposalEntry> out;
  for (int k = 1; k <= a.numindivparentage(s); ++k)
    out.push_back({a.indivparentage(k, s), a.inferparentage(k, s, 1), a.inferparentage(k, s, 2)});
  return out;
}

// Needs current knownprntq and unassignedcnd, from which countfree takes the counts. Both arrays
// are released first, so the same FreeLists can serve several runs.
void startfreelists(FreeLists& f) {
  const auto& v = variables;
  f.len = std::max(v.numcandidate(1), v.numcandidate(2)) + 1;
  f.freecnd.deallocate();
  f.freecnd.allocate(Bounds(0, f.len), 2);
  // Row 0 holds the length of the list, or -1 when the list is stale.
  f.freecnd(0, 1) = f.freecnd(0, 2) = -1;
  f.numfreecnd.deallocate();
  f.numfreecnd.allocate(Bounds(0, 2));
  countfree(f.numfreecnd);
}

// Entries 1 and 2 count distinct assigned candidates, entries 3 and 4 the offspring carrying one.
// Father candidates 4, 4, 0, 9 give n(1) = 2 and n(3) = 3. Known parents do not count, since
// inferparent is empty for them.
FArray<std::int32_t, 1> assignmentcounts() {
  const auto& v = variables;
  FArray<std::int32_t, 1> n;
  n.allocate(4);
  for (int s = 1; s <= 2; ++s) {
    std::map<int, int> seen;
    for (int i = 1; i <= v.smplsize; ++i) {
      const int c = v.inferparent(i, s);
      if (c <= 0) continue;
      ++n(s + 2);
      seen[c] = 1;
    }
    n(s) = static_cast<int>(seen.size());
  }
  return n;
}

namespace {

FArray<std::int32_t, 1> localids(int x) {
  const auto& a = annealvariables;
  FArray<std::int32_t, 1> l;
  l.allocate(Bounds(0, 2));
  // Column 3 moves to index 0, while columns 1 and 2 keep their numbers.
  l(0) = a.indivclusterid(x, 3);
  l(1) = a.indivclusterid(x, 1);
  l(2) = a.indivclusterid(x, 2);
  return l;
}

}  // namespace

int proposeparentage(int mover, int s, FreeLists& f, FArray<std::int32_t, 1>& cndchange) {
  auto& v = variables;
  auto& a = annealvariables;
  a.movingtype = 2;
  a.moveindiv = mover;
  a.movefamily(1) = v.crindivloc(mover, 1);
  a.movefamily(2) = v.crindivloc(mover, 2);
  const int c1 = v.crindivloc(mover, 3);
  familybuild0(c1, 1);
  // fillmove is not called on this path, so the counts of an earlier move are cleared here.
  a.numindiv.fill(0);
  a.numindivlocidx.fill(0);
  FArray<std::int32_t, 1> groupsize;
  groupsize.allocate(4);
  groupsize(3) = a.clustersizet(c1);
  // Allocated on first use only; the caller keeps the array across calls and can read it
  // afterwards.
  if (!cndchange.allocated()) cndchange.allocate(3);
  cndchange(3) = s;
  // A returned -1 means that parentageassign did not set the result.
  std::int32_t ok = -1;
  parentageassign(groupsize, assignmentcounts(), 0, localids(mover), cndchange, f.len, f.freecnd, 0, f.numfreecnd, ok);
  return ok;
}

int proposesibship(const MoveSpec& move, int knownsibsex, FreeLists& f) {
  const auto& v = variables;
  const auto& a = annealvariables;
  fillmove(move);
  const int c1 = v.crindivloc(move.mover, 3);
  FArray<std::int32_t, 1> groupsize;
  groupsize.allocate(4);
  groupsize(3) = a.clustersizet(c1);
  // Only host kind 2 has an existing host cluster whose size is passed on.
  groupsize(4) = move.hostkind == 2 ? a.clustersizet(move.hostcluster) : 0;
  FArray<std::int32_t, 1> cndchange;
  cndchange.allocate(3);
  std::int32_t ok = -1;
  parentageassign(groupsize, assignmentcounts(), move.hostkind, localids(move.mover), cndchange, f.len, f.freecnd,
                  knownsibsex, f.numfreecnd, ok);
  return ok;
}

// Expects the proposal still in annealvariables and the free counts exact beforehand, as they are
// updated by differences and not recounted.
void applyproposal(FreeLists& f) {
  auto& v = variables;
  auto& a = annealvariables;
  std::vector<std::pair<int, int>> touched;  // (candidate, sex)
  for (int s = 1; s <= 2; ++s)
    for (int k = 1; k <= a.numindivparentage(s); ++k) {
      const int m = a.indivparentage(k, s);
      const int newc = a.inferparentage(k, s, 2);
      v.inferparent(m, s) = newc;
      v.inferparent2(m, s) = v.indivparent(m, s) > 0 ? v.indivparent(m, s) : newc;
      // Both the candidate given up and the one taken can change state; zero means none and is
      // skipped.
      for (const int c : {a.inferparentage(k, s, 1), newc})
        if (c > 0) touched.emplace_back(c, s);
    }
  // Sorting brings duplicates together, as std::unique removes only adjacent ones.
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  // Free counts follow the candidates whose state changed.
  std::vector<std::pair<int, int>> before;
  // Must precede the refresh of unassignedcnd. The new inferparent values do not disturb it,
  // because isfree does not read them.
  for (const auto& [c, s] : touched) {
    const int lo = v.numsex == 1 ? 0 : s;
    before.emplace_back(isfree(c, s) ? 1 : 0, lo);
  }
  // All entries are refreshed before any new state is read, since isfree may look at both roles of
  // a candidate.
  for (const auto& [c, s] : touched) a.unassignedcnd(c, s) = static_cast<std::int8_t>(expectedunassigned(c, s));
  std::map<std::pair<int, int>, int> counted;
  for (std::size_t j = 0; j < touched.size(); ++j) {
    const auto [c, s] = touched[j];
    // A monoecious candidate is counted once per role range.
    const int key = v.numsex == 1 ? 0 : s;
    // When monoecious candidate 5 is newly assigned in both roles, touched holds (5, 1) and (5,
    // 2). Only the first is used, so each count drops by 1 and not by 2.
    if (counted.count({c, key})) continue;
    counted[{c, key}] = 1;
    const int was = before[j].first;
    const int now = isfree(c, s) ? 1 : 0;
    if (v.numsex == 1) {
      f.numfreecnd(0) += now - was;
      f.numfreecnd(1) += now - was;
      f.numfreecnd(2) += now - was;
    } else {
      f.numfreecnd(s) += now - was;
    }
  }
  for (int s = 1; s <= 2; ++s)
    if (a.numindivparentage(s) > 0) {
      // A monoecious candidate is free only if it is free in both roles, so a change in either
      // makes both lists stale.
      if (v.numsex == 1) {
        f.freecnd(0, 1) = f.freecnd(0, 2) = -1;
      } else {
        f.freecnd(0, s) = -1;
      }
    }
}

::testing::AssertionResult candidatesconsistent(const FreeLists& f) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const int n = v.smplsize;
  for (int i = 1; i <= n; ++i) {
    if (v.offploid(i) == 1 && v.inferparent(i, 1) != 0)
      return ::testing::AssertionFailure() << "haploid " << i << " has father candidate " << v.inferparent(i, 1);
    for (int s = 1; s <= 2; ++s)
      if (v.indivparent(i, s) > 0 && v.inferparent2(i, s) != v.indivparent(i, s))
        return ::testing::AssertionFailure() << "known parent of " << i << " overwritten";
  }
  // One candidate per parent (per individual when monoecious), one parent per candidate.
  for (int s = 1; s <= 2; ++s) {
    // The first pass already covers both roles when there is one sex.
    if (v.numsex == 1 && s == 2) break;
    std::map<int, int> ofparent, ofcand;
    for (int i = 1; i <= n; ++i)
      for (int r = rolelo(s); r <= rolehi(s); ++r) {
        // A haploid carries no father candidate, which would otherwise clash with the candidate
        // its father carries for diploid offspring.
        if (r == 1 && v.offploid(i) == 1) continue;
        const int p = v.crindivloc(i, r), c = v.inferparent2(i, r);
        // insert keeps an existing entry, so it->second is the first candidate seen for this
        // parent. Zero is entered too, which catches a parent whose candidate is missing in some
        // of its offspring.
        const auto [it, isnew] = ofparent.insert({p, c});
        if (it->second != c)
          return ::testing::AssertionFailure()
                 << "parent " << p << " of sex " << r << " carries candidates " << it->second << " and " << c;
        // Many parents may have no candidate, so zero is left out of the reverse check.
        if (c <= 0) continue;
        const auto [jt, cnew] = ofcand.insert({c, p});
        if (jt->second != p)
          return ::testing::AssertionFailure()
                 << "candidate " << c << " assigned to parents " << jt->second << " and " << p;
      }
  }
  for (int s = 1; s <= 2; ++s)
    for (int c = 1; c <= v.numcandidate(s); ++c)
      if (a.unassignedcnd(c, s) != expectedunassigned(c, s))
        return ::testing::AssertionFailure() << "unassignedcnd(" << c << ", " << s << ")";
  FArray<std::int32_t, 1> counts;
  counts.allocate(Bounds(0, 2));
  countfree(counts);
  for (int s = 0; s <= 2; ++s)
    if (s > 0 || v.numsex == 1)
      if (counts(s) != f.numfreecnd(s)) return ::testing::AssertionFailure() << "numfreecnd(" << s << ")";
  for (int s = 1; s <= 2; ++s) {
    // A stale list has no contents to compare.
    if (f.freecnd(0, s) == -1) continue;
    std::vector<int> expect;
    for (int c = 1; c <= v.numcandidate(s); ++c)
      if (isfree(c, s)) expect.push_back(c);
    // A valid list is in ascending order: free candidates 2, 5 and 9 are stored as 3, 2, 5, 9 from
    // row 0 on.
    if (f.freecnd(0, s) != static_cast<int>(expect.size()))
      return ::testing::AssertionFailure() << "free list " << s << " count";
    for (std::size_t j = 0; j < expect.size(); ++j)
      if (f.freecnd(static_cast<std::int64_t>(j) + 1, s) != expect[j])
        return ::testing::AssertionFailure() << "free list " << s;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult scratchclean() {
  const auto& a = annealvariables;
  auto zero = [](const auto& q) {
    return std::all_of(q.storage().begin(), q.storage().end(), [](auto x) { return x == 0; });
  };
  if (!zero(a.selectedprntidxq1) || !zero(a.selectedprntidxq2) || !zero(a.selectedprntidxq3))
    return ::testing::AssertionFailure() << "a scratch entry is left set";
  // The marks are pointers, and an unset one points to the shared falsetgt; the addresses are
  // compared, not the values behind them.
  const auto& marks = a.selectedindivq.storage();
  if (!std::all_of(marks.begin(), marks.end(), [&](const auto* p) { return p == &a.falsetgt; }))
    return ::testing::AssertionFailure() << "a mark is left set";
  return ::testing::AssertionSuccess();
}

}  // namespace vorpel::testing
