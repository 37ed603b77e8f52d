#include "control/random.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

constexpr std::int64_t INT32MAX = std::numeric_limits<std::int32_t>::max();

// Brings a non-negative seed computed in 64 bits into 0..2^31 - 1: values that
// fit are kept, larger ones are folded modulo 2^31 - 1 onto 1..2^31 - 1, so a
// huge seed never overflows and never becomes 0.
std::int32_t fold31(std::int64_t v) {
  if (v <= INT32MAX) return static_cast<std::int32_t>(v);
  return static_cast<std::int32_t>((v - 1) % INT32MAX + 1);
}

std::int32_t baseseed(std::int32_t i_seed) {
  return i_seed == 0 ? 12345 : fold31(std::llabs(static_cast<std::int64_t>(i_seed)));
}

// ran2: L'Ecuyer's two multiplicative congruential generators with a
// Bays-Durham shuffle of 32 entries.
constexpr std::int32_t IM1 = 2147483563;
constexpr std::int32_t IM2 = 2147483399;
constexpr std::int32_t IA1 = 40014;
constexpr std::int32_t IA2 = 40692;
constexpr std::int32_t IQ1 = 53668;
constexpr std::int32_t IQ2 = 52774;
constexpr std::int32_t IR1 = 12211;
constexpr std::int32_t IR2 = 3791;
constexpr std::int32_t IMM1 = IM1 - 1;
constexpr std::int32_t NTAB = 32;
constexpr std::int32_t NDIV = 1 + IMM1 / NTAB;
constexpr double AM = 1.0 / IM1;
constexpr double RNMX = 0.99999988;

// One step of a multiplicative congruential generator, exact in 32 bits by
// Schrage's decomposition.
inline std::int32_t schrage(std::int32_t s, std::int32_t ia, std::int32_t iq, std::int32_t ir, std::int32_t im) {
  const std::int32_t k = s / iq;
  s = ia * (s - k * iq) - k * ir;
  if (s < 0) s += im;
  return s;
}

// The test-only script of ran2 and the draw counter (see random.hpp).
struct Ran2Script {
  bool on = false;
  std::vector<double> values;
  std::size_t next = 0;
  std::int64_t count = 0;
};
Ran2Script ran2scripted;

}  // namespace

void ran2script(std::vector<double> values) {
  ran2scripted.on = true;
  ran2scripted.values = std::move(values);
  ran2scripted.next = 0;
}

void ran2unscript() {
  ran2scripted.on = false;
  ran2scripted.values.clear();
  ran2scripted.next = 0;
}

std::int64_t ran2scriptleft() {
  return ran2scripted.on ? static_cast<std::int64_t>(ran2scripted.values.size() - ran2scripted.next) : 0;
}

std::int64_t ran2drawcount() {
  return ran2scripted.count;
}

void ran2resetcount() {
  ran2scripted.count = 0;
}

void seedrandom(std::int32_t i_seed, std::int32_t threadid) {
  auto& v = variables;
  const std::int64_t m = baseseed(i_seed);
  v.idum3 = -static_cast<std::int32_t>(m);
  v.idum = -fold31(m + 5 * static_cast<std::int64_t>(threadid));
}

void resetran2(std::int32_t i_seed) {
  auto& v = variables;
  v.idum2 = 123456789;
  v.idumiy = 0;
  v.idumiv.fill(0);
  v.idum3 = -baseseed(i_seed);
}

double ran2() {
  ++ran2scripted.count;
  if (ran2scripted.on) {
    if (ran2scripted.next >= ran2scripted.values.size())
      throw std::logic_error("scripted ran2: draw " + std::to_string(ran2scripted.count) + " has no value");
    return ran2scripted.values[ran2scripted.next++];
  }
  auto& v = variables;
  if (v.idum3 <= 0) {
    // Initialisation: warm up the first generator and fill the shuffle table.
    v.idum3 = std::max(fold31(-static_cast<std::int64_t>(v.idum3)), 1);
    v.idum2 = v.idum3;
    for (std::int32_t j = NTAB + 8; j >= 1; --j) {
      v.idum3 = schrage(v.idum3, IA1, IQ1, IR1, IM1);
      if (j <= NTAB) v.idumiv(j) = v.idum3;
    }
    v.idumiy = v.idumiv(1);
  }
  v.idum3 = schrage(v.idum3, IA1, IQ1, IR1, IM1);
  v.idum2 = schrage(v.idum2, IA2, IQ2, IR2, IM2);
  const std::int32_t j = 1 + v.idumiy / NDIV;
  v.idumiy = v.idumiv(j) - v.idum2;
  v.idumiv(j) = v.idum3;
  if (v.idumiy < 1) v.idumiy += IMM1;
  return std::min(AM * static_cast<double>(v.idumiy), RNMX);
}

