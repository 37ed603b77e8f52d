// Candidate identities (an individual listed as an offspring and a candidate,
// or as a candidate of both sexes) and the parent-conflict lists of the
// offspring (offspring that cannot share a father, or a mother).
#include "prep/candidates.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "control/text.hpp"

namespace vorpel {

namespace {

// IDs are compared as texts of 20 characters, byte by byte, blanks included.
std::string id20(const std::string& id) {
  return ljust(id, 20);
}

// Candidate number of each ID of sex s (IDs are unique within a sex).
std::unordered_map<std::string, std::int32_t> candidatesbyid(std::int32_t s) {
  const auto& v = variables;
  std::unordered_map<std::string, std::int32_t> r;
  r.reserve(static_cast<std::size_t>(v.numcandidate(s)));
  for (std::int32_t c = 1; c <= v.numcandidate(s); ++c) r.emplace(id20(v.cndparentid(c, s)), c);
  return r;
}

// Whether candidate c is excluded by an excluded-parent record: m > 0 lists
// the excluded, m < 0 the admitted candidates (ascending either way).
bool excludes(const ExcludedList& e, std::int32_t c) {
  if (e.n == 0) return false;
  const bool listed = std::binary_search(e.list.begin(), e.list.end(), c);
  return e.n > 0 ? listed : !listed;
}

}  // namespace

// Finds the candidates of one sex that are also candidates of the other sex,
// and the offspring that are also candidates; allocates the search's
// parent-offspring assignment lists when there are any. All processes.
void setcandidateidentity() {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const std::int32_t cmax = std::max(v.numcandidate(1), v.numcandidate(2));
  const std::unordered_map<std::string, std::int32_t> byid[2] = {candidatesbyid(1), candidatesbyid(2)};

  // Fathers and mothers with the same ID.
  v.cndinothersex.allocate(cmax, 2);
  v.cndinothersex.fill(0);
  std::int32_t pairs = 0;
  if (v.numcandidate(1) > 0 && v.numcandidate(2) > 0) {
    for (std::int32_t f = 1; f <= v.numcandidate(1); ++f) {
      const auto it = byid[1].find(id20(v.cndparentid(f, 1)));
      if (it == byid[1].end()) continue;
      v.cndinothersex(f, 1) = it->second;
      v.cndinothersex(it->second, 2) = f;
      ++pairs;
    }
  }
  v.numcndinothersex(1) = pairs;
  v.numcndinothersex(2) = pairs;

  // Offspring that are candidates of either sex.
  v.cndinoffspring.allocate(cmax, 2);
  v.cndinoffspring.fill(0);
  v.offspringincnd.allocate(n, 2);
  v.numcndinoffspring(1) = 0;
  v.numcndinoffspring(2) = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::string oid = id20(v.offspringid(i));
    for (std::int32_t s = 1; s <= 2; ++s) {
      v.offspringincnd(i, s) = 0;
      const auto it = byid[s - 1].find(oid);
      if (it == byid[s - 1].end()) continue;
      v.offspringincnd(i, s) = it->second;
      v.cndinoffspring(it->second, s) = i;
      ++v.numcndinoffspring(s);
    }
  }

  if (v.numcndinoffspring(1) > 0 || v.numcndinoffspring(2) > 0) {
    a.poassign.allocate(2, n);
    a.npoassign.allocate(Bounds(0, n));
    a.ipoassign.allocate(n);
  }
  v.unknowngen = 0;
  for (std::int32_t i = 1; i <= n && v.unknowngen == 0; ++i)
    if (v.offspringincnd(i, 1) > 0 || v.offspringincnd(i, 2) > 0) v.unknowngen = 1;
}

// Builds, for every offspring and sex, the list of offspring it cannot share
// a parent of that sex with: those whose known parent it excludes and those
// that exclude its known parent. Lists longer than half the sample are kept as
// their complement, and equal lists are stored once. All processes.
void setparentconflict() {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  v.prntconflict.allocate(n, 2);
  v.prntconflictid.allocate(n, 2);
  const bool lists = v.excludedparent.allocated();

  for (std::int32_t s = 1; s <= 2; ++s) {
    v.anyprntconflictq(s) = 0;
    std::int32_t distinct = 0;
    // Offspring with a known parent of the sex, and offspring with an
    // excluded-parent record of the sex, each in ascending order.
    std::vector<std::int32_t> known, excluding;
    for (std::int32_t j = 1; j <= n; ++j) {
      if (v.indivparent(j, s) >= 1) known.push_back(j);
      if (lists && v.excludedparent(j, s).n != 0) excluding.push_back(j);
    }
    if (known.empty()) continue;

    std::map<std::vector<std::int32_t>, std::int32_t> stored;
    FArray<std::uint8_t, 1> inlist{"inlist"};
    inlist.allocate(n);
    for (std::int32_t i = 1; i <= n; ++i) {
      std::vector<std::int32_t> list;
      bool appended = false;
      if (lists) {
        const ExcludedList& ei = v.excludedparent(i, s);
        if (ei.n != 0)
          for (std::int32_t j : known)
            if (j != i && excludes(ei, v.indivparent(j, s))) list.push_back(j);
        const std::int32_t ci = v.indivparent(i, s);
        if (ci >= 1) {
          for (std::int32_t j : list) inlist(j) = 1;
          for (std::int32_t j : excluding)
            if (j != i && inlist(j) == 0 && excludes(v.excludedparent(j, s), ci)) {
              list.push_back(j);
              appended = true;
            }
          for (std::int32_t j : list) inlist(j) = 0;
        }
      }
      if (!list.empty()) v.anyprntconflictq(s) = 1;

      std::int32_t count = 0;
      std::vector<std::int32_t> keep;
      const auto len = static_cast<std::int32_t>(list.size());
      if (len <= n / 2) {
        count = len;
        if (appended) {
          FArray<double, 1> key;
          FArray<std::int32_t, 1> idx;
          key.allocate(len);
          idx.allocate(len);
          std::int32_t k = 0;
          for (std::int32_t j : list) key(++k) = j;
          indexx(len, key, idx);
          keep.reserve(list.size());
          for (k = 1; k <= len; ++k) keep.push_back(static_cast<std::int32_t>(key(idx(k))));
        } else {
          keep = std::move(list);
        }
      } else {
        for (std::int32_t j : list) inlist(j) = 1;
        for (std::int32_t j = 1; j <= n; ++j)
          if (inlist(j) == 0) keep.push_back(j);
        for (std::int32_t j : list) inlist(j) = 0;
        count = -static_cast<std::int32_t>(keep.size());
      }

      v.prntconflict(i, s).n = count;
      if (count == 0) continue;
      auto found = stored.find(keep);
      std::int32_t k = 0;
      if (found != stored.end()) {
        k = found->second;
      } else {
        k = ++distinct;
        v.prntconflict(k, s).list = keep;
        stored.emplace(std::move(keep), k);
      }
      v.prntconflictid(i, s) = static_cast<std::int16_t>(k);
    }
  }

  if (v.anyprntconflictq(1) == 0 && v.anyprntconflictq(2) == 0) {
    v.prntconflict.deallocate();
    v.prntconflictid.deallocate();
  }
}

}  // namespace vorpel
