// Allele-frequency update during the search (see alleleupdate.hpp): the
// re-estimation from the best configuration, the blend and the exchange of
// the new frequencies, the frequency file, the refresh of every quantity that
// depends on the frequencies, the acceptance test with its rollback, and the
// rescoring of the archive.
#include "anneal/alleleupdate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <span>
#include <string_view>
#include <vector>

#include "anneal/anneal.hpp"
#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "config/prior.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "control/text.hpp"
#include "control/workshare.hpp"
#include "likelihood/genotypeinference.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/pairmatrix.hpp"

namespace vorpel {

namespace {

bool showing() {
  return variables.threadid == 0 && variables.displayq == 1;
}

// A message of the update on a line of its own (process 0, display on): the
// progress line the search leaves open ends first.
void announce(std::string_view text) {
  if (!showing()) return;
  screenline("");
  screenline(text);
}

// Rows of the frequency copies: every locus keeps at least two values.
std::int32_t frequencyrows() {
  return std::max(variables.maxobsnumallele, 2);
}

// The working frequencies of every locus, column l holding locus l.
void savefrequencies(FArray<double, 2>& saved) {
  const auto& v = variables;
  saved.allocate(frequencyrows(), std::max(v.numloci, 1));
  for (std::int32_t l = 1; l <= v.numloci; ++l)
    for (std::int64_t a = 1; a <= v.obsallelefre(l).size(); ++a) saved(a, l) = v.obsallelefre(l)(a);
}

void restorefrequencies(const FArray<double, 2>& saved) {
  auto& v = variables;
  for (std::int32_t l = 1; l <= v.numloci; ++l)
    for (std::int64_t a = 1; a <= v.obsallelefre(l).size(); ++a) v.obsallelefre(l)(a) = saved(a, l);
}

// New frequencies of this process's loci from the expected allele counts of
// the parents of every cluster of the best configuration, blended with the
// frequencies at entry (saved) and the initial ones, then shared.
void reestimate(const FArray<double, 2>& saved) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const std::int32_t K = frequencyrows();

  // The best configuration's rows ordered by cluster, ties by offspring number.
  FArray<double, 1> key{"update keys"};
  key.allocate(n);
  FArray<std::int32_t, 1> order{"update order"};
  order.allocate(n);
  for (std::int32_t i = 1; i <= n; ++i) key(i) = v.btindivloc(i, 3) + i * 1e-11;
  indexx(n, key, order);
  for (std::int32_t r = 1; r <= n; ++r) {
    const std::int32_t i = order(r);
    for (std::int32_t j = 1; j <= 3; ++j) a.indivloc1(r, j) = v.btindivloc(i, j);
    a.indivloc1(r, 4) = i;
  }
  announce("Updating allele frequency...");

  const std::vector<std::int32_t> loci = updateloci();
  FArray<double, 2> total{"update total"};
  total.allocate(K, std::max(v.numloci, 1));
  total.fill(0.0);
  FArray<double, 1> counts{"update counts"};
  counts.allocate(K);
  v.inferparentprt = view(v.btinferparent);
  std::int32_t ticks = 0;
  for (std::int32_t r = 1; r <= n;) {
    std::int32_t m = 1;
    while (r + m <= n && a.indivloc1(r + m, 3) == a.indivloc1(r, 3)) ++m;
    v.indivorder = view(v.number1tgt, r, m);
    std::int32_t count = 0, largest = 0;
    familybuild(view(a.indivloc1), 0, m, 1, count, largest, 1, 0, 0, 0);
    std::int32_t failed = 0;
    preparevariable(failed, v.numberfsfamily, 0, 0);
    if (failed != 0) stoponerror(0, "Update");
    for (const std::int32_t l : loci) {
      if (v.displayq == 1) writeprogress(ticks, 100000);
      genotypeinference(l, 1, 0, counts, v.obsnumallele(l), 0, view(v.btindivloc), view(v.btinferparent));
      for (std::int32_t k = 1; k <= v.obsnumallele(l); ++k) total(k, l) += counts(k);
    }
    r += m;
  }
  v.indivorder = view(v.number1tgt);
  if (ticks > 99999 && v.showq == 1) screenwrite(v.blkln, "(A)");

