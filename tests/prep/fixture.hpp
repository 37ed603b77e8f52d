// Small data sets written straight into the run records, as the project-file
// reader would leave them: raw allele names coded 1, 2, ... per locus in order
// of first appearance (offspring, then candidate fathers, then mothers).
#pragma once

#include <algorithm>
#include <cstdint>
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

struct Data {
  int numsex = 2;
  int haplodiploid = 0;
  int ploidy1 = 2;
  std::vector<int> dominant;     // per locus, 0 or 1
  std::vector<double> droprate;  // per locus (empty: all 0)
  std::vector<Person> offspring, fathers, mothers;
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

}  // namespace vorpel::testing
