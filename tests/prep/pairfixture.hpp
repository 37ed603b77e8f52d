// Samples for the pair log-likelihood matrices: random genotypes at loci of
// two, three and five alleles (some missing, one locus without information),
// with candidates of both sexes, prepared through the whole table set-up; and
// the pair values by their definition, summed locus by locus from prbpdyad.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "prep/dataprocess.hpp"
#include "prep/dyadprob.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "prep/pairmatrix.hpp"
#include "testdata.hpp"

namespace vorpel::testing {

struct PairSample {
  int offspring = 10;
  int loci = 5;  // allele counts cycle through 2, 3, 5, 1 (no information), 2 (dominant when dominant = 1)
  int fathers = 3;
  int mothers = 2;
  int numsex = 2;
  int haplodiploid = 0;  // 1: every third offspring a haploid son
  int dominant = 0;
  double missing = 0.1;
  std::uint32_t seed = 7;
  int errors = 1;          // 0: every locus error-free
  int maxalleles = 5;      // 2: two-allele data
  int samecandidates = 0;  // 1 (monoecious): the candidate mothers are the candidate fathers
};

// A small linear congruential stream for fixtures.
struct Lcg {
  std::uint32_t x;
  int below(int n) {
    x = x * 1664525u + 1013904223u;
    return static_cast<int>((x >> 8) % static_cast<std::uint32_t>(n));
  }
};

inline Data pairdata(const PairSample& p) {
  Data d;
  d.numsex = p.numsex;
  d.haplodiploid = p.haplodiploid;
  d.ploidy1 = p.haplodiploid == 1 ? 1 : 2;
  static const int kAlleles[] = {2, 3, 5, 1, 2};
  Lcg g{p.seed};
  std::vector<int> alleles;
  for (int l = 0; l < p.loci; ++l) {
    alleles.push_back(std::min(kAlleles[l % 5], p.maxalleles));
    d.dominant.push_back(p.dominant == 1 && l % 5 == 4 ? 1 : 0);
    d.droprate.push_back(l % 2 == 0 || p.errors == 0 ? 0.0 : 0.02);
  }
  auto person = [&](const std::string& id, int ploidy) {
    Person q{id, {}, ploidy};
    for (int l = 0; l < p.loci; ++l) {
      if (g.below(1000) < static_cast<int>(1000 * p.missing)) {
        q.raw.push_back({0, 0});
        continue;
      }
      // Raw allele names 10, 11, ...; skewed so that a few genotypes dominate.
      const int a = 10 + std::min(g.below(alleles[l]), g.below(alleles[l]));
      const int b = 10 + g.below(alleles[l]);
      if (ploidy == 1 || d.dominant[static_cast<std::size_t>(l)] == 1)
        q.raw.push_back({a, a});
      else
        q.raw.push_back({a, b});
    }
    return q;
  };
  for (int i = 1; i <= p.offspring; ++i)
    d.offspring.push_back(person("o" + std::to_string(i), p.haplodiploid == 1 && i % 3 == 0 ? 1 : 2));
  for (int c = 1; c <= p.fathers; ++c) d.fathers.push_back(person("f" + std::to_string(c), d.ploidy1));
  for (int c = 1; c <= p.mothers; ++c) d.mothers.push_back(person("m" + std::to_string(c), 2));
  if (p.samecandidates == 1) d.mothers = d.fathers;
  return d;
}

// Recoded genotypes of offspring and candidates, kept before the set-up packs them.
struct Genotypes {
  FArray<std::int8_t, 3> off, cnd;
};

// Loads the sample and runs the preparation and the table set-up (which
// builds the pair matrices); settings are applied after loading.
template <class Settings>
Genotypes preparepairs(const PairSample& p, Settings&& settings) {
  loaddata(pairdata(p));
  auto& v = variables;
  v.quicksearchq = 1;
  v.othererrorrate.fill(0.0);
  if (v.numloci >= 2 && p.errors == 1) v.othererrorrate(2) = 0.01;
  settings();
  initialize();
  dataprocess();
  Genotypes g{v.indivgtype, v.cndgtype};
  initialfsprob(1, 1, v.numloci);
  return g;
}
inline Genotypes preparepairs(const PairSample& p) {
  return preparepairs(p, [] {});
}

// The value of a pair by its definition: the sum over the loci with two or
// more alleles of ln P(both observed genotypes | kind), X the first member
// (offspring x of the sample) and Y the second (offspring y, or candidate y
// of the kind's sex); -inf when some locus makes the pair impossible.
inline double pairbydefinition(const Genotypes& g, int kind, int x, int y) {
  const auto& v = variables;
  const IdentityCoef delta = relationcoef(kind);
  const int s = kind == 7 ? 1 : kind == 8 ? 2 : (v.numsex == 1 ? 2 : 1);
  const int ploidyY = kind >= 7 ? v.ploidy(s) : 2;
  const double FX = delta(3) >= 0.1 ? 0.5 : 0.0, FY = delta(5) >= 0.1 ? 0.5 : 0.0;
  double sum = 0.0;
  for (int l = 1; l <= v.numloci; ++l) {
    if (v.obsnumallele(l) < 2) continue;
    const std::array<std::int32_t, 2> X{g.off(1, x, l), g.off(2, x, l)};
    const std::array<std::int32_t, 2> Y =
        kind >= 6 ? std::array<std::int32_t, 2>{g.cnd(1, (s - 1) * v.numcandidate(1) + y, l),
                                                g.cnd(2, (s - 1) * v.numcandidate(1) + y, l)}
                  : std::array<std::int32_t, 2>{g.off(1, y, l), g.off(2, y, l)};
    double p = 0.0;
    if (X[0] == 0) {
      probsinglegtype(FY, ploidyY, l, Y, p);
    } else if (Y[0] == 0) {
      probsinglegtype(FX, 2, l, X, p);
    } else {
      p = prbpdyad(X[0], X[1], Y[0], ploidyY == 1 ? 0 : Y[1], delta, l, 0);
    }
    if (p <= 1e-300) return -INFINITY;
    sum += std::log(p);
  }
  return sum;
}

}  // namespace vorpel::testing
