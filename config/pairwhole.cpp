// Pairwise score of a whole configuration, and its periodic recomputation
// for the current configuration.
#include <algorithm>
#include <cstdint>
#include <span>

#include "config/configwork.hpp"
#include "config/pairscore.hpp"
#include "control/errorstop.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// Offspring pairs of one cluster whose members are members(1..s), in
// increasing order. Adds their pair terms to score; in one-sex data counts
// in selectedprntidxq1 the unrelated partners each member keeps.
void clusterpairs(const FView2<std::int32_t>& loc, double& score, FView<const std::int32_t> members, std::int32_t s,
                  const FArray<std::int32_t, 2>& lohi) {
  const auto& v = variables;
  const auto& u = v.indivlogl;
  // One-sex data: the partner counts gathered here are turned into score only after the last
  // cluster, by the caller.
  if (v.numsex == 1) {
    auto& counter = annealvariables.selectedprntidxq1;
    // Each member starts with all its s - 1 cluster mates counted as unrelated, and every pair
    // scored below takes one off both sides. In a cluster of 4, a member with two scored pairs
    // keeps 3 - 2 = 1.
    for (std::int32_t m = 1; m <= s; ++m) counter(members(m)) += s - 1;
    for (std::int32_t m = 2; m <= s; ++m) {
      const std::int32_t j = members(m);
      const std::int32_t jlo = lohi(j, 1), jhi = lohi(j, 2);
      const bool jself = jlo == jhi;
      for (std::int32_t l = 1; l < m; ++l) {
        const std::int32_t k = members(l);
        const std::int32_t klo = lohi(k, 1), khi = lohi(k, 2);
        std::int32_t type;
        // Parent ranges that do not overlap cannot share a parent, so the selfed flags alone give
        // the class. Overlap proves nothing: (1,4) and (2,3) overlap without a common parent, so
        // such pairs go to findsibtype.
        if (klo > jhi || khi < jlo) {
          const bool kself = klo == khi;
          type = jself ? (kself ? kSelfedOther : kSelfedUnrel) : (kself ? kOutSelfedUnrel : kUnrelated);
        } else {
          // The later member j is the first group both here and in the call that adds the term;
          // the classes are not symmetric, so the two must agree.
          const std::int32_t ref[2] = {jlo, jhi}, other[2] = {klo, khi};
          findsibtype(1, view(std::span<std::int32_t>(&type, 1)), view(std::span<const std::int32_t>(ref)),
                      view(std::span<const std::int32_t>(other)), 1);
        }
        if (type == kUnrelated) continue;
        calculateoffpairlogl(score, 1, view(std::span<const std::int32_t>(&members(m), 1)), 1,
                             view(std::span<const std::int32_t>(&members(l), 1)), type);
        // Pairs with a selfed member get their whole term above even when they share no parent, so
        // what stays in the counter is pairs of outbred offspring only.
        --counter(j);
        --counter(k);
      }
    }
    return;
  }
  const bool haplo = v.haplodiploid == 1;
  for (std::int32_t m = 2; m <= s; ++m) {
    const std::int32_t j = members(m);
    const std::int32_t f = loc(j, 1), g = loc(j, 2);
    std::int32_t unrelated = 0;
    for (std::int32_t l = 1; l < m; ++l) {
      const std::int32_t k = members(l);
      const bool samef = loc(k, 1) == f, samem = loc(k, 2) == g;
      // Ploidy sum of the pair: 4 is two diploids, 2 two haploids, 3 one of each. Without
      // haplodiploidy it is fixed at 4.
      const std::int32_t p = haplo ? v.offploid(j) + v.offploid(k) : 4;
      double term = 0.0;
      bool related = true;
      if (p == 4) {
        if (samef && samem)
          term = v.prbfspair(k, j);
        else if (samef)
          term = v.prbhspair(k, j);
        else if (samem)
          term = haplo ? v.prbmhsibpair(k, j) : v.prbhspair(k, j);
        else
          related = false;
      } else if (samem) {
        // With a haploid in the pair only the mother counts, since haploids have no father.
        term = p == 2 ? v.prbfspair(k, j) : v.prbmhsibpair(k, j);
      } else {
        related = false;
      }
      if (related) {
        score += term;
      } else {
        // The earlier member's single is added at once, while j's is only counted and added in one
        // product after the loop.
        score += u(k);
        ++unrelated;
      }
    }
    score += unrelated * u(j);
  }
}

