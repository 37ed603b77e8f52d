// The cooling schedule of a chain, the constants of each temperature, the
// stop rules tested after every iteration, and the hooks of the loop.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "anneal/chain.hpp"
#include "anneal/progress.hpp"
#include "anneal/proposal.hpp"
#include "control/fortran_io.hpp"
#include "control/text.hpp"

namespace vorpel {

namespace {

// x^k for an integer k by repeated squaring (the integer power of the schedule).
double powi(double x, std::int32_t k) {
  if (k < 0) return 1.0 / powi(x, -k);
  double r = 1.0;
  double b = x;
  // Example: k = 5 is binary 101, so r takes x, b passes through x^2 to x^4, and r ends as x^5. k
  // = 0 skips the loop and gives 1.
  for (std::uint32_t e = static_cast<std::uint32_t>(k); e != 0; e >>= 1) {
    if (e & 1u) r *= b;
    b *= b;
  }
  return r;
}

}  // namespace

// The division truncates and 40 is the last value left whole: in rounds up to 4, 41 becomes 8
// while 40 stays 40.
std::int64_t phaseiterations(std::int64_t niter0, std::int32_t round) {
  // The allele-frequency phases run shorter chains.
  return round <= 4 && niter0 > 40 ? niter0 / 5 : niter0;
}

// Example: n = 100, round 5, lengthrun 1 gives NIter0 = 325, NTotal = 325 * 25 = 8125, NSuccLmt =
// 4063, NFail1Lmt = 65000 and NFail2Lmt = 325000.
Schedule makeschedule(std::int32_t n, std::int32_t lengthrun, std::int32_t round, std::int32_t fulllikelihood) {
  Schedule s;
  s.ntemprature = fulllikelihood == 0 ? 600 : 200;
  // 0.65 as the single-precision constant, taken into double precision.
  const double c = static_cast<double>(0.65f);
  // For n = 0 the logarithm would be minus infinity and its product with n NaN, so 0 stands in and
  // NIter0 becomes 1.
  const double lnn = n >= 1 ? std::log(static_cast<double>(n)) : 0.0;
  s.NIter0 = std::llround(n * (c * lnn + 0.25) + 0.5);
  s.NIter0 = phaseiterations(s.NIter0, round);
  std::int64_t total = s.NIter0;
  // The loop runs lengthrun + 1 times, so lengthrun 0 already multiplies by 5.
  for (std::int32_t k = 0; k <= lengthrun; ++k) total *= 5;
  s.NTotal = static_cast<double>(total);
  s.NSuccLmt = static_cast<std::int32_t>(std::lround(0.5 * s.NTotal));
  s.NFail1Lmt = 8.0 * s.NTotal;
  s.NFail2Lmt = 5.0 * s.NFail1Lmt;
  s.IterLmt = 100.0 * s.NTotal;
  return s;
}

std::string faillimittext(std::int32_t k, double value) {
  std::string number = trim(adjustl(fio::fmt_f(value, 16, 0)));
  if (!number.empty() && number.back() == '.') number.pop_back();
  return ", NFail" + std::to_string(k) + "Lmt=" + number;
}

double sibmoveprobability(std::int32_t n, std::int64_t W, std::int32_t allmonogamy) {
  double p = static_cast<double>(n) / static_cast<double>(n + W / n) + 1e-6;
  if (p > 0.95 && p < 1.0)
    p = 0.95;
  else if (allmonogamy == 0 && p < 0.85)
    p = 0.85;
  return p;
}

// Tmr and temperature must be set before the call. At Tmr = 1 coolprev is 1, and scoremove rejects
// a near-tie only when its draw exceeds coolprev.
void temperatureconstants(ChainState& st, double ratiotemprature) {
  st.coolprev = powi(ratiotemprature, st.Tmr - 1);
  st.coolnow = powi(ratiotemprature, st.Tmr);
  const double low = 1e-5 * powi(ratiotemprature, -st.Tmr);
  // std::min would return a NaN first argument, hence the explicit test. With ratio 0.9 the cap of
  // 0.001 takes over from Tmr = 44.
  st.ulow = std::isnan(low) ? 0.001 : std::min(low, 0.001);
  st.screentemperature = powi(std::exp(st.screenexp), st.Tmr) * st.screenfactor * st.temperature;
}

// The first rule that holds decides, so order matters. Rules 1 and 31 also change the temperature,
// and rules 2 and 4 reset their counters; rule may be null.
StopOutcome stoprules(ChainState& st, const StopContext& c, std::int32_t* rule) {
  auto fired = [&](std::int32_t r, StopOutcome o) {
    if (rule != nullptr) *rule = r;
    return o;
  };
  if (rule != nullptr) *rule = 0;
  const double rate = st.SucRate;
  const double m = c.m;
  const bool pairscore = c.m == 10;
  const double ratio = c.ratiotemprature;

  // 1: the first temperature ends early with a raised temperature while the
  // acceptance rate is below its target.
  if (st.Tmr == 1 && st.TmrItr > 1000) {
    const double t0 = pairscore ? 0.3 : 0.15;
    const double t = st.knownsibfrac > 1e-300 ? t0 * std::exp(-(0.15 / t0) * st.knownsibfrac) : t0;
    if (t > rate) {
      // ratio^x equals rate / t, so dividing by it multiplies the temperature by t / rate: rate
      // 0.075 against 0.15 doubles it. A zero rate gives infinity for a ratio below 1, which the
      // next line cuts to 10.
      double x = std::log(rate / t) / std::log(ratio);
      if (std::isnan(x) || x > 10.0) x = 10.0;
      if (pairscore) x *= 1.5;
      st.temperature /= std::pow(ratio, x);
      return fired(1, StopOutcome::endtemperature);
    }
  }
  // 2: many acceptances lately with hardly any improvement.
  if (st.NAcceptRecent >= m * 100000 && rate >= 0.15 && st.TmrItr > m * 10000 && st.NImproveRecent <= 4) {
    // Both counters restart together, otherwise the same totals could fire the rule again in the
    // next temperature.
    st.NAcceptRecent = 0;
    st.NImproveRecent = 0;
    return fired(2, StopOutcome::endtemperature);
  }
  // 3: acceptance-rate rules after 1000 iterations of the temperature.
  if (st.TmrItr > 1000) {
    if (rate >= 0.6) {
      // Truncation sets how many extra cooling steps are taken: rate 0.85 gives k = 2, while 0.65
      // gives 0 and leaves the temperature alone.
      const auto k = static_cast<std::int32_t>(std::trunc(10.0 * rate - 6.0));
      st.temperature *= powi(ratio, k);
      return fired(31, StopOutcome::endtemperature);
    }
    if (rate >= 0.35 && c.numclusters == 1) return fired(32, StopOutcome::endtemperature);
    const double b = c.allmonogamy == 1 ? 0.2 : 0.4;
    // With no known sibships the threshold is 0.44, or 0.22 under monogamy; it falls as
    // knownsibfrac grows.
    if (rate > (1.1 - st.knownsibfrac) * b) return fired(33, StopOutcome::endtemperature);
    if (st.TmrItr > 10000 && rate <= 0.001 && st.Tmr >= 6) {
      // scoremove keeps MaxGainTmr for gains from a different configuration and MaxGainEqual for
      // gains on an unchanged one, so real improvements here are no larger than rescoring
      // differences.
      const bool stale = st.NBestTmr > 2 && st.MaxGainEqual >= st.MaxGainTmr;
      const bool frozen =
          static_cast<double>(st.TmrItr) > 9e6 * std::log(static_cast<double>(c.smplsize)) &&
          ((rate <= 1e-300 && std::fabs(c.crloglikelihood - c.btloglikelihood) <= 0.01) || rate <= 1e-4);
      if (stale || frozen) return fired(34, StopOutcome::endchain);
    }
    const double n = c.smplsize;
    if (static_cast<double>(st.TmrItr) > n * std::log(n) + 10000 && rate <= 1e-8) {
      const double f2 = static_cast<double>(st.NFail2);
      if (f2 > st.limits.NFail1Lmt) return fired(35, StopOutcome::endchain);
      if (st.Tmr <= 99) return fired(35, StopOutcome::endtemperature);
      // From temperature 100 on, a quarter of the failure limit is enough to end the chain.
      if (4.0 * f2 > st.limits.NFail1Lmt) return fired(35, StopOutcome::endchain);
      return fired(35, StopOutcome::endtemperature);
    }
  }
  // 4: many small improvements at a low acceptance rate.
  if (rate < static_cast<double>(0.1f) && st.NBestTmr > 9 && st.MaxGainTmr <= 2) {
    st.NBestTmr = 0;
    st.MaxGainTmr = 0;
    return fired(4, StopOutcome::endtemperature);
  }
  // 5: after the first temperature, long temperatures without improvements.
  if (st.Tmr >= 2 &&
      (st.NImprove == 0 || static_cast<double>(st.NImprove) * 100000.0 * m < static_cast<double>(st.NSucc))) {
    if (rate >= 0.6) {
      const double e = std::exp(1.0 - rate);
      const auto bound = static_cast<std::int32_t>(std::lround(e * e * e * e * e * e * m * 1000.0));
      if (st.TmrItr >= bound) return fired(51, StopOutcome::endtemperature);
    } else if (rate >= 0.3) {
      // The integer division has a floor of 10000, so short schedules still need m * 10000
      // acceptances.
      const double need = m * static_cast<double>(std::max<std::int64_t>(st.limits.NSuccLmt / 100, 10000));
      if (static_cast<double>(st.NSucc) >= need &&
          static_cast<double>(st.NFail1) >
              static_cast<double>(st.TmrItr) * m - std::exp(8.0 * rate) * static_cast<double>(st.NSucc) * 1e-6)
        return fired(52, StopOutcome::endtemperature);
    }
    // Also tested when the 0.3 branch above did not fire. At rate 0.1 and m = 10 the limit is
    // about 904837 iterations.
    if (rate >= 0.1 && static_cast<double>(st.TmrItr) > std::exp(-rate) * m * 100000.0)
      return fired(53, StopOutcome::endtemperature);
  }
  // 6: enough acceptances.
  if (st.NSucc >= st.limits.NSuccLmt) return fired(6, StopOutcome::endtemperature);
  // 7: enough failures since the last improvement (twice as heavy while no
  // improvement of the chain's lifetime failure count intervened).
  const double f = st.NFail1 == st.NFail2 ? 2.0 : 1.0;
  // When the two counts are equal, half the limit suffices: 32500 failures instead of 65000.
  if (f * static_cast<double>(st.NFail1) >= st.limits.NFail1Lmt) return fired(7, StopOutcome::endtemperature);
  // 8: the chain has stopped improving for good.
  const double f2 = static_cast<double>(st.NFail2);
  // The tolerated rate rises with the failures, from about 0.000025 at the limit to 0.00135 at
  // three times it; at five times the rate no longer matters. Testing f2 first also keeps a zero
  // count out of the division.
  if (f2 >= st.limits.NFail2Lmt && ((st.TmrItr >= 10000 && 0.01 * std::exp(-6.0 * st.limits.NFail2Lmt / f2) > rate) ||
                                    f2 >= 5.0 * st.limits.NFail2Lmt))
    return fired(8, StopOutcome::endchain);
  return StopOutcome::none;
}

// ---- Hooks ----

namespace {

SearchHooks defaulthooks() {
  SearchHooks h;
  h.movestage = movestage;
  h.readmidresult = readmidresult;
  h.savemidresult = savemidresult;
  return h;
}

}  // namespace

SearchHooks& searchhooks() {
  // Built on the first call and shared by all callers through the reference, so a change is seen
  // by each of them.
  static SearchHooks hooks = defaulthooks();
  return hooks;
}

void resetsearchhooks() {
  // Assigns in place, so references already held stay valid; an installed observer is dropped too.
  searchhooks() = defaulthooks();
}

void setiterationobserver(std::function<void(const IterationRecord&)> observer) {
  searchhooks().observer = std::move(observer);
}

}  // namespace vorpel
