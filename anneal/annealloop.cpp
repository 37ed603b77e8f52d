// The temperature loop of one chain: the start of each temperature, the
// iterations with the move stage in their fixed frame, the stop rules,
// the end of a temperature and the end of the chain.
#include "anneal/annealloop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "anneal/alleleupdate.hpp"
#include "anneal/anneal.hpp"
#include "anneal/progress.hpp"
#include "config/checks.hpp"
#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "config/pairscore.hpp"
#include "config/prior.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/parallel.hpp"
#include "control/random.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

float cputime() {
  return static_cast<float>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
}

// A real number as a free-format write shows it, without blanks.
std::string freereal(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  const double a = std::fabs(x);
  if (a == 0.0 || (a >= 0.1 && a < 1e17))
    return fmt::format("{:.{}f}", x, std::max(0, 16 - static_cast<int>(std::floor(std::log10(std::max(a, 1e-300))))));
  return fmt::format("{:.16E}", x);
}

// The resets of a temperature that starts afresh.
void freshtemperature(ChainState& st) {
  const auto& v = variables;
  auto& a = annealvariables;
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    st.moverstats(1, i) = 1000;
    st.moverstats(2, i) = 1000;
  }
  st.NBestTmr = st.MaxGainTmr = 0.0;
  st.NSucc = 0;
  st.NFail1 = 0;
  st.TmrItr = 0;
  a.rate *= a.ratiotemprature;
  if (st.wholesibsex != 0) {
    st.staylimit = 1.00001;
  } else {
    const double c = selfingmodel() ? 0.6 : 0.8;
    st.staylimit = c * std::exp(-6.0 * v.crnumfamily(3) / static_cast<double>(v.smplsize));
  }
  st.NFLSucc = 0;
  st.screenstats = {};
  // Adapt the screen factor to the share of moves its screen passed.
  if (st.screentests >= 1000) {
    const double q = st.screenpass / st.screentests;
    if (v.allmonogamy == 1 && q > 0.5 && st.screenfactor > 0.1) {
      st.screenfactor *= 1.5 - q;
      st.screenpass = st.screentests = 0.0;
    } else if (v.allmonogamy == 0 && q > 0.5 && st.screenfactor > 1.12) {
      st.screenfactor *= 0.9;
      st.screenpass = st.screentests = 0.0;
    }
  } else if (v.quicksearchq == 0 && st.screenfactor > 1.2) {
    st.screenfactor *= 0.9;
  }
}

// The special moves, tested on Itr before it is counted.
void specialmoves(ChainState& st) {
  auto& v = variables;
  if (st.Itr % 100 != 0) return;
  std::int32_t accepted = 0;
  // The special moves read the current prior from lp[0] and leave there the
  // prior of the configuration they accept. A reversal that leaves the score
  // unchanged is kept with probability coolprev, as an offspring move is.
  std::array<double, 2> lp{st.crconfigprior, 0.0};
  if (v.crnumfamily(3) > 1 && v.converseq != 0 && st.NImprove > 0)
    reversal(lp, st.temperature, st.crnumassign, accepted, st.maxhalfsib, st.coolprev);
  if (accepted == 0 && v.smplsizedh(1) > 0 && v.anymonogamy == 0) {
    const double u = ran2();
    if (annealvariables.rate > u) swapdadid(lp, st.temperature, st.crnumassign, accepted, st.maxhalfsib);
  }
  st.crconfigprior = lp[0];
  if (accepted != 0) {
    setindivclusterindex();
    if (v.priortype == 1) st.crewenprior = newewenprior({st.maxhalfsib(1), st.maxhalfsib(2)});
  }
}

// The running log likelihood must stay a number and not above 1.
void checkloglikelihood(const ChainState& st) {
  auto& v = variables;
  const double x = v.crloglikelihood;
  if (!std::isnan(x) && x > kImpossibleLogL && x <= 1.0) return;
  v.errmsg(1) = "Error in likelihood calculation at iterate = " + std::to_string(st.Itr) + ".\n" +
                "The CrLogLikelihood calculated by thread " + std::to_string(v.threadid) + " = " + freereal(x) +
                "\nPlease report to " + kReportContact;
  stoponerror(1, "ANNEAL");
}