// Candidate pairs of sex pass s in configuration config.
void candidatepairs(const ConfigView& config, double& score, std::int32_t s) {
  auto& v = variables;
  auto& a = annealvariables;
  const auto& loc = config.indivloc;
  const bool mono = v.numsex == 1;
  const std::int32_t n = v.smplsize;
  const double sumc = s <= v.numsex ? v.sumcndlogl(s) : v.sumcndlogl(1);
  const std::int32_t ncand = mono ? v.numcandidate(1) : v.numcandidate(s);
  const std::int32_t clcol = mono ? 1 : s;

  // Known parents: a parent with a known candidate among its offspring passes
  // it to all of them (the first offspring found decides).
  auto& mark = a.selectedprntidxq1;
  std::int32_t nmarked = 0;
  // In one-sex data the same parent can stand in either column, so both are searched whichever
  // pass is running.
  for (std::int32_t t = mono ? 1 : s; t <= (mono ? 2 : s); ++t) {
    if (v.numknownprnt(t) <= 0) continue;
    for (std::int32_t i = 1; i <= n; ++i) {
      const std::int32_t known = v.indivparent(i, t);
      if (known <= 0) continue;
      const std::int32_t p = loc(i, t);
      if (mark(p) == 0) {
        mark(p) = known;
        // Remembers which marks were set, so that only these need clearing at the end.
        v.ldxtgt(++nmarked) = p;
      }
    }
  }

  double assigned = 0.0, free = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    if (!mono && s == 1 && v.offploid(i) == 1) continue;
    std::int32_t c = nmarked > 0 ? mark(loc(i, s)) : 0;
    if (c <= 0) c = config.inferparent(i, s);
    // Begins as if the offspring were unrelated to every candidate; an assigned candidate's own
    // term is then taken out and replaced by the parent-offspring term.
    score += sumc;
    const bool selfed = mono && loc(i, 1) == loc(i, 2);
    const double single = selfed ? v.indivloglself(i) : v.indivlogl(i);
    if (c >= 1) {
      const std::int32_t col = mono ? (selfed ? 2 : 1) : s;
      score += static_cast<double>(v.prbpopair(i, col)(c)) - v.candidatelogl(c, clcol);
      assigned += single;
    } else {
      free += single;
    }
  }
  // Each offspring pairs its single with ncand candidates, less one if assigned, as that pair is
  // already scored. With 3 candidates and a single of -10, an assigned offspring adds -30 + 10 =
  // -20.
  score = (free + assigned) * ncand + score - assigned;
  // The marks share their array with the partner counters of clusterpairs, and both uses rely on
  // finding it all zero.
  for (std::int32_t k = 1; k <= nmarked; ++k) mark(v.ldxtgt(k)) = 0;
}

}  // namespace

// Pairs inside a cluster are scored one by one; pairs across clusters are unrelated and reduce to
// multiples of the single terms, which avoids a loop over all pairs of the sample.
void calculatecrrtpairlogl(const ConfigView& config, double& score) {
  auto& v = variables;
  const auto& loc = config.indivloc;
  const std::int32_t n = v.smplsize;
  const std::int32_t nc = v.crnumfamily(3);
  score = 0.0;
  FArray<std::int32_t, 1> first{"first"}, fill{"fill"};
  FArray<std::int32_t, 2> lohi{"lohi"};
  stoponoutofmemory("CalculateCrrtPairLogL", [&] {
    first.allocate(Bounds(1, nc + 1));
    fill.allocate(nc);
    if (v.numsex == 1) lohi.allocate(n, 2);
  });

  // Members cluster by cluster in kdxtgt (counting sort; increasing offspring
  // numbers within a cluster).
  fill.fill(0);
  for (std::int32_t i = 1; i <= n; ++i) ++fill(loc(i, 3));
  first(1) = 1;
  // The extra last element lets every cluster size be read as a difference: sizes 2, 0, 3 give
  // starts 1, 3, 3, 6.
  for (std::int32_t c = 1; c <= nc; ++c) first(c + 1) = first(c) + fill(c);
  // From here fill counts the members already placed in each cluster.
  fill.fill(0);
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t c = loc(i, 3);
    v.kdxtgt(first(c) + fill(c)) = i;
    ++fill(c);
  }
  if (v.numsex == 1)
    for (std::int32_t i = 1; i <= n; ++i) {
      lohi(i, 1) = std::min(loc(i, 1), loc(i, 2));
      lohi(i, 2) = std::max(loc(i, 1), loc(i, 2));
    }

  for (std::int32_t c = 1; c <= nc; ++c) {
    const std::int32_t s = first(c + 1) - first(c);
    if (s < 1) continue;
    // This is a view into kdxtgt, not a copy, so that array must stay unchanged until the cluster
    // loop ends.
    const FView<const std::int32_t> members = view(std::as_const(v.kdxtgt), first(c), s);
    double single = 0.0;
    for (std::int32_t m = 1; m <= s; ++m) {
      const std::int32_t i = members(m);
      single += v.numsex == 1 && loc(i, 1) == loc(i, 2) ? v.indivloglself(i) : v.indivlogl(i);
    }
    clusterpairs(loc, score, members, s, lohi);
    // Each member meets n - s offspring of other clusters and adds its own single for each; the
    // partner's half comes with the partner's cluster.
    score += (n - s) * single;
  }
  if (v.numsex == 1) {
    auto& counter = annealvariables.selectedprntidxq1;
    for (std::int32_t i = 1; i <= n; ++i) {
      if (counter(i) > 0) score += counter(i) * v.indivlogl(i);
      // Cleared before the candidate passes, which use the same array for parent marks.
      counter(i) = 0;
    }
  }

  if (v.allcandidate > 0)
    for (std::int32_t s = 1; s <= 2; ++s)
      if (v.numcandidate(s) > 0) candidatepairs(config, score, s);
}

// Pairwise scoring sets crloglikelihood and leaves term alone; full likelihood sets term and uses
// neither prior nor crloglikelihood.
void reduceerracct(double& term, double prior) {
  auto& v = variables;
  const auto& a = annealvariables;
  if (v.fulllikelihoodmethodq == 0) {
    double score = 0.0;
    calculatecrrtpairlogl(currentconfig(), score);
    v.crloglikelihood = score + prior;
    return;
  }
  term = 0.0;
  if (v.numsex == 2) {
    for (std::int32_t s = 1; s <= 2; ++s)
      for (std::int32_t c = 1; c <= v.numcandidate(s); ++c)
        if (a.unassignedcnd(c, s) > 0 && v.knownprntq(c, s) <= 0) term += v.candidatelogl(c, s);
  } else {
    // One-sex candidates can serve in both roles, so one counts as free only when unassigned and
    // not known in both, and its term is added once.
    for (std::int32_t c = 1; c <= v.numcandidate(1); ++c)
      if (a.unassignedcnd(c, 1) + a.unassignedcnd(c, 2) == 2 && v.knownprntq(c, 1) + v.knownprntq(c, 2) <= 0)
        term += v.candidatelogl(c, 1);
  }
}

}  // namespace vorpel
