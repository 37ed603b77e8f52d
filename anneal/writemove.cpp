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

std::int32_t& parentof(Row& r, int s) {
  return s == 0 ? r.father : r.mother;
}

// Numbers of the listed columns in use, as a sorted list.
std::vector<std::int32_t> inuse(const MoveNumbering& m, int first, int last) {
  std::vector<std::int32_t> out;
  for (int c = first; c <= last; ++c)
    out.insert(out.end(), m.col[static_cast<std::size_t>(c)].begin() + 1, m.col[static_cast<std::size_t>(c)].end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool dense(const std::vector<std::int32_t>& used) {
  return used.empty() || (used.front() == 1 && used.back() == static_cast<std::int32_t>(used.size()));
}

// Numbers above v in columns first..last move down by one.
void shiftdown(MoveNumbering& m, int first, int last, std::int32_t v) {
  for (int c = first; c <= last; ++c)
    for (auto it = m.col[static_cast<std::size_t>(c)].begin() + 1; it != m.col[static_cast<std::size_t>(c)].end(); ++it)
      if (*it > v) --*it;
}

// Makes the numbers of columns first..last run from 1 without a gap, keeping
// their order; returns the map old -> new (index up to the largest number).
std::vector<std::int32_t> compact(MoveNumbering& m, int first, int last) {
  const auto used = inuse(m, first, last);
  std::vector<std::int32_t> map(static_cast<std::size_t>(used.empty() ? 0 : std::max(used.back(), 0)) + 1, 0);
  std::int32_t k = 0;
  for (const std::int32_t x : used)
    if (x >= 1) map[static_cast<std::size_t>(x)] = ++k;
  for (int c = first; c <= last; ++c)
    for (auto it = m.col[static_cast<std::size_t>(c)].begin() + 1; it != m.col[static_cast<std::size_t>(c)].end(); ++it)
      if (*it >= 1) *it = map[static_cast<std::size_t>(*it)];
  return map;
}

// Calls f on every row of both work arrays, array 2 first.
template <typename F>
void allrows(MoveNumbering& m, F&& f) {
  for (auto& r : m.rows2) f(r);
  for (auto& r : m.rows1) f(r);
}

// New parents: numbers above the count among the moved offspring, numbered
// on from the count in the order they are met (one pass over both columns
// of a row, father first, when monoecious).
void numbernewparents(MoveNumbering& m) {
  const bool mono = m.numsex == 1;
  for (int s = 0; s < (mono ? 1 : 2); ++s) {
    const std::int32_t N = m.count[static_cast<std::size_t>(s)];
    std::vector<std::pair<std::int32_t, std::int32_t>> fresh;
    auto number = [&](std::int32_t x) {
      for (const auto& [from, to] : fresh)
        if (from == x) return to;
      fresh.emplace_back(x, N + static_cast<std::int32_t>(fresh.size()) + 1);
      return fresh.back().second;
    };
    for (const std::size_t k : m.moved)
      for (int c = s; c <= (mono ? 1 : s); ++c)
        if (parentof(m.rows2[k], c) > N) number(parentof(m.rows2[k], c));
    allrows(m, [&](Row& r) {
      for (int c = s; c <= (mono ? 1 : s); ++c)
        for (const auto& [from, to] : fresh)
          if (parentof(r, c) == from) {
            parentof(r, c) = to;
            break;
          }
    });
    m.count[static_cast<std::size_t>(s)] += static_cast<std::int32_t>(fresh.size());
  }
  if (mono) m.count[1] = m.count[0];
}

// Numbers the move may vacate, per column: old numbers of the moved
// offspring that no row carries after the move.
std::array<std::vector<std::int32_t>, 3> vacatednumbers(MoveNumbering& m) {
  const bool mono = m.numsex == 1;
  std::array<std::vector<std::int32_t>, 3> vacated;
  for (int c = 0; c < 3; ++c) {
    auto& list = vacated[static_cast<std::size_t>(c)];
    for (const std::size_t k : m.moved)
      list.push_back(m.col[static_cast<std::size_t>(c)][static_cast<std::size_t>(m.rows2[k].offspring)]);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (mono && c == 1) continue;
    auto carried = [&](std::int32_t x) {
      bool found = false;
      allrows(m, [&](Row& r) {
        if (c == 2)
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
  for (const Row& r : m.rows2) {
    const Row& from = m.onenumbering ? m.rows2.front() : r;
    m.col[0][static_cast<std::size_t>(r.offspring)] = from.father;
    m.col[1][static_cast<std::size_t>(r.offspring)] = from.mother;
  }
  allrows(m, [&](Row& r) { m.col[2][static_cast<std::size_t>(r.offspring)] = r.cluster; });
}

// Vacated cluster numbers from the largest down: the numbers above move down
// by one; clustermap takes every old cluster number 1..topcluster to its new
// one (0: gone).
void vacateclusters(MoveNumbering& m, const std::vector<std::int32_t>& vacated, std::int32_t topcluster,
                    std::vector<std::int32_t>& clustermap) {
  clustermap.assign(static_cast<std::size_t>(std::max(topcluster, 0)) + 1, 0);
  for (std::int32_t c = 1; c <= topcluster; ++c) clustermap[static_cast<std::size_t>(c)] = c;
  for (auto it = vacated.rbegin(); it != vacated.rend(); ++it) {
    shiftdown(m, 2, 2, *it);
    --m.count[2];
    for (auto& x : clustermap)
      if (x == *it)
        x = 0;
      else if (x > *it)
        --x;
  }
}

// Vacated parent numbers of a dioecious species, each column's from the
// largest down: the numbers above move down by one. With one numbering and a
// single vacated father number, the parents take the cluster numbers.
void vacatedioecious(MoveNumbering& m, const std::array<std::vector<std::int32_t>, 3>& vacated) {
  if (m.onenumbering && vacated[0].size() == 1) {
    for (std::size_t i = 1; i < m.col[2].size(); ++i) m.col[0][i] = m.col[1][i] = m.col[2][i];
    --m.count[0];
    --m.count[1];
    return;
  }
  for (int s = 0; s < 2; ++s)
    for (auto it = vacated[static_cast<std::size_t>(s)].rbegin(); it != vacated[static_cast<std::size_t>(s)].rend();
         ++it) {
      shiftdown(m, s, s, *it);
      --m.count[static_cast<std::size_t>(s)];
    }
}

// Vacated parent numbers of a monoecious species: the offspring of the
// highest parent number H take a vacated number v below it; without such
// offspring the numbers above v move down. False when the numbers in use do
// not start at 1 afterwards.
bool vacatemonoecious(MoveNumbering& m, const std::array<std::vector<std::int32_t>, 3>& vacated) {
  auto parents = inuse(m, 0, 1);
  std::int32_t H = parents.empty() ? 0 : parents.back();
  auto fill = [&](std::int32_t v) {
    --m.count[0];
    --m.count[1];
    if (v >= H) return;
    bool found = false;
    for (int c = 0; c < 2; ++c)
      for (auto& x : m.col[static_cast<std::size_t>(c)])
        if (x == H) {
          x = v;
          found = true;
        }
    if (!found) shiftdown(m, 0, 1, v);
    --H;
  };
  for (auto it = vacated[0].rbegin(); it != vacated[0].rend(); ++it) fill(*it);
  for (std::size_t k = 0; k < vacated[1].size(); ++k) {
    parents = inuse(m, 0, 1);
    if (dense(parents)) break;
    std::int32_t v = 1;
    for (const std::int32_t x : parents)
      if (x == v) ++v;
    fill(v);
  }
  if (m.fillgaps) {
    parents = inuse(m, 0, 1);
    if (!dense(parents)) {
      const auto c = static_cast<std::int32_t>(parents.size());
      std::vector<std::int32_t> freeslots;
      for (std::int32_t x = 1, k = 0; x <= c; ++x) {
        while (k < c && parents[static_cast<std::size_t>(k)] < x) ++k;
        if (k >= c || parents[static_cast<std::size_t>(k)] != x) freeslots.push_back(x);
      }
      std::vector<std::int32_t> above;
      for (auto it = parents.rbegin(); it != parents.rend() && *it > c; ++it) above.push_back(*it);
      for (std::size_t j = 0; j < above.size() && j < freeslots.size(); ++j)
        for (int col = 0; col < 2; ++col)
          for (auto& x : m.col[static_cast<std::size_t>(col)])
            if (x == above[j]) x = freeslots[j];
    }
  }
  parents = inuse(m, 0, 1);
  if (!parents.empty() && parents.front() != 1) return false;
  m.count[0] = m.count[1] = parents.empty() ? 0 : parents.back();
  return true;
}

// Whatever the steps before left, the numbering stays dense: a gap would
// leave a parent or cluster without offspring in the tables.
void keepdense(MoveNumbering& m, std::vector<std::int32_t>& clustermap) {
  const bool mono = m.numsex == 1;
  for (int c = 0; c < 3; ++c) {
    if (mono && c == 1) continue;
    const int last = mono && c == 0 ? 1 : c;
    const auto used = inuse(m, c, last);
    if (!dense(used)) {
      const auto map = compact(m, c, last);
      if (c == 2)
        for (auto& x : clustermap)
          if (x >= 1) x = x < static_cast<std::int32_t>(map.size()) ? map[static_cast<std::size_t>(x)] : 0;
    }
    const auto k = static_cast<std::int32_t>(inuse(m, c, last).size());
    m.count[static_cast<std::size_t>(c)] = k;
    if (mono && c == 0) m.count[1] = k;
  }
}

}  // namespace

bool renumbermove(MoveNumbering& m, std::vector<std::int32_t>& clustermap) {
  const std::int32_t topcluster = m.count[2];
  numbernewparents(m);
  const auto vacated = vacatednumbers(m);
  writecolumns(m);
  vacateclusters(m, vacated[2], topcluster, clustermap);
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
  std::vector<std::int32_t> clusterof(static_cast<std::size_t>(n) + 1, 0);
  std::array<bool, 3> firstdone{};
  for (const auto& c : w.clusters) {
    std::int32_t number = 0;
    if (!firstdone[static_cast<std::size_t>(c.array)]) {
      firstdone[static_cast<std::size_t>(c.array)] = true;
      number = c.array == 2 ? (at.hostkind == 3 ? K + 1 : a.hostfamily(3)) : at.movercluster;
    } else {
      number = ++next;
    }
    for (const std::int32_t i : c.members) clusterof[static_cast<std::size_t>(i)] = number;
  }
  const std::int32_t top = std::max(next, K);

  MoveNumbering m;
  m.numsex = v.numsex;
  m.onenumbering = v.numsex == 2 && v.maxmatings(1) == 1 && v.maxmatings(2) == 1;
  m.fillgaps = v.numsex == 1 && at.drivesex >= 1 && a.numindivlocidx(3) >= 2;
  for (int c = 0; c < 3; ++c) {
    m.col[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(n) + 1, 0);
    for (std::int32_t i = 1; i <= n; ++i)
      m.col[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] = v.crindivloc(i, c + 1);
  }
  m.count = {v.crnumfamily(1), v.crnumfamily(2), top};
  for (std::int32_t k = 1; k <= 2; ++k) {
    const auto& t = k == 1 ? a.indivloc1 : a.indivloc2;
    auto& rows = k == 1 ? m.rows1 : m.rows2;
    for (std::int32_t r = 1; r <= a.numindiv(k); ++r) {
      const std::int32_t i = t(r, 4);
      const std::int32_t c = clusterof[static_cast<std::size_t>(i)];
      rows.push_back({t(r, 1), t(r, 2), c != 0 ? c : v.crindivloc(i, 3), i});
    }
  }
  for (std::int32_t k = 1; k <= a.numindivlocidx(3); ++k)
    m.moved.push_back(static_cast<std::size_t>(a.indivlocidx(k, 3) - 1));

  // Tables of the clusters the move leaves alone, before their numbers move.
  std::vector<double> logl(static_cast<std::size_t>(top) + 1, 0.0);
  std::vector<std::array<std::int32_t, 7>> size(static_cast<std::size_t>(top) + 1);
  for (std::int32_t c = 1; c <= K; ++c) {
    logl[static_cast<std::size_t>(c)] = v.crfamilylogl(c);
    for (int r = 1; r <= 6; ++r)
      size[static_cast<std::size_t>(c)][static_cast<std::size_t>(r - 1)] = a.clustersize(r, c);
    size[static_cast<std::size_t>(c)][6] = a.clustersizet(c);
  }
  std::vector<std::int32_t> clustermap;
  const bool sound = renumbermove(m, clustermap);
  for (int c = 0; c < 3; ++c)
    for (std::int32_t i = 1; i <= n; ++i)
      v.crindivloc(i, c + 1) = m.col[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
  for (int c = 0; c < 3; ++c) v.crnumfamily(c + 1) = m.count[static_cast<std::size_t>(c)];
  for (std::int32_t c = 1; c <= top; ++c) {
    const std::int32_t r = clustermap[static_cast<std::size_t>(c)];
    if (r == 0) continue;
    v.crfamilylogl(r) = logl[static_cast<std::size_t>(c)];
    for (int k = 1; k <= 6; ++k)
      a.clustersize(k, r) = size[static_cast<std::size_t>(c)][static_cast<std::size_t>(k - 1)];
    a.clustersizet(r) = size[static_cast<std::size_t>(c)][6];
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
    for (std::int32_t r = 1; r <= msize; ++r) {
      const std::int32_t i = nc.members[static_cast<std::size_t>(r - 1)];
      table(r, 1) = v.crindivloc(i, 1);
      table(r, 2) = v.crindivloc(i, 2);
      table(r, 3) = c;
      table(r, 4) = i;
    }
    v.indivlocprt = view(table);
    addcluster(++slot, column(std::as_const(a.clustersize), c, 6), msize, msize, identity, c);
  }
  v.indivlocprt = view(a.indivloc2);
  a.lastfamilyid.fill(0);
  setindivclusterindex();
}

}  // namespace vorpel
