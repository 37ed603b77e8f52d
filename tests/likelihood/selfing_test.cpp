// Selfing and two-role structures of a monoecious species against the
// brute-force likelihood: selfed offspring absorbed into their parent
// (dominant, codominant with one and with several genotypes, error-free and
// with errors), a selfing parent with outcrossed families, reversed couples,
// and the selfing-generation estimate on constructed families.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "selfingfixture.hpp"

namespace vorpel {
namespace {

using testing::MonoLocus;
using testing::Triple;
using Pairs = std::vector<std::pair<int, int>>;

const MonoLocus kFour{4, 0, 0.0, 0.0}, kTwo{2, 0, 0.0, 0.0}, kDom{2, 1, 0.0, 0.0};
const MonoLocus kFourErr{4, 0, 0.02, 0.01}, kTwoErr{2, 0, 0.02, 0.01}, kDomErr{2, 1, 0.02, 0.01};
const std::vector<MonoLocus> kLoci{kFour, kTwo, kDom, kFourErr, kTwoErr, kDomErr};

// Error-free loci are exact without cut-offs; with them the layered peeling
// of a cyclic structure drops branches and genotypes below 1e-6 of the best.
// At loci with errors the kernels work in single precision and drop parent
// pairs far below the family's best.
double tolerance(const MonoLocus& l, bool cyclic, bool nocut) {
  if (l.drop + l.other <= 0.0) return cyclic && !nocut ? 1e-5 : 1e-9;
  return cyclic ? 1e-4 : 1e-6;
}

struct StructureCase {
  std::string name;
  Pairs pairs;
  std::vector<int> sizes;
  bool cyclic = false;
};

// Selfed families of one to twelve offspring (the single-genotype and the
// several-genotype forms, and families large enough to be cached), selfing
// parents with outcrossed families, reversed couples and cycles through both
// roles of the same individuals; at the highest precision and without any
// cut-off (every branch and genotype kept).
class MonoeciousStructures : public ::testing::TestWithParam<StructureCase> {};

TEST_P(MonoeciousStructures, EqualTheOracleAtEveryLocusKind) {
  const StructureCase& c = GetParam();
  int possible = 0;
  for (int rep = 0; rep < 6; ++rep) {
    SCOPED_TRACE(rep);
    const bool nocut = rep % 2 == 1;
    std::mt19937 rng(1000 + rep);
    testing::Data d;
    const auto rows = testing::simulatemono(rng, c.pairs, c.sizes, kLoci, d);
    testing::preparemono(d, kLoci, 0.1 + 0.15 * rep);
    if (nocut) variables.prec1 = variables.prec2 = variables.prec3 = 0.0;
    testing::loadmono(rows);
    for (int l = 1; l <= variables.numloci; ++l) {
      SCOPED_TRACE(l);
      if (variables.obsnumallele(l) < 2) continue;
      const double want = testing::monooracle(l);
      const double got = testing::monoengine(l);
      if (want <= kImpossibleLogL) {
        EXPECT_LE(got, kImpossibleLogL);
        continue;
      }
      ++possible;
      EXPECT_NEAR(got, want, tolerance(kLoci[static_cast<std::size_t>(l - 1)], c.cyclic, nocut));
    }
  }
  EXPECT_GT(possible, 18);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonoeciousStructures,
    ::testing::Values(
        StructureCase{"single_one", {{1, 1}}, {1}}, StructureCase{"single_five", {{1, 1}}, {5}},
        StructureCase{"single_twelve", {{1, 1}}, {12}},
        StructureCase{"selfer_with_outcrosses", {{1, 1}, {1, 2}, {3, 1}}, {4, 2, 3}},
        StructureCase{"selfer_mother_only", {{1, 1}, {2, 1}}, {3, 2}},
        StructureCase{"two_selfers_mated", {{1, 1}, {2, 2}, {1, 2}}, {3, 11, 2}},
        StructureCase{"reversed_couple", {{1, 2}, {2, 1}}, {3, 2}},
        StructureCase{"reversed_couple_selfing", {{1, 1}, {1, 2}, {2, 1}}, {2, 3, 2}},
        // Cycles through both roles of the same individuals.
        StructureCase{"triangle", {{1, 2}, {2, 3}, {3, 1}}, {2, 2, 3}, true},
        StructureCase{"square_two_roles", {{1, 2}, {3, 2}, {3, 4}, {1, 4}, {2, 5}}, {2, 1, 2, 2, 1}, true},
        StructureCase{"cycle_with_selfer", {{1, 1}, {1, 2}, {2, 3}, {3, 1}, {3, 3}}, {3, 2, 2, 2, 4}, true},
        StructureCase{"k33_mixed",
                      {{1, 4}, {1, 5}, {1, 6}, {2, 4}, {2, 5}, {2, 6}, {4, 3}, {3, 6}},
                      {1, 2, 1, 2, 1, 2, 1, 2},
                      true},
        StructureCase{
            "wheel", {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 1}, {2, 5}, {5, 3}, {4, 5}}, {2, 1, 2, 1, 2, 1, 2, 1}, true}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace vorpel
