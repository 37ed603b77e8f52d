// Unrelated-individual log likelihoods on data that went through the whole
// preparation (reader records, initialisation, recoding, table set-up and the
// packed stores, whose column order follows each process's share of the loci).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/shared_data/variables.hpp"
#include "prep/dataprocess.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::Data;

// Two-allele, four-allele, one-allele and dominant loci with dropout; candidates of both sexes.
Data sample() {
  Data d = testing::mixedsample(13);
  d.droprate = {0.01, 0.02, 0.0, 0.03};
  return d;
}

// Sum over the informative loci of ln P(genotype) from the recoded alleles.
double bydefinition(const FArray<std::int8_t, 3>& g, int col, double F) {
  double s = 0.0;
  for (int l = 1; l <= variables.numloci; ++l) {
    if (variables.obsnumallele(l) < 2 || g(1, col, l) == 0) continue;
    double p = 0.0;
    probsinglegtype(F, 2, l, {g(1, col, l), g(2, col, l)}, p);
    s += std::log(p);
  }
  return s;
}

TEST(UnrelatedLogLikelihood, ReadsTheStoresTheSetUpPacked) {
  testing::loaddata(sample());
  initialize();
  dataprocess();
  const FArray<std::int8_t, 3> off = variables.indivgtype, cnd = variables.cndgtype;
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, variables.numloci);
  }
  auto& v = variables;
  for (double F : {0.0, 0.2}) {
    singleindivlikelihood(F, v.smplsize, 0, v.indivlogl);
    for (int i = 1; i <= v.smplsize; ++i)
      EXPECT_NEAR(v.indivlogl(i), bydefinition(off, i, F), 1e-12) << "offspring " << i;
    singleparentlikelihood(F);
    for (int s = 1; s <= 2; ++s) {
      double sum = 0.0;
      for (int c = 1; c <= v.numcandidate(s); ++c) {
        const double want = bydefinition(cnd, (s - 1) * v.numcandidate(1) + c, F);
        EXPECT_NEAR(v.candidatelogl(c, s), want, 1e-12) << "sex " << s << " candidate " << c;
        sum += want;
      }
      EXPECT_NEAR(v.sumcndlogl(s), sum, 1e-12);
    }
  }
}

}  // namespace
}  // namespace vorpel
