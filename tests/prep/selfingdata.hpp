// Simulated samples of a selfing (monoecious) species for the frequency tests:
// an inbred individual carries, at each locus, two copies of one allele with a
// high chance; the others draw their two alleles independently.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "prep/dataprocess.hpp"
#include "prep/initialize.hpp"
#include "testdata.hpp"

namespace vorpel::testing {

// A small linear congruential stream (fixed seeds, no library distributions).
class Stream {
 public:
  explicit Stream(std::uint64_t seed) : x_(seed * 2 + 1) {}
  double uniform() {
    x_ = x_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(x_ >> 11) / 9007199254740992.0;
  }
  int below(int n) { return static_cast<int>(uniform() * n) % n; }

 private:
  std::uint64_t x_;
};

struct SelfingSample {
  int offspring = 40;
  int candidates = 10;
  int loci = 4;
  int alleles = 4;        // per codominant locus
  int dominant = 0;       // dominant loci added after the codominant ones
  double selfed = 0.4;    // chance that an individual is inbred
  double missing = 0.05;  // chance that a genotype is missing
  std::uint64_t seed = 1;
  double ibd = 0.8;  // chance that an inbred individual carries two copies of one allele
};

// Draws the sample and loads it as the reader would: a monoecious species
// with selfing, candidate fathers and mothers the same individuals.
inline void loadselfing(const SelfingSample& s) {
  Stream r(s.seed);
  Data d;
  d.numsex = 1;
  const int nl = s.loci + s.dominant;
  for (int l = 0; l < nl; ++l) d.dominant.push_back(l < s.loci ? 0 : 1);
  // Allele weights that differ between loci: allele a has weight a + 1.
  auto draw = [&](int k) {
    const double total = k * (k + 3) / 2.0;
    double u = r.uniform() * total;
    for (int a = 1; a <= k; ++a) {
      u -= a + 1;
      if (u < 0) return a;
    }
    return k;
  };
  auto person = [&](const std::string& id) {
    Person p{id, {}};
    const bool ibd = r.uniform() < s.selfed;
    for (int l = 0; l < nl; ++l) {
      if (r.uniform() < s.missing) {
        p.raw.push_back({0, 0});
        continue;
      }
      if (l < s.loci) {
        const int a = draw(s.alleles);
        const int b = ibd && r.uniform() < s.ibd ? a : draw(s.alleles);
        p.raw.push_back({std::min(a, b), std::max(a, b)});
      } else {
        const int a = draw(2), b = ibd && r.uniform() < s.ibd ? a : draw(2);
        const int phenotype = (a == 2 && b == 2) ? 2 : 1;
        p.raw.push_back({phenotype, phenotype});
      }
    }
    return p;
  };
  for (int i = 1; i <= s.offspring; ++i) d.offspring.push_back(person("i" + std::to_string(i)));
  for (int c = 1; c <= s.candidates; ++c) {
    Person p = person("c" + std::to_string(c));
    d.fathers.push_back(p);
    d.mothers.push_back(p);
  }
  loaddata(d);
  auto& v = variables;
  v.allowinbreeding = 1;
  v.fname = "selfing";
}

// The data preparation up to and including the frequencies.
inline void prepare() {
  initialize();
  dataprocess();
}

}  // namespace vorpel::testing
