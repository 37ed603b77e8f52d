// Project file, items 30 to 33: known parents, known sibships, excluded
// parents and excluded sibships, each for fathers and then for mothers.
#include <algorithm>
#include <string>
#include <vector>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/readdata.hpp"
#include "control/readdata_internal.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "control/text.hpp"

namespace vorpel {
namespace rd {
namespace {

constexpr const char* kRead = "Error in reading ";
const char* const kSexword[3] = {"", "male", "female"};
const char* const kParent[3] = {"", "father", "mother"};
const char* const kSide[3] = {"", "p", "m"};

// Longest list of offspring IDs a sibship statement can need.
std::int32_t listlimit() {
  const auto& v = variables;
  return std::max({v.smplsize, v.numcandidate(1), v.numcandidate(2)});
}

// Item 30: known fathers, then known mothers, each kept when its genotypes
// mismatch the offspring's at no more loci than the section allows.
void readknownparents() {
  auto& v = variables;
  const int n = v.smplsize, nl = v.numloci;
  v.indivparent.allocate(n, 2);
  // Candidates are numbered from 1, so -1 means that no parent is known, and later tests ask for a
  // value above 0.
  v.indivparent.fill(-1);
  for (int s = 1; s <= 2; ++s) {
    v.errmsg(1) = std::string(kRead) + "known " + kSide[s] + "aternity";
    begin();
    const std::int32_t entries = integer();
    std::int32_t limit = integer();
    // A negative limit is taken as 0, which keeps a parent only when no mismatch is counted.
    if (limit < 0) limit = 0;
    const int base = (s - 1) * v.numcandidate(1);
    for (int e = 1; e <= entries; ++e) {
      begin();
      const std::string offid = word(20);
      const std::string parid = word(20);
      std::int32_t o = 0, c = 0;
      // findindiv stops the run when the ID is absent, so o and c can be used as indices without a
      // further test.
      findindiv(offid, 0, o);
      if (s == 1 && v.offploid(o) == 1)
        stopondataerror("Haploid offspring " + trim(offid) + " has a known father, " + trim(parid) +
                        ", which is impossible!");
      findindiv(parid, s, c);
      // Offspring and candidate numbers come from different lists, so only the IDs can show that
      // both are one individual.
      if (comparetext(v.offspringid(o), v.cndparentid(c, s)) == 0)
        stopondataerror("Offspring " + trim(offid) + " is given as its own known " + kParent[s] + " in the known " +
                        kSide[s] + "aternity section!");

      int mismatches = 0;
      // With a limit of at least nl the count can never exceed it, so the loci need not be looked
      // at and the parent is kept.
      if (limit < nl) {
        const int ncand = v.ploidy(s), noff = v.offploid(o);
        for (int l = 1; l <= nl; ++l) {
          // The scan ends once the outcome is settled: the limit is passed, or the loci left
          // cannot pass it. With 10 loci, a limit of 2 and no mismatch so far, it ends before
          // locus 9, since 0 + 2 <= 2.
          if (mismatches + (nl - l + 1) <= limit || mismatches > limit) break;
          if (v.dominantmarker(l) == 1) continue;
          const std::int8_t c1 = v.cndgtype(1, base + c, l), c2 = v.cndgtype(2, base + c, l);
          const std::int8_t o1 = v.indivgtype(1, o, l), o2 = v.indivgtype(2, o, l);
          // A locus with a missing code on either side counts neither for nor against the parent.
          // The second code is asked for only where the individual is diploid.
          if (c1 == 0 || (ncand == 2 && c2 == 0) || o1 == 0 || (noff == 2 && o2 == 0)) continue;
          // For a diploid candidate one shared code is enough: candidate 1/2 fits offspring 2/3,
          // but offspring 3/4 is a mismatch.
          const bool compatible = o1 == c1 || o2 == c1 || ncand == 1 || o1 == c2 || o2 == c2;
          if (!compatible) ++mismatches;
        }
      }
      // A parent with too many mismatches is left out without a message, and the offspring's entry
      // stays as it was.
      if (mismatches <= limit) v.indivparent(o, s) = c;
    }
  }
}

// Item 31: known paternal, then maternal sibships. Lists that share members
// are joined completely: every holder of a joined label takes the merged one.
void readknownsibships() {
  auto& v = variables;
  const int n = v.smplsize;
  v.knownsibship.allocate(n, 2);
  v.knownsibship.fill(0);
  for (int s = 1; s <= 2; ++s) {
    v.errmsg(1) = std::string(kRead) + "known " + kSide[s] + "aternal sibship";
    begin();
    // The count is read as a word first so that the message can quote it. The detail in errmsg(3)
    // is cleared once the count is good, or later failures in this section would carry it too.
    const std::string token = word(20);
    v.errmsg(3) = std::string("\n") + "An integer expected for number of known sibship, but reads " + "\"" +
                  trim(token) + "\"" + "\n";
    std::int32_t lists = 0;
    if (!fio::read_i(token, 9, lists)) readfailure();
    v.errmsg(3).clear();
    if (lists < 1) continue;

    // Joined labels: a forest over the labels 1..k whose roots are the largest
    // label of each joined group; it grows with the lists actually read.
    // root[x] is the parent of label x (root[0] is unused).
    std::vector<std::int32_t> root{0};
    // Links only ever lead to larger labels, so the walk ends at the group's largest label. Each
    // step also points x at its grandparent, which shortens later walks.
    auto find = [&](std::int32_t x) {
      while (root[x] != x) {
        root[x] = root[root[x]];
        x = root[x];
      }
      return x;
    };
    std::vector<std::string> ids;
    std::vector<std::int32_t> members;
    for (int k = 1; k <= lists; ++k) {
      // Label k is its own root at first. It stays unused when the list turns out to join an older
      // group.
      root.push_back(k);
      begin();
      const std::int32_t m = integer();
      // The count is checked before any ID is read, so a wrong number stops with its own message
      // instead of running on through the file.
      if (m > listlimit())
        stopondataerror("Known " + std::string(kSide[s]) + "aternal sibship " + itoc(k) + " lists " + itoc(m) +
                        " IDs, more than the " + itoc(listlimit()) + " allowed!");
      ids.clear();
      for (int j = 1; j <= m; ++j) ids.push_back(word(20));
      members.clear();
      for (const auto& id : ids) {
        std::int32_t o = 0;
        findindiv(id, 0, o);
        if (s == 1 && v.offploid(o) == 1)
          stopondataerror("Haploid offspring " + trim(id) + " has a known paternal sibship, which is impossible!");
        members.push_back(o);
      }
      // The largest root among the members is found in a pass of its own, because the final label
      // must be known before any group is linked to it.
      std::int32_t label = 0;
      for (const std::int32_t o : members)
        if (v.knownsibship(o, s) > 0) label = std::max(label, find(v.knownsibship(o, s)));
      if (label == 0) label = k;
      for (const std::int32_t o : members) {
        // The old root is linked before the member's label is overwritten. With lists {A, B}, {C,
        // D} and {B, C}, the third takes label 2 and links 1 to 2, while A still holds 1.
        if (v.knownsibship(o, s) > 0) root[find(v.knownsibship(o, s))] = label;
        v.knownsibship(o, s) = label;
      }
    }
    // Every offspring takes its group's label; a label held once means nothing.
    FArray<std::int32_t, 1> holders;
    holders.allocate(lists);
    // Members of joined groups that were not in the joining list still hold an old label, such as
    // A in the example above. Resolving all labels first also makes the holder counts right.
    for (int i = 1; i <= n; ++i)
      if (v.knownsibship(i, s) > 0) {
        v.knownsibship(i, s) = find(v.knownsibship(i, s));
        ++holders(v.knownsibship(i, s));
      }
    for (int i = 1; i <= n; ++i)
      if (v.knownsibship(i, s) > 0 && holders(v.knownsibship(i, s)) == 1) v.knownsibship(i, s) = 0;
  }
}

// Known parents and sibships that contradict monogamy. A pair sharing a parent
// of sex s but split on the other side o breaks monogamy only when sex s is
// monogamous (text A); a pair split on side s sharing a parent of sex o breaks
// the monogamy of sex o (text B).
void checkmonogamy() {
  auto& v = variables;
  // The check compares known parents with known sibships, so both sections must have been read
  // completely before it runs.
  if (v.numsex != 2 || v.anymonogamy != 1) return;
  const int n = v.smplsize;
  auto stated = [&](int i, int t) { return v.indivparent(i, t) > 0 || v.knownsibship(i, t) > 0; };
  auto anystated = [&](int t) {
    for (int i = 1; i <= n; ++i)
      if (stated(i, t)) return true;
    return false;
  };
  auto same = [&](int i, int j, int t) {
    // Testing i alone for a positive value is enough, since equality carries it over to j. Without
    // that test two offspring with nothing stated would match on -1 or 0.
    return (v.indivparent(i, t) > 0 && v.indivparent(j, t) == v.indivparent(i, t)) ||
           (v.knownsibship(i, t) > 0 && v.knownsibship(j, t) == v.knownsibship(i, t));
  };
  auto split = [&](int i, int j, int t) {
    // Only like evidence is compared, parent with parent and label with label. An offspring with
    // nothing stated is never split from another.
    return (v.knownsibship(i, t) > 0 && v.knownsibship(j, t) > 0 && v.knownsibship(i, t) != v.knownsibship(j, t)) ||
           (v.indivparent(i, t) > 0 && v.indivparent(j, t) > 0 && v.indivparent(i, t) != v.indivparent(j, t));
  };
  for (int s = 1; s <= 2; ++s) {
    const int o = 3 - s;
    // A pass is skipped when the other sex may mate more than once, yet no conflict is lost. If
    // only males are monogamous, two offspring with one father and different mothers are passed
    // over at s = 1 and stopped at s = 2.
    if (v.monogamy(o) != 1 || !anystated(s) || !anystated(o)) continue;
    const std::string f = s == 1 ? "fa" : "mo", m = s == 1 ? "mo" : "fa";
    const std::string p = s == 1 ? "p" : "m", q = s == 1 ? "m" : "p";
    const std::string w = s == 1 ? "females" : "  males";
    // Both tests below need something stated on side s, so leaving out the other offspring loses
    // no pair and shortens the double loop.
    std::vector<std::int32_t> listed;
    for (int i = 1; i <= n; ++i)
      if (stated(i, s)) listed.push_back(i);
    for (std::size_t a = 0; a < listed.size(); ++a)
      for (std::size_t b = a + 1; b < listed.size(); ++b) {
        const int i = listed[a], j = listed[b];
        const std::string x = trim(v.offspringid(i)), y = trim(v.offspringid(j));
        const bool sames = same(i, j, s);
        if (sames && split(i, j, o) && v.monogamy(s) == 1)
          stopondataerror("Known relationships and parameters in conflict!\nOffspring " + x + " & " + y +
                          " share the same known " + f + "ther or\n  the same known " + p +
                          "aternal sibship,\n  but are indicated to come from different known " + m +
                          "thers or\n  different known " + q + "aternal sibships\n  where " + w +
                          " are monogomous.\nProgram is stopping.");
        if (!sames && split(i, j, s) && same(i, j, o))
          stopondataerror("Known relationships and parameters in conflict!\nOffspring " + x + " & " + y +
                          " have different known " + f + "thers or\n  different known " + p +
                          "aternal sibships,\n  but are indicated to come from the same " + m + "ther\n  or the same " +
                          q + "aternal sibship\n  where " + w + " are monogomous.\nProgram is stopping.");
      }
  }
}

// Item 32: excluded fathers, then excluded mothers. A list longer than half
// the candidates (but not all of them) is stored as its complement.
void readexcludedparents() {
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  a.falsetgt = 0;
  a.truetgt = 1;
  a.selectedprntq.allocate(Bounds(0, std::max(v.numcandidate(1), v.numcandidate(2))));
  // selectedprntq is a scratch array over the candidates. It must be all zero between uses, which
  // the complement step below keeps up by clearing what it has set.
  a.selectedprntq.fill(0);
  v.excludedparent.allocate(n, 2);

  for (int s = 1; s <= 2; ++s) {
    const int nc = v.numcandidate(s);
    v.errmsg(1) = std::string(kRead) + "known excluded " + kSide[s] + "aternity";
    // Candidates in ID order, and the candidate each offspring is, if any.
    FArray<std::string, 1> cids;
    cids.allocate(nc);
    for (int c = 1; c <= nc; ++c) cids(c) = v.cndparentid(c, s);
    FArray<std::int32_t, 1> corder;
    corder.allocate(nc);
    indexch(nc, cids, corder);
    auto cid = [&](int k) -> const std::string& { return cids(corder(k)); };
    bool anyself = false;
    int k = 1;
    // Offspring and candidates are both walked in ID order, so k never moves back. Column 2 of
    // crindivloc is indexed by rank, column 1 by offspring number, and column 1 is rewritten for
    // each sex.
    for (int r = 1; r <= n; ++r) {
      const int i = v.crindivloc(r, 2);
      v.crindivloc(i, 1) = 0;
      while (k <= nc && comparetext(cid(k), v.offspringid(i)) < 0) ++k;
      if (k <= nc && comparetext(cid(k), v.offspringid(i)) == 0) {
        v.crindivloc(i, 1) = corder(k);
        anyself = true;
      }
    }
    // Position of an ID among the sorted candidates, 0 when absent.
    auto candidateof = [&](const std::string& id) {
      int lo = 1, hi = nc;
      while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int cmp = comparetext(cid(mid), id);
        if (cmp == 0) return corder(mid);
        if (cmp < 0)
          lo = mid + 1;
        else
          hi = mid - 1;
      }
      return 0;
    };

    begin();
    const std::int32_t entries = integer();
    if (entries < 1) {
      // Even without any list, an offspring that is itself a candidate has to be excluded as its
      // own parent, so the flag follows anyself.
      v.anyexcludedparentq(s) = anyself ? 1 : 0;
    } else {
      v.anyexcludedparentq(s) = 1;
      FArray<std::string, 1> ids;
      FArray<std::int32_t, 1> iorder;
      for (int e = 1; e <= entries; ++e) {
        begin();
        const std::string offid = word(20);
        std::int32_t m = integer();
        if (m < 0) m = 0;
        if (m > nc)
          stopondataerror("The excluded " + std::string(kSide[s]) + "aternity list of offspring " + trim(offid) +
                          " holds " + itoc(m) + " IDs, more than the " + itoc(nc) + " " + kSexword[s] + " candidates!");
        // The listed IDs, with room for the offspring's own.
        ids.reallocate(m + 1);
        for (int j = 1; j <= m; ++j) ids(j) = word(20);
        std::int32_t o = 0;
        findindiv(offid, 0, o);
        const std::int32_t self = v.crindivloc(o, 1);
        // The entry's IDs have been read by now, so leaving here does not disturb the next line.
        // An offspring with a known parent of this sex gets no list from the entry.
        if (v.indivparent(o, s) > 0 || (m == 0 && self == 0)) continue;
        // An offspring is never its own parent.
        int count = m;
        if (self > 0) {
          bool listed = false;
          for (int j = 1; j <= m && !listed; ++j) listed = comparetext(ids(j), v.offspringid(o)) == 0;
          // The offspring's own ID is added only when the list lacks it; otherwise the check for
          // repeats below would stop a valid list.
          if (!listed) ids(++count) = v.offspringid(o);
        }

        iorder.reallocate(count);
        indexch(count, ids, iorder);
        // A repeated ID would make count larger than the number of different candidates, and the
        // choice of storage form depends on that count.
        for (int t = 2; t <= count; ++t) {
          const auto& x = ids(iorder(t - 1));
          const auto& y = ids(iorder(t));
          if (comparetext(x, y) == 0)
            stopondataerror("Excluded candidate, " + trim(y) + ", for offspring " + trim(offid) + " is repeated!");
        }
        std::vector<std::int32_t> excluded;
        for (int t = 1; t <= count; ++t) {
          const auto& id = ids(iorder(t));
          const std::int32_t c = candidateof(id);
          if (c == 0)
            stopondataerror("Candidate ID, " + trim(id) + ", not found in the " + kSexword[s] + " Candidate pool!");
          excluded.push_back(c);
        }
        // The candidates came in ID order. Sorting them by number gives the same ascending order
        // as the complement has.
        std::sort(excluded.begin(), excluded.end());

        ExcludedList& rec = v.excludedparent(o, s);
        // The sign of n tells the form. With 10 candidates, 4 excluded give n = 4 and those 4,
        // while 7 excluded give n = -3 and the 3 still allowed. All 10 excluded are listed in
        // full, because an empty complement would have n = 0, which means no record.
        if (count == nc || count <= nc / 2) {
          rec.n = count;
          rec.list = excluded;
        } else {
          for (const std::int32_t c : excluded) a.selectedprntq(c) = 1;
          rec.list.clear();
          for (int c = 1; c <= nc; ++c)
            if (a.selectedprntq(c) == 0) rec.list.push_back(c);
          // Only the marks set above are cleared, which leaves the array all zero for the next
          // offspring at little cost.
          for (const std::int32_t c : excluded) a.selectedprntq(c) = 0;
          rec.n = -(nc - count);
        }
      }
    }
    // Offspring without a record so far, including those skipped for a known parent, get
    // themselves as the single excluded candidate. This must happen before the next sex overwrites
    // column 1 of crindivloc.
    if (v.anyexcludedparentq(s) == 1)
      for (int i = 1; i <= n; ++i)
        if (v.excludedparent(i, s).n == 0 && v.crindivloc(i, 1) > 0) {
          v.excludedparent(i, s).n = 1;
          v.excludedparent(i, s).list.assign(1, v.crindivloc(i, 1));
        }
  }

