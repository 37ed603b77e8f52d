// Pieces of the candidate-parent proposal shared by its parentage-move and
// sibship-move branches: the proposal entries, the best-candidate draw and the
// call's local work lists.
#pragma once

#include <cstdint>

#include "control/farray.hpp"
#include "control/shared_data/annealvariables.hpp"

namespace vorpel::parentagework {

// Local work lists of one call: the rows of the moved individuals (a copy of
// index list 3), the candidate proposed per position (-1 undecided), and for a
// monoecious species the positions whose role-1 (column 1) or role-2 (column
// 2) parent stays the same, with their counts.
struct Work {
  FArray<std::int32_t, 1> moverow{"moverow"};
  FArray<std::int32_t, 1> newcnd{"newcnd"};
  FArray<std::int16_t, 2> mdx{"mdx"};
  std::int32_t mdxcount[3] = {0, 0, 0};
};

// Appends the entry (offspring m, candidate old -> new) of sex s.
void addentry(std::int32_t s, std::int32_t m, std::int32_t oldc, std::int32_t newc);

// Removes the entries of sex s for which keep(k) is false, keeping the order of the rest.
template <typename F>
void filterentries(std::int32_t s, F&& keep);

// The best-candidate draw for offspring j and sex s: the candidate from its
// best-candidate lists, or 0 when the lists are not used (none kept, or the
// gate draw of a full list failed). Draws: the gate when five are kept, the
// slot when more than one is kept and the lists are used.
std::int32_t bestcandidate(std::int32_t j, std::int32_t s, bool& used);

// Whether candidate c is free in every role r of lo..hi: no known parent and
// assigned to nobody.
bool freecandidate(std::int32_t c, std::int32_t lo, std::int32_t hi);

// The sibship-move branch: fills the entries of both sexes for the moved
// individuals of index list 3 and the rows of lists 2 and 1.
void sibshipassign(const FArray<std::int32_t, 1>& crnumassign, std::int32_t hostkind, std::int32_t knownsibsex,
                   Work& w);

template <typename F>
void filterentries(std::int32_t s, F&& keep) {
  auto& a = annealvariables;
  std::int32_t n = 0;
  for (std::int32_t k = 1; k <= a.numindivparentage(s); ++k) {
    if (!keep(k)) continue;
    ++n;
    a.indivparentage(n, s) = a.indivparentage(k, s);
    a.inferparentage(n, s, 1) = a.inferparentage(k, s, 1);
    a.inferparentage(n, s, 2) = a.inferparentage(k, s, 2);
  }
  a.numindivparentage(s) = n;
}

}  // namespace vorpel::parentagework
