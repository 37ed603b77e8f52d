// One simulated-annealing chain: the set-up of the call (work storage, fresh
// start or resume, the initial configuration and its score, the best copy
// and the archive seed, the move parameters and the schedule), then the
// temperature loop of annealloop.cpp.
#include "anneal/anneal.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "anneal/annealloop.hpp"
#include "anneal/chain.hpp"
#include "anneal/progress.hpp"
#include "config/config.hpp"
#include "config/pairscore.hpp"
#include "config/prior.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/outputfile.hpp"
#include "control/pairwisefile.hpp"
#include "control/random.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/inbreeding.hpp"

namespace vorpel {

namespace {

// Score at or below which a configuration is impossible: -1e38 in single precision.
constexpr double kImpossibleConfig = -9.999999680285692e37;

float cputime() {
  return static_cast<float>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
}

// The sex whose known-sibship label every offspring shares (the later sex
// wins), else 0; and the sex handed to the family builder of offspring moves.
void sibshipsexes(ChainState& st) {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  st.wholesibsex = 0;
  for (std::int32_t s = 1; s <= 2 && n >= 1; ++s) {
    const std::int32_t label = v.knownsibship(1, s);
    if (label == 0) continue;
    bool all = true;
    for (std::int32_t i = 2; i <= n && all; ++i) all = v.knownsibship(i, s) == label;
    if (all) st.wholesibsex = s;
  }
  st.buildsex = st.wholesibsex;
  const std::int32_t m1 = st.wholesibsex == 0 ? v.monogamy(1) : 0;
  if (m1 != v.monogamy(2)) st.buildsex = v.monogamy(2) == 0 ? 2 : 1;
}

// Reads the pairwise result file when it is whole: the start temperature into
// *temperature (when given) and logprior.
void readpairwiseresult(double* temperature) {
  auto& v = variables;
  PairwiseStart p;
  if (!readmidresult6(p)) return;
  if (temperature != nullptr) *temperature = p.temperature;
  v.logprior(1, 1) = p.logprior[0];
  v.logprior(2, 1) = p.logprior[1];
  v.logprior(1, 2) = p.logprior[2];
  v.logprior(2, 2) = p.logprior[3];
}

// Per-offspring log likelihoods as unrelated and, for the selfing model, as
// selfed individuals, and each offspring's probability of being selfed.
void individualterms() {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  if (v.inbindivlogl.allocated()) v.inbindivlogl.fill(1.0);
  if (v.inbindivloglself.allocated()) v.inbindivloglself.fill(1.0);
  if (!v.indivlogl.allocated()) v.indivlogl.allocate(n);
  singleindivlikelihood(0.0, n, 0, v.indivlogl);
  if (!selfingmodel()) return;
  if (!v.prbself.allocated()) v.prbself.allocate(n);
  if (!v.indivloglself.allocated()) v.indivloglself.allocate(n);
  singleindivlikelihood(0.5, n, 0, v.indivloglself);
  for (std::int32_t i = 1; i <= n; ++i) {
    const double a = v.indivloglself(i);
    const double b = v.indivlogl(i);
    const double m = std::isnan(a) ? b : std::max(a, b);
    const double ea = std::exp(a - m);
    const double eb = std::exp(b - m);
    const double p = ea / (ea + eb);
    v.prbself(i) = 0.95 * p + 0.05 * (1.0 - p);
  }
}

// The resets of a fresh start and the start temperature.
void startparavalues(ChainState& st) {
  st.NAcceptRecent = st.NImproveRecent = 0;
  st.NImprove = 0;
  st.Itr = 0;
  st.Tmr = 1;
  st.NFail2 = 0;
  st.recordcount = 0;
  st.nextrecord = 1;
  st.recordstep = 0.5;
  st.reserved1 = 0;
  st.reserved3 = {0, 0, 0};
  annealvariables.rate = 1.0;
  st.temperature = static_cast<double>(variables.numloci23);
  readpairwiseresult(&st.temperature);
}

// The offspring whose paternal and maternal families coincide.
std::int32_t countselfed() {
  const auto& v = variables;
  std::int32_t k = 0;
  for (std::int32_t i = 1; i <= v.smplsize; ++i)
    if (v.crindivloc(i, 1) == v.crindivloc(i, 2)) ++k;
  return k;
}

// Monoecious without inbreeding: a selfed offspring in the initial
// configuration (from the known relationships) stops the run.
void noselfing() {
  auto& v = variables;
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    if (v.crindivloc(i, 1) != v.crindivloc(i, 2)) continue;
    v.errmsg(1) = "Aborting due to error in initial configuration!\nOffspring " + itoc(i) +
                  " is from selfing defined by known parentage/sibship data. This is NOT allowed as inbreeding is "
                  "set as absent!";
    stoponerror(1, "ANNEAL");
  }
}

// The candidate term of the fresh configuration: every candidate that is no
// known parent (monoecious: known in neither role).
double freshparentterm() {
  const auto& v = variables;
  double sum = 0.0;
  if (v.fulllikelihoodmethodq == 0) return sum;
  if (v.numsex == 1) {
    for (std::int32_t j = 1; j <= v.numcandidate(1); ++j)
      if (v.knownprntq(j, 1) + v.knownprntq(j, 2) < 1) sum += v.candidatelogl(j, 1);
    return sum;
  }
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t j = 1; j <= v.numcandidate(s); ++j)
      if (v.knownprntq(j, s) < 1) sum += v.candidatelogl(j, s);
  return sum;
}

