// The cooling schedule from its definition, the move probabilities, the
// constants of a temperature, and the stop rules over a table of counter
// states: each rule's edges, its effect and the order in which they are tried.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "anneal/chain.hpp"

namespace vorpel {
namespace {

// The expected limits are worked out by hand, so a change to the formulas in makeschedule shows up
// here rather than being mirrored by the test.
struct ScheduleCase {
  int n, lengthrun, round;
  // Iterations after the phase division: 325 in round 5 becomes 325 / 5 = 65 in round 4.
  std::int64_t niter0;
  // Equals 5^(lengthrun + 1) * niter0, for example 125 * 325 = 40625 with lengthrun 2. It is a
  // double because its multiples can pass the 32-bit range.
  double total;
  // Half of the total with halves rounded up, so 5 gives 3 and 195 gives 98.
  std::int64_t succlmt;
};

class ScheduleTable : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleTable, LimitsFollowTheDefinition) {
  const auto c = GetParam();
  // The last argument selects the scoring method: 1 here gives 200 temperatures, while 0 gives 600
  // in the test further down.
  const Schedule s = makeschedule(c.n, c.lengthrun, c.round, 1);
  EXPECT_EQ(s.NIter0, c.niter0);
  EXPECT_EQ(s.NTotal, c.total);
  EXPECT_EQ(s.NSuccLmt, c.succlmt);
  // The three failure and iteration limits are whole multiples of the total, which doubles of this
  // size hold exactly, so exact comparison works. A total of 90 gives 720, 3600 and 9000.
  EXPECT_EQ(s.NFail1Lmt, 8 * c.total);
  EXPECT_EQ(s.NFail2Lmt, 40 * c.total);
  EXPECT_EQ(s.IterLmt, 100 * c.total);
  EXPECT_EQ(s.ntemprature, 200);
}

// The two rows for 100 differ in round alone, which isolates the division by five. The two rows
// for 1 differ in lengthrun alone, which isolates the power of five.
INSTANTIATE_TEST_SUITE_P(Cases, ScheduleTable,
                         ::testing::Values(ScheduleCase{1, 0, 5, 1, 5, 3},  // ln 1 = 0: round(0.75) = 1
                                           ScheduleCase{1, 4, 5, 1, 3125, 1563}, ScheduleCase{10, 0, 5, 18, 90, 45},
                                           ScheduleCase{100, 2, 5, 325, 40625, 20313},  // 20312.5 rounds up
                                           ScheduleCase{100, 2, 4, 65, 8125, 4063},
                                           ScheduleCase{18, 0, 1, 39, 195, 98}));  // 39 is not divided

TEST(Schedule, PairScoreMethodHasMoreTemperaturesAndPhasesDivideAboveForty) {
  EXPECT_EQ(makeschedule(10, 0, 5, 0).ntemprature, 600);
  // The threshold is strict: 40 stays whole in an early phase, while 41 becomes 41 / 5 = 8 by
  // integer division. Round 5 keeps the full count whatever its size.
  EXPECT_EQ(phaseiterations(40, 4), 40);
  EXPECT_EQ(phaseiterations(41, 4), 8);
  EXPECT_EQ(phaseiterations(41, 5), 41);
  // 64-bit totals: 5^5 * NIter0 for a large sample exceeds no bound.
  const Schedule big = makeschedule(100000, 4, 5, 1);
  EXPECT_GT(big.NTotal, 2.0e9);
  EXPECT_EQ(big.NTotal, 3125.0 * static_cast<double>(big.NIter0));
}

TEST(Schedule, FailureLimitTexts) {
  const Schedule s = makeschedule(10, 0, 5, 1);
  // The limits are doubles but must print as plain integers, without a decimal point or exponent.
  // The total of this schedule is 90, hence 8 * 90 = 720.
  EXPECT_EQ(faillimittext(1, s.NFail1Lmt), ", NFail1Lmt=720");
  EXPECT_EQ(faillimittext(2, s.NFail2Lmt), ", NFail2Lmt=3600");
  // This value does not fit in 32 bits, so formatting through a narrower integer, or with the
  // default stream precision, would fail here.
  EXPECT_EQ(faillimittext(2, 40.0 * 3125 * 773417), ", NFail2Lmt=96677125000");
}

TEST(Schedule, SibshipMoveProbability) {
  // With a zero weight the ratio is 50 / 50, and the added 1e-6 puts the result just above 1. The
  // clamp to 0.95 must leave this case alone.
  EXPECT_DOUBLE_EQ(sibmoveprobability(50, 0, 0), 1.0 + 1e-6);
  // Integer division: W / n = 0 below n.
  EXPECT_DOUBLE_EQ(sibmoveprobability(50, 49, 0), 1.0 + 1e-6);
  // 50 / 51 lies between 0.95 and 1: clamped to 0.95.
  EXPECT_DOUBLE_EQ(sibmoveprobability(50, 50, 0), 0.95);
  // 50 / 150 < 0.85: raised without monogamy, kept with it.
  EXPECT_DOUBLE_EQ(sibmoveprobability(50, 5000, 0), 0.85);
  EXPECT_DOUBLE_EQ(sibmoveprobability(50, 5000, 1), 50.0 / 150.0 + 1e-6);
  // 400 / 50 = 8 gives 50 / 58, about 0.862. That lies between 0.85 and 0.95, so neither bound
  // changes it.
  EXPECT_DOUBLE_EQ(sibmoveprobability(50, 400, 1), 50.0 / 58.0 + 1e-6);
}

TEST(Schedule, TemperatureConstants) {
  ChainState st;
  // temperatureconstants reads these four fields and writes its results into the same state, so
  // they must be set before the call. Tmr is the exponent: 3 gives 0.92^2 for coolprev and 0.92^3
  // for coolnow.
  st.Tmr = 3;
  st.temperature = 7.0;
  st.screenfactor = 2.0;
  st.screenexp = 0.1;
  temperatureconstants(st, 0.92);
  EXPECT_DOUBLE_EQ(st.coolprev, 0.92 * 0.92);
  EXPECT_DOUBLE_EQ(st.coolnow, 0.92 * 0.92 * 0.92);
  EXPECT_DOUBLE_EQ(st.ulow, 1e-5 / (0.92 * 0.92 * 0.92));
  // The exponent is screenexp * Tmr = 0.1 * 3, so the screening temperature depends on the
  // temperature index as well as on the temperature itself.
  EXPECT_NEAR(st.screentemperature, std::exp(0.3) * 2.0 * 7.0, 1e-12);
  // Late temperatures: the bound is capped at 0.001.
  st.Tmr = 200;
  // 0.92^200 is about 6e-8, so the uncapped bound would be well above 1 and no uniform deviate
  // could pass it.
  temperatureconstants(st, 0.92);
  EXPECT_EQ(st.ulow, 0.001);
}

// ---- Stop rules ----

struct RuleCase {
  // Also the suffix of the generated test name, so it must be unique and hold only letters, digits
  // and underscores.
  std::string name;
  // Changes the quiet state just enough to reach one edge. Fields it leaves alone keep the values
  // from quiet.
  std::function<void(ChainState&, StopContext&)> set;
  StopOutcome outcome;
  // 0 when nothing fires. Sub-rules take two digits: 31 to 35 for 3a to 3e, and 51 to 53 for 5a to
  // 5c.
  int rule;
  double temperature;  // expected temperature after the rules (from 100)
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const RuleCase& c) {
  return os << c.name;
}

// A state no rule fires on: second temperature, far from every limit, with
// recent improvements (rule 5 off).
void quiet(ChainState& st, StopContext& c) {
  st.temperature = 100.0;
  // Cases for rules 1 and 2 set this to 1. Rule 5 is not tried in the first temperature, so its
  // cases rely on the 2.
  st.Tmr = 2;
  st.TmrItr = 500;
  // With 500 iterations this is an acceptance rate of 0.2. Case r6 lowers NSuccLmt to this same
  // 100 and expects the rule to fire at equality.
  st.NSucc = 100;
  st.NImprove = 1000000;
  st.limits.NSuccLmt = 1000000;
  st.limits.NFail1Lmt = 1e7;
  // Rule 3e measures NFail2 against fractions of this limit. The chain ends at 10000001, just over
  // a fifth; at temperature 100 it ends at 2500001, just over a twentieth, while 2500000 ends only
  // the temperature.
  st.limits.NFail2Lmt = 5e7;
  c.m = 1;
  c.smplsize = 10;
  // Rule 3b fires at a single cluster, so any case meant to pass it needs more than one.
  c.numclusters = 3;
  // Expected temperatures in the table are powers of this ratio, so the two must change together:
  // 100 / 0.92^10 is about 230.2, and 100 * 0.92^2 is 84.64.
  c.ratiotemprature = 0.92;
}

// Sets TmrItr and NSucc for an acceptance rate.
void rate(ChainState& st, std::int64_t itr, std::int64_t succ) {
  st.TmrItr = itr;
  st.NSucc = succ;
}

// Must match the temperature set in quiet. A row expecting T says that the rule leaves the
// temperature unchanged.
const double T = 100.0;
const auto temp = StopOutcome::endtemperature;
const auto chain = StopOutcome::endchain;
const auto none = StopOutcome::none;

class StopRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(StopRules, FireInOrder) {
  const auto& c = GetParam();
  ChainState st;
  StopContext ctx;
  quiet(st, ctx);
  c.set(st, ctx);
  // Derived after the case has set its counters; computed earlier it would hold the quiet rate of
  // 0.2. The casts avoid an integer division that would give 0 for rates below 1, and no case sets
  // TmrItr to zero.
  st.SucRate = static_cast<double>(st.NSucc) / static_cast<double>(st.TmrItr);
  // Starts at a value no row expects, so stoprules must write the number itself, including 0 when
  // no rule fires.
  int rule = -1;
  EXPECT_EQ(stoprules(st, ctx, &rule), c.outcome);
  EXPECT_EQ(rule, c.rule);
  // The tolerance is relative because r1_partial goes through a logarithm and a power: its factor
  // 0.1 / 0.15 raises 100 to 150 only up to rounding.
  EXPECT_NEAR(st.temperature, c.temperature, 1e-9 * c.temperature);
}

// Many rows come in pairs on either side of an edge, such as 1000 and 1001 iterations for rule 1.
// A row for a later rule must also keep the earlier ones silent, which is why the r3e rows use a
// rate of zero.
INSTANTIATE_TEST_SUITE_P(
    Table, StopRules,
    ::testing::Values(
        RuleCase{"quiet", [](ChainState&, StopContext&) {}, none, 0, T},
        // Rule 1: no acceptance in the first temperature raises T by 0.92^-10
        // (0.92^-15 with the pair score); not before iteration 1001.
        RuleCase{"r1_zero", [](ChainState& s, StopContext&) { s.Tmr = 1, rate(s, 1001, 0); }, temp, 1,
                 T / std::pow(0.92, 10)},
        RuleCase{"r1_zero_pairscore", [](ChainState& s, StopContext& c) { s.Tmr = 1, rate(s, 1001, 0), c.m = 10; },
                 temp, 1, T / std::pow(0.92, 15)},
        RuleCase{"r1_at_1000", [](ChainState& s, StopContext&) { s.Tmr = 1, rate(s, 1000, 0); }, none, 0, T},
        RuleCase{"r1_partial", [](ChainState& s, StopContext&) { s.Tmr = 1, rate(s, 10000, 1000); }, temp, 1,
                 T / std::pow(0.92, std::log(0.1 / 0.15) / std::log(0.92))},
        // Known sibships lower the target: 0.15 e^-0.5 < 0.1.
        RuleCase{"r1_knownsib_target",
                 [](ChainState& s, StopContext&) { s.Tmr = 1, rate(s, 10000, 1000), s.knownsibfrac = 0.5; }, none, 0,
                 T},
        // Rule 1 falls through to rule 2, which clears the recent counters.
        RuleCase{"r2",
                 [](ChainState& s,
                    StopContext&) { s.Tmr = 1, rate(s, 10001, 2000), s.NAcceptRecent = 100000, s.NImproveRecent = 4; },
                 temp, 2, T},
        RuleCase{"r2_improving",
                 [](ChainState& s,
                    StopContext&) { s.Tmr = 1, rate(s, 10001, 2000), s.NAcceptRecent = 100000, s.NImproveRecent = 5; },
                 none, 0, T},
        // Rule 3a: [0.6, 0.7) keeps T, 0.8 lowers it by 0.92^2, 1.0 by 0.92^4.
        RuleCase{"r3a_065", [](ChainState& s, StopContext&) { rate(s, 1001, 651); }, temp, 31, T},
        RuleCase{"r3a_080", [](ChainState& s, StopContext&) { rate(s, 1001, 801); }, temp, 31, T * 0.92 * 0.92},
        RuleCase{"r3a_100", [](ChainState& s, StopContext&) { rate(s, 1001, 1001); }, temp, 31, T* std::pow(0.92, 4)},
        RuleCase{"r3b_one_cluster", [](ChainState& s, StopContext& c) { rate(s, 1001, 400), c.numclusters = 1; }, temp,
                 32, T},
        RuleCase{"r3b_two_clusters", [](ChainState& s, StopContext&) { rate(s, 1001, 400); }, none, 0, T},
        RuleCase{"r3c", [](ChainState& s, StopContext&) { rate(s, 1001, 441); }, temp, 33, T},
        RuleCase{"r3c_monogamy", [](ChainState& s, StopContext& c) { rate(s, 1001, 221), c.allmonogamy = 1; }, temp, 33,
                 T},
        RuleCase{"r3d_stale",
                 [](ChainState& s, StopContext&) { s.Tmr = 6, rate(s, 10001, 0), s.NBestTmr = 3, s.MaxGainTmr = 0; },
                 chain, 34, T},
        RuleCase{"r3d_before_6",
                 [](ChainState& s, StopContext&) { s.Tmr = 5, rate(s, 10001, 0), s.NBestTmr = 3, s.MaxGainTmr = 0; },
                 none, 0, T},
        RuleCase{"r3e_temperature", [](ChainState& s, StopContext&) { rate(s, 20000, 0); }, temp, 35, T},
        RuleCase{"r3e_chain", [](ChainState& s, StopContext&) { rate(s, 20000, 0), s.NFail2 = 10000001; }, chain, 35,
                 T},
        RuleCase{"r3e_late_chain",
                 [](ChainState& s, StopContext&) { s.Tmr = 100, rate(s, 20000, 0), s.NFail2 = 2500001; }, chain, 35, T},
        RuleCase{"r3e_late_temperature",
                 [](ChainState& s, StopContext&) { s.Tmr = 100, rate(s, 20000, 0), s.NFail2 = 2500000; }, temp, 35, T},
        // Rule 4 clears its counters; 0.1 passes its single-precision bound.
        RuleCase{"r4", [](ChainState& s, StopContext&) { rate(s, 1000, 100), s.NBestTmr = 10, s.MaxGainTmr = 2; }, temp,
                 4, T},
        RuleCase{"r4_few", [](ChainState& s, StopContext&) { rate(s, 1000, 100), s.NBestTmr = 9, s.MaxGainTmr = 2; },
                 none, 0, T},
        // Rule 5, only from the second temperature.
        RuleCase{"r5a", [](ChainState& s, StopContext&) { rate(s, 1000, 1000), s.NImprove = 0; }, temp, 51, T},
        RuleCase{"r5a_first_temperature",
                 [](ChainState& s, StopContext&) { s.Tmr = 1, rate(s, 1000, 1000), s.NImprove = 0; }, none, 0, T},
        RuleCase{"r5b", [](ChainState& s, StopContext&) { rate(s, 25000, 10000), s.NImprove = 0, s.NFail1 = 25000; },
                 temp, 52, T},
        RuleCase{
            "r5b_first_temperature",
            [](ChainState& s, StopContext&) { s.Tmr = 1, rate(s, 25000, 10000), s.NImprove = 0, s.NFail1 = 25000; },
            none, 0, T},
        RuleCase{"r5c", [](ChainState& s, StopContext&) { rate(s, 77884, 19471), s.NImprove = 0; }, temp, 53, T},
        RuleCase{"r5c_edge", [](ChainState& s, StopContext&) { rate(s, 77880, 19470), s.NImprove = 0; }, none, 0, T},
        RuleCase{"r6", [](ChainState& s, StopContext&) { s.limits.NSuccLmt = 100; }, temp, 6, T},
        // Rule 7 counts NFail1 twice while it equals NFail2.
        RuleCase{"r7_equal",
                 [](ChainState& s, StopContext&) { s.limits.NFail1Lmt = 720, s.NFail1 = 360, s.NFail2 = 360; }, temp, 7,
                 T},
        RuleCase{"r7_unequal",
                 [](ChainState& s, StopContext&) { s.limits.NFail1Lmt = 720, s.NFail1 = 360, s.NFail2 = 361; }, none, 0,
                 T},
        RuleCase{"r8",
                 [](ChainState& s, StopContext&) { s.limits.NFail2Lmt = 3600, s.NFail2 = 3600, rate(s, 10000, 0); },
                 chain, 8, T},
        RuleCase{"r8_early",
                 [](ChainState& s, StopContext&) { s.limits.NFail2Lmt = 3600, s.NFail2 = 3600, rate(s, 999, 0); }, none,
                 0, T},
        RuleCase{"r8_far",
                 [](ChainState& s, StopContext&) { s.limits.NFail2Lmt = 3600, s.NFail2 = 18000, rate(s, 999, 0); },
                 chain, 8, T},
        // Rule 7 is tried before rule 8.
        RuleCase{
            "r7_before_r8",
            [](ChainState& s,
               StopContext&) { s.limits.NFail1Lmt = 720, s.limits.NFail2Lmt = 3600, s.NFail1 = 720, s.NFail2 = 18000; },
            temp, 7, T}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace vorpel
