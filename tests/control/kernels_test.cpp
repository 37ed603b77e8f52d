// Genotype counts and indices against an enumeration of the genotype order.
#include "control/kernels.hpp"

#include <gtest/gtest.h>

namespace vorpel {
namespace {

TEST(GenotypeIndex, EnumeratesTheDocumentedOrder) {
  for (std::int32_t n = 1; n <= 40; ++n) {
    std::int32_t g = 0;
    for (std::int32_t u = 1; u <= n; ++u)
      for (std::int32_t v = u; v <= n; ++v) {
        ++g;
        ASSERT_EQ(gtypeindex(u, v, n), g) << n << " " << u << " " << v;
        ASSERT_EQ(gtypeindex(v, u, n), g);
      }
    EXPECT_EQ(numgenotypes(n), g);
  }
}

}  // namespace
}  // namespace vorpel
