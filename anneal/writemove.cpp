// Writing of an accepted offspring move into the current configuration:
// parent and cluster columns, cluster numbering, cluster slots and tables.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/scorework.hpp"
#include "config/config.hpp"
#include "control/errorstop.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel {

namespace {

using Row = MoveNumbering::Row;

// Parent of sex s (1 father, 2 mother) of a row.
std::int32_t& parentof(Row& r, std::int32_t s) {
  return s == 1 ? r.father : r.mother;
}

// Offspring count of the columns.
std::int32_t offspring(const MoveNumbering& m) {
  return static_cast<std::int32_t>(m.col.size(1));
}

// Numbers of the listed columns in use, as a sorted list.
std::vector<std::int32_t> inuse(const MoveNumbering& m, std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> out;
  for (std::int32_t c = first; c <= last; ++c)
    for (std::int32_t i = 1; i <= offspring(m); ++i) out.push_back(m.col(i, c));
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool dense(const std::vector<std::int32_t>& used) {
  return used.empty() || (used.front() == 1 && used.back() == static_cast<std::int32_t>(used.size()));
}

// Numbers above v in columns first..last move down by one.
void shiftdown(MoveNumbering& m, std::int32_t first, std::int32_t last, std::int32_t v) {
  for (std::int32_t c = first; c <= last; ++c)
    for (std::int32_t i = 1; i <= offspring(m); ++i)
      if (m.col(i, c) > v) --m.col(i, c);
}

// Makes the numbers of columns first..last run from 1 without a gap, keeping
// their order; returns the map old -> new (up to the largest number).
FArray<std::int32_t, 1> compact(MoveNumbering& m, std::int32_t first, std::int32_t last) {
  const auto used = inuse(m, first, last);
  FArray<std::int32_t, 1> map{"compacted numbers"};
  map.allocate(used.empty() ? 0 : std::max(used.back(), 0));
  std::int32_t k = 0;
  for (const std::int32_t x : used)
    if (x >= 1) map(x) = ++k;
  for (std::int32_t c = first; c <= last; ++c)
    for (std::int32_t i = 1; i <= offspring(m); ++i)
      if (m.col(i, c) >= 1) m.col(i, c) = map(m.col(i, c));
  return map;
}

// Calls f on every row of both work arrays, array 2 first (an array never
// allocated has no rows).
template <typename F>
void allrows(MoveNumbering& m, F&& f) {
  for (std::size_t k = 1; k <= m.rows2.size(); ++k) f(m.rows2(k));
  for (std::size_t k = 1; k <= m.rows1.size(); ++k) f(m.rows1(k));
}

// New parents: numbers above the count among the moved offspring, numbered
// on from the count in the order they are met (one pass over both columns
// of a row, father first, when monoecious).
void numbernewparents(MoveNumbering& m) {
  const bool mono = m.numsex == 1;
  for (std::int32_t s = 1; s <= (mono ? 1 : 2); ++s) {
    const std::int32_t N = m.count(s);
    std::vector<std::pair<std::int32_t, std::int32_t>> fresh;
    auto number = [&](std::int32_t x) {
      for (const auto& [from, to] : fresh)
        if (from == x) return to;
      fresh.emplace_back(x, N + static_cast<std::int32_t>(fresh.size()) + 1);
      return fresh.back().second;
    };
    for (const std::int32_t k : m.moved)
      for (std::int32_t c = s; c <= (mono ? 2 : s); ++c)
        if (parentof(m.rows2(k), c) > N) number(parentof(m.rows2(k), c));
    allrows(m, [&](Row& r) {
      for (std::int32_t c = s; c <= (mono ? 2 : s); ++c)
        for (const auto& [from, to] : fresh)
          if (parentof(r, c) == from) {
            parentof(r, c) = to;
            break;
          }
    });
    m.count(s) += static_cast<std::int32_t>(fresh.size());
  }
  if (mono) m.count(2) = m.count(1);
}

// Numbers the move may vacate, per column (1..3): old numbers of the moved
// offspring that no row carries after the move.
FArray<std::vector<std::int32_t>, 1> vacatednumbers(MoveNumbering& m) {
  const bool mono = m.numsex == 1;
  FArray<std::vector<std::int32_t>, 1> vacated = farray_of<std::vector<std::int32_t>, 1>(3);
  for (std::int32_t c = 1; c <= 3; ++c) {
    auto& list = vacated(c);
    for (const std::int32_t k : m.moved) list.push_back(m.col(m.rows2(k).offspring, c));
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (mono && c == 2) continue;
    auto carried = [&](std::int32_t x) {
      bool found = false;
      allrows(m, [&](Row& r) {
        if (c == 3)
          found = found || r.cluster == x;
        else if (mono)
          found = found || r.father == x || r.mother == x;
        else
          found = found || parentof(r, c) == x;
      });
      return found;
    };
    list.erase(std::remove_if(list.begin(), list.end(), carried), list.end());
  }
  return vacated;
}

// The rows written into the columns: parents of work array 2 (one
// numbering: the first row's), clusters of both arrays.
void writecolumns(MoveNumbering& m) {
  for (std::size_t k = 1; k <= m.rows2.size(); ++k) {
    const Row& r = m.rows2(k);
    const Row& from = m.onenumbering ? m.rows2(1) : r;
    m.col(r.offspring, 1) = from.father;
    m.col(r.offspring, 2) = from.mother;
  }
  allrows(m, [&](Row& r) { m.col(r.offspring, 3) = r.cluster; });
}

// Vacated cluster numbers from the largest down: the numbers above move down
// by one; clustermap takes every old cluster number 1..topcluster to its new
// one (0: gone).
void vacateclusters(MoveNumbering& m, const std::vector<std::int32_t>& vacated, std::int32_t topcluster,
                    FArray<std::int32_t, 1>& clustermap) {
  clustermap.reallocate(std::max(topcluster, 0));
  for (std::int32_t c = 1; c <= topcluster; ++c) clustermap(c) = c;
  for (auto it = vacated.rbegin(); it != vacated.rend(); ++it) {
    shiftdown(m, 3, 3, *it);
    --m.count(3);
    for (std::int32_t c = 1; c <= topcluster; ++c) {
      std::int32_t& x = clustermap(c);
      if (x == *it)
        x = 0;
      else if (x > *it)
        --x;
    }
  }
}

// Vacated parent numbers of a dioecious species, each column's from the
// largest down: the numbers above move down by one. With one numbering and a
// single vacated father number, the parents take the cluster numbers.
void vacatedioecious(MoveNumbering& m, const FArray<std::vector<std::int32_t>, 1>& vacated) {
  if (m.onenumbering && vacated(1).size() == 1) {
    for (std::int32_t i = 1; i <= offspring(m); ++i) m.col(i, 1) = m.col(i, 2) = m.col(i, 3);
    --m.count(1);
    --m.count(2);
    return;
  }
  for (std::int32_t s = 1; s <= 2; ++s)
    for (auto it = vacated(s).rbegin(); it != vacated(s).rend(); ++it) {
      shiftdown(m, s, s, *it);
      --m.count(s);
    }
}

// Vacated parent numbers of a monoecious species: the offspring of the
// highest parent number H take a vacated number v below it; without such
// offspring the numbers above v move down. False when the numbers in use do
// not start at 1 afterwards.
bool vacatemonoecious(MoveNumbering& m, const FArray<std::vector<std::int32_t>, 1>& vacated) {
  // Every parent entry equal to from becomes to; whether there was one.
  auto replace = [&](std::int32_t from, std::int32_t to) {
    bool found = false;
    for (std::int32_t c = 1; c <= 2; ++c)
      for (std::int32_t i = 1; i <= offspring(m); ++i)
        if (m.col(i, c) == from) {
          m.col(i, c) = to;
          found = true;
        }
    return found;
  };
  auto parents = inuse(m, 1, 2);
  std::int32_t H = parents.empty() ? 0 : parents.back();
  auto fill = [&](std::int32_t v) {
    --m.count(1);
    --m.count(2);
    if (v >= H) return;
    if (!replace(H, v)) shiftdown(m, 1, 2, v);
    --H;
  };
  for (auto it = vacated(1).rbegin(); it != vacated(1).rend(); ++it) fill(*it);
  for (std::size_t k = 0; k < vacated(2).size(); ++k) {
    parents = inuse(m, 1, 2);
    if (dense(parents)) break;
    std::int32_t v = 1;
    for (const std::int32_t x : parents)
      if (x == v) ++v;
    fill(v);
  }
  if (m.fillgaps) {
    parents = inuse(m, 1, 2);
    if (!dense(parents)) {
      const auto c = static_cast<std::int32_t>(parents.size());
      std::vector<std::int32_t> freeslots;
      auto at = parents.begin();
      for (std::int32_t x = 1; x <= c; ++x) {
        while (at != parents.end() && *at < x) ++at;
        if (at == parents.end() || *at != x) freeslots.push_back(x);
      }
      std::vector<std::int32_t> above;
      for (auto it = parents.rbegin(); it != parents.rend() && *it > c; ++it) above.push_back(*it);
      for (std::size_t j = 0; j < above.size() && j < freeslots.size(); ++j) replace(above[j], freeslots[j]);
    }
  }
  parents = inuse(m, 1, 2);
  if (!parents.empty() && parents.front() != 1) return false;
  m.count(1) = m.count(2) = parents.empty() ? 0 : parents.back();
  return true;
}

// Whatever the steps before left, the numbering stays dense: a gap would
// leave a parent or cluster without offspring in the tables.
void keepdense(MoveNumbering& m, FArray<std::int32_t, 1>& clustermap) {
  const bool mono = m.numsex == 1;
  for (std::int32_t c = 1; c <= 3; ++c) {
    if (mono && c == 2) continue;
    const std::int32_t last = mono && c == 1 ? 2 : c;
    const auto used = inuse(m, c, last);
    if (!dense(used)) {
      const auto map = compact(m, c, last);
      if (c == 3)
        for (std::int64_t j = 1; j <= clustermap.size(1); ++j) {
          std::int32_t& x = clustermap(j);
          if (x >= 1) x = x <= map.ubound(1) ? map(x) : 0;
        }
    }
    const auto k = static_cast<std::int32_t>(inuse(m, c, last).size());
    m.count(c) = k;
    if (mono && c == 1) m.count(2) = k;
  }
}

}  // namespace

bool renumbermove(MoveNumbering& m, FArray<std::int32_t, 1>& clustermap) {
  const std::int32_t topcluster = m.count(3);
  numbernewparents(m);
  const auto vacated = vacatednumbers(m);
  writecolumns(m);
  vacateclusters(m, vacated(3), topcluster, clustermap);
  if (m.numsex != 1)
    vacatedioecious(m, vacated);
  else if (!vacatemonoecious(m, vacated))
    return false;
  keepdense(m, clustermap);
  return true;
}

// Writes an accepted offspring move into the configuration and its tables.
void writeoffspringmove(const Attempt& at, MoveWork& w) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const bool full = v.fulllikelihoodmethodq != 0;
  // The slots of the mover's cluster and of another existing host cluster
  // are freed (the highest used slot moves into a freed place) while the
  // configuration still holds their old numbers.
  const std::int32_t K = v.crnumfamily(3);
  std::int32_t slot = K - 1;
  replacecluster(at.movercluster, 0);
  if (at.hostkind == 2 && a.hostfamily(3) != at.movercluster) {
    replacecluster(a.hostfamily(3), 0);
    --slot;
  }
  // Cluster numbers: the first new cluster of each array keeps the number of
  // its array's first row, further ones (splits) take the next free numbers.
  std::int32_t next = at.hostkind == 3 ? K + 1 : K;
  FArray<std::int32_t, 1> clusterof{"cluster of offspring"};
  clusterof.allocate(n);
  FArray<std::uint8_t, 1> firstdone = farray_of<std::uint8_t, 1>(2);
  for (const auto& c : w.clusters) {
    std::int32_t number = 0;
    if (firstdone(c.array) == 0) {
      firstdone(c.array) = 1;
      number = c.array == 2 ? (at.hostkind == 3 ? K + 1 : a.hostfamily(3)) : at.movercluster;
    } else {
      number = ++next;
    }
    for (const std::int32_t i : c.members) clusterof(i) = number;
  }
  const std::int32_t top = std::max(next, K);

