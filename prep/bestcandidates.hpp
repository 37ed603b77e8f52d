// Best candidate parents: for every offspring and each sex with more than 9
// candidates, the (up to) five candidates that raise the offspring's
// likelihood most as its parent, with cumulative shares, from which the move
// proposals draw a parent instead of drawing from all candidates. The lists
// are kept in the file fname + ".BestPrntCND" and reused by a later start.
//
// Processes: setgetbestcnd and loadbestcnd are collective (every process
// calls them together and ends with the same lists, loaded from the file's
// text); getbestcnd and bestcandidatelist are local.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vorpel {

// The kept candidates of one offspring and sex: count 0..5, the candidates by
// rank, the cumulative shares (the last kept one 1.00000001), and the weight
// of the list against a uniform draw (half the share of the total weight held
// by the five best).
struct BestList {
  std::int32_t count = 0;
  std::array<std::int32_t, 5> cand{};
  std::array<double, 5> prob{};
  float weight = 0.0f;
};

// Ranks candidates 1..w.size() by their weights w (log likelihood of the
// offspring with the candidate as parent, less the candidate's own; at or
// below -1e38 = excluded): the five largest, ties in candidate order, shares
// relative to the best; monoecious = the two best are averaged when the best
// holds more than half and the second is not negligible.
BestList bestcandidatelist(std::span<const float> w, bool monoecious);

// The line of one list in the file: "0" when nothing is kept, else the
// count, each candidate with its cumulative share and the weight, separated
// by commas, the shares and the weight as (ES18.10) without leading blanks,
// a fifth share as "1.0".
std::string bestcndline(const BestList& b);

// Builds the lists bestcnd, numbestcnd, prbbestcnd and prbbestcnd1 (when
// some sex has more than 9 candidates), reusing the file of an earlier start
// when it reads whole, else computing them and writing the file (process 0);
// then every process loads them from the file. All processes.
void setgetbestcnd();

// Reads the lists from the file name; ok = 1 when every line needed was read
// and holds a valid list, else 0 (the records may then be partly filled).
void getbestcnd(const std::string& name, std::int32_t& ok);

// After a barrier, every process loads the lists from the file name; a
// failure on any process stops every process naming the file. All processes.
void loadbestcnd(const std::string& name);

}  // namespace vorpel
