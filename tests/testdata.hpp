// One description of a small data set for the tests, with two outputs: the
// run records as the project-file reader would leave them (loaddata: raw
// allele names coded 1, 2, ... per locus in order of first appearance,
// offspring, then candidate fathers, then mothers) and the text of a project
// file holding the same data (projecttext).
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "control/shared_data/absorbvar.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel::testing {

// One individual: its ID and, per locus, two raw allele names (0 = missing;
// a dominant locus or a haploid genotype gives the same value twice).
struct Person {
  std::string id;
  std::vector<std::pair<int, int>> raw;
  int ploidy = 2;  // offspring only
};

// A known parent or an excluded-parent list: offspring ID and candidate IDs.
struct Relation {
  std::string offspring;
  std::vector<std::string> parents;
};

struct Data {
  int numsex = 2;
  int haplodiploid = 0;
  int ploidy1 = 2;
  std::vector<int> dominant;           // per locus, 0 or 1
  std::vector<double> droprate;        // per locus (empty: all 0)
  std::vector<double> othererrorrate;  // per locus (empty: all 0)
  std::vector<Person> offspring, fathers, mothers;
  // Project text only: marker IDs (empty: "@"), lines of items 1 to 21
  // replaced (key = item number; a replacement may hold several lines), and the
  // known (one parent each) and excluded parents per sex, fathers first.
  std::vector<std::string> markerid;
  std::map<int, std::string> settings;
  std::array<std::vector<Relation>, 2> knownparent, excludedparent;
};

// Resets every module record, then loads d as the reader would.
inline void loaddata(const Data& d) {
  const auto rank = variables.threadid;
  const auto size = variables.numthreads;
  variables = Variables{};
  annealvariables = AnnealVariables{};
  likelihoodvar = LikelihoodVar{};
  absorbvar = AbsorbVar{};
  auto& v = variables;
  v.threadid = rank;
  v.numthreads = size;
  v.fname = "fixture";

  const int n = static_cast<int>(d.offspring.size());
  const int nl = static_cast<int>(d.dominant.size());
  const int c1 = static_cast<int>(d.fathers.size());
  const int c2 = static_cast<int>(d.mothers.size());
  v.smplsize = n;
  v.numloci = nl;
  v.numsex = d.numsex;
  v.haplodiploid = d.haplodiploid;
  v.ploidy(1) = d.ploidy1;
  v.ploidy(2) = 2;
  v.monogamy(1) = v.monogamy(2) = 0;
  v.numcandidate(1) = c1;
  v.numcandidate(2) = c2;
  v.allcandidate = c1 + c2;
  v.propprntsampled(1) = v.propprntsampled(2) = 0.5;

  v.dominantmarker.allocate(nl);
  v.droprate.allocate(nl);
  v.othererrorrate.allocate(nl);
  v.rawallelenum.allocate(nl);
  v.rawalleleid.allocate(nl);
  for (int l = 1; l <= nl; ++l) {
    v.dominantmarker(l) = static_cast<std::int8_t>(d.dominant[l - 1]);
    v.droprate(l) = d.droprate.empty() ? 0.0 : d.droprate[l - 1];
    v.othererrorrate(l) = d.othererrorrate.empty() ? 0.0 : d.othererrorrate[l - 1];
  }
  v.indivgtype.allocate(2, n, nl);
  v.offspringid.allocate(n);
  v.offploid.allocate(n);
  v.cndparentid.allocate(Bounds(0, std::max(c1, c2)), 2);
  v.cndgtype.allocate(2, c1 + c2, nl);
  v.crindivloc.allocate(n, 3);
  v.indivparent.allocate(n, 2);
  v.indivparent.fill(-1);
  v.knownsibship.allocate(n, 2);

  auto code = [&](int l, int raw) -> std::int8_t {
    if (raw <= 0) return 0;
    auto& names = v.rawalleleid(l);
    auto it = std::find(names.begin(), names.end(), raw);
    if (it != names.end()) return static_cast<std::int8_t>(it - names.begin() + 1);
    names.push_back(raw);
    v.rawallelenum(l) = static_cast<std::int8_t>(names.size());
    return static_cast<std::int8_t>(names.size());
  };
  auto put = [&](const Person& p, FArray<std::int8_t, 3>& g, int col) {
    for (int l = 1; l <= nl; ++l) {
      const auto [a, b] = p.raw[l - 1];
      if (a <= 0 || b <= 0) continue;
      g(1, col, l) = code(l, a);
      g(2, col, l) = code(l, b);
    }
  };
  for (int i = 1; i <= n; ++i) {
    const Person& p = d.offspring[i - 1];
    v.offspringid(i) = p.id;
    v.offploid(i) = static_cast<std::int8_t>(p.ploidy);
    ++v.smplsizedh(p.ploidy);
    put(p, v.indivgtype, i);
  }
  for (int c = 1; c <= c1; ++c) {
    v.cndparentid(c, 1) = d.fathers[c - 1].id;
    put(d.fathers[c - 1], v.cndgtype, c);
  }
  for (int c = 1; c <= c2; ++c) {
    v.cndparentid(c, 2) = d.mothers[c - 1].id;
    put(d.mothers[c - 1], v.cndgtype, c1 + c);
  }
}

