// The run state of one annealing chain, its cooling schedule and stop rules,
// and the hooks through which the temperature loop reaches the move stage,
// the checkpoint files and an observer of every iteration.
//
// The run state lives for one call of anneal (a plain local of the driver);
// what must survive a stop of the program goes through the checkpoint files.
// Every process holds the same state: every value here steers a decision.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "control/farray.hpp"

namespace vorpel {

// Array 1..n with every element v (the small tables of the chain state).
template <typename T>
FArray<T, 1> filledarray(std::int32_t n, T v) {
  FArray<T, 1> a = farray_of<T, 1>(n);
  a.fill(v);
  return a;
}

// Schedule limits of a chain (recomputed at every call).
struct Schedule {
  std::int32_t ntemprature = 0;
  std::int64_t NIter0 = 0;
  double NTotal = 0.0;
  std::int64_t NSuccLmt = 0;
  double NFail1Lmt = 0.0;
  double NFail2Lmt = 0.0;
  double IterLmt = 0.0;
};

// The limits for n offspring, lengthrun 0..4, round 1..5 and the method
// (fulllikelihood = fulllikelihoodmethodq; 0 is the pair-score method).
Schedule makeschedule(std::int32_t n, std::int32_t lengthrun, std::int32_t round, std::int32_t fulllikelihood);

// NIter0 of a round: the allele-frequency phases (round <= 4) divide a value
// above 40 by 5.
std::int64_t phaseiterations(std::int64_t niter0, std::int32_t round);

// The monitor's text ", NFail<k>Lmt=<value>" (the value without decimals).
std::string faillimittext(std::int32_t k, double value);

// Probability of a sibship (offspring) move for n offspring and the
// candidate weight W = c1 + c2; allmonogamy as in the run settings.
double sibmoveprobability(std::int32_t n, std::int64_t W, std::int32_t allmonogamy);

struct ChainState {
  // ---- Saved run state ----
  double temperature = 0.0;
  std::int32_t Tmr = 1;
  std::int64_t Itr = 0;
  std::int64_t TmrItr = 0;
  std::int64_t NSucc = 0;
  std::int64_t NImprove = 0;
  std::int64_t NFail1 = 0;
  std::int64_t NFail2 = 0;
  double staylimit = 0.0;
  double screenfactor = 0.0;
  double screenpass = 0.0;
  double screentests = 0.0;
  std::array<double, 4> screenstats{};
  std::int32_t NAcceptRecent = 0;
  std::int32_t NImproveRecent = 0;
  double NBestTmr = 0.0;
  double MaxGainTmr = 0.0;
  std::int32_t NFLSucc = 0;
  std::int32_t recordcount = 0;
  std::int32_t nextrecord = 1;
  double recordstep = 0.5;
  std::int32_t archivechanged = 1;
  // Per offspring (successes, tries) of the mover choice: moverstats(1..2, i).
  FArray<std::int32_t, 2> moverstats{"moverstats"};
  // Carried from temperature to temperature: the largest gain of a move that
  // reproduced the best configuration, the archive feed (1 on), moves that
  // reproduced the best configuration (the acceptance stage's count), and
  // consecutive accepted full-likelihood moves that changed the running log
  // likelihood by less than 0.001.
  double MaxGainEqual = 0.01;
  std::int32_t archiveon = 0;
  std::int64_t besthits = 0;
  std::int32_t flatcount = 0;
  // The four reserved checkpoint fields (no step reads them).
  std::int32_t reserved1 = 0;
  std::array<std::int32_t, 3> reserved3{};

  // ---- Recomputed at every call ----
  double crconfigprior = 0.0;
  double crparentlogl = 0.0;
  FArray<std::int32_t, 1> crnumassign = farray_of<std::int32_t, 1>(4);
  FArray<std::int16_t, 1> maxhalfsib = farray_of<std::int16_t, 1>(4);
  std::int32_t nselfed = 0;
  double crewenprior = 0.0;
  std::int64_t lastrecorditr = 0;
  std::int32_t proposalguard = 0;
  std::int32_t freshstart = 1;
  // A checkpoint is due at the top of the next iteration (1): the frequency
  // update of a temperature's end asks for one there.
  std::int32_t savedue = 0;
  // Unassigned candidates per sex (1, 2; monoecious: free in both roles in 1).
  FArray<std::int32_t, 1> numfreecnd{"numfreecnd"};
  // Free-candidate lists of the parentage proposals (0:len, 1:2), element 0
  // the count or -1 when the list must be rebuilt.
  FArray<std::int32_t, 2> freecnd{"freecnd"};
  // Monitor marks: changes of the current (1) and best (2) configuration since
  // the last report, and their half-sib pair counts (-1 = not computed).
  FArray<std::int32_t, 1> changed = farray_of<std::int32_t, 1>(2);
  FArray<std::int64_t, 1> hspair = filledarray<std::int64_t>(2, -1);

