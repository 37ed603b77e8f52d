// Simulated pair likelihoods and the DELTA simulation of the parentage
// confidence thresholds.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "control/console.hpp"
#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/random.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/dyadprob.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/pairmatrix.hpp"

namespace vorpel {

namespace {

// Replicates per sex.
constexpr int kReplicates = 10000;
// Cap of the simulated candidates per replicate.
constexpr int kMaxCandidates = 10000;
// A product of locus probabilities below this is moved into the log sum.
constexpr double kRenormalise = 1e-200;
// Gap of LODs (true parents over unrelated candidates) that counts as separated.
constexpr double kSeparated = 500.0;

// Unordered index of two diploid codes 0..3.
constexpr std::array<std::array<int, 4>, 4> kPairIndex{{{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 5, 7, 8}, {3, 6, 8, 9}}};

int codeof(int a, int b) {
  if (a <= 0) return 0;
  return a == b ? a : 3;
}

}  // namespace

void compute_podyad_logl(std::int32_t mode, std::int32_t sex, double& result, double threshold, std::int32_t kind) {
  const auto& v = variables;
  auto& sv = simuvariables;
  const int plo = v.ploidy(sex);
  const IdentityCoef coef = relationcoef(6 + sex);
  const double E = std::exp(threshold);
  result = 0.0;
  double P = 1.0;
  // The other individual's alleles at locus l.
  auto other = [&](int l) -> std::array<std::int32_t, 2> {
    if (mode < 0) return {sv.simcndgtype(1, l), sv.simcndgtype(2, l)};
    std::int16_t g = 0;
    if (sv.cndgtype3.allocated())
      g = sv.cndgtype3(l, sex);
    else
      getgtype(g, v.cndgtype2(l), mode + (sex - 1) * v.numcandidate(1), v.obsnumallele(l), v.l23g);
    if (g <= 0) return {0, 0};
    return {v.genotypeid(1, g), v.genotypeid(2, g)};
  };
  const int n2 = v.locus2(0), n3 = v.locus3(0);
  for (int q = 1; q <= n2 + n3; ++q) {
    const bool two = q <= n2;
    const int l = two ? v.locus2(q) : v.locus3(q - n2);
    const int K = v.obsnumallele(l);
    std::array<std::int32_t, 2> y = other(l);
    const std::array<std::int32_t, 2> x{sv.simoffgtype(1, l), sv.simoffgtype(2, l)};
    const int f = two ? codeof(y[0], y[1]) : (y[0] > 0 ? 1 : 0);
    const int h = two ? std::min<int>(sv.simoffgtype2(l), 3) : (x[0] > 0 ? 1 : 0);
    if (f == 0 && h == 0) continue;
    if (plo == 2 && y[0] > y[1]) std::swap(y[0], y[1]);
    double* cache = nullptr;
    if (two) {
      const int F = kind == 2 && plo == 2 ? kPairIndex[static_cast<std::size_t>(f)][static_cast<std::size_t>(h)]
                                          : (kind + 2) * f + h;
      if (mode < 0 && sv.dyadlogl2.allocated())
        cache = &sv.dyadlogl2(F, q, 1);
      else if (mode >= 0 && sv.dyadlogl0.allocated())
        cache = &sv.dyadlogl0(F, q);
    } else if (mode < 0 && kind == 2 && sv.podyadlogl3.allocated() && y[0] > 0) {
      cache = &sv.podyadlogl3(sv.podyadloc(q - n2) + gtypeindex(y[0], y[1], K));
    }
    double w = 0.0;
    if (cache != nullptr && *cache > -0.5) {
      w = *cache;
    } else {
      if (h == 0) {
        probsinglegtype(0.0, plo, l, y, w);
      } else if (f == 0) {
        probsinglegtype(0.0, kind, l, x, w);
      } else if (kind == 2) {
        compute_dyad_locus_logl(plo, l, x, y, coef, w, 0);
      } else {
        // The haploid offspring is the second member of the pair.
        compute_dyad_locus_logl(1, l, y, x, coef, w, 0);
      }
      if (cache != nullptr) *cache = w;
    }
    P *= w;
    if (P > E) {
      if (P < kRenormalise) {
        result += std::log(P);
        P = 1.0;
        if (result < threshold) return;
      }
    } else {
      result = threshold;
      return;
    }
  }
  result += std::log(P);
}

namespace {

// The replicate records of one series: DELTA and the correct flag, and the
// running separation statistics of the current sex.
struct Series {
  FArray<double, 1> delta{"delta"};
  FArray<std::int32_t, 1> flag{"flag"};
  double mintrue = 1e300;
  double maxunrel = -1e300;
  std::int64_t nunrel = 0;
  // Best and second-best LOD of the replicate and the best candidate.
  double b1 = 0.0, b2 = 0.0;
  int best = 0;

