// Whether two configurations group offspring alike, by definition: family
// columns compared through their canonical numbering (numbers in order of
// first appearance), and for a monoecious species by a search for a
// one-to-one renaming of the parents that turns every offspring's unordered
// pair of parents in one configuration into its pair in the other.
#pragma once

#include <map>
#include <utility>
#include <vector>

namespace vorpel::testing {

inline std::vector<int> canonical(const std::vector<int>& labels) {
  std::map<int, int> seen;
  std::vector<int> out;
  for (int x : labels) out.push_back(seen.try_emplace(x, static_cast<int>(seen.size()) + 1).first->second);
  return out;
}

inline bool samepartition(const std::vector<int>& a, const std::vector<int>& b) {
  return canonical(a) == canonical(b);
}

namespace detail {

inline bool renames(const std::vector<std::pair<int, int>>& a, const std::vector<std::pair<int, int>>& b, std::size_t k,
                    std::map<int, int>& to, std::map<int, int>& from) {
  if (k == a.size()) return true;
  auto tryassign = [&](int x, int y, auto&& next) {
    const auto it = to.find(x);
    if (it != to.end()) return it->second == y && next();
    if (from.count(y) != 0) return false;
    to[x] = y;
    from[y] = x;
    if (next()) return true;
    to.erase(x);
    from.erase(y);
    return false;
  };
  const auto [a1, a2] = a[k];
  const auto [b1, b2] = b[k];
  auto rest = [&] { return renames(a, b, k + 1, to, from); };
  if (tryassign(a1, b1, [&] { return tryassign(a2, b2, rest); })) return true;
  return tryassign(a1, b2, [&] { return tryassign(a2, b1, rest); });
}

}  // namespace detail

// Monoecious: a renaming of parents maps every pair of a onto the pair of b.
inline bool samepairs(const std::vector<std::pair<int, int>>& a, const std::vector<std::pair<int, int>>& b) {
  std::map<int, int> to, from;
  return detail::renames(a, b, 0, to, from);
}

}  // namespace vorpel::testing
