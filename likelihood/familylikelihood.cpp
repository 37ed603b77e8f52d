// The configuration likelihood driver: the log likelihood of the loaded
// family structure, made of the structure's prior term, the exclusion
// screens and the locus log likelihoods, added in locus order whether the
// loci are split over the processes or not; and its shortcut for clusters of
// one or two offspring.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/parallel.hpp"
#include "control/random.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/engine.hpp"
#include "likelihood/likelihood.hpp"
#include "likelihood/locusmemo.hpp"

namespace vorpel {

namespace {

// Structures beyond these sizes are rejected without any work.
constexpr std::int32_t kMaxParents = 10000;
constexpr std::int32_t kMaxFamilies = 10000;

}  // namespace

// The structure's prior term over N = numchild diploid offspring.
double familyprior() {
  const auto& v = variables;
  auto& lv = likelihoodvar;
  const std::int32_t N = v.numchild;
  if (v.priortype == 1) {
    double sum = v.factorial(N);
    const bool selfing = selfingmodel();
    for (std::int32_t f = 1; f <= lv.numfsibship; ++f) {
      const double term = v.factorial(lv.clusterfamilysize(f));
      sum += term;
      // Selfed families enter twice under the selfing model.
      if (selfing && v.parentjdx(lv.clusterfamily(1, f), 1) == lv.clusterfamily(2, f)) sum += term;
    }
    return -0.0625 * sum;
  }
  if (lv.familypriorconst > 0.0) lv.familypriorconst = gammln(2.25) + gammln(1.5) - gammln(1.25) - gammln(0.25);
  if (N == 0) return 0.0;
  const double n = static_cast<double>(N);
  return (lv.familypriorconst + gammln(0.25 + n) - gammln(2.5 + n)) * n * 0.125;
}

double structurelogl() {
  double logl = 0.0;
  familylikelihood(logl, kImpossibleLogL, 1, 0, 0);
  if (logl > kImpossibleLogL) logl -= familyprior();
  return logl;
}

namespace {

// Runs the screens in the driver's order; false at the first rejection.
// genotypecheckp is collective when the loci are split over the processes,
// so every process reaches it whenever the screens before it passed (they
// read the same data everywhere and decide alike).
bool screenspass(std::int32_t check, std::int32_t skip) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  std::int32_t ok = 1;
  const bool candidatepairs =
      lv.anyknownprtq(2) != 0 && lv.anyknownprtq(3) != 0 && v.locusdomnoerror.allocated() && v.locusdomnoerror(0) >= 1;
  if (v.alldommarkers != 0) {
    if (candidatepairs) genotypecheckpdom(ok);
    return ok == 1;
  }
  if (v.maxobsnumallele > 2 && lv.numfsibship > 1) {
    selfingcheck(ok);
    if (ok != 1) return false;
  }
  locussort(ok, skip);
  if (ok != 1) return false;
  const auto& loc = v.locuscodomnoerrorloc;
  if (check == 1 && loc.allocated() && loc(3) > loc(1)) {
    if (v.genotypecheckq != 0) {
      genotypecheck(ok, std::min(v.numchild, 2 * v.maxobsnumallele - 3));
      if (ok != 1) return false;
    }
    if (lv.anyknownprtq(1) != 0) {
      const bool split = v.numthreads > 1 && v.parallelq != 0;
      genotypecheckp(ok, split ? 1 : 0);
      // Every process must have passed its share of the loci.
      if (split) ok = par::allreduce_sum(ok) / v.numthreads;
      if (ok != 1) return false;
    }
  }
  if (candidatepairs) genotypecheckpdom(ok);
  return ok == 1;
}

// Where one evaluation's locus values come from: replayed from the values the
// memo kept for the structure (a locus beyond them is a miss, and the
// evaluation starts again computing), read from the values the processes
// merged (a locus no process computed is a miss), or computed by the engine
// and, when note is set, noted for the memo, and when slots is set, kept at
// the locus's position in the sum (a position already kept is not computed
// again). early: the sum stops once it falls below the threshold.
struct LocusSource {
  const locusmemo::Values* replay = nullptr;
  std::size_t next = 0;
  bool miss = false;
  locusmemo::Values* note = nullptr;
  FArray<double, 1>* slots = nullptr;
  FArray<std::uint8_t, 1>* known = nullptr;
  bool merged = false;
  bool early = true;
};

// Adds the locus log likelihoods of positions first..last of list to sum;
// false once the sum has fallen below the threshold or the source missed.
// offset: the position in the whole sum of the list's first entry, less one.
bool sumloci(const FArray<std::int32_t, 1>& list, std::int32_t first, std::int32_t last, std::int32_t offset,
             bool twoallele, double threshold, double& sum, LocusSource& src) {
  const auto& v = variables;
  for (std::int32_t k = first; k <= last; ++k) {
    const std::int32_t l = list(k);
    const std::int32_t at = offset + k;
    double x = 0.0;
    if (src.replay != nullptr) {
      if (src.next >= src.replay->locus.size() || src.replay->locus[src.next] != l) {
        src.miss = true;
        return false;
      }
      x = src.replay->value[src.next++];
    } else if (src.slots != nullptr && (*src.known)(at) != 0) {
      x = (*src.slots)(at);
    } else if (src.merged) {
      src.miss = true;
      return false;
    } else {
      const std::int32_t n = twoallele ? 2 : v.obsnumallele(l);
      familylocuslogl(l, n, v.genotypenum(n), x);
      if (src.slots != nullptr) {
        (*src.slots)(at) = x;
        (*src.known)(at) = 1;
      }
    }
    if (src.note != nullptr) {
      src.note->locus.push_back(l);
      src.note->value.push_back(x);
    }
    sum += x;
    if (src.early && sum < threshold) return false;
  }
  return true;
}

// Loci with more than two alleles in the whole sum.
std::int32_t manyallele() {
  const auto& v = variables;
  return v.locus3.allocated() ? std::max(v.locus3(0), 0) : 0;
}

// The locus log likelihoods summed onto sum step by step, with the early
// stop: loci with more than two alleles, then, while the sum is above the
// threshold, the codominant and the dominant two-allele loci, each class in
// its list's order. split: this process's share of each class only.
void locussum(double threshold, double& sum, LocusSource& src, bool split) {
  const auto& v = variables;
  const std::int32_t L3 = manyallele();
  if (L3 > 0) {
    const std::int32_t first = split ? v.l3thread(1) : 1, last = split ? v.l3thread(2) : L3;
    if (!sumloci(v.locus3, first, last, 0, false, threshold, sum, src)) return;
  }
  if ((src.early && !(sum > threshold)) || !v.locus2.allocated() || v.locus2(0) <= 0) return;
  const auto& codom = split ? v.l1thread : v.snploc;
  if (!sumloci(v.locus2, codom(3), codom(4), L3, true, threshold, sum, src)) return;
  sumloci(v.locus2, codom(1), codom(2), L3, true, threshold, sum, src);
}

// The locus sum onto sum with the loci split over the processes, formed as
// one process forms it: each process computes its share (stopping once its
// own part falls below the threshold), the values are merged on every
// process, and every process adds them in the order of the whole sum with
// the early stop. Locus values are at most 0, so a process stops its share
// only beyond the point where the whole sum stops; should a locus still be
// wanting, every process computes the rest of its share and the values are
// merged again. note, when given, receives the values of the whole sum in
// its order, as the one-process sum notes them. Collective.
void splitlocussum(double threshold, double& sum, locusmemo::Values* note) {
  const auto& v = variables;
  const std::int32_t n = manyallele() + (v.locus2.allocated() ? std::max(v.locus2(0), 0) : 0);
  // Positions 1..n of the whole sum; kept from call to call (no allocation
  // while the locus count stays).
  static FArray<double, 1> slots{"split locus values"};
  static FArray<std::uint8_t, 1> known{"split locus marks"};
  if (slots.size(1) != n) {
    slots.reallocate(n);
    known.reallocate(n);
  }
  slots.fill(0.0);
  known.fill(0);
  LocusSource own;
  own.slots = &slots;
  own.known = &known;
  double part = sum;
  locussum(threshold, part, own, true);
  par::allmerge(slots.data(), known.data(), slots.size());
  LocusSource merged;
  merged.slots = &slots;
  merged.known = &known;
  merged.merged = true;
  merged.note = note;
  const double start = sum;
  locussum(threshold, sum, merged, false);
  if (!merged.miss) return;
  own.early = false;
  part = start;
  locussum(threshold, part, own, true);
  par::allmerge(slots.data(), known.data(), slots.size());
  merged.miss = false;
  if (note != nullptr) *note = {};
  sum = start;
  locussum(threshold, sum, merged, false);
}

// The locus sum onto sum, through the memo where the structure may use it:
// a structure scored before replays its kept values (the same sum in the same
// order); otherwise, or when the replay needs a locus it does not hold, the
// loci are computed afresh (split over the processes when split is set) and
// the memo keeps the values of the sum. Every process holds the same values
// of every locus once they are merged, and all see the same evaluations, so
// every memo holds the same entries and a replay, which makes no collective,
// happens on every process alike. Collective when split is set.
void memolocussum(double threshold, double& sum, std::int32_t check, std::int32_t skip, std::int32_t count,
                  bool split) {
  if (count < 0 || !locusmemo::usable()) {
    if (split) {
      splitlocussum(threshold, sum, nullptr);
    } else {
      LocusSource src;
      locussum(threshold, sum, src, false);
    }
    return;
  }
  const double start = sum;
  if (const locusmemo::Values* kept = locusmemo::find(check, skip); kept != nullptr) {
    LocusSource src;
    src.replay = kept;
    locussum(threshold, sum, src, false);
    if (!src.miss) return;
    sum = start;
  }
  locusmemo::Values noted;
  if (split) {
    splitlocussum(threshold, sum, &noted);
  } else {
    LocusSource src;
    src.note = &noted;
    locussum(threshold, sum, src, false);
  }
  locusmemo::record(std::move(noted));
}

// The stop for a log likelihood that is not a number or is infinite.
[[noreturn]] void stopnonfinite(double logl) {
  const std::string text = std::isnan(logl) ? "NaN" : (logl > 0.0 ? "Infinity" : "-Infinity");
  variables.errmsg(1) = ("Error in likelihood calculation, LogL = " + text +
                         "\nPlease report this fault, with the project file, to the maintainers of Vorpel.")
                            .substr(0, 999);
  stoponerror(1, "FamilyLikelihood");
}

// Whether offspring i has neither an assigned candidate nor a known parent
// (always true when the data have no candidates).
bool unparented(std::int32_t i) {
  const auto& v = variables;
  if (v.allcandidate <= 0) return true;
  const auto& inferred = v.inferparentprt;
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (inferred.associated() && inferred(i, s) != 0) return false;
    if (v.indivparent(i, s) > 0) return false;
  }
  return true;
}