void copytobest(const ChainState& st) {
  auto& v = variables;
  v.btloglikelihood = v.crloglikelihood;
  for (int k = 1; k <= 3; ++k) v.btnumfamily(k) = v.crnumfamily(k);
  if (!v.btindivloc.allocated() || v.btindivloc.size(1) != v.crindivloc.size(1) ||
      v.btindivloc.size(2) != v.crindivloc.size(2))
    v.btindivloc.reallocate(v.crindivloc.size(1), v.crindivloc.size(2));
  for (std::int64_t j = 1; j <= v.crindivloc.size(2); ++j)
    for (std::int64_t i = 1; i <= v.crindivloc.size(1); ++i) v.btindivloc(i, j) = v.crindivloc(i, j);
  if (!v.btinferparent.allocated()) v.btinferparent.allocate(v.inferparent.size(1), 2);
  for (std::int64_t j = 1; j <= 2; ++j)
    for (std::int64_t i = 1; i <= v.inferparent.size(1); ++i) v.btinferparent(i, j) = v.inferparent(i, j);
  v.btconfigprior = st.crconfigprior;
  for (int k = 1; k <= 4; ++k) v.btnumassign(k) = st.crnumassign(k);
}

// Every offspring has a known parent of every sex it has (the mother only
// for a haploid son): the initial configuration is the answer.
bool allparentsknown() {
  const auto& v = variables;
  if (v.allcandidate < 1) return false;
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    if (v.offploid(i) < 1) continue;
    for (std::int32_t s = 3 - v.offploid(i); s <= 2; ++s)
      if (v.knownsibship(i, s) >= 0) return false;
  }
  return true;
}