  FArray<std::uint8_t, 1> own{"update own"};
  own.allocate(std::max(v.numloci, 1));
  own.fill(0);
  for (const std::int32_t l : loci) {
    const std::int32_t k = v.obsnumallele(l);
    FArray<double, 1> c{"update estimate"};
    c.allocate(k);
    for (std::int32_t j = 1; j <= k; ++j) c(j) = total(j, l);
    recomputeallelefre(l, c);
    blendallelefre(l, view(c), column(saved, l, k));
    own(l) = 1;
  }
  if (v.numthreads > 1) exchangeallelefre(view(own));
}

// Everything computed from the frequencies: genotype frequencies of this
// process's two-allele loci, candidate and single-offspring log likelihoods;
// candterm and bestcand: the candidate terms of the current and the best
// configuration. Leaves inferparentprt on the best configuration, whose
// candidates the pair stage that may follow hands to the engine.
void refresh(double& candterm, double& bestcand) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  if (v.locus2.allocated() && v.locus2(0) >= 1) {
    if (v.locus2logl.allocated()) v.locus2logl.fill(1.0);
    computegtypefre(v.l2thread(1), v.l2thread(2));
  }
  singleparentlikelihood(v.inbreeding);
  computeparentlogl(currentconfig(), candterm);
  computeparentlogl(bestconfig(), bestcand);
  v.inferparentprt = view(v.btinferparent);
  singleindivlikelihood(0.0, n, 0, v.indivlogl);
  if (v.numsex == 1 && v.indivloglself.allocated()) singleindivlikelihood(0.5, n, 0, v.indivloglself);
}

// Every cluster of the configuration rows/parents (N clusters) rescored into
// logl(1..N); returns their sum, added in cluster order. The engine's view of
// the assigned candidates is left on parents.
double rescore(FArray<std::int32_t, 2>& rows, FArray<std::int32_t, 2>& parents, std::int32_t N,
               FArray<double, 1>& logl) {
  auto& v = variables;
  v.inferparentprt = view(parents);
  v.indivorder = view(v.number1tgt);
  logl.reallocate(std::max(N, 1));
  logl.fill(0.0);
  if (N >= 1) updatefamilylogl({view(rows), view(parents), 0.0}, view(logl, 1, N), N);
  double sum = 0.0;
  for (std::int32_t c = 1; c <= N; ++c) sum += logl(c);
  return sum;
}

// Offspring whose cached inbred log likelihoods were computed are
// recomputed on their next use.
void clearinbredcaches() {
  auto& v = variables;
  for (auto* cache : {&v.inbindivlogl, &v.inbindivloglself}) {
    if (!cache->allocated()) continue;
    if (cache == &v.inbindivloglself && v.numsex != 1) continue;
    for (std::int64_t i = cache->lbound(1); i <= cache->ubound(1); ++i)
      if ((*cache)(i) < 0.0) (*cache)(i) = 1.0;
  }
}

// The parents handed to the prior for the configuration unpacked in offtgt.
std::array<std::int32_t, 2> unpackedparents(const ConfigRecord& r) {
  const auto& v = variables;
  if (v.monogamy(1) == 1 && v.monogamy(2) == 1) return {r.numclus, r.numclus};
  std::int32_t nf = 0, nm = 0;
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    nf = std::max(nf, v.offtgt(i, 1));
    nm = std::max(nm, v.offtgt(i, 2));
  }
  if (v.numsex == 1) nf = nm = std::max(nf, nm);
  return {nf, nm};
}