// The pair-matrix entry of a two-offspring structure, a < b; false when the
// matrix it needs was not made.
bool pairvalue(std::int32_t a, std::int32_t b, double& logl) {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  auto entry = [&](const FArray<float, 2>& m, std::int32_t x, std::int32_t y) {
    if (!m.allocated()) return false;
    logl = static_cast<double>(m(x, y));
    return true;
  };
  if (lv.numfsibship == 1) {
    if (v.offploid(a) + v.offploid(b) == 3) return entry(v.prbmhsibpair, a, b);
    return entry(v.prbfspair, a, b);
  }
  if (v.nparent(1) == 2 && v.nparent(2) == 2) {
    logl = v.indivlogl(a) + v.indivlogl(b);
    return true;
  }
  if (v.haplodiploid != 0 && (v.offploid(a) == 1 || v.offploid(b) == 1)) {
    // A haploid son has no father: a shared mother makes two sons brothers
    // (their full-sib entry) and a son and a daughter maternal half sibs; a
    // shared father alone leaves the two unrelated.
    if (v.nparent(2) == 1)
      return v.offploid(a) + v.offploid(b) == 2 ? entry(v.prbfspair, a, b) : entry(v.prbmhsibpair, a, b);
    logl = v.indivlogl(a) + v.indivlogl(b);
    return true;
  }
  if (v.nparent(2) == 1 && v.nparent(1) != 1 && v.haplodiploid != 0) return entry(v.prbmhsibpair, a, b);
  return v.prbhspair.allocated() ? entry(v.prbhspair, b, a) : entry(v.prbfspair, b, a);
}

}  // namespace

