// Test driver of the proposal check and the sibship-size counts (see checkdriver.hpp).
#include "tests/config/checkdriver.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "config/config.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "tests/oracle/recount.hpp"

namespace vorpel::testing {

namespace {

// Both sexes share one table, so its height is the larger of the two candidate counts. The floor
// of 1 keeps a usable row even when neither sex has candidates.
int maxcandidates() {
  return std::max({variables.numcandidate(1), variables.numcandidate(2), 1});
}

// Allocates on first use the five tables for candidates that are offspring. They are created
// together here and freed together in setuprelations, so testing cndinoffspring alone tells
// whether all five exist. The run's sample size and candidate counts must be set before.
void ensureoffspringcandidates() {
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  if (v.cndinoffspring.allocated()) return;
  v.cndinoffspring.allocate(maxcandidates(), 2);
  v.offspringincnd.allocate(n, 2);
  a.poassign.allocate(2, n);
  // Starts at 0 because element 0 holds the length of the list that follows it.
  a.npoassign.allocate(Bounds(0, n));
  a.ipoassign.allocate(n);
}

// Flattens a table in storage order, widened to 32 bits. An unallocated table adds nothing, so one
// that is absent both before and after compares equal.
template <typename T>
void append(std::vector<std::int32_t>& out, const FArray<T, 2>& x) {
  if (!x.allocated()) return;
  for (const auto y : x.storage()) out.push_back(static_cast<std::int32_t>(y));
}

}  // namespace

void setuprelations() {
  auto& v = variables;
  auto& a = annealvariables;
  v.anyknownsibshipq.fill(0);
  // The range 0 to 1 is what deriverelations gives when all labels are 0. Each mark points to the
  // shared false target, the resting state that snapshotchange tests for.
  a.knownsibshipq.reallocate(Bounds(0, 1));
  a.knownsibshipq.fill(&a.falsetgt);
  v.numcndinothersex.fill(0);
  v.numcndinoffspring.fill(0);
  v.unknowngen = 0;
  v.cndinothersex.deallocate();
  v.cndinoffspring.deallocate();
  v.offspringincnd.deallocate();
  a.poassign.deallocate();
  a.npoassign.deallocate();
  a.ipoassign.deallocate();
  v.excludedsib.deallocate();
  v.excludedsibshipq.deallocate();
  v.anyexcludedsibshipq.fill(0);
  v.excludedparent.deallocate();
  v.anyexcludedparentq.fill(0);
  v.prntconflict.deallocate();
  v.prntconflictid.deallocate();
  v.anyprntconflictq.fill(0);
  v.priortype = 0;
  a.equalconfig = 0;
  a.rate = 1.0;
}

void setlabel(int i, int s, int l) {
  variables.knownsibship(i, s) = l;
  variables.anyknownsibshipq(s) = 1;
}

// The link is stored in both directions: with c1 = 2 and c2 = 3, entry (2, 1) becomes 3 and entry
// (3, 2) becomes 2. Both counters rise without a look at the old entries, so call this once per
// pair.
void setcandidateinothersex(int c1, int c2) {
  auto& v = variables;
  if (!v.cndinothersex.allocated()) v.cndinothersex.allocate(maxcandidates(), 2);
  v.cndinothersex(c1, 1) = c2;
  v.cndinothersex(c2, 2) = c1;
  ++v.numcndinothersex(1);
  ++v.numcndinothersex(2);
}

void setoffspringcandidate(int o, int s, int c) {
  auto& v = variables;
  ensureoffspringcandidates();
  v.cndinoffspring(c, s) = o;
  v.offspringincnd(o, s) = c;
  ++v.numcndinoffspring(s);
  v.unknowngen = 1;
}

// Reuses the candidate that already is offspring o, else takes the first one not yet linked to an
// offspring. With links 5, 0, 0 and o = 7 the second candidate is taken. One of the two must
// exist, since c would otherwise stay 0, which is no candidate number.
void setsampledparent(int i, int s, int o) {
  auto& v = variables;
  ensureoffspringcandidates();
  int c = 0;
  for (int k = 1; k <= v.numcandidate(s) && c == 0; ++k)
    if (v.cndinoffspring(k, s) == o) c = k;
  for (int k = 1; k <= v.numcandidate(s) && c == 0; ++k)
    if (v.cndinoffspring(k, s) == 0) c = k;
  // The setter raises numcndinoffspring, so it is skipped for an existing link; otherwise two
  // children of the same sampled parent would count that parent twice.
  if (v.cndinoffspring(c, s) != o) setoffspringcandidate(o, s, c);
  v.inferparent(i, s) = c;
}

// Each pair is stored once, as a bit in the set of the higher-numbered offspring, so the order of
// i and j does not matter. For i = 3 and j = 40 the set of 40 has words 0 and 1, and bit 2 of word
// 0 is set.
void setexcludedsibs(int i, int j, int s) {
  auto& v = variables;
  const int n = v.smplsize;
  if (!v.excludedsib.allocated()) {
    v.excludedsib.allocate(n, 2);
    v.excludedsibshipq.allocate(n);
  }
  const int hi = std::max(i, j), lo = std::min(i, j);
  auto& set = v.excludedsib(hi, s);
  if (!set.words.allocated()) set.words.allocate(Bounds(0, (hi - 1) / 32));
  // The OR keeps the exclusions entered earlier in the same word. The work is done unsigned
  // because bit 31 would be the sign bit of the stored word.
  set.words((lo - 1) / 32) =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(set.words((lo - 1) / 32)) | (1u << ((lo - 1) % 32)));
  v.excludedsibshipq(i) = v.excludedsibshipq(j) = 1;
  v.anyexcludedsibshipq(s) = 1;
}

