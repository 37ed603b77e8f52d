// The result stage driver: every result of the program except the effective
// population size, from the best configuration and the archive of the run
// the search chose.
#include "results/resultstage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "anneal/anneal.hpp"
#include "config/config.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "control/sorting.hpp"
#include "control/workshare.hpp"
#include "likelihood/genotypeinference.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/inbreeding.hpp"
#include "results/clone.hpp"
#include "results/errorrate.hpp"
#include "results/familyprob.hpp"
#include "results/genotypes.hpp"
#include "results/results.hpp"

namespace vorpel {

namespace {

// Largest family number of either parent column of the best configuration.
std::int32_t largestfamily() {
  const auto& v = variables;
  std::int32_t top = std::max(v.btnumfamily(1), v.btnumfamily(2));
  for (std::int32_t k = 1; k <= v.smplsize; ++k) top = std::max({top, v.btindivloc(k, 1), v.btindivloc(k, 2)});
  return top;
}

// Regrows a scratch table of the search to at least rows rows, keeping its columns.
void regrow(FArray<std::int32_t, 2>& t, std::int32_t rows, std::int32_t cols) {
  if (t.allocated() && t.ubound(1) >= rows) return;
  if (t.allocated()) cols = std::max<std::int32_t>(cols, static_cast<std::int32_t>(t.ubound(2)));
  t.reallocate(rows, cols);
}

// Genotype-inference set-up: family parents and representatives in
// indivloc2, families present per column in indivloc3 (monoecious), the
// offspring sorted by cluster in indivloc1 and the cluster ends e(0..C).
void setupgenotypeinference(FArray<std::int32_t, 1>& ends) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const std::int32_t F = largestfamily();
  regrow(a.indivloc2, std::max(F, n), 4);
  regrow(a.indivloc3, std::max(F, n), 2);
  for (std::int32_t s = 1; s <= 2; ++s) {
    for (std::int32_t f = 1; f <= F; ++f) {
      a.indivloc2(f, s) = 0;
      a.indivloc2(f, s + 2) = 0;
      if (v.numsex == 1) a.indivloc3(f, s) = 0;
    }
    for (std::int32_t k = 1; k <= n; ++k) {
      const std::int32_t f = v.btindivloc(k, s);
      if (a.indivloc2(f, s) < 1) {
        if (v.btinferparent(k, s) > 0) a.indivloc2(f, s) = v.btinferparent(k, s);
        if (v.indivparent(k, s) > 0) a.indivloc2(f, s) = v.indivparent(k, s);
      }
      if (v.numsex == 1) a.indivloc3(f, s) = 1;
      // Representative: the first diploid member, else the last member.
      auto& rep = a.indivloc2(f, s + 2);
      if (rep == 0 || v.offploid(rep) != 2) rep = k;
    }
  }