  MoveNumbering m;
  m.numsex = v.numsex;
  m.onenumbering = v.numsex == 2 && v.maxmatings(1) == 1 && v.maxmatings(2) == 1;
  m.fillgaps = v.numsex == 1 && at.drivesex >= 1 && a.numindivlocidx(3) >= 2;
  m.col.allocate(n, 3);
  for (std::int32_t c = 1; c <= 3; ++c)
    for (std::int32_t i = 1; i <= n; ++i) m.col(i, c) = v.crindivloc(i, c);
  m.count(1) = v.crnumfamily(1);
  m.count(2) = v.crnumfamily(2);
  m.count(3) = top;
  for (std::int32_t k = 1; k <= 2; ++k) {
    const auto& t = k == 1 ? a.indivloc1 : a.indivloc2;
    auto& rows = k == 1 ? m.rows1 : m.rows2;
    rows.allocate(a.numindiv(k));
    for (std::int32_t r = 1; r <= a.numindiv(k); ++r) {
      const std::int32_t i = t(r, 4);
      const std::int32_t c = clusterof(i);
      rows(r) = {t(r, 1), t(r, 2), c != 0 ? c : v.crindivloc(i, 3), i};
    }
  }
  for (std::int32_t k = 1; k <= a.numindivlocidx(3); ++k) m.moved.push_back(a.indivlocidx(k, 3));