void usepairwiselogl(std::int32_t& flag, double& logl, std::int32_t count) {
  auto& v = variables;
  const auto& lv = likelihoodvar;
  flag = 0;
  if (!(count == 1 || (count == 2 && v.numsex == 2 && v.allowinbreeding == 0))) return;
  if (lv.numfsibship < 1) return;
  const auto& first = v.familystructure(lv.clusterfamily(1, 1), lv.clusterfamily(2, 1));
  const std::int32_t i = first(1);
  if (!unparented(i)) return;

  if (count == 1) {
    if (v.allowinbreeding == 0) {
      logl = v.indivlogl(i);
    } else {
      const bool selfed = v.numsex == 1 && v.parentjdx(1, 1) != 0;
      double& cache = selfed ? v.inbindivloglself(i) : v.inbindivlogl(i);
      // Not computed yet: the whole structure on this process alone (the
      // caller has switched the split off), prior included.
      if (cache > 0.1) familylikelihood(cache, kImpossibleLogL, 1, 0, -1);
      logl = cache;
    }
    flag = 1;
    return;
  }

  if (v.updateallelefre == 1 || v.maxobsnumallele != 2 || !v.prbfspair.allocated()) return;
  std::int32_t j = 0;
  if (lv.numfsibship == 1) {
    j = first(2);
  } else {
    j = v.familystructure(lv.clusterfamily(1, 2), lv.clusterfamily(2, 2))(1);
  }
  if (!unparented(j)) return;
  if (pairvalue(std::min(i, j), std::max(i, j), logl)) flag = 1;
}