  const std::int32_t C = v.btnumfamily(3);
  FArray<std::int32_t, 1> order{"order"};
  order.allocate(n);
  if (C != 1) {
    FArray<double, 1> key{"key"};
    key.allocate(n);
    for (std::int32_t k = 1; k <= n; ++k) key(k) = k + static_cast<double>(v.btindivloc(k, 3)) * n;
    indexx(n, key, order);
  } else {
    for (std::int32_t k = 1; k <= n; ++k) order(k) = k;
  }
  for (std::int32_t r = 1; r <= n; ++r) {
    const std::int32_t k = order(r);
    for (std::int32_t j = 1; j <= 3; ++j) a.indivloc1(r, j) = v.btindivloc(k, j);
    a.indivloc1(r, 4) = k;
  }
  ends.reallocate(Bounds(0, std::max(C, 1)));
  ends.fill(0);
  if (C < 2) {
    ends(1) = n;
    return;
  }
  for (std::int32_t k = 1; k <= n; ++k) ++ends(v.btindivloc(k, 3));
  for (std::int32_t c = 1; c <= C; ++c) ends(c) += ends(c - 1);
}

void allocategenotypetables() {
  const auto& v = variables;
  auto& w = writevar;
  const std::int32_t n = v.smplsize;
  const std::int32_t g = std::max(v.numestgenotype, 1);
  const std::int32_t parents = (3 - v.numsex) * n;
  w.estprntgtype.reallocate(2, g, parents, 2);
  w.estprntgtypeprb.reallocate(g, parents, 2);
  w.estchildgtypeprb.reallocate(n, g);
  w.estchildgtype.reallocate(n, g, 2);
  w.prntglogl.reallocate(2, 2, 3);
}

void cleargenotypetables() {
  auto& w = writevar;
  w.estprntgtype.fill(0);
  w.estprntgtypeprb.fill(0.0f);
  w.estchildgtypeprb.fill(0.0f);
  w.estchildgtype.fill(0);
}

// Genotypes and allele frequencies inferred locus by locus over the clusters
// the search produced; updated(a, l) receives the new frequencies.
void genotypeloop(const FArray<std::int32_t, 1>& ends, FArray<double, 2>& updated) {
  auto& v = variables;
  auto& a = annealvariables;
  const bool countalleles = v.popallelefreknownq == 0;
  FArray<double, 1> counts, total;
  counts.allocate(std::max(v.maxobsnumallele, 1));
  total.allocate(std::max(v.maxobsnumallele, 1));
  std::int32_t first = 0, last = 0;
  par::block(v.numloci, first, last);
  std::int32_t ticks = 0;
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    if (v.displayq == 1) writeprogress(ticks, 50);
    if (l < first || l > last || v.obsnumallele(l) < 2) continue;
    if (v.fulllikelihoodmethodq == 0) cleargenotypetables();
    if (countalleles) total.fill(0.0);
    writevar.prntglogl.fill(1.0);
    for (std::int32_t c = 1; c <= ends.ubound(1); ++c) {
      const std::int32_t m = ends(c) - ends(c - 1);
      if (m <= 0 || (m > 10000 && v.fulllikelihoodmethodq == 0)) continue;
      v.indivorder = view(v.number1tgt, ends(c - 1) + 1, m);
      std::int32_t count = 0, largest = 0;
      familybuild(view(a.indivloc1), 0, m, 1, count, largest, 1, 0, 0, 0);
      std::int32_t failed = 0;
      preparevariable(failed, v.numberfsfamily, l, 0);
      if (failed != 0) stoponerror(0, "Output");
      counts.fill(0.0);
      genotypeinference(l, countalleles ? 1 : 0, 1, counts, v.obsnumallele(l), 1, view(v.btindivloc),
                        view(v.btinferparent));
      if (countalleles)
        for (std::int32_t k = 1; k <= v.obsnumallele(l); ++k) total(k) += counts(k);
    }
    v.indivorder = view(v.number1tgt);
    if (countalleles) {
      recomputeallelefre(l, total);
      for (std::int32_t k = 1; k <= v.obsnumallele(l); ++k) updated(k, l) = total(k);
    }
    if (v.locuserror(l) == 1 && v.allowclone == 1) inferclonegtype(l);
    for (std::int32_t kind = 0; kind <= 2; ++kind) writeinferredgtype(kind, l);
  }
  closeinferredgtype();
  if (v.displayq == 1 && ticks > 49) screenline("\r  Done for all loci.");
}

// The precision of the run, as the likelihood precision setting gives it.
void restoreprecision() {
  auto& v = variables;
  if (v.likelihoodprecision < 1) {
    v.prec1 = 0.05;
    v.prec3 = 0.005;
  } else {
    v.prec1 = std::pow(0.1, 2.0 * v.likelihoodprecision);
    v.prec3 = 0.1 * v.prec1;
  }
}

// The current configuration made the best one; the error rates estimated on it.
void errorratestage() {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  for (std::int32_t k = 1; k <= n; ++k) {
    v.crindivloc(k, 1) = v.btindivloc(k, 1);
    v.crindivloc(k, 2) = v.btindivloc(k, 2);
    v.inferparent(k, 1) = v.btinferparent(k, 1);
    v.inferparent(k, 2) = v.btinferparent(k, 2);
  }
  for (std::int32_t j = 1; j <= 3; ++j) v.crnumfamily(j) = v.btnumfamily(j);
  (void)a;

  std::int32_t flag = 0;
  if (v.errestimate >= 1) {
    flag = v.fulllikelihoodmethodq == 1 ? 2 : 1;
    FArray<std::int16_t, 1> maxhalfsib;
    maxhalfsib.allocate(4);
    setinitconfiglogl(flag, maxhalfsib);
    setinitcluster();
    if (flag == 1)
      for (std::int32_t c = 1; c <= v.crnumfamily(3); ++c)
        if (v.crfamilylogl(c) < -1e100) flag = 0;
  }
  if (v.displayq == 1) {
    screenline("");
    screenline("Estimating genotyping error rates...");
  }
  if (v.threadid == 0) errorratefileheader();
  if (flag != 0 && v.errestimate != 0) {
    FArray<double, 2> table;
    estimateerrorrates(table);
  }
}

}  // namespace

