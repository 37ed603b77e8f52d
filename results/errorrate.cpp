// Marker error-rate estimation of the result stage: the per-locus objective,
// the runs of the minimiser with their interval searches, the sharing of the
// loci among the processes and the ".ErrorRate" file.
#include "results/errorrate.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/minimisers.hpp"
#include "control/outputfile.hpp"
#include "control/packedstore.hpp"
#include "control/parallel.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/errormodel.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/initialfsprob.hpp"

namespace vorpel {

namespace {

constexpr double kObjectiveCap = 1e100;
// Rates below this count as zero: such a rate is not estimated.
constexpr double kRateFloor = 1e-8;

// Positions in a locus's column of the table.
constexpr int kDropEst = 1, kDropLow = 2, kDropUp = 3, kDropStart = 4, kOtherEst = 5;

// ln P(g) summed over the candidates of both sexes left unassigned and typed
// at locus l, each genotype's probability computed once (per ploidy).
double unassignedcandidatelogl(std::int32_t l) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t k = v.obsnumallele(l);
  FArray<double, 1> cache;
  cache.allocate(Bounds(0, std::max(v.maxnumgenotype, 3)));
  cache.fill(1.0);  // 1.0: not computed yet (a probability is at most 1, its log at most 0)
  double sum = 0.0;
  // A monoecious candidate is one individual in both lists: counted once.
  const std::int32_t lastsex = v.numsex == 1 ? 1 : 2;
  for (std::int32_t s = 1; s <= lastsex; ++s) {
    if (s == 2 && v.haplodiploid == 1 && v.ploidy(1) != v.ploidy(2)) cache.fill(1.0);
    const std::int32_t first = (s - 1) * v.numcandidate(1);
    for (std::int32_t c = 1; c <= v.numcandidate(s); ++c) {
      if (a.unassignedcnd(c, s) <= 0) continue;
      std::int16_t g = 0;
      getgtype(g, v.cndgtype2(l), first + c, k, v.l23g);
      if (g <= 0) continue;
      if (cache(g) > 0.0) {
        double p = 0.0;
        probsinglegtype(v.inbreeding, v.ploidy(s), l, {v.genotypeid(1, g), v.genotypeid(2, g)}, p);
        cache(g) = p <= kTinyProb ? kImpossibleLogL : std::log(p);
      }
      sum += cache(g);
    }
  }
  return sum;
}

std::string ratetext(double x) {
  return trimboth(fio::fmt_f(x, 8, 4));
}

}  // namespace

// Writes the rates of locus l and rebuilds its error-model and
// genotype-probability tables. Two caches of a two-allele locus hold values
// computed under the old rates: its entries of the single-genotype cache are
// cleared, and its column of genotype frequencies (with the candidates'
// observation probabilities) is made afresh.
void setlocusrates(std::int32_t l, double drop, double other) {
  auto& v = variables;
  v.droprate(l) = drop;
  v.othererrorrate(l) = other;
  phenotypegivengenotype(l, l);
  initialfsprob(2, l, l);
  const std::int32_t pos = v.locus2loc.allocated() ? v.locus2loc(l) : 0;
  if (pos <= 0) return;
  if (v.locus2logl.allocated())
    for (std::int32_t k = 1; k <= 3; ++k) v.locus2logl(k, pos) = 1.0;
  computegtypefre(pos, pos);
}

void errorrateprecision(std::int32_t nf, std::int32_t nm, double e, double& prec1, double& prec3) {
  double p = 0.05 * std::pow(0.6, variables.likelihoodprecision);
  if (p < 0.01 && nf > 10 && nm > 10) p = 0.01;
  p *= std::exp(3.0 * e);
  if (p > 0.5 || std::isnan(p)) {
    prec1 = 0.5;
    prec3 = 0.05;
  } else {
    prec1 = p;
    prec3 = 0.1 * p;
  }
}