// Takes the list by value so that it can be sorted without touching the caller's. The count n is
// stored apart from the list because its sign carries meaning, so it need not equal the list's
// length.
void setconflict(int i, int s, int n, std::vector<int> list) {
  auto& v = variables;
  if (!v.prntconflict.allocated()) {
    v.prntconflict.allocate(v.smplsize, 2);
    v.prntconflictid.allocate(v.smplsize, 2);
  }
  std::sort(list.begin(), list.end());
  v.prntconflict(i, s).n = n;
  v.prntconflict(i, s).list.assign(list.begin(), list.end());
  // Each offspring's own number serves as the identifier of its conflict list, which keeps the
  // identifiers distinct between offspring.
  v.prntconflictid(i, s) = static_cast<std::int16_t>(i);
  v.anyprntconflictq(s) = 1;
}

void setexcludedparents(int i, int s, int n, std::vector<int> list) {
  auto& v = variables;
  if (!v.excludedparent.allocated()) v.excludedparent.allocate(v.smplsize, 2);
  std::sort(list.begin(), list.end());
  v.excludedparent(i, s).n = n;
  v.excludedparent(i, s).list.assign(list.begin(), list.end());
  v.anyexcludedparentq(s) = 1;
}

// Run this after all relationships and assignments are in place, since it reads them and does not
// follow later changes. The sampled-parent lists are filled only if a setter has allocated their
// tables.
void deriverelations() {
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  derivecandidates();
  int lo = 0, hi = 0;
  for (int i = 1; i <= n; ++i)
    for (int s = 1; s <= 2; ++s) {
      lo = std::min(lo, v.knownsibship(i, s));
      hi = std::max(hi, v.knownsibship(i, s));
      if (v.knownsibship(i, s) != 0) v.anyknownsibshipq(s) = 1;
    }
  // As lo and hi start at 0, the range includes 0 whatever the labels are. Labels -1 and 7 give
  // the range -1 to 8.
  a.knownsibshipq.reallocate(Bounds(lo, hi + 1));
  a.knownsibshipq.fill(&a.falsetgt);
  if (a.poassign.allocated()) {
    a.npoassign(0) = 0;
    for (int i = 1; i <= n; ++i) {
      for (int s = 1; s <= 2; ++s) {
        // The larger value picks whichever of the inferred and the known parent is set. A value of
        // 1 or more is a candidate number and is translated to the offspring that candidate is;
        // anything lower is passed on unchanged.
        const int m = std::max(v.inferparent(i, s), v.indivparent(i, s));
        a.poassign(s, i) = m >= 1 ? v.cndinoffspring(m, s) : m;
      }
      a.ipoassign(i) = 0;
      if (a.poassign(1, i) >= 1 || a.poassign(2, i) >= 1) {
        // Element 0 is the running count and ipoassign is the inverse of the list. If offspring 4
        // and 9 alone have sampled parents, npoassign holds 2, 4, 9, while ipoassign(4) is 1 and
        // ipoassign(9) is 2.
        a.npoassign(++a.npoassign(0)) = i;
        a.ipoassign(i) = a.npoassign(0);
      }
    }
  }
}

