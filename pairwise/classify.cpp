// Classification of one offspring pair by its largest relationship log likelihood.
#include <algorithm>
#include <cmath>

#include "control/kernels.hpp"
#include "control/shared_data/variables.hpp"
#include "pairwise/pairwise.hpp"

namespace vorpel {

namespace {

// Differences of half-sib values at or below the single-precision value of
// 1e-30 count as equal.
constexpr double kHalfSibTie = static_cast<double>(1e-30f);
// A best sib value this close to the unrelated value is a near tie, settled
// in favour of the unrelated class by raising it a little.
constexpr double kNearTie = 1e-4;
constexpr double kNearTieRaise = 5e-4;
// Values below this count as impossible for the statistics.
constexpr double kStatFloor = -1e37;

}  // namespace

PairStats pairstats() {
  const auto& v = variables;
  PairStats st;
  if (v.allmonogamy == 1) {
    st.reference = 2;
    st.weight = 1.0;
  } else {
    st.reference = v.monogamy(1) == 1 ? 3 : 1;
    st.weight = 2.0;
  }
  return st;
}

std::array<int, 2> classifypair(double ur, double hs, double fs, double mh, int k1, int k2, int b, bool computed,
                                const std::function<double()>& clone, PairStats& st) {
  std::array<int, 2> c{0, 0};
  if (computed) {
    // Best sib value, ties going to the earlier of HS, FS, MH.
    const std::array<double, 3> sib{hs, fs, mh};
    const auto best = std::max_element(sib.begin(), sib.end());
    const double m = *best;

    const double ref = st.reference == 1 ? hs : (st.reference == 2 ? fs : mh);
    if (ur >= kStatFloor && ref >= kStatFloor) {
      st.d1 += std::fabs(ref - ur);
      st.w1 += st.weight * 0.25;
    }
    if (ur < kStatFloor) {
      double g = 1e37;
      for (auto k = sib.begin(); k != sib.end(); ++k)
        if (k != best) g = std::min(g, std::fabs(*k - m));
      if (g < 1e30) {
        st.d1 += g;
        st.w1 += 1.0;
      }
    }

    if (std::fabs(m - ur) < kNearTie) ur += kNearTieRaise;
    if (ur >= hs && ur >= fs && ur >= mh) {
      c = {0, 0};
    } else if (fs >= hs && fs >= mh) {
      c = {1, 1};
      if (b != 3 && clone && fs < clone()) c = {2, 2};
    } else if (std::fabs(hs - mh) > kHalfSibTie) {
      c = hs >= mh ? std::array<int, 2>{1, 0} : std::array<int, 2>{0, 1};
    } else {
      c = k1 >= k2 ? std::array<int, 2>{1, 0} : std::array<int, 2>{0, 1};
    }
  }
  // Known relationships override what the genotypes say.
  if (std::abs(k1) == 1) c[0] = (k1 + 1) / 2;
  if (std::abs(k2) == 1) c[1] = (k2 + 1) / 2;
  return c;
}

int pairfileunit(const std::array<int, 2>& c) {
  if (c[0] == 1 && c[1] == 1) return 10;
  if (c[0] == 2 && c[1] == 2) return 12;
  if ((c[0] == 1) != (c[1] == 1)) return variables.allmonogamy == 1 ? 0 : 11;
  return 0;
}

}  // namespace vorpel