  void allocate() {
    delta.allocate(kReplicates);
    flag.allocate(kReplicates);
  }
  void reset() {
    mintrue = 1e300;
    maxunrel = -1e300;
    nunrel = 0;
  }
  double gap() const { return mintrue - maxunrel; }
  bool separated() const { return nunrel > 10000 && gap() > kSeparated; }
  void score(double lod, int c, bool truth) {
    if (lod > b1) {
      b2 = b1;
      b1 = lod;
      best = c;
    } else if (lod > b2) {
      b2 = lod;
    }
    if (truth) {
      mintrue = std::min(mintrue, lod);
    } else {
      maxunrel = std::max(maxunrel, lod);
      ++nunrel;
    }
  }
  void record(int i) {
    delta(i) = b1 - b2;
    flag(i) = i % 2 == 1 ? 0 : (best == 1 ? 1 : 0);
  }
  // Replicates from..R filled with copies of the even and odd replicates.
  void copy(int from, int even, int odd) {
    for (int x = from; x <= kReplicates; ++x) {
      delta(x) = x % 2 == 0 ? delta(even) : delta(odd);
      flag(x) = x % 2 == 0 ? 1 : 0;
    }
  }
};

// Genotype id of an observed allele pair (a haploid individual as a/a), 0 when missing.
std::int16_t idof(int a, int b) {
  if (a <= 0) return 0;
  return variables.genotypeid2(std::min(a, b), std::max(a, b));
}

// What the simulation borrows from offspring 1 and the loaded family
// structure, restored bit for bit at the end.
struct Borrowed {
  std::int8_t offploid = 0;
  FArray<std::int16_t, 1> word{"word"};
  FArray<std::int32_t, 1> indivparent = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 1> inferparent = farray_of<std::int32_t, 1>(2);
  FView2<std::int32_t> inferparentprt;
  FArray<std::int32_t, 1> nparent = farray_of<std::int32_t, 1>(2);
  std::int16_t numberfsfamily = 0;

