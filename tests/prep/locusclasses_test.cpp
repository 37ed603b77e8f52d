// Locus lists, error status, error classes, per-process ranges and lookups of
// the table set-up, on records set directly.
#include "prep/locusclasses.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "locusfixture.hpp"

namespace vorpel {
namespace {

using testing::LocusSetup;

template <typename T>
std::vector<std::int32_t> list(const FArray<T, 1>& a) {
  std::vector<std::int32_t> out;
  for (std::int64_t i = a.lbound(1); i <= a.ubound(1); ++i) out.push_back(a(i));
  return out;
}

using V = std::vector<std::int32_t>;

TEST(LocusClasses, ListsByAlleleCount) {
  // Loci with 1, 2 (codominant), 2 (dominant), 3 and 0 observed alleles.
  testing::setloci({{1, 0}, {2, 0}, {2, 1}, {3, 0}, {0, 0}});
  seterrorstatus();
  setlocuslists();
  const auto& v = variables;
  EXPECT_EQ(list(v.locus1), (V{2, 1, 5}));
  EXPECT_EQ(list(v.locus2), (V{2, 2, 3}));
  EXPECT_EQ(list(v.locus3), (V{1, 4}));
  EXPECT_EQ(list(v.snploc), (V{2, 2, 1, 1}));
  EXPECT_EQ(v.numloci23, 3);
  EXPECT_EQ(list(v.locus2loc), (V{0, 1, 2, 0, 0}));
  EXPECT_EQ(list(v.locus3loc), (V{0, 0, 0, 1, 0}));
  EXPECT_EQ(v.numdommarkers, 1);
  EXPECT_EQ(v.domlocusidx(1), 3);
  EXPECT_EQ(v.alldommarkers, 0);
  EXPECT_EQ(v.allcodommarkers, 0);
  // Without loci with more than two alleles there is no position map for them.
  testing::setloci({{2, 1}, {2, 1}});
  seterrorstatus();
  setlocuslists();
  EXPECT_FALSE(variables.locus3loc.allocated());
  EXPECT_EQ(list(variables.locus1), (V{0, 0}));
  EXPECT_EQ(variables.alldommarkers, 1);
  EXPECT_EQ(list(variables.snploc), (V{1, 2, 1, 0}));
}

TEST(LocusClasses, ErrorFreeLociGroupedByAlleleCount) {
  testing::setloci({{0, 0}, {2, 0}, {1, 0}, {3, 0}, {2, 0, 0.01, 0.0}, {2, 1}, {4, 1, 0.0, 1e-9}});
  seterrorstatus();
  const auto& v = variables;
  EXPECT_EQ(list(v.locuscodomnoerror), (V{4, 1, 3, 2, 4}));
  EXPECT_EQ(list(v.locuscodomnoerrorloc), (V{1, 2, 3, 4}));
  EXPECT_EQ(v.genotypecheckq, 1);
  EXPECT_EQ(list(v.locusdomnoerror), (V{1, 6}));
  EXPECT_EQ(list(v.locuserror), (V{0, 0, 0, 0, 1, 0, 1}));
  EXPECT_EQ(v.anymarkererrorfreeq, 1);
  // An error-free two-allele codominant locus asks for the engine's parent masks.
  EXPECT_TRUE(likelihoodvar.userowsnp.allocated());

  // Rates just below the threshold count as error-free; without an error-free
  // locus of three or more alleles the extra screen is off.
  testing::setloci({{3, 0, 0.0, 1e-10}, {2, 0, 9.9e-11, 9.9e-11}});
  likelihoodvar = LikelihoodVar{};
  variables.haplodiploid = 1;
  seterrorstatus();
  EXPECT_EQ(list(variables.locuserror), (V{1, 0}));
  EXPECT_EQ(list(variables.locuscodomnoerrorloc), (V{0, 0, 1, 1}));
  EXPECT_EQ(variables.genotypecheckq, 0);
  EXPECT_FALSE(likelihoodvar.userowsnp.allocated());  // haplodiploid data
}

TEST(LocusClasses, ErrorClasses) {
  struct Case {
    std::vector<LocusSetup> loci;
    V cod, dom;  // element 0 the class count
  };
  const Case cases[] = {
      // Rates within 1e-6 share a class; 2e-6 apart they do not.
      {{{5, 0, 0.01, 0.02}, {5, 0, 0.01 + 5e-7, 0.02 - 5e-7}}, {1, 1, 1}, {0, 0, 0}},
      {{{5, 0, 0.01, 0.02}, {5, 0, 0.01, 0.02 + 2e-6}}, {2, 1, 2}, {0, 0, 0}},
      // Same rates but different allele counts: two classes.
      {{{5, 0, 0.01, 0.02}, {4, 0, 0.01, 0.02}}, {2, 1, 2}, {0, 0, 0}},
      // Error-free loci of one kind share a class whatever their allele counts.
      {{{3, 0}, {7, 0}, {2, 0}}, {1, 1, 1, 1}, {0, 0, 0, 0}},
      // Dominant loci are numbered apart, one-allele codominant loci get none.
      {{{2, 1, 0.01, 0.0}, {1, 0}, {2, 0, 0.01, 0.0}, {2, 1, 0.01, 0.0}, {1, 1}, {2, 1, 0.02, 0.0}},
       {1, 0, 0, 1, 0, 0, 0},
       {3, 1, 0, 0, 1, 2, 3}},
      // A later locus joins the first matching class, not the latest.
      {{{4, 0, 0.1, 0.0}, {4, 0, 0.2, 0.0}, {4, 0, 0.1, 0.0}, {4, 0}}, {3, 1, 2, 1, 3}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    testing::setloci(c.loci);
    seterrorstatus();
    setlocuslists();
    variables.codominantloci.allocate(Bounds(0, variables.numloci));
    variables.dominantloci.allocate(Bounds(0, variables.numloci));
    variables.locusdom.allocate(Bounds(0, variables.numdommarkers));
    seterrorclasses(1, variables.numloci);
    EXPECT_EQ(list(variables.codominantloci), c.cod);
    EXPECT_EQ(list(variables.dominantloci), c.dom);
    // The error-model views: loci of one class share a block, other loci none.
    seterrorviews();
    const auto& v = variables;
    EXPECT_EQ(v.transratetgt.size(), static_cast<std::size_t>(7 * c.cod[0] + 3 * c.dom[0]));
    for (int l = 1; l <= v.numloci; ++l) {
      EXPECT_EQ(v.transrate(l).associated(), c.cod[l] + c.dom[l] > 0);
      for (int k = 1; k <= v.numloci; ++k)
        if (v.transrate(l).associated() && v.transrate(k).associated()) {
          EXPECT_EQ(v.transrate(l).data() == v.transrate(k).data(), c.cod[l] == c.cod[k] && c.dom[l] == c.dom[k]);
        }
    }
  }
}

// The dominant two-allele loci of the call are listed in locusdom.
TEST(LocusClasses, DominantLociOfTheCall) {
  testing::setloci({{2, 1}, {1, 1}, {2, 0}, {2, 1, 0.1, 0.0}});
  seterrorstatus();
  setlocuslists();
  variables.codominantloci.allocate(Bounds(0, 4));
  variables.dominantloci.allocate(Bounds(0, 4));
  variables.locusdom.allocate(Bounds(0, variables.numdommarkers));
  variables.locusdom(0) = 0;
  seterrorclasses(1, 4);
  EXPECT_EQ(list(variables.locusdom), (V{2, 1, 4}));
}

// Per-process ranges of 10 codominant and 4 dominant two-allele loci and 5
// multi-allelic loci over 3 processes.
TEST(LocusClasses, PerProcessRanges) {
  std::vector<LocusSetup> loci;
  for (int i = 0; i < 4; ++i) loci.push_back({2, 1});
  for (int i = 0; i < 5; ++i) loci.push_back({4, 0});
  for (int i = 0; i < 10; ++i) loci.push_back({2, 0});
  struct Case {
    int rank;
    V l1, l2, l3;
  };
  // Codominant positions 1..10 split 4, 3, 3; dominant positions 11..14 split 2, 1, 1;
  // all 14 split 5, 5, 4; the 5 multi-allelic split 2, 2, 1.
  const Case cases[] = {{0, {11, 12, 1, 4}, {1, 5}, {1, 2}},
                        {1, {13, 13, 5, 7}, {6, 10}, {3, 4}},
                        {2, {14, 14, 8, 10}, {11, 14}, {5, 5}}};
  for (const Case& c : cases) {
    testing::setloci(loci);
    variables.numthreads = 3;
    variables.threadid = c.rank;
    seterrorstatus();
    setlocuslists();
    EXPECT_EQ(list(variables.l1thread), c.l1) << "rank " << c.rank;
    EXPECT_EQ(list(variables.l2thread), c.l2) << "rank " << c.rank;
    EXPECT_EQ(list(variables.l3thread), c.l3) << "rank " << c.rank;
  }
  // No two-allele loci: empty ranges, whatever was there before.
  testing::setloci({{3, 0}, {5, 0}});
  variables.l2thread(1) = 4;
  variables.l2thread(2) = 9;
  seterrorstatus();
  setlocuslists();
  EXPECT_EQ(list(variables.l2thread), (V{1, 0}));
  EXPECT_EQ(list(variables.l1thread), (V{1, 0, 1, 0}));
  EXPECT_FALSE(variables.locus2gtypefre.allocated());
}

TEST(LocusClasses, TwoAlleleGenotypeTableRows) {
  struct Case {
    int candidates, hd;
    bool alldominant;
    int diploidrows, rows;
  };
  const Case cases[] = {{0, 0, false, 3, 3}, {0, 1, false, 3, 5},   {4, 0, true, 9, 9},
                        {4, 1, true, 9, 15}, {4, 0, false, 12, 12}, {4, 1, false, 12, 18}};
  for (const Case& c : cases) {
    if (c.alldominant)
      testing::setloci({{2, 1}, {3, 0}});
    else
      testing::setloci({{2, 1}, {2, 0}});
    variables.allcandidate = c.candidates;
    variables.haplodiploid = c.hd;
    seterrorstatus();
    setlocuslists();
    EXPECT_EQ(variables.l2lb(1), 0);
    EXPECT_EQ(variables.l2lb(2), c.diploidrows);
    EXPECT_EQ(variables.locus2gtypefre.ubound(1), c.rows);
    EXPECT_EQ(variables.locus2gtypefre.lbound(2), 0);
    EXPECT_EQ(variables.locus2gtypefre.ubound(2), 0);
  }
}

// The genotype-index lookup agrees with the list of genotypes of a alleles.
TEST(LocusClasses, GenotypeIndexLookup) {
  for (int K : {2, 5, 9, 12}) {
    variables = Variables{};
    variables.maxobsnumallele = K;
    setfsgtypeid();
    const auto& lv = likelihoodvar;
    const int top = std::min(K, 9);
    int S = 0;
    for (int a = 1; a <= top; ++a) S += a * a;
    EXPECT_EQ(lv.fsgtypeid(1), S);
    EXPECT_EQ(lv.fsgtypeidloc(1), S);
    EXPECT_EQ(lv.fsgtypeid.ubound(1), K + S);
    EXPECT_EQ(lv.fsgtypeidloc.ubound(1), top);
    for (int a = 2; a <= top; ++a) {
      int id = 0;
      for (int u = 1; u <= a; ++u)
        for (int w = u; w <= a; ++w) {
          ++id;
          EXPECT_EQ(lv.fsgtypeid(lv.fsgtypeidloc(a) + (u - 1) * a + w), id) << a << ": " << u << "/" << w;
          EXPECT_EQ(lv.fsgtypeid(lv.fsgtypeidloc(a) + (w - 1) * a + u), id);
        }
    }
  }
}

}  // namespace
}  // namespace vorpel