void writeproposal(const ProposalTables& p) {
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  a.movingtype = p.movingtype;
  int mover = 0;
  // Only rows of index list 3 count as moved. Without one the mover comes from the candidate
  // entries, fathers first, so a proposal with no such row needs at least one entry.
  for (const auto& r : p.rows)
    if (r[3] == 3 && mover == 0) mover = r[2];
  if (mover == 0) mover = !p.fathers.empty() ? p.fathers[0][0] : p.mothers[0][0];
  a.moveindiv = mover;
  a.movefamily(1) = v.crindivloc(mover, 1);
  a.movefamily(2) = v.crindivloc(mover, 2);
  for (int k = 1; k <= 3; ++k) a.hostfamily(k) = p.host[static_cast<std::size_t>(k) - 1];
  familybuild0(v.crindivloc(mover, 3), 1);
  a.numindiv.fill(0);
  a.numindivlocidx.fill(0);
  // List 1 rows go to table 1; lists 2 and 3 share table 2, and the index lists tell them apart by
  // row number. Rows with lists 1, 3, 2, 3 put one row in table 1 and three in table 2, where list
  // 3 holds rows 1 and 3 and list 2 holds row 2.
  for (const auto& [g, h, x, list] : p.rows) {
    const int w = list == 1 ? 1 : 2;
    auto& t = *a.indivloc12(w);
    const int r = ++a.numindiv(w);
    t(r, 1) = g;
    t(r, 2) = h;
    t(r, 3) = 0;
    t(r, 4) = x;
    a.indivlocidx(++a.numindivlocidx(list), list) = r;
  }
  // Room for n entries per sex is enough for one entry per offspring. A larger table from an
  // earlier run is kept, and only the counts set below decide which entries are in use.
  if (!a.indivparentage.allocated() || a.indivparentage.size(1) < n) {
    a.indivparentage.deallocate();
    a.inferparentage.deallocate();
    a.indivparentage.allocate(n, 2);
    a.inferparentage.allocate(n, 2, 2);
  }
  for (int s = 1; s <= 2; ++s) {
    const auto& e = s == 1 ? p.fathers : p.mothers;
    a.numindivparentage(s) = static_cast<int>(e.size());
    for (std::size_t k = 0; k < e.size(); ++k) {
      const auto kk = static_cast<std::int64_t>(k) + 1;
      a.indivparentage(kk, s) = e[k][0];
      a.inferparentage(kk, s, 1) = e[k][1];
      a.inferparentage(kk, s, 2) = e[k][2];
    }
  }
}

Snapshot snapshot() {
  const auto& v = variables;
  const auto& a = annealvariables;
  Snapshot s;
  append(s.crindivloc, v.crindivloc);
  append(s.inferparent, v.inferparent);
  append(s.inferparent2, v.inferparent2);
  append(s.poassign, a.poassign);
  // Only the rows in use are copied, so leftovers beyond the counts cannot cause a difference.
  for (int w = 1; w <= 2; ++w) {
    s.numindiv.push_back(a.numindiv(w));
    auto& out = w == 1 ? s.indivloc1 : s.indivloc2;
    for (int r = 1; r <= a.numindiv(w); ++r)
      for (int c = 1; c <= 4; ++c) out.push_back((*a.indivloc12(w))(r, c));
  }
  for (int l = 1; l <= 3; ++l) {
    // The length goes in before the contents, so an index that slips from the end of one list to
    // the start of the next still shows as a change.
    s.lists.push_back(a.numindivlocidx(l));
    for (int k = 1; k <= a.numindivlocidx(l); ++k) s.lists.push_back(a.indivlocidx(k, l));
  }
  for (int sx = 1; sx <= 2; ++sx) {
    s.entries.push_back(a.numindivparentage(sx));
    for (int k = 1; k <= a.numindivparentage(sx); ++k)
      s.entries.insert(s.entries.end(),
                       {a.indivparentage(k, sx), a.inferparentage(k, sx, 1), a.inferparentage(k, sx, 2)});
  }
  append(s.clustersize, a.clustersize);
  s.lastfamilyid = {a.lastfamilyid(1), a.lastfamilyid(2)};
  return s;
}

std::string snapshotchange(const Snapshot& b, const Snapshot& a) {
  if (b.crindivloc != a.crindivloc) return "crindivloc";
  if (b.inferparent != a.inferparent) return "inferparent";
  if (b.inferparent2 != a.inferparent2) return "inferparent2";
  if (b.poassign != a.poassign) return "poassign";
  if (b.numindiv != a.numindiv || b.indivloc1 != a.indivloc1 || b.indivloc2 != a.indivloc2) return "move tables";
  if (b.lists != a.lists) return "index lists";
  if (b.entries != a.entries) return "candidate entries";
  if (b.clustersize != a.clustersize) return "clustersize";
  if (b.lastfamilyid != a.lastfamilyid) return "lastfamilyid";
  // The scratch arrays and label marks are read from the live state, not from the snapshots, so
  // call this before anything else can alter them.
  if (!scratchclean()) return "scratch arrays";
  const auto& marks = annealvariables.knownsibshipq.storage();
  if (!std::all_of(marks.begin(), marks.end(), [](const auto* p) { return p == &annealvariables.falsetgt; }))
    return "knownsibshipq";
  return "";
}