// The fresh configuration, its score and the best copy (steps of a fresh
// start). Returns true when the configuration is final.
bool freshconfiguration(ChainState& st) {
  auto& v = variables;
  firstconfig(st.crnumassign);
  if (selfingmodel()) {
    st.nselfed = countselfed();
  } else {
    st.nselfed = 0;
    if (v.numsex == 1) noselfing();
  }
  if (v.allowinbreeding == 1) initialinbcoe(v.inbreeding);
  if (v.locus2.allocated() && v.locus2(0) >= 1) computegtypefre(v.l2thread(1), v.l2thread(2));
  singleparentlikelihood(v.inbreeding);

  st.screenpass = st.screentests = 0.0;
  st.screenstats = {};
  st.screenfactor = 0.0;
  st.crparentlogl = freshparentterm();

  setinitconfiglogl(1, st.maxhalfsib);
  if (v.priortype == 1) sibshipsize(currentconfig(), {v.crnumfamily(1), v.crnumfamily(2)}, 1);

  st.crconfigprior = 0.0;
  for (std::int32_t s = 1; s <= 2; ++s)
    st.crconfigprior +=
        priorvalue(s, {st.crnumassign(s), st.crnumassign(s + 2)}, v.crnumfamily(s), st.maxhalfsib(s), st.nselfed);

  if (v.fulllikelihoodmethodq != 0) {
    double sum = 0.0;
    for (std::int32_t k = 1; k <= v.crnumfamily(3); ++k) sum += v.crfamilylogl(k);
    v.crloglikelihood = sum + st.crparentlogl;
  } else {
    calculatecrrtpairlogl(currentconfig(), v.crloglikelihood);
  }
  v.crloglikelihood += st.crconfigprior;
  if (v.crloglikelihood <= kImpossibleConfig) invalidconfig(2);

  copytobest(st);
  if (allparentsknown()) {
    archiveconfigadd(bestconfig(), 1, v.crnumfamily(3));
    return true;
  }
  startparavalues(st);
  if (v.threadid == 0 && v.krun == 1) {
    std::error_code ec;
    if (!std::filesystem::exists(outputfile(".MidResult"), ec)) writemidresultheader();
  }
  return false;
}

// Process 0 of a resumed chain: the iteration count of the last record of
// the old progress file, so that records are not written twice.
void lastprogressrecord(ChainState& st) {
  const auto& v = variables;
  if (v.threadid != 0) return;
  fio::ListReader in;
  if (!in.open(outputfile(".MidResult"))) return;
  in.begin();  // the header line
  while (true) {
    in.begin();
    std::string label, itr;
    std::int32_t a = 0, b = 0;
    if (in.text(label, 14) != fio::ListReader::Status::ok || in.integer(a) != fio::ListReader::Status::ok ||
        in.integer(b) != fio::ListReader::Status::ok || in.text(itr, 40) != fio::ListReader::Status::ok)
      break;
    try {
      std::size_t used = 0;
      const long long x = std::stoll(itr, &used);
      if (used != itr.size()) break;
      st.lastrecorditr = x;
    } catch (const std::exception&) {
      break;
    }
  }
}

// The candidate lists of the move code: unassigned candidates per sex and
// their counts (on a resume, those assigned in inferparent are not free).
void unassignedcandidates(ChainState& st) {
  st.numfreecnd.fill(0);
  freecandidates(st, st.freshstart == 0);
}

// The move parameters derived from the data.
void moveparameters(ChainState& st) {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  std::int64_t c[2] = {0, 0};
  for (std::int32_t s = 1; s <= 2; ++s) {
    std::int64_t open = 0;
    for (std::int32_t i = 1; i <= n; ++i)
      if (v.indivparent(i, s) < 1) ++open;
    c[s - 1] = open * v.meannumcandidate(s);
  }
  const std::int64_t W = c[0] + c[1];
  if (W >= 1) {
    st.pfathermove = -1.0;
    if (c[0] >= 1) st.pfathermove = 2.0;
    if (c[0] >= 1 && c[1] >= 1)
      st.pfathermove = static_cast<double>(c[0]) / static_cast<double>(W) / (v.haplodiploid + 1);
  }
  st.psibmove = sibmoveprobability(n, W, v.allmonogamy);
}

