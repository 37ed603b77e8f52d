// Clusters of the initial configuration and their log likelihoods, raising
// the likelihood precision while a cluster stays impossible, and the stop
// when the initial configuration cannot be scored.
#include <algorithm>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "anneal/annealwork.hpp"
#include "config/config.hpp"
#include "config/prior.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "prep/initialize.hpp"

namespace vorpel {

namespace {

// familylikelihood's early-exit bound: -1e38 in single precision.
constexpr double kInitialBound = -9.999999680285692e37;

// Scores the loaded cluster u, raising the precision level while it stays
// impossible; level 4 stops the run (the pair-score method takes any value).
void ladder(std::int32_t u, std::int32_t count) {
  auto& v = variables;
  std::int32_t level = v.likelihoodprecision;
  while (true) {
    annealwork::initialclusterscore(v.crfamilylogl(u), kInitialBound, 1, 0, count);
    if (v.crfamilylogl(u) > kInitialBound || v.fulllikelihoodmethodq == 0) return;
    if (++level >= 4) invalidconfig(1);
    v.likelihoodprecision = level;
    setprecision(level);
  }
}

}  // namespace

void setinitconfiglogl(std::int32_t mode, FArray<std::int16_t, 1>& maxhalfsib) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const bool show = v.displayq == 1;
  v.crnumfamily(3) = 0;
  v.inferparentprt = view(v.inferparent);

  // Members per family, up to 3 (one shared table in a monoecious species).
  // A table covers the family count and every family number an offspring carries.
  auto top = [&](std::int32_t col) {
    std::int32_t t = std::max(v.crnumfamily(col), 0);
    for (std::int32_t i = 1; i <= n; ++i) t = std::max(t, v.crindivloc(i, col));
    return t;
  };
  FArray<std::int8_t, 1> fathers{"father family members"}, mothersown{"mother family members"};
  if (v.numsex == 1) {
    fathers.allocate(std::max(top(1), top(2)));
  } else {
    fathers.allocate(top(1));
    mothersown.allocate(top(2));
  }
  FArray<std::int8_t, 1>& mothers = v.numsex == 1 ? fathers : mothersown;
  auto countup = [](FArray<std::int8_t, 1>& t, std::int32_t f) {
    if (t(f) < 3) ++t(f);
  };
  for (std::int32_t i = 1; i <= n; ++i) {
    countup(fathers, v.crindivloc(i, 1));
    countup(mothers, v.crindivloc(i, 2));
    v.crindivloc(i, 3) = 0;
    a.indivloc1(i, 1) = v.crindivloc(i, 1);
    a.indivloc1(i, 2) = v.crindivloc(i, 2);
    a.indivloc1(i, 3) = 0;
    a.indivloc1(i, 4) = i;
  }
  if (show) screenline("Computing likelihood of initial config");

  std::int32_t left = n;
  std::int32_t counter = 0;
  std::int32_t first = 1;
  while (left > 0) {
    while (v.crindivloc(first, 3) != 0) ++first;
    const std::int32_t u = ++v.crnumfamily(3);
    if (show) writeprogress(counter, 1);
    // A family of one member in both sexes is a cluster of its own.
    const bool linked = fathers(v.crindivloc(first, 1)) > 1 || mothers(v.crindivloc(first, 2)) > 1;
    const std::int32_t rows = linked ? n - first + 1 : 1;
    v.indivorder = view(v.number1tgt, first, rows);
    std::int32_t count = 0, largest = 0;
    familybuild(view(a.indivloc1), v.crindivloc(first, 1), rows, 1, count, largest, 1, 0, 0, 0);
    if (show && static_cast<double>(v.numloci) * count * count > 1e7)
      screenwrite("\r  Family " + itoc(u) + " of " + itoc(count) + " members...", "(A,$)");
    if (mode == 1) {
      if (v.priortype == 1) {
        std::array<std::int16_t, 2> largesthalf{};
        halfsibsize(largesthalf, maxhalfsib);
      }
      ladder(u, count);
    }
    setclustersize(u, count, largest);
    for (std::int32_t f = 1; f <= v.numberfsfamily; ++f) {
      const auto& members = a.familymember(f);
      for (std::int64_t k = 1; k <= members.size(); ++k) v.crindivloc(members(k), 3) = u;
    }
    left -= count;
  }

  if (show) {
    screenwrite("\r  Done for all " + itoc(v.crnumfamily(3)) + " families" + std::string(23, ' '), v.lineform);
    if (counter > 9) screenline(v.igui == 1 ? "" : "\r  ");
  }
}

void invalidconfig(std::int32_t kind) {
  auto& v = variables;
  auto& msg = v.errmsg;
  if (kind == 1) {
    // The offspring of the loaded cluster, family by family.
    std::string offspring;
    std::vector<std::int32_t> members;
    for (std::int32_t f = 1; f <= v.numberfsfamily; ++f) {
      const auto& list = annealvariables.familymember(f);
      for (std::int64_t k = 1; k <= list.size(); ++k) {
        members.push_back(list(k));
        offspring += (offspring.empty() ? " " : ",") + trim(v.offspringid(list(k)));
      }
    }
    // Their known parents, each once per sex.
    std::string parents;
    FArray<std::vector<std::int32_t>, 1> listed{"listed parents"};
    listed.allocate(2);
    for (const std::int32_t i : members)
      for (std::int32_t s = 1; s <= 2; ++s) {
        const std::int32_t c = v.indivparent(i, s);
        auto& seen = listed(s);
        if (c < 1 || std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
        seen.push_back(c);
        const bool several = seen.size() > 1 || listed(3 - s).size() > 1;
        parents += (several ? "," : " ") + trim(v.cndparentid(c, s));
      }
    // The error-free codominant loci with two or more alleles.
    std::string loci;
    const auto& loc = v.locuscodomnoerrorloc;
    for (std::int32_t k = loc(1) + 1; k <= loc(3); ++k)
      loci += trim(adjustl(v.markerid(v.locuscodomnoerror(k)))) + (k == loc(3) ? "!" : ",");
    const std::string line = "Initial cluster with offspring: " + offspring +
                             (parents.empty() ? std::string(" in known sibship") : ", and known parents: " + parents) +
                             " have mismatched genotypes, " + "possibly at loci: " + loci;
    msg(1) = line.substr(0, 999);
  } else {
    msg(1) =
        "The known sibship/parentage relationships are incompatible with genotype data, or in conflit among "
        "themselves, or in conflict with other defined parameters (e.g. monogamy).";
  }
  msg(2) = "To run the program, you have to:";
  msg(3) = "  1. Check and correct the known relationship, or/and";
  msg(4) = "  2. Allow for sufficiently high mistyping rates in data";
  msg(5) = "Program stops!";
  stoponerror(1, "Anneal");
}

}  // namespace vorpel