void setmonoprnt(std::int32_t c) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t k = v.indivclusterindex(c);
  const bool all = v.nparent(1) + v.nparent(2) < 3 || !v.indivcluster1.allocated() || !v.indivcluster1(k).allocated();
  const FArray<std::int16_t, 1>& members = all ? v.indivcluster(k) : v.indivcluster1(k);
  const auto m = static_cast<std::int32_t>(members.size(1));

  const std::int32_t rows = std::max(v.nparent(1), v.nparent(2));
  if (!v.parentjdx.allocated() || v.parentjdx.ubound(1) < rows || v.parentjdx.ubound(2) < 2) {
    v.parentjdx.deallocate();
    v.parentjdx.allocate(rows, 2);
  }
  for (std::int32_t f = 1; f <= v.nparent(1); ++f) v.parentjdx(f, 1) = 0;
  for (std::int32_t j = 1; j <= v.nparent(2); ++j) v.parentjdx(j, 2) = 0;

  // A one-offspring cluster has local ids 1 whatever the slot tables hold.
  const bool single = a.clustersizet(c) < 2;
  auto localid = [&](std::int32_t x, std::int32_t s) { return single ? 1 : a.indivclusterid(x, s); };
  // The local mother index of every maternal family, first occurrence kept.
  for (std::int32_t j = 1; j <= m; ++j) {
    const std::int32_t x = members(j);
    std::int32_t& note = a.selectedprntidxq3(v.crindivloc(x, 2));
    if (note == 0) note = localid(x, 2);
  }
  // An individual acting as a father of one family and a mother of another.
  for (std::int32_t j = 1; j <= m; ++j) {
    const std::int32_t x = members(j);
    const std::int32_t mother = a.selectedprntidxq3(v.crindivloc(x, 1));
    if (mother <= 0) continue;
    const std::int32_t father = localid(x, 1);
    v.parentjdx(father, 1) = mother;
    v.parentjdx(mother, 2) = father;
  }
  for (std::int32_t j = 1; j <= m; ++j) a.selectedprntidxq3(v.crindivloc(members(j), 2)) = 0;
}

double loglerrorrate(const FArray<double, 1>& x) {
  auto& v = variables;
  const std::int32_t l = v.locerrrateupdate(1);
  const std::int32_t kind = v.locerrrateupdate(2);
  const auto& r = v.rangeerrorrate;
  // A point outside the limits (or not a number) is not evaluated.
  if (!(x(1) >= r(1, 1) && x(1) <= r(2, 1))) return kObjectiveCap;
  if (kind == 3 && !(x(2) >= r(1, 2) && x(2) <= r(2, 2))) return kObjectiveCap;

  double drop = v.droprate(l);
  double other = v.othererrorrate(l);
  if (kind == 1 || kind == 3) drop = x(1);
  if (kind == 2) other = x(1);
  if (kind == 3) other = x(2);
  setlocusrates(l, drop, other);

  double f = 0.0;
  for (std::int32_t i = 1; i <= v.numerrorrate; ++i) f += x(i);

  const std::int32_t k = v.obsnumallele(l);
  for (std::int32_t c = 1; c <= v.btnumfamily(3); ++c) {
    familybuild0(c, 0);
    if (v.numsex == 1) setmonoprnt(c);
    std::int32_t flag = 0;
    preparevariable(flag, 0, l, 0);
    if (flag != 0) {
      v.errmsg.fill("");
      stoponerror(0, "LogLErrorRate Function");
    }
    errorrateprecision(v.nparent(1), v.nparent(2), v.othererrorrate(l), v.prec1, v.prec3);
    double logl = 0.0;
    familylocuslogl(l, k, numgenotypes(k), logl);
    f -= logl;
  }
  if (v.allcandidate > 0) f -= unassignedcandidatelogl(l);

  const double d = std::fabs(f - v.loglerrorrateconst);
  if (!(d <= kObjectiveCap)) return kObjectiveCap;
  return d;
}