void familylikelihood(double& logl, double threshold, std::int32_t check, std::int32_t skip, std::int32_t count) {
  auto& v = variables;
  const auto& lv = likelihoodvar;
  logl = kImpossibleLogL;
  if (std::max(v.nparent(1), v.nparent(2)) > kMaxParents) return;
  if (count >= 0) {
    std::int32_t flag = 0;
    preparevariable(flag, v.numberfsfamily, 0, 0);
    if (flag != 0) stoponerror(0, "FamilyLikelihood");
  }
  if (v.anymonogamy == 0 && lv.numfsibship > kMaxFamilies) return;
  double prior = familyprior();

  if (count == 1 || count == 2) {
    const std::int32_t saved = v.parallelq;
    v.parallelq = 0;
    std::int32_t flag = 0;
    double value = 0.0;
    usepairwiselogl(flag, value, count);
    v.parallelq = saved;
    if (flag == 1) {
      // The inbred single-offspring cache already holds the prior term.
      logl = count == 1 && v.allowinbreeding != 0 ? value : value + prior;
      return;
    }
  }

  if (!screenspass(check, skip)) return;
  if (selfingmodel()) selfinggen_est();

  double sum = prior;
  memolocussum(threshold, sum, check, skip, count, v.parallelq != 0);
  logl = sum;
  if (std::isnan(logl) || std::abs(logl) > std::numeric_limits<double>::max()) stopnonfinite(logl);
}

}  // namespace vorpel