void output() {
  auto& v = variables;
  auto& w = writevar;
  const std::int32_t n = v.smplsize;
  // Without an archived configuration there is no best one to report.
  if (annealvariables.configarchive.empty() || !v.btindivloc.allocated()) return;

  // 1. Work data.
  FArray<std::int32_t, 2> known;
  FArray<std::int32_t, 1> searchclusters, reclustered;
  FArray<double, 1> prob, inc, exc;
  FArray<double, 2> updated;
  stoponoutofmemory("Output", [&] {
    known.allocate(n, 2);
    prob.allocate(std::max(v.btnumfamily(3), 1));
    inc.allocate(n);
    exc.allocate(n);
    if (v.allowclone == 1) {
      // Every offspring its own clone until clone inference says otherwise.
      w.cloneconfig.reallocate(n);
      for (std::int32_t k = 1; k <= n; ++k) w.cloneconfig(k) = k;
    }
  });
  v.indivorder = view(v.number1tgt);

  // 2. The best configuration prepared, the parents labelled.
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t k = 1; k <= n; ++k) known(k, s) = v.indivparent(k, s);
  preparebestconfig(known, searchclusters);
  if (v.displayq == 1) {
    screenline("");
    screenline("Preparing & outputing results...");
  }
  setbestparentid();

  // 3. Cluster probabilities.
  findfamilyprob(prob);
  if (v.threadid == 0) writebestcluster(prob);

  // 4. Full-sib family probabilities and the selfing estimate (-1: none).
  std::array<double, 3> selfing{-1.0, -1.0, -1.0};
  if (v.compfsprob == 1) {
    findfsfamilyprob(inc, exc, n, selfing);
    if (v.threadid == 0) writebestfsfamily(inc, exc);
  }

  // 5. The best configuration in offspring and in sorted order.
  if (v.threadid == 0) writebestconfig();

  // 6. Archive-weighted files, with the known parents as read.
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t k = 1; k <= n; ++k) v.indivparent(k, s) = known(k, s);
  archiveconfigwrite();

  // 7. Inbreeding and selfing.
  if (v.allowinbreeding == 1) {
    double fis = 0.0, idself = -1.0;
    if (v.numsex == 1) {
      initialinbcoe(fis);
      idself = identity();
    }
    if (v.threadid == 0) writeinbreeding(selfing, fis, idself);
  }

  // 8. Genotype inference works on the clusters the search produced.
  v.inferparentprt = view(v.btinferparent);
  if (v.unknowngen == 1) {
    reclustered.reallocate(n);
    for (std::int32_t k = 1; k <= n; ++k) {
      reclustered(k) = v.btindivloc(k, 3);
      v.btindivloc(k, 3) = searchclusters(k);
    }
  }

  // 9. Set-up of the genotype inference.
  FArray<std::int32_t, 1> ends;
  stoponoutofmemory("Output", [&] {
    allocategenotypetables();
    setupgenotypeinference(ends);
    if (v.popallelefreknownq == 0) {
      updated.allocate(std::max(v.maxobsnumallele, 1), std::max(v.numloci, 1));
      for (std::int32_t l = 1; l <= v.numloci; ++l)
        for (std::int32_t k = 1; k <= v.obsnumallele(l); ++k) updated(k, l) = v.obsallelefre(l)(k);
    }
  });
  if (v.prec1 < 0.01) {
    v.prec1 = 0.01;
    v.prec3 = 0.001;
  }
  if (v.displayq == 1 && v.allelefreest == 1) {
    screenline("Inferring genotypes and allele frequencies...");
    screenline("  Locus: 1 - " + itoc(v.numloci));
  }
  v.parallelq = 0;
  for (std::int32_t kind = 0; kind <= 2; ++kind) writeinferredgtype(kind, 0);

  // 10, 11. The genotype loop over this process's loci.
  if (v.allelefreest == 1)
    genotypeloop(ends, updated);
  else
    closeinferredgtype();

  // 12. The run's precision and the reclustered clusters back.
  restoreprecision();
  if (v.unknowngen == 1)
    for (std::int32_t k = 1; k <= n; ++k) v.btindivloc(k, 3) = reclustered(k);
  v.indivlocprt = view(v.btindivloc);

  // 13. Updated allele frequencies, a part on every process.
  if (v.popallelefreknownq == 0 && v.allelefreest == 1) writeallelefreq(updated);

  // 14, 15. The best configuration becomes the current one; error rates.
  if (v.numthreads > 1) par::barrier();
  v.locus2logl.deallocate();
  errorratestage();
}

}  // namespace vorpel