// Items 1 to 21 of a valid project, one line each, every value followed by a remark.
inline std::vector<std::string> settinglines() {
  return {
      "Example dataset name     ! 1 dataset name (one word is read)",
      "exout                    ! 2 output name",
      "20                       ! 3 offspring",
      "3                        ! 4 loci",
      "1234                     ! 5 seed",
      "1                        ! 6 update allele frequencies",
      "2                        ! 7 dioecious",
      "0                        ! 8 no inbreeding",
      "0                        ! 9 diploid",
      "0 0                      ! 10 polygamy",
      "1                        ! 11 clones",
      "1                        ! 12 full-sib size scaling",
      "0                        ! 13 no prior",
      "0                        ! 14 unknown frequencies",
      "2                        ! 15 runs",
      "1                        ! 16 length",
      "0                        ! 17 by iterations",
      "1000                     ! 18 interval",
      "0                        ! 19 platform",
      "1                        ! 20 full likelihood",
      "2                        ! 21 precision",
  };
}

// Items 1 to 21: settinglines with the given lines replaced.
inline std::string settingstext(const std::map<int, std::string>& changes) {
  std::string s;
  const auto lines = settinglines();
  for (int item = 1; item <= static_cast<int>(lines.size()); ++item) {
    const auto it = changes.find(item);
    s += (it != changes.end() ? it->second : lines[static_cast<std::size_t>(item - 1)]) + "\n";
  }
  return s;
}

// The project file of d. Items 3, 4, 7 and 9 follow the data unless replaced;
// a dominant locus and a haploid father give one value, a haploid offspring
// its allele and -99.
inline std::string projecttext(const Data& d) {
  const auto nl = d.dominant.size();
  std::map<int, std::string> c = d.settings;
  c.try_emplace(3, std::to_string(d.offspring.size()) + "   ! 3 offspring");
  c.try_emplace(4, std::to_string(nl) + "   ! 4 loci");
  c.try_emplace(7, std::to_string(d.numsex) + "   ! 7 sexes");
  c.try_emplace(9, std::to_string(d.haplodiploid) + "   ! 9 haplodiploid");
  std::string s = settingstext(c);
  auto row = [&](auto value) {
    std::string line;
    for (std::size_t l = 0; l < nl; ++l) line += (l > 0 ? " " : "") + value(l);
    return line + "\n";
  };
  auto rate = [](const std::vector<double>& r, std::size_t l) { return r.empty() ? 0.0 : r[l]; };
  s += d.markerid.empty() ? "@\n" : row([&](std::size_t l) { return d.markerid[l]; });
  s += row([&](std::size_t l) { return std::to_string(d.dominant[l]); });
  s += row([&](std::size_t l) { return fmt::format("{}", rate(d.droprate, l)); });
  s += row([&](std::size_t l) { return fmt::format("{}", rate(d.othererrorrate, l)); });
  auto record = [&](const Person& p, bool haploid, bool offspring) {
    std::string line = p.id;
    for (std::size_t l = 0; l < nl; ++l) {
      const auto [a, b] = p.raw[l];
      if (d.dominant[l] != 0 || (haploid && !offspring)) {
        line += " " + std::to_string(a);
      } else if (haploid) {
        line += " " + std::to_string(a) + (a == 0 ? " 0" : " -99");
      } else {
        line += " " + std::to_string(a) + " " + std::to_string(b);
      }
    }
    return line + "\n";
  };
  for (const Person& p : d.offspring) s += record(p, p.ploidy == 1, true);
  s += "0.5 0.5\n" + std::to_string(d.fathers.size()) + " " + std::to_string(d.mothers.size()) + "\n";
  for (const Person& p : d.fathers) s += record(p, d.haplodiploid == 1, false);
  for (const Person& p : d.mothers) s += record(p, false, false);
  auto relations = [&](const std::vector<Relation>& list, bool known) {
    s += std::to_string(list.size()) + (known ? " 0\n" : "\n");
    for (const Relation& r : list) {
      s += r.offspring + (known ? "" : " " + std::to_string(r.parents.size()));
      for (const auto& id : r.parents) s += " " + id;
      s += "\n";
    }
  };
  for (const auto& list : d.knownparent) relations(list, true);
  s += "0\n0\n";  // no known sibships
  for (const auto& list : d.excludedparent) relations(list, false);
  return s + "0\n0\n";  // no excluded sibships
}

// Sets the excluded-parent record of offspring i and sex s (allocating the
// table on first use); list is ascending, a negative count keeps the list.
inline void setexcluded(int i, int s, int count, std::vector<std::int32_t> list) {
  auto& v = variables;
  if (!v.excludedparent.allocated()) v.excludedparent.allocate(v.smplsize, 2);
  v.excludedparent(i, s).n = count;
  v.excludedparent(i, s).list = std::move(list);
}

// n offspring "o1".."on" genotyped 1/2 at one codominant locus, no candidates.
inline Data plainsample(int n) {
  Data d;
  d.dominant = {0};
  for (int i = 1; i <= n; ++i) d.offspring.push_back({"o" + std::to_string(i), {{1, 2}}});
  return d;
}

// Two-allele, four-allele, one-allele and dominant loci for n >= 4 offspring
// (offspring 4 missing at the second locus), two candidate fathers and one mother.
inline Data mixedsample(int n) {
  Data d;
  d.dominant = {0, 0, 0, 1};
  for (int i = 1; i <= n; ++i) {
    const int a = 1 + i % 2, b = 1 + (i / 2) % 2;
    d.offspring.push_back({"o" + std::to_string(i),
                           {{a, b}, {10 + i % 4, 10 + (i / 3) % 4}, {5, 5}, {i % 3 == 0 ? 2 : 1, i % 3 == 0 ? 2 : 1}}});
  }
  d.offspring[3].raw[1] = {0, 0};
  d.fathers = {{"f1", {{1, 2}, {10, 13}, {5, 5}, {1, 1}}}, {"f2", {{2, 2}, {11, 11}, {5, 5}, {2, 2}}}};
  d.mothers = {{"m1", {{1, 1}, {12, 13}, {0, 0}, {1, 1}}}};
  return d;
}

}  // namespace vorpel::testing