// The steps shared by a fresh start and a resume, up to the first temperature.
void commonsetup(ChainState& st, std::int32_t round) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  if (v.priortype == 1) st.crewenprior = newewenprior({st.maxhalfsib(1), st.maxhalfsib(2)});
  if (v.btloglikelihood > v.bestlogl || v.updateallelefre == 2) v.bestlogl = v.btloglikelihood;
  v.minloglikelihood = v.bestlogl - 10.0;
  if (st.freshstart == 1 && v.btloglikelihood > v.minloglikelihood) {
    archiveconfigadd(bestconfig(), 1, v.crnumfamily(3));
  }
  std::int32_t k = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    if (v.anyknownsibshipq(1) != 0 && v.knownsibship(i, 1) != 0) ++k;
    if (v.anyknownsibshipq(2) != 0 && v.knownsibship(i, 2) != 0) ++k;
  }
  st.knownsibfrac = n > 0 ? static_cast<double>(k) / (2.0 * n) : 0.0;
  st.runshown = v.updateallelefre >= 2 ? std::max(v.krun, round) : v.krun;
  moveparameters(st);

  a.ratiotemprature = 0.92;
  st.limits = makeschedule(n, v.lengthrun, round, v.fulllikelihoodmethodq);
  a.ntemprature = st.limits.ntemprature;
  st.nfaillmttext[0] = faillimittext(1, st.limits.NFail1Lmt);
  st.nfaillmttext[1] = faillimittext(2, st.limits.NFail2Lmt);

  unassignedcandidates(st);
  setinitcluster();
  parentoffspringlists();
  outputformat(st);

  // The heterozygosity of the frequencies at the chain's start; a resumed
  // chain keeps the saved one, as the search may have updated the frequencies
  // since.
  if (st.freshstart == 1 || st.sumhet < 0.0) {
    st.sumhet = 0.0;
    for (std::int32_t l = 1; l <= v.numloci; ++l) {
      const std::int32_t na = v.obsnumallele(l);
      if (na < 2) continue;
      double sq = 0.0;
      for (std::int32_t j = 1; j <= na; ++j) sq += v.obsallelefre(l)(j) * v.obsallelefre(l)(j);
      st.sumhet += 1.0 - sq;
    }
  }
  if (std::fabs(st.screenfactor) < 1e-300) {
    st.screenfactor = std::log(st.sumhet + 2.72) + 1.0;
    st.screenpass = st.screentests = 0.0;
  }
  st.screenexp = 0.125 / (st.sumhet + 1.0);

  if (v.monitormethod == 1) st.lastreport = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
  st.changed.fill(0);
  st.hspair.fill(-1);
  a.lastfamilyid.fill(0);
  st.archivechanged = 1;
  // A resumed chain keeps the archive feed it had switched on.
  st.archiveon = (n < 100 && v.iarchive == 1) || (st.freshstart == 0 && st.archiveon == 1 && v.iarchive == 1) ? 1 : 0;

  if (v.allcandidate >= 1) {
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t s = 1; s <= 2; ++s)
        v.inferparent2(i, s) = v.indivparent(i, s) >= 1 ? v.indivparent(i, s) : v.inferparent(i, s);
  } else if (v.inferparent2.allocated()) {
    v.inferparent2.fill(0);
  }
  const std::int32_t l1 = v.locus1.allocated() ? v.locus1(0) : 0;
  st.lociperallele = static_cast<double>(v.numloci23) / static_cast<double>(a.nallallele - l1 - v.numdommarkers);
  st.proposalguard = 0;
  st.lastsave = st.cpustart;
}

}  // namespace

// Parent-offspring lists of the offspring that are also candidates.
void parentoffspringlists() {
  auto& v = variables;
  auto& a = annealvariables;
  if (!a.poassign.allocated()) return;
  a.npoassign(0) = 0;
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    for (std::int32_t s = 1; s <= 2; ++s) {
      const std::int32_t m = std::max(v.inferparent(i, s), v.indivparent(i, s));
      a.poassign(s, i) = m >= 1 ? v.cndinoffspring(m, s) : m;
    }
    a.ipoassign(i) = 0;
    if (a.poassign(1, i) >= 1 || a.poassign(2, i) >= 1) {
      a.npoassign(++a.npoassign(0)) = i;
      a.ipoassign(i) = a.npoassign(0);
    }
  }
}

