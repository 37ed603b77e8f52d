// One step of the layered peeling on a layer state written by hand: the
// normalisation of the parents' weights at the layers that normalise, and the
// branch cut of a parent whose weights vanish there.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"

namespace vorpel {
namespace {

// Fathers 1..3 and mothers 1..2 (rows 1..3 and 4..5): father 1 mates with
// mother 1 only; mother 1 with fathers 1, 2, 3; mother 2 with fathers 2 and 3.
// The family of father 1 and mother 1 is replaced by a pair table whose row
// for father 1's genotype position 1 is (a, b); mother 1 carries the weights
// (0.5, 0.5), so conditioning father 1 there leaves her the weight sum
// (a + b) / 2 and two mates instead of three. Layers 0..L-1 hold the same
// state; numlayerscaler = scaler.
void handstate(int L, int scaler, double a, double b) {
  auto& v = variables;
  auto& lv = likelihoodvar;
  const int N = 5, NL = 3;
  v.ploidy(1) = v.ploidy(2) = 2;
  v.prec1 = 1e-3;
  v.prec3 = 1e-4;
  lv.crrtmarkertype = 3;
  lv.npstartloc2(1) = 0;
  lv.npstartloc2(2) = 3;
  lv.numfsibship = 6;
  lv.fsibidtgt = farray_of<std::int32_t, 2>(3, 2);
  int f = 0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 2; ++j) lv.fsibidtgt(i, j) = ++f;
  lv.changedpairq = farray_of<std::int16_t, 1>(6);
  lv.changedpairq(lv.fsibidtgt(1, 1)) = 1;
  v.fsprob2 = farray_of<double, 3>(2, 2, 1);
  v.fsprob2(1, 1, 1) = a;
  v.fsprob2(1, 2, 1) = b;
  v.fsprob2(2, 1, 1) = v.fsprob2(2, 2, 1) = 1.0;
  v.fsprob2sum = farray_of<double, 1>(1);
  lv.selectedp = farray_of<std::int16_t, 2>(2, N);
  lv.selectedpnum = farray_of<std::int16_t, 1>(N);
  lv.fregtypeloc = farray_of<std::int32_t, 1>(N + 1);
  for (int r = 1; r <= N; ++r) {
    lv.selectedpnum(r) = 2;
    lv.selectedp(1, r) = 1;
    lv.selectedp(2, r) = 2;
    lv.fregtypeloc(r + 1) = lv.fregtypeloc(r) + 2;
  }
  lv.fregtype = farray_of<double, 2>(2 * N, Bounds(0, NL));
  lv.nummate = farray_of<std::int16_t, 2>(N, Bounds(0, NL));
  lv.mate = farray_of<std::int16_t, 3>(3, Bounds(0, NL), N);
  const int mates[5][4] = {{1, 1}, {2, 1, 2}, {2, 1, 2}, {3, 1, 2, 3}, {2, 2, 3}};
  for (int Lq = 0; Lq < L; ++Lq)
    for (int r = 1; r <= N; ++r) {
      lv.nummate(r, Lq) = static_cast<std::int16_t>(mates[r - 1][0]);
      for (int j = 1; j <= mates[r - 1][0]; ++j) lv.mate(j, Lq, r) = static_cast<std::int16_t>(mates[r - 1][j]);
      for (int k = 1; k <= 2; ++k) lv.fregtype(lv.fregtypeloc(r) + k, Lq) = 0.5;
    }
  lv.layerdone = farray_of<std::int8_t, 1>(N);
  lv.mateflag = farray_of<std::int8_t, 2>(N, Bounds(1, NL));
  lv.layerparent = farray_of<std::int32_t, 2>(N, Bounds(0, NL));
  lv.loclayerparent = farray_of<std::int32_t, 2>(Bounds(0, 2), Bounds(0, NL));
  for (int r = 1; r <= N; ++r) lv.layerparent(r, L - 1) = r;
  lv.loclayerparent(1, L - 1) = 3;
  lv.loclayerparent(2, L - 1) = 5;
  lv.xvalue = farray_of<double, 1>(Bounds(0, NL));
  lv.xvalue(L - 1) = lv.xvalue(L) = 1e290;
  lv.xrange = farray_of<double, 2>(NL, 2);
  lv.layerrange = farray_of<double, 2>(NL, 2);
  for (int Lq = 1; Lq <= NL; ++Lq) {
    lv.xrange(Lq, 1) = lv.layerrange(Lq, 1) = kImpossibleLogL;
    lv.xrange(Lq, 2) = -1.0;
  }
  lv.numlayer = INT_MAX;
  lv.numlayerscaler = scaler;
  lv.gtypefactor = farray_of<double, 1>(Bounds(0, NL / scaler));
}

struct NormCase {
  std::string name;
  int scaler;     // 3: families under 100 offspring; 1: a family of 100 or more
  int L;          // the layer built
  double a, b;    // mother 1's weight sum becomes (a + b) / 2
  int flag;       // 1: the branch is cut
  double factor;  // gtypefactor(L / scaler) when L normalises
  double sum;     // mother 1's weight sum in layer L
};

class Normalisation : public ::testing::TestWithParam<NormCase> {};

// A weight sum of exactly 0.5 is divided out and its logarithm kept; one of
// 0.5000001 is left alone; a sum at or below 1e-300 cuts the branch at a
// normalising layer only; a sum at or below 1e-100 goes to the factor at once.
TEST_P(Normalisation, OfTheWeightsAtTheNormalisingLayers) {
  const auto& c = GetParam();
  handstate(c.L, c.scaler, c.a, c.b);
  std::int32_t flag = -1;
  peellayer(c.L, c.L - 1, 1, 1, 1, 1, flag);
  ASSERT_EQ(flag, c.flag);
  auto& lv = likelihoodvar;
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(lv.layerdone(r), 0) << "row " << r;
  if (c.flag == 1) return;
  const int m1 = 4;
  EXPECT_EQ(lv.nummate(m1, c.L), 2);
  EXPECT_EQ(lv.nummate(1, c.L), 0);
  const double sum = lv.fregtype(lv.fregtypeloc(m1) + 1, c.L) + lv.fregtype(lv.fregtypeloc(m1) + 2, c.L);
  EXPECT_DOUBLE_EQ(sum, c.sum);
  // The other parents' weights are carried over unchanged.
  EXPECT_EQ(lv.fregtype(lv.fregtypeloc(5) + 2, c.L), 0.5);
  if (c.L % c.scaler == 0) {
    EXPECT_NEAR(lv.gtypefactor(c.L / c.scaler), c.factor, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Normalisation,
    ::testing::Values(NormCase{"half", 3, 3, 0.5, 0.5, 0, std::log(0.5), 1.0},
                      NormCase{"just_above_half", 3, 3, 0.5000002, 0.5, 0, 0.0, 0.5000001},
                      NormCase{"vanished_at_a_normalising_layer", 3, 3, 2e-301, 0.0, 1, 0.0, 0.0},
                      NormCase{"vanished_between_normalising_layers", 3, 2, 2e-301, 0.0, 0, 0.0, 1e-301},
                      NormCase{"tiny_goes_to_the_factor_at_once", 3, 3, 2e-150, 0.0, 0, std::log(1e-150), 1.0},
                      NormCase{"every_layer_with_a_large_family", 1, 1, 0.5, 0.5, 0, std::log(0.5), 1.0},
                      NormCase{"large_family_vanished", 1, 1, 2e-301, 0.0, 1, 0.0, 0.0}),
    [](const ::testing::TestParamInfo<NormCase>& p) { return p.param.name; });

}  // namespace
}  // namespace vorpel