// Rescores the archived configurations under the new frequencies and
// rebuilds the archive from those within 10 of the best log likelihood; the
// walk stops after the first record that falls below that floor + 1. Returns
// false when no record stays and the best configuration was archived instead.
bool rescorearchive() {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  std::list<ConfigRecord> old;
  old.swap(a.configarchive);
  v.minloglikelihood = v.bestlogl - 10.0;
  announce("Updating likelihood...");

  FArray<double, 1> logl{"update archive logl"};
  FArray<std::int32_t, 1> counts = farray_of<std::int32_t, 1>(4);
  std::int32_t ticks = 0;
  ConfigView unpacked = unpackedconfig();
  for (ConfigRecord& r : old) {
    if (v.displayq == 1) writeprogress(ticks, 2);
    convertconfig(r, 1, unpacked);
    std::int32_t N = r.numclus;
    for (std::int32_t i = 1; i <= n; ++i) N = std::max(N, v.offtgt(i, 3));
    const double sum = rescore(v.offtgt, v.prnttgt, N, logl);
    const std::array<std::int32_t, 2> parents = unpackedparents(r);
    double prior = 0.0, cand = 0.0;
    configurationprior(unpacked, counts, prior, {n, n}, {parents[0], parents[1]});
    computeparentlogl(unpacked, cand);
    unpacked.logl = r.logl = sum + prior + cand;
    archiveconfigadd(unpacked, 3, r.numclus);
    if (unpacked.logl < v.minloglikelihood + 1.0) break;
  }
  if (v.showq == 1 && ticks > 3) screenwrite(v.blkln, "(A)");

  archiveconfigremove();
  old.clear();
  bool kept = !a.configarchive.empty();
  if (!kept) {
    archiveconfigadd(bestconfig(), 1, v.btnumfamily(3));
    // The pair stage that may follow hands the best configuration to the engine.
    v.indivlocprt = view(v.btindivloc);
    v.inferparentprt = view(v.btinferparent);
  }
  return kept;
}

}  // namespace

std::vector<std::int32_t> updateloci() {
  const auto& v = variables;
  std::vector<std::int32_t> loci;
  if (v.locus2.allocated() && v.locus2(0) >= 1)
    for (std::int32_t k = v.l2thread(1); k <= v.l2thread(2); ++k) loci.push_back(v.locus2(k));
  if (v.locus3.allocated() && v.locus3(0) >= 1) {
    std::int32_t first = 0, last = 0;
    par::block(v.locus3(0), first, last);
    for (std::int32_t k = first; k <= last; ++k) loci.push_back(v.locus3(k));
  }
  return loci;
}

void blendallelefre(std::int32_t l, FView<const double> estimate, FView<const double> saved) {
  auto& v = variables;
  for (std::int32_t a = 1; a <= v.obsnumallele(l); ++a)
    v.obsallelefre(l)(a) = 0.8 * estimate(a) + 0.15 * saved(a) + 0.05 * v.obsallelefre0(a, l);
}

void exchangeallelefre(FView<const std::uint8_t> own) {
  auto& v = variables;
  std::vector<std::int32_t> loci;
  for (std::int32_t l = 1; l <= v.numloci; ++l)
    if (v.obsnumallele(l) >= 2) loci.push_back(l);
  // One column of frequencies per locus exchanged, in locus order.
  FArray<double, 2> buffer{"exchanged frequencies"};
  buffer.allocate(frequencyrows(), static_cast<std::int32_t>(loci.size()));
  std::int32_t k = 0;
  for (const std::int32_t l : loci) {
    ++k;
    if (own(l) == 0) continue;
    for (std::int32_t a = 1; a <= v.obsnumallele(l); ++a) buffer(a, k) = v.obsallelefre(l)(a);
  }
  par::allreduce_sum_ordered(buffer.data(), buffer.size());
  k = 0;
  for (const std::int32_t l : loci) {
    ++k;
    for (std::int32_t a = 1; a <= v.obsnumallele(l); ++a) v.obsallelefre(l)(a) = buffer(a, k);
  }
}