float ran1() {
  auto& v = variables;
  if (v.idum <= 0 || v.ran1iy < 0) {
    // The largest single-precision number below 1, divided by 2^31 - 1.
    v.ran1am = 4.6566126e-10f;
    const auto seed = static_cast<std::uint32_t>(fold31(std::llabs(static_cast<std::int64_t>(v.idum))));
    v.ran1iy = static_cast<std::int32_t>((888889999u ^ seed) | 1u);
    v.ran1ix = static_cast<std::int32_t>(777755555u ^ seed);
    // From here on idum only tells that the stream has started.
    v.idum = static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(seed) + 1, INT32MAX));
  }
  // Marsaglia's xorshift on 32 bits, logical shifts.
  auto ix = static_cast<std::uint32_t>(v.ran1ix);
  ix ^= ix << 13;
  ix ^= ix >> 17;
  ix ^= ix << 5;
  v.ran1ix = static_cast<std::int32_t>(ix);
  // Park and Miller's minimal standard generator.
  v.ran1iy = schrage(v.ran1iy, 16807, 127773, 2836, 2147483647);
  const auto bits = static_cast<std::int32_t>(((ix ^ static_cast<std::uint32_t>(v.ran1iy)) & 0x7fffffffu) | 1u);
  return v.ran1am * static_cast<float>(bits);
}

float gasdev() {
  auto& v = variables;
  if (v.gasdeviset != 0) {
    v.gasdeviset = 0;
    return v.gasdevgset;
  }
  // Polar Box-Muller: a point uniform in the unit disc gives two deviates.
  float x1 = 0.0f;
  float x2 = 0.0f;
  float rsq = 0.0f;
  do {
    x1 = 2.0f * ran1() - 1.0f;
    x2 = 2.0f * ran1() - 1.0f;
    rsq = x1 * x1 + x2 * x2;
  } while (!(rsq < 1.0f && std::fabs(rsq) >= 1e-10f));
  const float fac = std::sqrt(-2.0f * std::log(rsq) / rsq);
  v.gasdevgset = x1 * fac;
  v.gasdeviset = 1;
  return x2 * fac;
}

float poidev(float xm) {
  auto& v = variables;
  const bool newmean = std::fabs(xm - v.poidevoldm) > 1e-6f;
  if (xm < 12.0f) {
    // Direct method: multiply uniforms until the product falls to exp(-xm).
    if (newmean) {
      v.poidevoldm = xm;
      v.poidevg = std::exp(-xm);
    }
    float em = -1.0f;
    float t = 1.0f;
    do {
      em += 1.0f;
      t *= ran1();
    } while (t > v.poidevg);
    return em;
  }
  // Rejection method with a Lorentzian comparison function.
  if (newmean) {
    v.poidevoldm = xm;
    v.poidevsq = std::sqrt(2.0f * xm);
    v.poidevalxm = std::log(xm);
    v.poidevg = static_cast<float>(static_cast<double>(xm * v.poidevalxm) - gammln(static_cast<double>(xm + 1.0f)));
  }
  for (;;) {
    float y = 0.0f;
    float em = 0.0f;
    do {
      y = std::tan(3.1415927f * ran1());
      em = v.poidevsq * y + xm;
    } while (em < 0.0f);
    em = std::trunc(em);
    float t = static_cast<float>(static_cast<double>(v.poidevalxm * em) - gammln(static_cast<double>(em + 1.0f)) -
                                 static_cast<double>(v.poidevg));
    // exp(t) would underflow: this em is rejected without drawing.
    if (t < -87.0f) continue;
    t = 0.9f * (1.0f + y * y) * std::exp(t);
    if (ran1() > t) continue;
    return em;
  }
}

double gammln(double x) {
  static constexpr double cof[6] = {76.18009172947146,  -86.50532032941677,   24.01409824083091,
                                    -1.231739572450155, 0.001208650973866179, -0.000005395239384953};
  double tmp = x + 5.5;
  tmp = (x + 0.5) * std::log(tmp) - tmp;
  double ser = 1.000000000190015;
  double y = x;
  for (const double c : cof) {
    y += 1.0;
    ser += c / y;
  }
  return tmp + std::log(2.5066282746310005 * ser / x);
}

std::int32_t irbit1() {
  auto& v = variables;
  // Taps at bits 17, 4, 1 and 0 (primitive polynomial of degree 18).
  auto seed = static_cast<std::uint32_t>(v.irbit1iseed);
  const std::uint32_t newbit = ((seed >> 17) ^ (seed >> 4) ^ (seed >> 1) ^ seed) & 1u;
  seed = (seed << 1) | newbit;
  v.irbit1iseed = static_cast<std::int32_t>(seed);
  return static_cast<std::int32_t>(newbit);
}

}  // namespace vorpel