void errorratefileheader() {
  fio::RecordWriter out(outputfile(".ErrorRate"));
  out.line(
      "MarkerID,StartDropRate,DropRateEst,DropRateCI95LB,DropRateCI95UB,StartOtherErrorRate,OtherErrorRateEst,"
      "OtherErrorRateCI95LB,OtherErrorRateCI95UB");
  out.finish("Output");
}

void errorratefilelines(const FArray<double, 2>& table) {
  const auto& v = variables;
  fio::RecordWriter out(outputfile(".ErrorRate"), fio::RecordWriter::Mode::append);
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    if (v.obsnumallele(l) < 2) continue;
    if (!(table(kDropStart, l) >= kRateFloor || table(kDropStart + 4, l) >= kRateFloor)) continue;
    out.text(trimboth(v.markerid(l)));
    for (int base : {0, 4})
      for (int pos : {kDropStart, kDropEst, kDropLow, kDropUp}) out.text(",").text(ratetext(table(base + pos, l)));
    out.endrecord();
  }
  out.finish("Output");
}

namespace {

// One minimisation: powell over loglerrorrate; false when it ran into its
// iteration limit.
bool minimise(std::int32_t order, FArray<double, 1>& x, FArray<double, 2>& xi, double tol, double& f) {
  const std::int32_t n = variables.numerrorrate;
  std::int32_t iter = 0;
  bool limit = false;
  powell(order, x, xi, n, n, tol, iter, f, errorrateobjective, &limit);
  return !limit;
}

// Estimates, then bounds, the free rates of locus l (kind 1..3) into column l
// of the table; false when a minimisation did not converge.
// Draws of the shared stream set aside for the starting points of one
// locus: two per free rate in each of at most 20 minimisations.
constexpr std::int32_t kStartDraws = 80;

// starts: the locus's kStartDraws draws, taken in order.
bool estimatelocus(std::int32_t l, std::int32_t kind, double U, FView<const double> starts, FArray<double, 2>& table) {
  auto& v = variables;
  const std::int32_t n = kind == 3 ? 2 : 1;
  v.locerrrateupdate(1) = l;
  v.locerrrateupdate(2) = kind;
  v.numerrorrate = n;
  v.loglerrorrateconst = 0.0;
  auto& r = v.rangeerrorrate;
  for (std::int32_t i = 1; i <= n; ++i) {
    r(1, i) = 0.0;
    r(2, i) = U;
  }
  // Table row of free rate i: the dropout rate unless only the other-error rate is free.
  auto base = [&](std::int32_t i) { return (kind == 2 || i == 2) ? 4 : 0; };

  FArray<double, 1> x, best;
  FArray<double, 2> xi;
  x.allocate(n);
  best.allocate(n);
  xi.allocate(n, n);
  double fbest = 1e300;
  std::int32_t draw = 0;
  for (std::int32_t run = 1; run <= 20; ++run) {
    xi.fill(0.0);
    for (std::int32_t i = 1; i <= n; ++i) {
      x(i) = starts(++draw) * 5e-6;
      xi(i, i) = starts(++draw) * 1e-4;
    }
    double f = 0.0;
    if (!minimise(run % 2, x, xi, 1e-5, f)) return false;
    if (std::fabs(f - fbest) < 0.01) break;
    if (f < fbest) {
      fbest = f;
      for (std::int32_t i = 1; i <= n; ++i) best(i) = x(i);
    }
  }
  for (std::int32_t i = 1; i <= n; ++i) table(base(i) + kDropEst, l) = best(i);
  // The interval: where the objective rises 2 units above its minimum.
  v.loglerrorrateconst = fbest + 2.0;

  for (std::int32_t D = 1; D <= 2; ++D) {
    FArray<double, 1> bound;
    bound.allocate(n);
    if (D == 1 && table(kDropEst, l) < 1e-4 && table(kOtherEst, l) < 1e-4) {
      bound.fill(0.0);
    } else {
      for (std::int32_t i = 1; i <= n; ++i) {
        if (D == 1) {
          r(2, i) = best(i);
          if (r(1, i) < 0.0) r(1, i) = 0.0;
        } else {
          r(1, i) = best(i);
          r(2, i) = U;
        }
      }
      // The minimum from each start point k and its value.
      FArray<FArray<double, 1>, 1> point{"point"};
      FArray<double, 1> f{"f"};
      point.allocate(n);
      f.allocate(n);
      for (std::int32_t k = 1; k <= n; ++k) {
        auto& p = point(k);
        p.allocate(n);
        p(1) = 0.01 * r(2, 1) + 0.99 * r(1, 1);
        if (n == 2) p(2) = 0.99 * r(1, 2) + 0.01 * r(2, 2);
        xi.fill(0.0);
        for (std::int32_t i = 1; i <= n; ++i) xi(i, i) = 0.01;
        if (!minimise(k - 1, p, xi, 1e-4, f(k))) return false;
      }
      if (n == 1) {
        bound(1) = point(1)(1);
      } else if (f(2) > f(1) + 0.01) {
        for (std::int32_t i = 1; i <= n; ++i) bound(i) = point(1)(i);
      } else if (f(1) > f(2) + 0.01) {
        for (std::int32_t i = 1; i <= n; ++i) bound(i) = point(2)(i);
      } else {
        for (std::int32_t i = 1; i <= n; ++i)
          bound(i) = D == 1 ? std::min(point(1)(i), point(2)(i)) : std::max(point(1)(i), point(2)(i));
      }
    }
    if (kind == 3) {
      // A bound within 2.5% of its estimate sits on the flat part of the
      // profile: the interval reaches the limit of this pass.
      for (std::int32_t i = 1; i <= n; ++i) {
        const double s = 0.025 * (bound(i) + best(i));
        if (s >= kRateFloor && s > std::fabs(bound(i) - best(i))) bound(i) = r(D, i);
      }
    }
    for (std::int32_t i = 1; i <= n; ++i) table(base(i) + kDropEst + D, l) = bound(i);
  }
  return true;
}

}  // namespace