// The first snapshot is taken after the driver has written the proposal, so that only changes made
// by the check count. The flag starts at -1 to show up a check that never sets it.
CheckOutcome checkproposal(const ProposalTables& p, std::vector<double> draws) {
  deriverelations();
  writeproposal(p);
  const Snapshot before = snapshot();
  ran2script(std::move(draws));
  ran2resetcount();
  std::int32_t flag = -1;
  checkconfiguration(flag, p.knownsibsex, p.hostkind, static_cast<std::int8_t>(p.wholesex));
  CheckOutcome out;
  out.draws = ran2drawcount();
  ran2unscript();
  out.flag = flag;
  out.equalconfig = annealvariables.equalconfig;
  out.change = snapshotchange(before, snapshot());
  out.unchanged = out.change.empty();
  return out;
}

// ---- Sibship-size counts ----

namespace {

// Starts from the current configuration and overrides the listed offspring, turning their numbers
// from 1-based to 0-based. If an offspring is listed twice, the later row wins.
oracle::Parentage parentage(const std::vector<std::array<int, 3>>& rows) {
  const auto& v = variables;
  oracle::Parentage p;
  p.onesex = v.numsex == 1;
  for (int i = 1; i <= v.smplsize; ++i) {
    p.father.push_back(v.crindivloc(i, 1));
    p.mother.push_back(v.crindivloc(i, 2));
  }
  for (const auto& [x, g, h] : rows) {
    p.father[static_cast<std::size_t>(x) - 1] = g;
    p.mother[static_cast<std::size_t>(x) - 1] = h;
  }
  return p;
}

}  // namespace

void countsibships() {
  auto& v = variables;
  const int n = v.smplsize;
  // With one sex both parental roles of an individual are counted together, so a sibship can reach
  // twice the sample size. For n = 10 the largest size is 20 with one sex and 10 with two.
  const auto top = static_cast<std::int64_t>(3 - v.numsex) * n;
  if (!v.sibshipsizedist.allocated()) v.sibshipsizedist.allocate(Bounds(0, top), v.numsex);
  if (!v.sibsize.allocated()) v.sibsize.allocate(2, top, v.numsex);
  // The recount lists only sizes that occur, so the others must be zeroed first.
  v.sibshipsizedist.fill(0);
  const oracle::Parentage p = parentage({});
  for (int s = 1; s <= v.numsex; ++s)
    for (const auto& [size, count] : oracle::rolesibshipsizes(p, s)) v.sibshipsizedist(size, s) = count;
}

std::vector<std::array<int, 3>> tablerows() {
  const auto& a = annealvariables;
  std::vector<std::array<int, 3>> rows;
  // Table 1 comes last, so its row would win in parentage for an offspring present in both tables.
  for (int w = 2; w >= 1; --w)
    for (int r = 1; r <= a.numindiv(w); ++r) {
      const auto& t = *a.indivloc12(w);
      rows.push_back({t(r, 4), t(r, 1), t(r, 2)});
    }
  return rows;
}

::testing::AssertionResult sibshipsmatch(const std::vector<std::array<int, 3>>& proposedrows) {
  const auto& v = variables;
  const oracle::Parentage p = parentage(proposedrows);
  for (int s = 1; s <= v.numsex; ++s) {
    const auto expect = oracle::rolesibshipsizes(p, s);
    // Each offspring belongs to one sibship per role, so sizes times counts must add up to the
    // sample size, or twice that with one sex. Sibships of 5, 3 and 2 give 10. This also reveals a
    // recounted size above the table's upper bound, which the loop would not visit.
    long long weighted = 0;
    for (std::int64_t size = 1; size <= v.sibshipsizedist.ubound(1); ++size) {
      const auto it = expect.find(static_cast<int>(size));
      const int want = it == expect.end() ? 0 : it->second;
      if (v.sibshipsizedist(size, s) != want)
        return ::testing::AssertionFailure() << "sibshipsizedist(" << size << ", " << s
                                             << ") = " << v.sibshipsizedist(size, s) << ", recount " << want;
      weighted += size * v.sibshipsizedist(size, s);
    }
    const long long total = v.numsex == 1 ? 2LL * v.smplsize : v.smplsize;
    if (weighted != total)
      return ::testing::AssertionFailure() << "sizes times counts " << weighted << " for sex " << s;
  }
  return ::testing::AssertionSuccess();
}

void undosibdist(const FArray<std::int16_t, 1>& lengths) {
  auto& v = variables;
  // Each listed pair holds a size and the amount to give back: the pair 4, 1 raises the count of
  // sibships of size 4 by one. A length of 0 leaves that sex as it is.
  for (int s = 1; s <= (v.numsex == 1 ? 1 : 2); ++s)
    for (int j = 1; j <= lengths(s); ++j) v.sibshipsizedist(v.sibsize(1, j, s), s) += v.sibsize(2, j, s);
}

}  // namespace vorpel::testing