void anneal(int& flag, int round) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;

  // The run state and the work storage of this call; freed on every return.
  ChainState st;
  st.round = round;
  stoponoutofmemory("ANNEAL", [&] {
    st.moverstats.allocate(2, std::max(n, 1));
    st.numfreecnd.allocate(Bounds(0, 2));
    st.freecnd.allocate(Bounds(0, std::max(v.numcandidate(1), v.numcandidate(2)) + 1), 2);
    st.freecnd(0, 1) = st.freecnd(0, 2) = -1;
  });

  sibshipsexes(st);
  v.parallelq = v.numthreads >= 2 ? 1 : 0;
  if (v.allmonogamy == 1 && v.numsex == 2) {
    v.nchild.deallocate();
    v.nchild.allocate(1, 1);
  }
  st.cpustart = cputime();
  st.cpustamp = st.cpustart;
  st.lastsave = st.cpustart;

  st.screenpass = st.screentests = 0.0;
  st.screenstats = {};
  st.screenfactor = 0.0;
  if (v.locus2.allocated() && v.locus2(0) >= 1) computegtypefre(v.l2thread(1), v.l2thread(2));

  st.exclusionscreen = v.fulllikelihoodmethodq == 0 && v.numcandidate(1) >= 1 && v.numcandidate(2) >= 1 &&
                               v.numloci23 >= 100 &&
                               ((v.locuscodomnoerror.allocated() && v.locuscodomnoerror(0) >= 1) ||
                                (v.locusdomnoerror.allocated() && v.locusdomnoerror(0) >= 1))
                           ? 1
                           : 0;
  st.recomputeperiod = v.fulllikelihoodmethodq != 0 ? 10000 : 100000;

  v.indivorder = view(v.number1tgt);
  if (!a.indivparentage.allocated()) {
    a.indivparentage.allocate(1, 2);
    a.inferparentage.allocate(1, 2, 2);
    a.numindivparentage.fill(0);
  }
  individualterms();
  readpairwiseresult(nullptr);
  a.timespent(2) = 0.0;

  // Fresh start or resume.
  st.freshstart = 1;
  bool phasedone = false;
  if (flag == 1 && v.restart == 1) {
    const ChainState unread = st;
    if (searchhooks().readmidresult(st)) {
      if (v.runcutshortq != 0) {
        flag = -1;
        return;
      }
      if (v.updateallelefre == 2 && !a.configarchive.empty()) archiveconfigremoveall();
      st.freshstart = 0;
      // In the allele-frequency phases the frequency file names the phase
      // after the last finished chain, so a finished chain in the checkpoint
      // is the previous phase, whose end steps have all run: this phase
      // anneals afresh, in the run and with the random state restored.
      if (v.updateallelefre == 2 && st.Tmr > makeschedule(n, v.lengthrun, round, v.fulllikelihoodmethodq).ntemprature) {
        st = unread;
        phasedone = true;
      }
    } else {
      if (!a.configarchive.empty()) archiveconfigremoveall();
      resetran2(v.i_seed);
    }
  }
  if (flag == 1 && st.freshstart == 1 && !phasedone) {
    v.krun = 1;
    a.timespent(1) = 0.0;
    a.date2(1) = a.date2(2);
    a.time2(1) = a.time2(2);
  }

  if (st.freshstart == 1) {
    if (freshconfiguration(st)) return;
  } else {
    lastprogressrecord(st);
    if (v.priortype == 1) sibshipsize(currentconfig(), {v.crnumfamily(1), v.crnumfamily(2)}, 1);
  }
  commonsetup(st, round);
  annealloop(st, round);
}

}  // namespace vorpel
