// The inferred genotype files from hand-set result tables: the line rules
// (observed pair, typing-error flag, number of estimates, haploid offspring,
// unsampled parents, error-free loci) against literal golden text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "results/genotypes.hpp"
#include "tests/likelihood/driverfixture.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::SimLocus;

// Code of the allele named `name` at locus l.
std::int8_t code(int l, int name) {
  const auto& raw = variables.rawallele(l);
  for (int a = 1; a <= variables.obsnumallele(l); ++a)
    if (raw(a) == name) return static_cast<std::int8_t>(a);
  ADD_FAILURE() << "no allele " << name << " at locus " << l;
  return 0;
}

struct Estimate {
  int a, b;
  float p;
};

void setchild(int o, int l, const std::vector<Estimate>& e) {
  auto& w = writevar;
  for (int k = 1; k <= variables.numestgenotype; ++k) {
    const bool set = k <= static_cast<int>(e.size());
    const Estimate x = set ? e[static_cast<std::size_t>(k - 1)] : Estimate{0, 0, 0.0f};
    w.estchildgtypeprb(o, k) = x.p;
    w.estchildgtype(o, k, 1) = set ? code(l, x.a) : std::int8_t{0};
    w.estchildgtype(o, k, 2) = set ? code(l, x.b) : std::int8_t{0};
  }
}

// A haplodiploid sample: O1 104/108, O2 110/104, O3 104/108, O4 untyped, O5
// a haploid son typed 104, O17 104/108; locus 1 with errors, locus 2 error-free.
class InferredFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::Data d;
    d.haplodiploid = 1;
    d.ploidy1 = 1;
    d.dominant = {0, 0};
    auto person = [](std::string id, std::pair<int, int> g1, std::pair<int, int> g2, int ploidy = 2) {
      return testing::Person{std::move(id), {g1, g2}, ploidy};
    };
    d.offspring = {person("O1", {104, 108}, {104, 108}),    person("O2", {110, 104}, {110, 104}),
                   person("O3", {104, 108}, {108, 108}),    person("O4", {0, 0}, {0, 0}),
                   person("O5", {104, 104}, {104, 104}, 1), person("O17", {104, 108}, {104, 110})};
    const std::vector<SimLocus> loci{{3, 0, 0.02, 0.02}, {3, 0, 0.0, 0.0}};
    testing::preparesample(d, loci, 1);
    auto& v = variables;
    ASSERT_EQ(v.locuserror(1), 1);
    ASSERT_EQ(v.locuserror(2), 0);
    v.markerid.reallocate(2);
    v.markerid(1) = "Mk3";
    v.markerid(2) = "Mk4";
    const int n = v.smplsize;
    v.btnumfamily(1) = 1;
    v.btnumfamily(2) = 1;
    auto& a = annealvariables;
    a.indivloc2.reallocate(n, 4);
    a.indivloc2.fill(0);
    a.indivloc2(1, 3) = 1;
    a.indivloc2(1, 4) = 1;
    auto& w = writevar;
    w.bestparentid.reallocate(n, 2);
    w.bestparentid(1, 1) = "                  *1";
    w.bestparentid(1, 2) = "                  #1";
    const int E = v.numestgenotype;
    w.estprntgtype.reallocate(2, E, 2 * n, 2);
    w.estprntgtypeprb.reallocate(E, 2 * n, 2);
    w.estchildgtypeprb.reallocate(n, E);
    w.estchildgtype.reallocate(n, E, 2);
    dir_.emplace();
  }
  // Made after the set-up, which uses a folder of its own.
  std::optional<testing::TempDir> dir_;
};