// The allele-frequency and selfing update at the end of a temperature.
void frequencyupdate(ChainState& st) {
  auto& v = variables;
  if (!(st.SucRate <= 0.7 && st.NFLSucc >= 1)) return;
  st.NFLSucc = 0;
  const double kept = v.inbreeding;
  std::int32_t k = v.updateallelefre;
  if (selfingmodel()) {
    std::int32_t selfed = 0;
    for (std::int32_t i = 1; i <= v.smplsize; ++i)
      if (v.btindivloc(i, 1) == v.btindivloc(i, 2)) ++selfed;
    const double s = std::min(static_cast<double>(selfed) / v.smplsize, 0.99);
    v.inbreeding = (s / (2.0 - s) + v.inbreeding) * 0.5;
    if (std::fabs(v.inbreeding - kept) > 1e-10) k = 2;
  }
  for (std::int32_t j = 1; j <= k; ++j) {
    std::int32_t tryno = j;
    update(st.crparentlogl, st.crconfigprior, v.btconfigprior, tryno, k, 1, 1);
    if (v.numthreads >= 2) par::barrier();
    if (tryno != 0) {
      // The checkpoint of the new frequencies is written at the top of the
      // next iteration, the first of the next temperature: a resume from it
      // starts that temperature as the uninterrupted chain does, where one
      // written here would run this temperature on after its end.
      st.savedue = 1;
      break;
    }
    v.inbreeding = kept;
  }
  if (k >= 1 && v.priortype == 1) sibshipsize(currentconfig(), {v.crnumfamily(1), v.crnumfamily(2)}, 1);
}

// The end of the chain.
void endchain(ChainState& st, std::int32_t round) {
  auto& v = variables;
  auto& a = annealvariables;
  if (v.displayq == 1) screenline("");
  if (v.updateallelefre == 2) {
    bool updated = false;
    if (v.btnumfamily(1) == 1 && v.btnumfamily(2) == 1 && round == 1) {
      for (std::int32_t l = 1; l <= v.numloci; ++l)
        for (std::int64_t j = 1; j <= v.obsallelefre(l).size(); ++j)
          v.obsallelefre(l)(j) = j <= v.obsallelefre0.size(1) ? v.obsallelefre0(j, l) : 0.0;
    } else if (st.NImprove >= 1) {
      // The phase's frequencies follow the best configuration whenever the
      // chain improved it; NImprove counts under both methods (NFLSucc only
      // under the full likelihood, and phases arise under the pair score).
      // The update writes the frequency file with the next phase.
      double x = 0.0, y = 0.0, z = 0.0;
      std::int32_t f = 1;
      update(x, y, z, f, 1, round, 1);
      updated = true;
    }
    // The frequency file always names the phase after the last finished
    // chain, so that a later start resumes at the right phase.
    if (!updated && v.threadid == 0) writeallelefrefile(round);
  }
  // The final checkpoint marks the chain as finished: a later start resumes
  // straight into these end steps instead of annealing it again.
  if (v.threadid == 0) {
    ChainState done = st;
    done.Tmr = a.ntemprature + 1;
    searchhooks().savemidresult(done);
    st.archivechanged = done.archivechanged;
  }
  if (st.groupflag >= 1) resetknownsib(st.groupflag);
  if (v.threadid == 0 && st.hspair(1) != -1) writemidresult(st);
  a.timespent(1) += a.timespent(2);
}

void observe(const ChainState& st, std::int32_t decision) {
  const auto& obs = searchhooks().observer;
  if (!obs) return;
  IterationRecord r;
  r.Itr = st.Itr;
  r.Tmr = st.Tmr;
  r.TmrItr = st.TmrItr;
  r.decision = decision;
  r.temperature = st.temperature;
  r.crloglikelihood = variables.crloglikelihood;
  r.crindivloc = &variables.crindivloc;
  r.inferparent = &variables.inferparent;
  obs(r);
}

}  // namespace

void resetknownsib(std::int32_t& flag) {
  auto& v = variables;
  auto& a = annealvariables;
  for (std::int32_t s = 1; s <= 2; ++s) {
    const std::int32_t count = a.setknownsibindiv(0, s);
    for (std::int32_t k = 1; k <= count; ++k) v.knownsibship(a.setknownsibindiv(k, s), s) = 0;
  }
  flag = 0;
}