  bool any = false;
  for (int s = 1; s <= 2 && !any; ++s)
    for (int i = 1; i <= n && !any; ++i) any = v.excludedparent(i, s).n != 0;
  // Entries alone do not guarantee a record: one with no IDs for an offspring that is not a
  // candidate stores nothing. The flags are therefore reset together with the release of the
  // array.
  if (!any) {
    v.excludedparent.deallocate();
    v.anyexcludedparentq(1) = v.anyexcludedparentq(2) = 0;
  }
}

// Item 33: excluded paternal, then maternal sibships, as bit sets over the
// smaller-numbered offspring of each pair.
void readexcludedsibships() {
  auto& v = variables;
  const int n = v.smplsize;
  // This is the ID order left by readoffspring, which locateoffspring needs for its bisection.
  const FView<const std::int32_t> order = column(v.crindivloc, 2);
  for (int s = 1; s <= 2; ++s) {
    const std::string section = std::string("excluded ") + kSide[s] + "aternal sibship";
    v.errmsg(1) = std::string(kRead) + "known " + section;
    begin();
    const std::int32_t entries = integer();
    v.anyexcludedsibshipq(s) = entries > 0 ? 1 : 0;
    // The arrays are made at the first section that has entries and serve both sexes, so the
    // second section must not allocate or clear them again.
    if (entries > 0 && !v.excludedsibshipq.allocated()) {
      v.excludedsibshipq.allocate(n);
      v.excludedsibshipq.fill(0);
      v.excludedsib.allocate(n, 2);
    }
    std::vector<std::string> ids;
    for (int e = 1; e <= entries; ++e) {
      begin();
      const std::string first = word(20);
      const std::int32_t m = integer();
      if (m > listlimit())
        stopondataerror("The " + section + " list of offspring " + trimboth(first) + " holds " + itoc(m) +
                        " IDs, more than the " + itoc(listlimit()) + " allowed!");
      ids.clear();
      for (int j = 1; j <= m; ++j) ids.push_back(word(20));
      std::int32_t a = 0;
      locateoffspring(order, n, first, a);
      if (a == 0)
        stopondataerror("Offspring ID, " + trimboth(first) +
                        ", in excluded sibship section not found in the offspring pool!");
      // Both members of a pair are marked, and the mark does not tell the sexes apart. The first
      // offspring is marked even when its list is empty.
      v.excludedsibshipq(a) = 1;
      for (const auto& id : ids) {
        std::int32_t b = 0;
        locateoffspring(order, n, id, b);
        if (b == 0)
          stopondataerror("Offspring ID, " + trimboth(id) +
                          ", in excluded sibship section not found in offspring pool!");
        if (b == a)
          stopondataerror("Offspring " + trimboth(id) + " cannot be excluded as its own " + kSide[s] +
                          "aternal sib in the " + section + " section!");
        v.excludedsibshipq(b) = 1;
        // Each pair is kept once, in the set of the larger number j. As i is below j, words 0 to
        // (j - 1) / 32 have room for every possible partner.
        const int i = std::min(a, b), j = std::max(a, b);
        BitWords& set = v.excludedsib(j, s);
        if (!set.allocated()) {
          set.words.allocate(Bounds(0, (j - 1) / 32));
          set.words.fill(0);
        }
        // For offspring 40 and 70 the set of 70 has words 0 to 2, and 39 gives word 1, bit 7. The
        // bit is set on an unsigned value because bit 31 is the sign of the stored word. Listing a
        // pair twice changes nothing.
        const auto bits = static_cast<std::uint32_t>(set.words((i - 1) / 32)) | (1u << ((i - 1) % 32));
        set.words((i - 1) / 32) = static_cast<std::int32_t>(bits);
      }
    }
  }
}

// Keeps only the words of each excluded-sibship set from its first to its last
// nonzero word; an all-zero set is released.
void trimexcludedsibships() {
  auto& v = variables;
  for (int s = 1; s <= 2; ++s) {
    // Without entries for any sex excludedsib was never allocated, so the flag has to be tested
    // before a set is touched.
    if (v.anyexcludedsibshipq(s) != 1) continue;
    for (int i = 1; i <= v.smplsize; ++i) {
      BitWords& set = v.excludedsib(i, s);
      if (!set.allocated()) continue;
      const std::int64_t lo = set.words.lbound(1), hi = set.words.ubound(1);
      // The start values lie just outside the range on the wrong sides, so a set without a nonzero
      // word ends with last below first.
      std::int64_t first = hi + 1, last = lo - 1;
      for (std::int64_t w = lo; w <= hi; ++w)
        if (set.words(w) != 0) {
          first = std::min(first, w);
          last = w;
        }
      if (last < first) {
        set.words.deallocate();
      } else if (first > lo || last < hi) {
        FArray<std::int32_t, 1> kept{"excludedsib"};
        // The bounds keep the original word numbers, so (i - 1) / 32 still finds the right word.
        // In the example of 40 and 70 only word 1 remains, and a reader must check the bounds
        // before indexing.
        kept.allocate(Bounds(first, last));
        for (std::int64_t w = first; w <= last; ++w) kept(w) = set.words(w);
        set.words = std::move(kept);
      }
    }
  }
}

}  // namespace

void readrelations() {
  // The monogamy check needs both known sections, and the excluded parents are skipped where a
  // parent is already known, so the order of these calls matters beyond the file's layout.
  readknownparents();
  readknownsibships();
  checkmonogamy();
  readexcludedparents();
  readexcludedsibships();
  // Item 33 is the last one read; the trimming that follows works in memory only.
  projectfile.close();
  trimexcludedsibships();
}

}  // namespace rd