void estimateerrorrates(FArray<double, 2>& table) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t np = par::size();
  const std::int32_t rank = par::rank();
  if (np > 1) par::barrier();

  // Rates may reach 1 unless some cluster is very large.
  std::int32_t largest = 0;
  for (std::int32_t c = 1; c <= v.btnumfamily(3); ++c)
    largest = std::max({largest, a.clustersize(1, c), a.clustersize(2, c)});
  const double U = largest <= 200 ? 1.0 : 0.5;

  // Loci of this process: a block of b, process 0 also the remainder (or all).
  const std::int32_t b = v.numloci / np;
  std::int32_t first = 1, last = v.numloci;
  if (b > 0 && np > 1) {
    first = rank * b + 1;
    last = (rank + 1) * b;
  } else if (rank != 0) {
    first = 1;
    last = 0;
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges{{first, last}};
  if (b > 0 && np > 1 && rank == 0) ranges.emplace_back(b * np + 1, v.numloci);

  // Candidates that neither the best configuration nor the known parents place.
  v.inferparentprt = view(v.btinferparent);
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (v.numcandidate(s) <= 0) continue;
    if (!a.unassignedcnd.allocated() || a.unassignedcnd.ubound(1) < v.numcandidate(s)) {
      FArray<std::int8_t, 2> grown;
      grown.allocate(std::max(v.numcandidate(1), v.numcandidate(2)), 2);
      grown.fill(0);
      a.unassignedcnd = std::move(grown);
    }
    for (std::int32_t c = 1; c <= v.numcandidate(s); ++c) a.unassignedcnd(c, s) = 1;
    for (std::int32_t k = 1; k <= v.smplsize; ++k)
      if (v.btinferparent(k, s) > 0) a.unassignedcnd(v.btinferparent(k, s), s) = 0;
    for (std::int32_t c = 1; c <= v.numcandidate(s); ++c)
      if (v.knownprntq(c, s) > 0) a.unassignedcnd(c, s) = 0;
  }
  if (v.numsex == 1)
    // Candidate c of either list is one individual: unassigned only when
    // placed in neither role.
    for (std::int32_t c = 1; c <= v.numcandidate(1); ++c) {
      const std::int8_t both = a.unassignedcnd(c, 1) > 0 && a.unassignedcnd(c, 2) > 0 ? 1 : 0;
      a.unassignedcnd(c, 1) = a.unassignedcnd(c, 2) = both;
    }
  v.fsscaleq = 0;
  std::int32_t ticks = 0;

  // The starting points of every locus, drawn on every process in locus
  // order before the loci are divided: a locus's estimate does not depend on
  // which process makes it or on the loci before it, and the shared stream
  // stays the same on every process.
  FArray<double, 2> starts{"error-rate starts"};
  starts.allocate(kStartDraws, std::max(v.numloci, 1));
  for (std::int32_t l = 1; l <= v.numloci; ++l)
    for (std::int32_t k = 1; k <= kStartDraws; ++k) starts(k, l) = ran2();

  table.reallocate(8, std::max(v.numloci, 1));
  for (const auto& [l1, l2] : ranges) {
    for (std::int32_t l = l1; l <= l2; ++l) {
      const double d = v.droprate(l);
      const double e = v.othererrorrate(l);
      for (int k = 1; k <= 4; ++k) {
        table(k, l) = d;
        table(k + 4, l) = e;
      }
      if (v.obsnumallele(l) < 2) continue;
      const bool dominant = v.dominantmarker(l) == 1;
      std::int32_t kind = 0;
      if (d >= kRateFloor && e >= kRateFloor)
        kind = dominant ? 2 : 3;
      else if (d >= kRateFloor)
        kind = dominant ? 0 : 1;
      else if (e >= kRateFloor)
        kind = 2;
      if (kind == 0) continue;
      if (v.displayq == 1) writeprogress(ticks, 10);
      if (!estimatelocus(l, kind, U, column(starts, l), table)) {
        // The search did not settle: the locus keeps the rates it was given.
        for (int k = 1; k <= 4; ++k) {
          table(k, l) = d;
          table(k + 4, l) = e;
        }
        setlocusrates(l, d, e);
        if (v.displayq == 1) {
          screenline("");
          screenline("Warning: error rates of marker " + trimboth(v.markerid(l)) +
                     " not estimated (no convergence); the given rates are kept.");
        }
        sleeping(1);
      }
    }
  }
  if (v.displayq == 1 && ticks > 9) screenline("\r  Done for all loci.");
  // The minimiser leaves each locus it estimated at its last trial rates: the
  // given rates and their tables are put back, so that the stages after this
  // one score every locus alike on every process, whatever the number of
  // processes.
  for (const auto& [l1, l2] : ranges)
    for (std::int32_t l = l1; l <= l2; ++l)
      if (v.droprate(l) != table(kDropStart, l) || v.othererrorrate(l) != table(kDropStart + 4, l))
        setlocusrates(l, table(kDropStart, l), table(kDropStart + 4, l));

  // Process 0 collects every block: process r's loci r b + 1 .. (r + 1) b.
  if (np > 1 && b > 0) {
    const std::size_t count = static_cast<std::size_t>(b) * 8;
    std::vector<double> send(&table(1, rank * b + 1), &table(1, rank * b + 1) + count);
    std::vector<double> recv(rank == 0 ? count * static_cast<std::size_t>(np) : 0);
    par::gather(send.data(), count, recv.data(), 0);
    if (rank == 0) std::copy(recv.begin(), recv.end(), &table(1, 1));
  }

  if (rank == 0) {
    errorratefilelines(table);
    if (v.showq == 1) screenwrite(v.blkln, "(A)");
  }
}

}  // namespace vorpel