void writeallelefrefile(std::int32_t phase) {
  const auto& v = variables;
  fio::RecordWriter out(trim(v.midfilename(3)), fio::RecordWriter::Mode::staged);
  const std::string form = "ES26.17";
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    const std::int32_t k = v.obsnumallele(l);
    FArray<double, 1> values{"written frequencies"};
    values.allocate(std::max(k, 0));
    for (std::int32_t a = 1; a <= k; ++a) values(a) = v.obsallelefre(l)(a);
    out.items(form, values.storage(), std::max(v.maxobsnumallele, 1));
  }
  out.put("I9", phase + 1).endrecord();
  out.finish("Update");
}

void update(double& candterm, double prior, double bestprior, std::int32_t& attempt, std::int32_t attempts,
            std::int32_t phase, std::int32_t pairs) {
  auto& v = variables;
  if (v.inbindivlogl.allocated()) v.inbindivlogl.fill(1.0);
  if (v.inbindivloglself.allocated()) v.inbindivloglself.fill(1.0);
  v.indivorder = view(v.number1tgt);

  FArray<double, 2> saved{"update saved"};
  savefrequencies(saved);
  if (v.updateallelefre >= 1) {
    reestimate(saved);
    if (v.updateallelefre == 2 && v.threadid == 0) writeallelefrefile(phase);
  }
  std::vector<std::int32_t> sizes;
  if (v.priortype == 1) sizes = v.sibshipsizedist.storage();
  auto restoresizes = [&] {
    if (v.priortype == 1 && sizes.size() == v.sibshipsizedist.storage().size())
      std::copy(sizes.begin(), sizes.end(), v.sibshipsizedist.data());
  };

  FArray<double, 1> current{"update current"}, best{"update best"};
  double bestcand = 0.0, S = 0.0, newbest = kImpossibleLogL;
  for (std::int32_t t = 1; t <= v.updateallelefre + 1; ++t) {
    refresh(candterm, bestcand);
    if (v.updateallelefre == 2) {
      announce("Updating Pairwise-likelihood...");
      if (pairs != 0) calculatepairprob(2);
      v.indivlocprt = view(v.btindivloc);
      v.inferparentprt = view(v.btinferparent);
      return;
    }
    // The current configuration's clusters go to a work array: a rejected
    // attempt leaves crfamilylogl as it was.
    S = rescore(v.crindivloc, v.inferparent, v.crnumfamily(3), current);
    double tolerance = 1e295;
    newbest = kImpossibleLogL;
    if (S > 10.0 * v.crloglikelihood) {
      newbest = bestprior + bestcand + rescore(v.btindivloc, v.btinferparent, v.btnumfamily(3), best);
      tolerance = 1e-5 * std::fabs(newbest);
    }
    if (std::fabs(v.btloglikelihood - newbest) <= tolerance || v.btloglikelihood <= newbest) break;
    if (t == v.updateallelefre) {
      restorefrequencies(saved);
      if (v.allowinbreeding == 1) clearinbredcaches();
    }
    if (attempt < attempts) {
      attempt = 0;
      // The caches follow the frequencies kept.
      refresh(candterm, bestcand);
      restoresizes();
      v.indivlocprt = view(v.crindivloc);
      v.inferparentprt = view(v.inferparent);
      return;
    }
  }

  // The last trial scored the current configuration under the frequencies kept.
  v.btloglikelihood = v.bestlogl = newbest;
  v.indivlocprt = view(v.crindivloc);
  v.inferparentprt = view(v.inferparent);
  for (std::int32_t c = 1; c <= v.crnumfamily(3); ++c) v.crfamilylogl(c) = current(c);
  v.crloglikelihood = S + candterm + prior;

  if (!annealvariables.configarchive.empty() && rescorearchive()) {
    v.indivlocprt = view(v.crindivloc);
    v.inferparentprt = view(v.inferparent);
  }
  if (v.updateallelefre == 1 && pairs != 0 && v.pairwiseoptionq != 0) {
    announce("Updating Pairwise-likelihood...");
    calculatepairprob(2);
  }
  restoresizes();
}

}  // namespace vorpel