TEST_F(InferredFiles, LinesFollowTheirRules) {
  auto& v = variables;
  auto& w = writevar;
  ASSERT_EQ(v.numestgenotype, 5);
  setchild(1, 1, {{104, 110, 0.97f}, {104, 104, 0.03f}});     // observed absent: q = 0, flag 1
  setchild(2, 1, {{104, 110, 0.97f}, {104, 104, 0.03f}});     // observed found: flag 0, both written
  setchild(3, 1, {{104, 110, 0.90f}, {110, 110, 0.06f}});     // q = 1 - 0.96 = 0.04: flag 1
  setchild(4, 1, {{104, 104, 0.001f}, {104, 108, 0.0005f}});  // all at or below 0.001: one estimate
  setchild(5, 1, {{104, 104, 1.0f}});                         // haploid son
  setchild(6, 1, {{104, 110, 0.861f}, {108, 110, 0.139f}});
  // The father (haploid, unsampled) and the mother (unsampled).
  w.estprntgtypeprb(1, 1, 1) = 0.9f;
  w.estprntgtype(1, 1, 1, 1) = code(1, 110);
  w.estprntgtypeprb(2, 1, 1) = 0.1f;
  w.estprntgtype(1, 2, 1, 1) = code(1, 104);
  w.estprntgtypeprb(1, 1, 2) = 1.0f;
  w.estprntgtype(1, 1, 1, 2) = code(1, 104);
  w.estprntgtype(2, 1, 1, 2) = code(1, 110);
  for (int kind = 0; kind <= 2; ++kind) writeinferredgtype(kind, 0);
  for (int kind = 0; kind <= 2; ++kind) writeinferredgtype(kind, 1);
  // Locus 2 is error-free: typed offspring have no line, the untyped O4 has;
  // the parents keep their tables (unsampled parents always have a line).
  for (int o = 1; o <= v.smplsize; ++o) setchild(o, 2, {{104, 108, 0.5f}, {108, 108, 0.5f}});
  for (int kind = 0; kind <= 2; ++kind) writeinferredgtype(kind, 2);
  closeinferredgtype();

  const std::string off =
      "OffspringID,MarkerID,ObsAllele1,ObsAllele2,TypeError,Est1-Allele1,Est1-Allele2,Prob1,Est2-Allele1,"
      "Est2-Allele2,Prob2,Est3-Allele1,Est3-Allele2,Prob3,Est4-Allele1,Est4-Allele2,Prob4,Est5-Allele1,"
      "Est5-Allele2,Prob5\n"
      "O1,Mk3,104,108,1,104,110,0.970,104,104,0.030\n"
      "O2,Mk3,104,110,0,104,110,0.970,104,104,0.030\n"
      "O3,Mk3,104,108,1,104,110,0.900,110,110,0.060\n"
      "O4,Mk3,0,0,0,104,104,0.001\n"
      "O5,Mk3,104,-99,0,104,-99,1.000\n"
      "O17,Mk3,104,108,1,104,110,0.861,108,110,0.139\n"
      "O4,Mk4,0,0,0,104,108,0.500,108,108,0.500\n";
  EXPECT_EQ(testing::readfile("fixture.OffGenotype"), off);
  EXPECT_EQ(testing::readfile("fixture.DadGenotype"),
            "FatherID,MarkerID,Phenotype,TypeError,Genotype1,Prob1,Genotype2,Prob2,Genotype3,Prob3,Genotype4,Prob4,"
            "Genotype5,Prob5\n"
            "*1,Mk3,0,0,110,0.900,104,0.100\n"
            "*1,Mk4,0,0,110,0.900,104,0.100\n");
  EXPECT_EQ(testing::readfile("fixture.MumGenotype"),
            "MotherID,MarkerID,ObsAllele1,ObsAllele2,TypeError,Est1-Allele1,Est1-Allele2,Prob1,Est2-Allele1,"
            "Est2-Allele2,Prob2,Est3-Allele1,Est3-Allele2,Prob3,Est4-Allele1,Est4-Allele2,Prob4,Est5-Allele1,"
            "Est5-Allele2,Prob5\n"
            "#1,Mk3,0,0,0,104,110,1.000\n"
            "#1,Mk4,0,0,0,104,110,1.000\n");
}

// The two-allele header with two estimates, and no header above process 0.
TEST_F(InferredFiles, HeaderWithTwoEstimatesAndPartFiles) {
  auto& v = variables;
  v.numestgenotype = 2;
  writeinferredgtype(0, 0);
  closeinferredgtype();
  EXPECT_EQ(testing::readfile("fixture.OffGenotype"),
            "OffspringID,MarkerID,ObsAllele1,ObsAllele2,TypeError,Est1-Allele1,Est1-Allele2,Prob1,Est2-Allele1,"
            "Est2-Allele2,Prob2\n");
  v.threadid = 2;
  v.numthreads = 4;
  writeinferredgtype(0, 0);
  closeinferredgtype();
  v.threadid = 0;
  v.numthreads = 1;
  EXPECT_EQ(testing::readfile("fixture.OffGenotype2"), "");
}

}  // namespace
}  // namespace vorpel
