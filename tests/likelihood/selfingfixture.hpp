// Monoecious samples for the selfing and two-role tests of the engine: a
// structure given as (father, mother, offspring) rows over one numbering of
// individuals (a row with father = mother is a selfed offspring), genotypes
// drawn for every individual and offspring made by Mendelian transmission,
// with a few typing errors and missing genotypes; plus the oracle's form of
// the loaded structure with every parent's own inbreeding coefficient.
#pragma once

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"
#include "oracle/familylikelihood.hpp"
#include "prep/dataprocess.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "structureloader.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel::testing {

// A locus: K alleles (dominant: a band allele 1 and a null allele), error rates.
struct MonoLocus {
  int K = 2;
  int dominant = 0;
  double drop = 0.0;
  double other = 0.0;
};

// Appends the offspring of the rows (numbered on from d's offspring) to d and
// returns the rows with their offspring numbers. Individuals carry one
// genotype whatever role they take; typed alleles are 1..K (raw codes 10+a).
// With numsex = 2 fathers and mothers are numbered apart, and haploid = true
// gives the fathers one allele (a haplodiploid species).
inline std::vector<Triple> simulatemono(std::mt19937& rng, const std::vector<std::pair<int, int>>& pairs,
                                        const std::vector<int>& sizes, const std::vector<MonoLocus>& loci, Data& d,
                                        double errors = 0.05, double missing = 0.05, int numsex = 1,
                                        bool haploid = false, Person* candidate = nullptr) {
  auto uni = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto real = [&]() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); };
  std::map<int, std::vector<std::pair<int, int>>> genotype;
  auto draw = [&](int label, bool father) -> const std::vector<std::pair<int, int>>& {
    const int key = numsex == 2 && father ? -label : label;
    auto it = genotype.find(key);
    if (it != genotype.end()) return it->second;
    std::vector<std::pair<int, int>> g;
    for (const auto& l : loci) {
      const int a = 1 + uni(l.K);
      g.push_back({a, haploid && father ? a : 1 + uni(l.K)});
    }
    return genotype[key] = g;
  };
  std::vector<Triple> rows;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto [fa, mo] = pairs[k];
    for (int n = 0; n < sizes[k]; ++n) {
      Person p{"o" + std::to_string(d.offspring.size() + 1), {}, 2};
      for (std::size_t l = 0; l < loci.size(); ++l) {
        const auto& gf = draw(fa, true)[l];
        const auto& gm = draw(mo, false)[l];
        int a = uni(2) == 0 ? gf.first : gf.second, b = uni(2) == 0 ? gm.first : gm.second;
        const bool noisy = loci[l].drop + loci[l].other > 0.0;
        if (noisy && real() < errors) a = 1 + uni(loci[l].K);
        if (loci[l].dominant != 0) a = b = (a == 1 || b == 1) ? 1 : 2;
        if (real() < missing) {
          p.raw.push_back({0, 0});
        } else if (loci[l].dominant != 0) {
          p.raw.push_back({a, b});
        } else {
          p.raw.push_back({10 + std::min(a, b), 10 + std::max(a, b)});
        }
      }
      d.offspring.push_back(p);
      rows.push_back({fa, mo, static_cast<int>(d.offspring.size())});
    }
  }
  // The true genotype of individual 1 (father 1 with two sexes) as a candidate's record.
  if (candidate != nullptr) {
    const auto& g = draw(1, true);
    candidate->raw.clear();
    for (std::size_t l = 0; l < loci.size(); ++l) {
      const auto [a, b] = g[l];
      if (loci[l].dominant != 0) {
        const int ph = a == 1 || b == 1 ? 1 : 2;
        candidate->raw.push_back({ph, ph});
      } else {
        candidate->raw.push_back({10 + std::min(a, b), 10 + std::max(a, b)});
      }
    }
  }
  return rows;
}