void findindiv(const std::string& id, std::int32_t kind, std::int32_t& number) {
  const auto& v = variables;
  if (kind == 0) {
    // The list is searched from the start. Callers use number as an index straight away, which
    // holds because a failed search stops the run instead of returning.
    for (int i = 1; i <= v.smplsize; ++i)
      if (sameblank(v.offspringid(i), id)) {
        number = i;
        return;
      }
    stopondataerror("Offspring ID, " + trim(id) + ", not found in the offspring pool!");
  }
  for (int c = 1; c <= v.numcandidate(kind); ++c)
    if (sameblank(v.cndparentid(c, kind), id)) {
      number = c;
      return;
    }
  stopondataerror("Candidate ID, " + trim(id) + ", not found in the " + (kind == 1 ? "male" : "female") +
                  " candidate pool!");
}

void locateoffspring(FView<const std::int32_t> order, std::int32_t n, const std::string& id, std::int32_t& number) {
  const auto& v = variables;
  auto e = [&](std::int32_t k) -> const std::string& { return v.offspringid(order(k)); };
  number = 0;
  if (n < 1) return;
  if (n == 1) {
    if (comparetext(id, e(1)) == 0) number = order(1);
    return;
  }
  // The two ends start outside the list, as if below and above every ID. The loop keeps the ID at
  // lo not after id and the one at hi after it, and mid always lies within 1 to n.
  std::int32_t lo = 0, hi = n + 1;
  while (hi - lo > 1) {
    const std::int32_t mid = (lo + hi) / 2;
    if (comparetext(id, e(mid)) < 0)
      hi = mid;
    else
      lo = mid;
  }
  // lo is now the last position whose ID is not after id, or 0 when id comes before them all.
  std::int32_t j = lo;
  if (comparetext(id, e(1)) == 0)
    j = 1;
  else if (comparetext(id, e(n)) == 0)
    j = n - 1;
  // What is left at either end lies outside the range of known IDs, so number keeps the 0 set at
  // the start.
  if (j == n || j < 1) return;
  if (comparetext(e(j), id) == 0)
    number = order(j);
  else if (comparetext(e(j + 1), id) == 0)
    number = order(j + 1);
}

}  // namespace vorpel