  // ---- Schedule and move parameters (not saved) ----
  Schedule limits;
  double psibmove = 0.0;
  double pfathermove = 0.0;
  std::int32_t wholesibsex = 0;
  std::int32_t buildsex = 0;
  double knownsibfrac = 0.0;
  double lociperallele = 0.0;
  // Heterozygosity summed over the loci at the chain's start (saved).
  double sumhet = 0.0;
  double screenexp = 0.0;
  // The exclusion screens of the pair-score method are on (1) or off (0).
  std::int32_t exclusionscreen = 0;
  // Successes between recomputations of the running log likelihood.
  std::int32_t recomputeperiod = 10000;
  // Texts ", NFail1Lmt=..." and ", NFail2Lmt=..." of the monitor.
  std::array<std::string, 2> nfaillmttext;
  // Run number shown on screen.
  std::int32_t runshown = 1;
  // The round (1..5) of this call.
  std::int32_t round = 5;

  // ---- Per temperature ----
  double coolprev = 1.0;
  double coolnow = 1.0;
  double ulow = 0.001;
  double screentemperature = 0.0;
  double SucRate = 0.0;

  // ---- Per iteration ----
  // Temporary known-sibship labels of a group move are set (>= 1).
  std::int32_t groupflag = 0;

  // ---- CPU time stamps (single precision, seconds) ----
  float cpustart = 0.0f;
  float cpustamp = 0.0f;
  float lastsave = 0.0f;
  double lastreport = 0.0;
};

// What the stop rules decided after an iteration.
enum class StopOutcome { none, endtemperature, endchain };

// The run-wide values the stop rules read besides the chain's counters.
struct StopContext {
  // m = 10 for the pair-score method, 1 otherwise.
  std::int32_t m = 1;
  std::int32_t smplsize = 0;
  std::int32_t allmonogamy = 0;
  std::int32_t numclusters = 0;
  double ratiotemprature = 0.92;
  double crloglikelihood = 0.0;
  double btloglikelihood = 0.0;
};

// Stop rules 1-8 in order, as a function of the counters: returns the first
// rule that fires (rule number in *rule when given, 0 when none; 31..35 for
// 3a..3e, 51..53 for 5a..5c) and applies its effect on temperature and the
// counters it clears.
StopOutcome stoprules(ChainState& st, const StopContext& c, std::int32_t* rule = nullptr);

// coolprev, coolnow, ulow and screentemperature of temperature st.Tmr.
void temperatureconstants(ChainState& st, double ratiotemprature);

// ---- The move stage and the hooks of the temperature loop ----

struct MoveOutcome {
  // 1 accepted, 0 rejected or not decided.
  std::int32_t decision = 0;
  // The acceptance stage ended the chain.
  bool chainend = false;
  // The proposal guard ran out (no valid proposal in 999,999 attempts).
  bool guardexit = false;
};

// What an observer sees after every iteration.
struct IterationRecord {
  std::int64_t Itr = 0;
  std::int32_t Tmr = 0;
  std::int64_t TmrItr = 0;
  std::int32_t decision = 0;
  double temperature = 0.0;
  double crloglikelihood = 0.0;
  // crindivloc(1..n, 1..3) and inferparent(1..n, 1..2) after the iteration.
  const FArray<std::int32_t, 2>* crindivloc = nullptr;
  const FArray<std::int32_t, 2>* inferparent = nullptr;
};

// The stages the loop calls that tests may replace. Defaults: the search's
// own routines.
struct SearchHooks {
  // Proposal, scoring, acceptance and application of one move.
  std::function<MoveOutcome(ChainState&)> movestage;
  // Reads the checkpoint into the state and the configuration; true on success.
  std::function<bool(ChainState&)> readmidresult;
  // Writes the checkpoint of the given state (process 0); may clear its
  // archivechanged mark.
  std::function<void(ChainState&)> savemidresult;
  // Called after every iteration on every process (none by default).
  std::function<void(const IterationRecord&)> observer;
};

SearchHooks& searchhooks();
// Puts the default stages back and removes the observer.
void resetsearchhooks();
// Sets (or, with an empty function, removes) the iteration observer.
void setiterationobserver(std::function<void(const IterationRecord&)> observer);

// Clears the temporary known-sibship labels of a group move (both sexes) and
// sets flag to 0.
void resetknownsib(std::int32_t& flag);

// The random relabelling of one sex's families (every 10000th iteration
// without monogamy): draws the sex and a permutation from ran2 and applies it
// to crindivloc.
void relabelfamilies();

// Free candidates of each sex (unassignedcnd, numfreecnd): no known
// offspring and, when assignedtaken, not assigned in inferparent; a monoecious
// candidate counts once, when free in both roles.
void freecandidates(ChainState& st, bool assignedtaken);
// Parent-offspring lists of the offspring that are also candidates
// (`poassign`, `npoassign`, `ipoassign`), when allocated.
void parentoffspringlists();

}  // namespace vorpel