// Loads d as a monoecious sample with selfing (inbreeding F) and runs the
// start-up stages; offspring outside the structures give every locus all its
// alleles. Full-sib counts are not scaled (the oracle counts offspring).
// numsex = 2 (haplodiploid = 1 for haploid fathers) loads a two-sex sample
// instead. The set-up writes the sample's pair-matrix files into a folder of
// its own, made and removed by a Folder object (the tests' TempDir).
// rename, when given, renames allele a of codominant locus l to
// (*rename)[l][a] in every genotype (the offspring outside the structures
// included), so that the allele frequencies follow the new names.
template <typename Folder = TempDir>
void preparemono(Data& d, const std::vector<MonoLocus>& loci, double F, int precision = 3, int selfing = 1,
                 int numsex = 1, int haplodiploid = 0, const std::vector<std::vector<int>>* rename = nullptr) {
  d.numsex = numsex;
  d.haplodiploid = haplodiploid;
  d.ploidy1 = 2 - haplodiploid;
  for (const auto& l : loci) {
    d.dominant.push_back(l.dominant);
    d.droprate.push_back(l.drop);
    d.othererrorrate.push_back(l.other);
  }
  for (int x = 1; x <= 12; ++x) {
    Person p{"x" + std::to_string(x), {}, 2};
    for (const auto& l : loci)
      p.raw.push_back(l.dominant != 0 ? std::pair{1 + x % 2, 1 + x % 2}
                                      : std::pair{10 + 1 + (x - 1) % l.K, 10 + 1 + x % l.K});
    d.offspring.push_back(p);
  }
  if (rename != nullptr)
    for (auto* group : {&d.offspring, &d.fathers, &d.mothers})
      for (Person& p : *group)
        for (std::size_t l = 0; l < loci.size(); ++l) {
          auto& [a, b] = p.raw[l];
          if (loci[l].dominant != 0 || a == 0) continue;
          const int x = 10 + (*rename)[l][static_cast<std::size_t>(a - 10)];
          const int y = 10 + (*rename)[l][static_cast<std::size_t>(b - 10)];
          a = std::min(x, y);
          b = std::max(x, y);
        }
  loaddata(d);
  auto& v = variables;
  v.likelihoodprecision = precision;
  v.allowinbreeding = selfing;
  v.inbreeding = selfing == 1 ? F : 0.0;
  v.fsscaleq = 0;
  initialize();
  dataprocess();
  {
    const Folder setupdir;
    initialfsprob(1, 1, v.numloci);
  }
  v.inferparentprt = {};
}

// Loads the rows and prepares the engine's tables, estimating the selfing
// parents' inbreeding under the selfing model.
inline void loadmono(const std::vector<Triple>& rows) {
  loadstructure(rows);
  std::int32_t flag = -1;
  preparevariable(flag, variables.numberfsfamily, 0, variables.allowinbreeding == 1 ? 1 : 0);
}

// The engine's value of the loaded structure at locus l.
inline double monoengine(int l) {
  double logl = 1.0;
  familylocuslogl(l, variables.obsnumallele(l), numgenotypes(variables.obsnumallele(l)), logl);
  return logl;
}

// The oracle's value of the loaded structure at locus l. At loci with more
// than two alleles each parent has the inbreeding coefficient the engine gave
// it (its selfing estimate); the priors of two-allele loci are the locus's
// precomputed population priors (inbreeding F for every parent).
inline double monooracle(int l) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  oracle::Structure s = tooracle(l, [&](int sex, int i) { return lv.knownprt(lv.npstartloc1(sex) + i); });
  if (v.allowinbreeding == 1 && v.obsnumallele(l) > 2) {
    std::size_t k = 0;
    for (int i = 1; i <= v.nparent(1); ++i) s.parents[k++].F = lv.prntinbcoe(i, 1);
    for (int j = 1; j <= v.nparent(2); ++j)
      if (v.parentjdx(j, 2) == 0) s.parents[k++].F = lv.prntinbcoe(j, 2);
  }
  return oracle::locuslogl(s, l);
}

}  // namespace vorpel::testing