  void save() {
    const auto& v = variables;
    offploid = v.offploid(1);
    word.reallocate(v.numloci);
    for (int l = 1; l <= v.numloci; ++l) word(l) = v.indivgtype2(l)(1);
    for (int s = 1; s <= 2; ++s) {
      indivparent(s) = v.indivparent(1, s);
      inferparent(s) = v.inferparent.allocated() ? v.inferparent(1, s) : 0;
      nparent(s) = v.nparent(s);
    }
    inferparentprt = v.inferparentprt;
    numberfsfamily = v.numberfsfamily;
  }
  void restore() const {
    auto& v = variables;
    v.offploid(1) = offploid;
    for (int l = 1; l <= v.numloci; ++l) v.indivgtype2(l)(1) = word(l);
    for (int s = 1; s <= 2; ++s) {
      v.indivparent(1, s) = indivparent(s);
      if (v.inferparent.allocated()) v.inferparent(1, s) = inferparent(s);
      v.nparent(s) = nparent(s);
    }
    v.inferparentprt = inferparentprt;
    v.numberfsfamily = numberfsfamily;
  }
};

// Loads the family of offspring 1 alone, both parents read from cndgtype3.
void loadtrio() {
  auto& v = variables;
  if (!v.familymemtgt.allocated() || v.familymemtgt.size() < 2) v.familymemtgt.reallocate(2);
  v.familymemtgt(1) = 1;
  v.nparent(1) = v.nparent(2) = 1;
  v.nchild(1, 1) = 1;
  v.familystructure(1, 1) = view(v.familymemtgt, 1, 1);
  v.numberfsfamily = 0;
  v.inferparentprt = view(v.inferparent);
  v.inferparent(1, 1) = v.inferparent(1, 2) = 1;
}

// The log probability of a genotype alone from the tables (missing loci add nothing).
double alonelogl(const FArray<std::int8_t, 2>& g, int ploidy) {
  const auto& v = variables;
  const auto& sv = simuvariables;
  double sum = 0.0;
  int k3 = 0;
  for (int l = 1; l <= v.numloci; ++l) {
    const int K = v.obsnumallele(l);
    if (K < 2) continue;
    const int a = g(1, l), b = ploidy == 1 ? g(1, l) : g(2, l);
    if (K > 2) ++k3;
    if (a <= 0) continue;
    if (K == 2)
      sum += sv.indiv1locus2logl(ploidy == 1 ? a : codeof(a, b), v.locus2loc(l), ploidy);
    else
      sum += sv.indiv1locus3logl(k3, ploidy)(ploidy == 1 ? a : gtypeindex(a, b, K));
  }
  return sum;
}

// The work of one DELTA simulation: the offspring kind, the true parents of
// the replicate (by sex), the two series, and for the sex being simulated its
// candidate count and whether series 2 runs.
struct DeltaRun {
  int kind = 2;
  FArray<FArray<std::int8_t, 2>, 1> parent{"parent"};
  Series one, two;
  int S = 1;
  int nS = 0;
  bool active2 = false;
};

// Set-up: the multi-allelic pair cache, the simulation tables, the work data.
void setupdelta(DeltaRun& run) {
  auto& v = variables;
  auto& sv = simuvariables;
  const int nl = v.numloci;
  const int n2 = v.locus2(0), n3 = v.locus3(0);
  sv.podyadloc.reallocate(std::max(n3, 1));
  std::int64_t total3 = 0;
  for (int k = 1; k <= n3; ++k) {
    sv.podyadloc(k) = static_cast<std::int32_t>(total3);
    total3 += numgenotypes(v.obsnumallele(v.locus3(k)));
  }
  if (total3 > 0 && total3 <= 1000000) sv.podyadlogl3.reallocate(total3);
  inisimuvariables();
  run.parent.allocate(2);
  for (int s = 1; s <= 2; ++s) run.parent(s).allocate(2, std::max(nl, 1));
  sv.simoffgtype.reallocate(2, std::max(nl, 1));
  sv.simoffgtype2.reallocate(std::max(nl, 1));
  sv.simcndgtype.reallocate(2, std::max(nl, 1));
  const bool known = v.numknownprnt(1) > 0 || v.numknownprnt(2) > 0;
  run.one.allocate();
  if (known) {
    run.two.allocate();
    sv.locuslogl2.reallocate(Bounds(0, 3), std::max(n2, 1));
    sv.locuslogl3.reallocate(Bounds(0, v.maxnumgenotype + 2), std::max(n3, 1));
  }
}

// The simulated candidates of each sex: the sampled candidates scaled up by
// the proportion of parents sampled, at most the cap.
FArray<int, 1> simulatedcandidates() {
  const auto& v = variables;
  FArray<int, 1> ncand = farray_of<int, 1>(2);
  for (int s = 1; s <= 2; ++s) {
    if (v.numcandidate(s) <= 0) continue;
    const double x = v.propprntsampled(s) > 0.0 ? std::round(v.numcandidate(s) / v.propprntsampled(s)) : 1e30;
    ncand(s) = static_cast<int>(std::min<double>(kMaxCandidates, x));
  }
  return ncand;
}

// The pair caches of sex S cleared or allocated; series 2 (diploid offspring
// whose parent of the other sex is known) switched on where it runs.
void preparesex(DeltaRun& run) {
  const auto& v = variables;
  auto& sv = simuvariables;
  const int n2 = v.locus2(0);
  const int S = run.S;
  if (v.haplodiploid == 1 || S == 1) {
    if (sv.dyadlogl2.allocated()) sv.dyadlogl2.fill(-1.0);
    if (sv.dyadlogl0.allocated()) sv.dyadlogl0.fill(-1.0);
  }
  if (!sv.dyadlogl2.allocated() && n2 > 0) {
    sv.dyadlogl2.allocate(9 + 2 * v.haplodiploid, n2, 1);
    sv.dyadlogl2.fill(-1.0);
  }
  run.active2 = run.kind == 2 && v.numknownprnt(3 - S) > 0;
  if (run.active2 && !sv.dyadlogl0.allocated() && n2 > 0) {
    sv.dyadlogl0.allocate(9 + 2 * v.haplodiploid, n2);
    sv.dyadlogl0.fill(-1.0);
  }
}

// The true parents of replicate i drawn, the offspring from them, and the
// observed genotypes of all three; the offspring placed in offspring 1's
// slot. Returns the offspring's log probability alone.
double simulatetrio(DeltaRun& run) {
  auto& v = variables;
  auto& sv = simuvariables;
  const int nl = v.numloci;
  const int kind = run.kind;
  double none = 0.0;
  for (int s = 3 - kind; s <= 2; ++s) simugenotype(1, v.ploidy(s), run.parent(s), none);
  auto& off = sv.simoffgtype;
  const auto& dad = run.parent(1);
  const auto& mum = run.parent(2);
  for (int l = 1; l <= nl; ++l) {
    if (v.haplodiploid == 0) {
      if (kind == 2) off(1, l) = dad(1 + irbit1(), l);
      off(kind, l) = mum(1 + irbit1(), l);
    } else if (kind == 2) {
      off(1, l) = dad(1, l);
      off(2, l) = mum(1 + irbit1(), l);
    } else {
      off(1, l) = mum(1 + irbit1(), l);
    }
    if (kind == 2 && off(1, l) > off(2, l)) std::swap(off(1, l), off(2, l));
  }
  simugenotype(2, kind, off, none);
  if (kind == 1)
    for (int l = 1; l <= nl; ++l) off(2, l) = off(1, l);
  for (int s = 3 - kind; s <= 2; ++s) simugenotype(2, v.ploidy(s), run.parent(s), none);
  // The offspring in offspring 1's slot, and its code or genotype id.
  for (int l = 1; l <= nl; ++l) {
    const int K = v.obsnumallele(l);
    const int a = off(1, l), b = off(2, l);
    sv.simoffgtype2(l) =
        static_cast<std::int16_t>(K <= 2 ? codeof(a, b) : (a > 0 ? v.genotypeid2(std::min(a, b), std::max(a, b)) : 0));
    setgtype({off(1, l), off(2, l)}, v.indivgtype2(l), 1, K, v.genotypeid2);
  }
  for (int s = 1; s <= 2; ++s) {
    v.indivparent(1, s) = 0;
    if (v.inferparent.allocated()) v.inferparent(1, s) = 0;
  }
  return alonelogl(off, kind);
}

// Series 2: the offspring with its known parent of the other sex loaded as
// a trio. Returns their log likelihood.
double loadknownparent(DeltaRun& run) {
  auto& v = variables;
  auto& sv = simuvariables;
  const int nl = v.numloci;
  const int S = run.S;
  run.two.b1 = run.two.b2 = 0.0;
  run.two.best = 0;
  if (!sv.cndgtype3.allocated()) {
    sv.cndgtype3.allocate(std::max(nl, 1), 2);
    sv.cndgtype3.fill(0);
  }
  const auto& other = run.parent(3 - S);
  for (int l = 1; l <= nl; ++l) sv.cndgtype3(l, 3 - S) = idof(other(1, l), other(2, l));
  double K2 = 0.0;
  compute_podyad_logl(1, 3 - S, K2, kImpossibleLogL, run.kind);
  sv.locuslogl2.fill(1.0);
  sv.locuslogl3.fill(1.0);
  loadtrio();
  return K2;
}

// The candidates of replicate i scored against the offspring (log
// probability O alone, K2 with its known parent): candidate 1 of an even
// replicate is the true parent, the others are drawn unrelated; each series
// stops once it cannot change the replicate's DELTA.
void scorecandidates(DeltaRun& run, bool odd, double O, double K2) {
  auto& v = variables;
  auto& sv = simuvariables;
  const int nl = v.numloci;
  const int S = run.S;
  Series& one = run.one;
  Series& two = run.two;
  one.b1 = one.b2 = 0.0;
  one.best = 0;
  bool go1 = true, go2 = run.active2;
  for (int c = 1; c <= run.nS; ++c) {
    const bool truth = !odd && c == 1;
    if (!odd && !truth) {
      go1 = go1 && one.b1 <= 500.0;
      go2 = go2 && two.b1 <= 500.0;
    } else if (odd) {
      go1 = go1 && !one.separated();
      go2 = go2 && !two.separated();
    }
    if (!go1 && !go2) break;
    double C = 0.0;
    if (!truth) {
      simugenotype(3, v.ploidy(S), sv.simcndgtype, C);
      if (!(v.ploidy(S) == 2 && v.maxobsnumallele <= 2)) C = alonelogl(sv.simcndgtype, v.ploidy(S));
    } else {
      C = alonelogl(sv.simcndgtype, v.ploidy(S));
    }
    if (go1) {
      double pair = 0.0;
      compute_podyad_logl(-1, S, pair, one.b2 + C + O, run.kind);
      one.score(pair - (C + O), c, truth);
    }
    if (go2) {
      for (int l = 1; l <= nl; ++l) sv.cndgtype3(l, S) = idof(sv.simcndgtype(1, l), sv.simcndgtype(2, l));
      v.inferparent(1, 1) = v.inferparent(1, 2) = 1;
      double trio = 0.0;
      pairwisefamilylikelihood(trio, C + K2, 1, S);
      two.score(trio - (C + K2), c, truth);
    }
  }
}

// The replicates of sex S and its thresholds from them.
void simulatesex(DeltaRun& run) {
  preparesex(run);
  auto& v = variables;
  auto& sv = simuvariables;
  const int nl = v.numloci;
  const int S = run.S;
  const bool active2 = run.active2;
  Series& one = run.one;
  Series& two = run.two;
  if (v.displayq == 1)
    screenwrite(std::string("  Simulating DELTA for ") + (S == 1 ? "P" : "M") + "aternity, replication: 1 - 10000",
                "(A)");
  const std::int32_t interval = 100000000 / std::max(1, run.nS * nl) + 1;
  std::int32_t counter = 0;

  one.reset();
  two.reset();
  sv.nsimulated(S) = 0;
  for (int i = 1; i <= kReplicates; ++i) {
    // Early stops before the 21st and the 201st replicate.
    if (i == 21 || i == 201) {
      const double margin = i == 21 ? 500.0 : 100.0;
      if (one.gap() > margin && (!active2 || two.gap() > margin)) {
        one.copy(i, 2, 3);
        if (active2) two.copy(i, 2, 3);
        break;
      }
    }
    const bool odd = i % 2 == 1;
    if (odd && i > 2 && one.separated() && (!active2 || two.separated())) {
      one.delta(i) = 0.0;
      one.flag(i) = 0;
      if (active2) {
        two.delta(i) = 0.0;
        two.flag(i) = 0;
      }
      continue;
    }
    ++sv.nsimulated(S);
    if (v.displayq == 1) writeprogress(counter, interval);
    const double O = simulatetrio(run);
    const double K2 = active2 ? loadknownparent(run) : 0.0;
    if (!odd)
      for (int l = 1; l <= nl; ++l)
        for (int h = 1; h <= 2; ++h) sv.simcndgtype(h, l) = run.parent(S)(h, l);
    if (sv.podyadlogl3.allocated()) sv.podyadlogl3.fill(-1.0);
    scorecandidates(run, odd, O, K2);
    one.record(i);
    if (active2) two.record(i);
  }
  sv.cndgtype3.deallocate();
  if (v.displayq == 1) screenwrite("\r  Simulation done.", "(A)");

  determinethreshold(S, kReplicates, one.delta, one.flag, run.kind == 2 ? sv.threshold : sv.thresholdh);
  if (active2) determinethreshold(S, kReplicates, two.delta, two.flag, sv.threshold2);
}

// Mothers like fathers: with as many candidates of both sexes, known parents
// of both or neither and no haplodiploidy, the simulation of mothers would
// repeat that of fathers, and the fathers' thresholds serve.
bool mothersasfathers(const FArray<int, 1>& ncand) {
  auto& v = variables;
  auto& sv = simuvariables;
  if (!(v.haplodiploid == 0 && v.numcandidate(1) == v.numcandidate(2) && ncand(1) == ncand(2) &&
        ((v.numknownprnt(1) > 0) == (v.numknownprnt(2) > 0))))
    return false;
  for (int l = 1; l <= 10; ++l) {
    sv.threshold(2, l) = sv.threshold(1, l);
    if (v.numknownprnt(2) >= 1) sv.threshold2(2, l) = sv.threshold2(1, l);
  }
  return true;
}

// The simulation data released.
void releasedelta() {
  auto& sv = simuvariables;
  for (auto* a : {&sv.missingrate, &sv.cumdroprate, &sv.cumotherrate, &sv.cumallelefre3}) a->deallocate();
  for (auto* a : {&sv.missingloci, &sv.droperrorloci, &sv.othererrorloci, &sv.locfre3, &sv.podyadloc}) a->deallocate();
  sv.cumulativeallelefre2.deallocate();
  sv.cumgtypefre.deallocate();
  sv.indiv1locus2logl.deallocate();
  sv.indiv1locus3logl.deallocate();
  sv.simcndgtype.deallocate();
  sv.simoffgtype.deallocate();
  sv.simoffgtype2.deallocate();
  sv.podyadlogl3.deallocate();
  sv.cndgtype3.deallocate();
  sv.locuslogl2.deallocate();
  sv.locuslogl3.deallocate();
}

}  // namespace

void determinedeltavalue(std::int32_t kind) {
  auto& v = variables;
  auto& sv = simuvariables;
  // The replicates draw from the per-process stream: process 0 simulates
  // them all, as a run on one process does, so that the thresholds do not
  // depend on the number of processes (the parentage stage shares them).
  const bool simulates = v.threadid == 0;

  // 1. Set-up.
  DeltaRun run;
  run.kind = kind;
  setupdelta(run);

  // 2. The simulated offspring takes the place of offspring 1.
  Borrowed saved;
  saved.save();
  v.offploid(1) = static_cast<std::int8_t>(kind);
  for (int s = 1; s <= 2; ++s) {
    v.indivparent(1, s) = 0;
    if (v.inferparent.allocated()) v.inferparent(1, s) = 0;
  }

  if (v.displayq == 1) {
    screenline("");
    screenline(std::string("Estimating parentage by pairwise approach-") + (kind == 2 ? "Di" : "Ha") +
               "ploid Offspring...");
  }
  // 3. The simulated candidates of each sex.
  const FArray<int, 1> ncand = simulatedcandidates();

  // 4. The replicates of each sex with candidates.
  for (int S = (kind == 1 ? 2 : 1); S <= 2; ++S) {
    if (v.numcandidate(S) <= 0 || !simulates) continue;
    sv.cndgtype3.deallocate();
    if (S == 2 && mothersasfathers(ncand)) break;
    run.S = S;
    run.nS = ncand(S);
    simulatesex(run);
  }

  // 5. Offspring 1 and the loaded structure as they were; the simulation data released.
  saved.restore();
  releasedelta();
}

}  // namespace vorpel