void relabelfamilies() {
  auto& v = variables;
  const double u = ran2();
  const std::int32_t k = u < 0.5 ? 1 : 2;
  const std::int32_t M = v.crnumfamily(k);
  FArray<std::int32_t, 1> list{"relabel list"}, label{"relabel labels"};
  list.allocate(M);
  label.allocate(M);
  for (std::int32_t i = 1; i <= M; ++i) list(i) = i;
  for (std::int32_t i = 1, c = M; i <= M; ++i, --c) {
    const auto j = static_cast<std::int32_t>(std::floor(ran2() * c + 1.0));
    label(i) = list(j);
    list(j) = list(c);
  }
  const std::int32_t first = v.numsex == 1 ? 1 : k;
  const std::int32_t last = v.numsex == 1 ? 2 : k;
  for (std::int32_t i = 1; i <= v.smplsize; ++i)
    for (std::int32_t col = first; col <= last; ++col) v.crindivloc(i, col) = label(v.crindivloc(i, col));
  annealvariables.lastfamilyid.fill(0);
}

void annealloop(ChainState& st, std::int32_t round) {
  auto& v = variables;
  auto& a = annealvariables;
  auto& hooks = searchhooks();
  const double ratio = a.ratiotemprature;
  StopContext ctx;
  ctx.m = v.fulllikelihoodmethodq == 0 ? 10 : 1;
  ctx.smplsize = v.smplsize;
  ctx.allmonogamy = v.allmonogamy;
  ctx.ratiotemprature = ratio;

  bool resumed = st.freshstart == 0;
  bool chainover = st.Tmr > a.ntemprature;
  while (!chainover) {
    // Start of a temperature; the first temperature of a resumed chain
    // continues where it was saved.
    if (resumed)
      st.TmrItr -= 1;
    else
      freshtemperature(st);
    resumed = false;
    temperatureconstants(st, ratio);

    StopOutcome outcome = StopOutcome::none;
    while (outcome == StopOutcome::none) {
      if (++st.TmrItr > st.limits.IterLmt) {
        outcome = StopOutcome::endtemperature;
        break;
      }
      if (st.groupflag >= 1) resetknownsib(st.groupflag);
      // A checkpoint asked for by the frequency update is written here, at
      // the same point as a timed one, so that a resume from it continues
      // the new temperature exactly as the uninterrupted chain does.
      if (v.threadid == 0) {
        const bool timed = (st.Itr >= 1 && st.Itr % 1000000000 == 0) || st.cpustamp - st.lastsave > 300.0f;
        if (timed) st.lastsave = st.cpustamp;
        if (timed || st.savedue != 0) hooks.savemidresult(st);
      }
      st.savedue = 0;
      specialmoves(st);
      ++st.Itr;

      const MoveOutcome move = hooks.movestage(st);
      if (move.guardexit) {
        // No valid proposal in this call: end quietly, without the end steps.
        if (st.groupflag >= 1) resetknownsib(st.groupflag);
        return;
      }
      if (move.chainend) {
        observe(st, move.decision);
        outcome = StopOutcome::endchain;
        break;
      }
      checkloglikelihood(st);
      if (v.checkmode >= 1) {
        if (v.numthreads >= 2) par::barrier();
        checkresult(st.Itr, st.crnumassign, st.maxhalfsib, {v.crnumfamily(1), v.crnumfamily(2)},
                    {st.crconfigprior, 0.0}, st.crparentlogl, move.decision);
        if (v.numthreads >= 2) par::barrier();
      }
      if (v.anymonogamy == 0 && st.Itr % 10000 == 0) relabelfamilies();
      st.SucRate = static_cast<double>(st.NSucc) / static_cast<double>(st.TmrItr);
      if (v.iarchive == 1 && st.archiveon == 0 && st.SucRate < 0.2 && st.TmrItr > 10000) st.archiveon = 1;
      if (v.threadid == 0) {
        if (v.displayq == 0) st.cpustamp = cputime();
        reportprogress(st);
      }
      observe(st, move.decision);

      ctx.numclusters = v.crnumfamily(3);
      ctx.crloglikelihood = v.crloglikelihood;
      ctx.btloglikelihood = v.btloglikelihood;
      outcome = stoprules(st, ctx);
    }
    if (outcome == StopOutcome::endchain) break;

    // End of the temperature.
    reduceerracct(st.crparentlogl, st.crconfigprior);
    frequencyupdate(st);
    if ((st.NSucc == 0 || st.SucRate < 1e-6) && static_cast<double>(st.Itr) > 5.0 * st.limits.IterLmt) break;
    st.temperature *= ratio;
    const std::int32_t old = st.Tmr++;
    if (old == a.ntemprature) chainover = true;
  }
  endchain(st, round);
}

}  // namespace vorpel
