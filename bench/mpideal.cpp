// The trace of a serial search for the estimate of dealing whole move
// evaluations to processes (bench/mpideal.py): vorpel2p's run with, for every
// iteration of the annealing loop, one line
//
//   Tmr  iteration_us  engine_us  passed  screen_us
//
// iteration_us: the thread's CPU time from the end of the previous iteration
// to the end of this one; engine_us: of it, the time spent in familylikelihood
// and in the family builder (familybuild, familybuild1) inside the move stage,
// outside the partial screen: the work one process could do alone for the
// others (the screen's outcome decides whether the acceptance bound is drawn
// from the shared stream, so every process needs it before the next move);
// passed: 1 when the move was accepted after an engine call (its outcome
// changes the configuration, so the moves proposed after it depend on it);
// screen_us: the time of the partial screen inside the move stage.
// Engine calls of the screen and outside the move stage (the special moves
// every 100 iterations, the updates at a temperature's end) count as the
// iteration's own time; so do, wrongly, the rescoring of an allele-frequency
// update that an accepted move starts (projects that update the frequencies
// during the search).
//
// The engine's entry, the builder and the screen's two routines are wrapped
// at link time (-Wl,--wrap), so the program runs the search unchanged; the
// trace goes to $MPIDEAL_TRACE (mpideal.txt by default). Serial builds only
// (VORPEL_BENCH=ON):
//
//   build/release/bench/mpideal IFN:project.dat
//   bench/mpideal.py mpideal.txt
#include <time.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "anneal/chain.hpp"
#include "control/commands.hpp"
#include "control/errorstop.hpp"
#include "control/farray.hpp"
#include "control/parallel.hpp"
#include "control/runsequence.hpp"

// The engine's entry, vorpel::familylikelihood, as the linker names it under
// --wrap=_ZN6vorpel16familylikelihoodERddiii.
extern "C" void __real__ZN6vorpel16familylikelihoodERddiii(double& logl, double threshold, std::int32_t check,
                                                           std::int32_t skip, std::int32_t count);
// vorpel::familybuild and vorpel::familybuild1, the family builder.
extern "C" void __real__ZN6vorpel11familybuildERKNS_6FView2IiEEiiiRiS4_iiii(
    const vorpel::FView2<std::int32_t>& t, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t& d,
    std::int32_t& e, std::int32_t f, std::int32_t g, std::int32_t h, std::int32_t i);
extern "C" void __real__ZN6vorpel12familybuild1ERKNS_6FView2IiEERiiS4_iiii(const vorpel::FView2<std::int32_t>& t,
                                                                           std::int32_t& a, std::int32_t b,
                                                                           std::int32_t& c, std::int32_t d,
                                                                           std::int32_t e, std::int32_t f,
                                                                           std::int32_t g);
// vorpel::screen and vorpel::screen2, the partial screen's two routines.
extern "C" void __real__ZN6vorpel6screenERdiii(double& r, std::int32_t nrows, std::int32_t limit,
                                               std::int32_t hostcount);
extern "C" void __real__ZN6vorpel7screen2ERdRKSt5arrayIiLm2EEi(double& r, const std::array<std::int32_t, 2>& parents,
                                                               std::int32_t limit);

namespace {

double cpuseconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

bool inmovestage = false;
bool inscreen = false;
double engine = 0.0;
double screen = 0.0;
// Wrapped calls under way (a builder may reach the engine: only the outermost
// call is timed).
int depth = 0;

// Runs f, adding its time to the engine's when it is the move stage's own work.
template <typename F>
void timed(F f) {
  if (!inmovestage || inscreen || depth > 0) {
    f();
    return;
  }
  ++depth;
  const double t0 = cpuseconds();
  f();
  engine += cpuseconds() - t0;
  --depth;
}

// Runs f, a routine of the partial screen, adding its time to the screen's
// inside the move stage.
template <typename F>
void screened(F f) {
  inscreen = true;
  const double t0 = cpuseconds();
  f();
  if (inmovestage) screen += cpuseconds() - t0;
  inscreen = false;
}
double lastend = -1.0;
std::FILE* trace = nullptr;

}  // namespace

// The wrapped engine entry: times the calls made inside the move stage.
extern "C" void __wrap__ZN6vorpel16familylikelihoodERddiii(double& logl, double threshold, std::int32_t check,
                                                           std::int32_t skip, std::int32_t count) {
  timed([&] { __real__ZN6vorpel16familylikelihoodERddiii(logl, threshold, check, skip, count); });
}

extern "C" void __wrap__ZN6vorpel11familybuildERKNS_6FView2IiEEiiiRiS4_iiii(
    const vorpel::FView2<std::int32_t>& t, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t& d,
    std::int32_t& e, std::int32_t f, std::int32_t g, std::int32_t h, std::int32_t i) {
  timed([&] { __real__ZN6vorpel11familybuildERKNS_6FView2IiEEiiiRiS4_iiii(t, a, b, c, d, e, f, g, h, i); });
}

extern "C" void __wrap__ZN6vorpel12familybuild1ERKNS_6FView2IiEERiiS4_iiii(const vorpel::FView2<std::int32_t>& t,
                                                                           std::int32_t& a, std::int32_t b,
                                                                           std::int32_t& c, std::int32_t d,
                                                                           std::int32_t e, std::int32_t f,
                                                                           std::int32_t g) {
  timed([&] { __real__ZN6vorpel12familybuild1ERKNS_6FView2IiEERiiS4_iiii(t, a, b, c, d, e, f, g); });
}

extern "C" void __wrap__ZN6vorpel6screenERdiii(double& r, std::int32_t nrows, std::int32_t limit,
                                               std::int32_t hostcount) {
  screened([&] { __real__ZN6vorpel6screenERdiii(r, nrows, limit, hostcount); });
}

extern "C" void __wrap__ZN6vorpel7screen2ERdRKSt5arrayIiLm2EEi(double& r, const std::array<std::int32_t, 2>& parents,
                                                               std::int32_t limit) {
  screened([&] { __real__ZN6vorpel7screen2ERdRKSt5arrayIiLm2EEi(r, parents, limit); });
}

int main(int argc, char** argv) {
  using namespace vorpel;
  const char* path = std::getenv("MPIDEAL_TRACE");
  trace = std::fopen(path != nullptr ? path : "mpideal.txt", "w");
  if (trace == nullptr) return 2;
  auto& hooks = searchhooks();
  const auto stage = hooks.movestage;
  hooks.movestage = [stage](ChainState& st) {
    // The first iteration starts with the search, not with the program.
    if (lastend < 0.0) lastend = cpuseconds();
    inmovestage = true;
    const MoveOutcome m = stage(st);
    inmovestage = false;
    return m;
  };
  hooks.observer = [](const IterationRecord& r) {
    const double now = cpuseconds();
    const bool evaluated = engine > 0.0;
    std::fprintf(trace, "%d %.2f %.2f %d %.2f\n", r.Tmr, 1e6 * (now - lastend), 1e6 * engine,
                 evaluated && r.decision == 1 ? 1 : 0, 1e6 * screen);
    lastend = now;
    engine = screen = 0.0;
  };
  int status = 0;
  try {
    stoponoutofmemory("mpideal", [&] {
      initializethreads(&argc, &argv);
      commandargs.assign(argv + 1, argv + argc);
      runsequence(defaultstages());
    });
  } catch (const FatalStop& stop) {
    status = finishfatalstop(stop);
  } catch (const NormalEnd&) {
  } catch (const std::exception& e) {
    status = finishinternalerror(e.what());
  }
  std::fclose(trace);
  if (status == 0) par::finalize();
  return status;
}