  // Tables of the clusters the move leaves alone, before their numbers move:
  // log likelihoods and size records (clustersize(1:6), then clustersizet).
  FArray<double, 1> logl{"kept cluster logl"};
  logl.allocate(top);
  FArray<std::int32_t, 2> size{"kept cluster sizes"};
  size.allocate(7, top);
  for (std::int32_t c = 1; c <= K; ++c) {
    logl(c) = v.crfamilylogl(c);
    for (std::int32_t r = 1; r <= 6; ++r) size(r, c) = a.clustersize(r, c);
    size(7, c) = a.clustersizet(c);
  }
  FArray<std::int32_t, 1> clustermap{"cluster map"};
  const bool sound = renumbermove(m, clustermap);
  for (std::int32_t c = 1; c <= 3; ++c)
    for (std::int32_t i = 1; i <= n; ++i) v.crindivloc(i, c) = m.col(i, c);
  for (std::int32_t c = 1; c <= 3; ++c) v.crnumfamily(c) = m.count(c);
  for (std::int32_t c = 1; c <= top; ++c) {
    const std::int32_t r = clustermap(c);
    if (r == 0) continue;
    v.crfamilylogl(r) = logl(c);
    for (std::int32_t k = 1; k <= 6; ++k) a.clustersize(k, r) = size(k, c);
    a.clustersizet(r) = size(7, c);
  }
  if (!sound) {
    v.errmsg(1) = "Error in pedigree configuration!";
    stoponerror(1, "ANNEAL");
  }
  // Size records and log likelihoods of the new clusters.
  for (const auto& nc : w.clusters) {
    const auto& mem = nc.members;
    std::vector<std::array<std::int32_t, 3>> rows;
    for (const std::int32_t i : mem) rows.push_back({v.crindivloc(i, 1), v.crindivloc(i, 2), i});
    std::vector<std::int32_t> check;
    const std::int32_t c = v.crindivloc(mem.front(), 3);
    std::int32_t largest = 0;
    const std::int32_t members = buildcluster(rows, check, &largest);
    setclustersize(c, members, largest);
    if (full) v.crfamilylogl(c) = nc.logl;
  }
  // One slot per new cluster after the used ones, work array 2's first.
  static FArray<std::int32_t, 2> table{"newclusterrows"};
  const auto identity = view(std::as_const(v.number1tgt));
  for (const auto& nc : w.clusters) {
    const auto msize = static_cast<std::int32_t>(nc.members.size());
    if (!table.allocated() || table.size(1) < msize) table.reallocate(std::max(msize, n), 4);
    const std::int32_t c = v.crindivloc(nc.members.front(), 3);
    std::int32_t r = 0;
    for (const std::int32_t i : nc.members) {
      ++r;
      table(r, 1) = v.crindivloc(i, 1);
      table(r, 2) = v.crindivloc(i, 2);
      table(r, 3) = c;
      table(r, 4) = i;
    }
    addcluster(view(table), ++slot, column(std::as_const(a.clustersize), c, 6), msize, msize, identity, c);
  }
  a.lastfamilyid.fill(0);
  setindivclusterindex();
}

}  // namespace vorpel
