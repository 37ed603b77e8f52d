// Recounts of a pedigree configuration by direct definition: the clusters
// (offspring linked through shared fathers or mothers, by union-find), the
// numbers of full-sib and half-sib pairs (by looking at every pair), and the
// sibship-size distributions. The parentage of each offspring is given by
// parent labels; a label <= 0 means no parent (the father of a haploid son).
#pragma once

#include <map>
#include <numeric>
#include <set>
#include <vector>

namespace vorpel::oracle {

struct Parentage {
  std::vector<int> father;  // label of each offspring's father
  std::vector<int> mother;  // label of each offspring's mother
  // Fathers and mothers are one pool of individuals (a monoecious species):
  // label k as a father and label k as a mother are the same parent.
  bool onesex = false;
};

namespace detail {

inline int findroot(std::vector<int>& up, int i) {
  while (up[static_cast<std::size_t>(i)] != i) {
    up[static_cast<std::size_t>(i)] = up[static_cast<std::size_t>(up[static_cast<std::size_t>(i)])];
    i = up[static_cast<std::size_t>(i)];
  }
  return i;
}

// The set of parent individuals of offspring i; a father and a mother are told
// apart (role 1, 2) unless the species has one sex.
inline std::set<std::pair<int, int>> parentset(const Parentage& c, std::size_t i) {
  std::set<std::pair<int, int>> s;
  if (c.father[i] > 0) s.insert({c.onesex ? 0 : 1, c.father[i]});
  if (c.mother[i] > 0) s.insert({c.onesex ? 0 : 2, c.mother[i]});
  return s;
}

}  // namespace detail

// Cluster number of every offspring, numbered 1, 2, ... in the order of each
// cluster's first member.
inline std::vector<int> clusters(const Parentage& c) {
  const int n = static_cast<int>(c.father.size());
  std::vector<int> up(static_cast<std::size_t>(n));
  std::iota(up.begin(), up.end(), 0);
  std::map<std::pair<int, int>, int> first;  // parent -> first offspring met
  for (int i = 0; i < n; ++i) {
    for (const auto& p : detail::parentset(c, static_cast<std::size_t>(i))) {
      const auto [it, isnew] = first.insert({p, i});
      if (!isnew) up[static_cast<std::size_t>(detail::findroot(up, i))] = detail::findroot(up, it->second);
    }
  }
  std::vector<int> out(static_cast<std::size_t>(n), 0);
  std::map<int, int> number;
  for (int i = 0; i < n; ++i) {
    const int r = detail::findroot(up, i);
    const auto [it, isnew] = number.insert({r, static_cast<int>(number.size()) + 1});
    out[static_cast<std::size_t>(i)] = it->second;
  }
  return out;
}

struct PairCounts {
  long long fullsib = 0;
  long long paternalhalfsib = 0;  // same father, another mother (one sex: sharing exactly part of the parents)
  long long maternalhalfsib = 0;  // same mother, another father (one sex: 0)
  bool operator==(const PairCounts&) const = default;
};

// Every pair of offspring, classified by what parents they share.
inline PairCounts paircounts(const Parentage& c) {
  PairCounts out;
  const std::size_t n = c.father.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto pi = detail::parentset(c, i);
    for (std::size_t j = i + 1; j < n; ++j) {
      const auto pj = detail::parentset(c, j);
      if (c.onesex) {
        bool shared = false;
        for (const auto& p : pi) shared = shared || pj.count(p) > 0;
        if (shared && pi == pj)
          ++out.fullsib;
        else if (shared)
          ++out.paternalhalfsib;
        continue;
      }
      const bool f = c.father[i] > 0 && c.father[i] == c.father[j];
      const bool m = c.mother[i] > 0 && c.mother[i] == c.mother[j];
      if (f && m)
        ++out.fullsib;
      else if (f)
        ++out.paternalhalfsib;
      else if (m)
        ++out.maternalhalfsib;
    }
  }
  return out;
}

// Number of sibships of each size. side 1: paternal sibships (offspring per
// father), 2: maternal, 0: full-sib families (offspring per father-mother
// pair). With one sex, side 1 counts the offspring of each individual in
// either role (a selfed offspring once) and side 2 is empty.
inline std::map<int, int> sibshipsizes(const Parentage& c, int side) {
  std::map<std::vector<std::pair<int, int>>, int> size;
  for (std::size_t i = 0; i < c.father.size(); ++i) {
    const auto ps = detail::parentset(c, i);
    if (side == 0) {
      if (!ps.empty()) ++size[std::vector<std::pair<int, int>>(ps.begin(), ps.end())];
      continue;
    }
    for (const auto& p : ps)
      if (c.onesex ? side == 1 : p.first == side) ++size[{p}];
  }
  std::map<int, int> out;
  for (const auto& [who, n] : size) ++out[n];
  return out;
}

// Number of families of each size as the sibship-size prior counts them:
// side 1 fathers, 2 mothers; with one sex (side 1) the offspring of each
// individual in both roles, a selfed offspring counted in each role.
inline std::map<int, int> rolesibshipsizes(const Parentage& c, int side) {
  std::map<int, int> size;
  for (std::size_t i = 0; i < c.father.size(); ++i) {
    if ((c.onesex || side == 1) && c.father[i] > 0) ++size[c.father[i]];
    if ((c.onesex || side == 2) && c.mother[i] > 0) ++size[c.mother[i]];
  }
  std::map<int, int> out;
  for (const auto& [who, n] : size) ++out[n];
  return out;
}

}  // namespace vorpel::oracle
