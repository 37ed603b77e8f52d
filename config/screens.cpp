// Full-likelihood screens of proposed moves: the clusters a move touches are
// scored in the current and the proposed configuration against the search's
// margin, stopping as soon as the outcome of its acceptance test is certain;
// and the largest full-sib family the proposed structures can hold.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "config/fullmoves.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel {

namespace {

// The bound below which a first-pass cluster is summed in full.
constexpr double kNoBound = -1e299;
// A screened value at or above this marks an impossible proposed cluster.
constexpr double kImpossibleMargin = 1e200;
// Slack of the early-stop bound of the second evaluation.
constexpr double kBoundSlack = 1e-4;

// Puts the candidates of evaluation t (1 current, 2 proposed) of every offspring
// in the candidate-change lists into inferparent.
void setcandidates(std::int32_t t) {
  auto& v = variables;
  const auto& a = annealvariables;
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t k = 1; k <= a.numindivparentage(s); ++k)
      v.inferparent(a.indivparentage(k, s), s) = a.inferparentage(k, s, t);
}

// Pass order of screen: 2 (proposed first) when some locus is error-free with
// more than two alleles, where an incompatible proposal is found by the cheap
// screens, else 1.
std::int32_t passorder() {
  const auto& v = variables;
  for (std::int32_t l = 1; l <= v.numloci; ++l)
    if (v.othererrorrate(l) < 1e-8 && v.obsnumallele(l) > 2) return 2;
  return 1;
}

}  // namespace

void screen(double& r, [[maybe_unused]] std::int32_t nrows, std::int32_t limit, std::int32_t hostcount) {
  auto& v = variables;
  auto& a = annealvariables;
  if (a.istart == -1) a.istart = passorder();
  const std::int32_t istart = a.istart;
  v.inferparentprt = view(v.inferparent);
  v.indivorder = view(v.number1tgt);

  // Work configurations: 1 current, 2 proposed; rows of indivloc1, then of
  // indivloc2 (their count, which the caller's row count must equal).
  const std::int32_t n = a.numindiv(1) + a.numindiv(2);
  FArray<std::int32_t, 2> current{"screencurrent"}, proposed{"screenproposed"};
  current.allocate(std::max(n, 1), 4);
  proposed.allocate(std::max(n, 1), 4);
  std::int32_t row = 0;
  for (std::int32_t w = 1; w <= 2; ++w) {
    const auto& rows = *a.indivloc12(w);
    for (std::int32_t k = 1; k <= a.numindiv(w); ++k) {
      ++row;
      const std::int32_t i = rows(k, 4);
      current(row, 1) = v.crindivloc(i, 1);
      current(row, 2) = v.crindivloc(i, 2);
      current(row, 4) = i;
      proposed(row, 1) = rows(k, 1);
      proposed(row, 2) = rows(k, 2);
      proposed(row, 4) = i;
    }
  }
  assert(row == nrows && "screen: the row count differs from the rows of the work tables");

  // Current clusters whose stored value covers exactly their rows here.
  const std::int32_t c0 = v.crindivloc(a.moveindiv, 3);
  const std::int32_t h = a.hostfamily(3);
  const bool usec0 = a.numindiv(1) + a.numindivlocidx(3) == a.clustersizet(c0);
  const bool useh = h >= 1 && h != c0 && h <= v.crnumfamily(3) && hostcount == a.numindivlocidx(3) &&
                    a.clustersizet(h) == a.numindivlocidx(2);

  // Rows in order, or reversed when the first table is not the shorter one.
  const bool forward = a.numindiv(1) < a.numindiv(2);
  auto rowat = [&](std::int32_t k) { return forward ? k : n + 1 - k; };

  // Offspring of the clusters already scored in the current pass. The marks
  // are the screen's own: the shared marks must stay clear while the family
  // builder runs between the clusters.
  std::vector<std::int32_t> counted;
  counted.reserve(static_cast<std::size_t>(n));
  FArray<std::uint8_t, 1> marked{"screen marks"};
  marked.allocate(v.smplsize);
  for (std::int32_t pass = 1; pass <= 2; ++pass) {
    const std::int32_t t = pass == 1 ? istart : 3 - istart;
    setcandidates(t);
    auto& work = t == 1 ? current : proposed;
    const double sign = 2.0 * t - 3.0;
    counted.clear();
    std::int32_t scan = 1;
    while (true) {
      // Seed: the first row in order whose offspring is not counted yet.
      while (scan <= n && marked(work(rowat(scan), 4)) != 0) ++scan;
      if (scan > n) break;
      const std::int32_t seed = rowat(scan);
      const std::int32_t i = work(seed, 4);
      double W = 0.0;
      std::int32_t size = 0;
      std::int32_t stored = 0;
      if (t == 1) {
        const std::int32_t ci = v.crindivloc(i, 3);
        if ((ci == c0 && usec0) || (ci == h && useh)) stored = ci;
      }
      if (stored > 0) {
        W = v.crfamilylogl(stored);
        size = a.clustersizet(stored);
      } else {
        const double bound = t > istart ? r - kBoundSlack : kNoBound;
        std::int32_t count = 0, largest = 0;
        familybuild(view(work), work(seed, 1), n, 1, count, largest, 1, limit, 0, 0);
        familylikelihood(W, bound, t - 1, 0, count);
        size = count;
      }
      r -= sign * W;
      if (istart == 1 ? r > kTinyProb : r >= kImpossibleMargin) break;
      if (static_cast<std::int32_t>(counted.size()) + size == n) break;
      // Mark the cluster's members so that the next seed lies in another cluster.
      auto mark = [&](std::int32_t x) {
        marked(x) = 1;
        counted.push_back(x);
      };
      if (stored > 0) {
        const auto& members = v.indivcluster(v.indivclusterindex(stored));
        for (std::int64_t k = 1; k <= members.size(1); ++k) mark(members(k));
      } else {
        for (std::int32_t f = 1; f <= v.numberfsfamily; ++f) {
          const auto& members = a.familymember(f);
          for (std::int64_t k = 1; k <= members.size(); ++k) mark(members(k));
        }
      }
    }
    for (const std::int32_t x : counted) marked(x) = 0;
    if (r >= kImpossibleMargin) break;
  }
  // The search holds the proposed candidates while it evaluates the move.
  if (istart == 2) setcandidates(2);
  configwork::checkscratchclear("Screen");
}

void screen2(double& r, const std::array<std::int32_t, 2>& localparents, std::int32_t limit) {
  auto& v = variables;
  auto& a = annealvariables;
  if (a.numindivparentage(1) <= 0 && a.numindivparentage(2) <= 0) return;
  bool listed = false;
  for (std::int32_t s = 1; s <= 2 && !listed; ++s)
    for (std::int32_t k = 1; k <= a.numindivparentage(s); ++k)
      if (a.indivparentage(k, s) == a.moveindiv) {
        listed = true;
        break;
      }
  if (!listed) return;
  v.inferparentprt = view(v.inferparent);
  v.indivorder = view(v.number1tgt);

  // The mover's paternal and maternal half-sib families of focal slot 1.
  const auto& fam = *a.familyidx1;
  std::int32_t count = 0;
  for (std::int32_t f = 1; f <= a.numberfsfamily1; ++f) {
    const std::int32_t lf = fam(f, 1);
    const std::int32_t lm = fam(f, 2);
    if (lf != localparents[0] && lm != localparents[1]) continue;
    const std::int32_t father = a.parentidx1(lf);
    const std::int32_t mother = a.parentidx1(a.nparent1(1) + lm);
    for (std::int32_t k = 1; k <= a.numfamilymember1(f); ++k) {
      ++count;
      a.indivloc1(count, 1) = father;
      a.indivloc1(count, 2) = mother;
      a.indivloc1(count, 4) = a.familymember1(a.sibloc1(f - 1) + k);
    }
  }
  if (count == 0) return;
  std::int32_t built = 0, largest = 0;
  familybuild(view(a.indivloc1), a.indivloc1(1, 1), count, 1, built, largest, 1, limit, 0, 0);

  // One structure, two candidate settings.
  double W = 0.0;
  setcandidates(1);
  familylikelihood(W, kImpossibleLogL, 0, 0, 0);
  r += W;
  setcandidates(2);
  familylikelihood(W, r - kBoundSlack, 0, 0, 0);
  r -= W;
}

void findfamilysizelimit(std::int32_t& limit, std::int32_t hostsize) {
  const auto& v = variables;
  auto& a = annealvariables;
  if (hostsize >= 1) limit = std::max(limit, a.clustersize(3, a.hostfamily(3)));
  const std::int32_t na = a.numindivlocidx(2);
  const std::int32_t nb = a.numindivlocidx(3);
  if (limit >= na + nb) return;

  // The listed rows of indivloc2: host members (list 2), then movers (list 3).
  const std::int32_t m = na + nb;
  FArray<std::int32_t, 1> rows{"limit rows"};
  rows.allocate(m);
  std::int32_t listed = 0;
  for (std::int32_t list = 2; list <= 3; ++list)
    for (std::int32_t k = 1; k <= a.numindivlocidx(list); ++k) rows(++listed) = a.indivlocidx(k, list);

  if (v.anymonogamy == 1) {
    // With a monogamous sex a family is one parent of the other sex.
    const std::int32_t c = v.monogamy(1) >= 1 ? 1 : 2;
    std::vector<std::int32_t> seen;
    std::int32_t most = 0;
    for (std::int32_t k = 1; k <= m; ++k) {
      const std::int32_t r = rows(k);
      const std::int32_t p = a.indivloc2(r, c);
      if (a.selectedprntidxq1(p) == 0) seen.push_back(p);
      most = std::max(most, ++a.selectedprntidxq1(p));
    }
    for (const std::int32_t p : seen) a.selectedprntidxq1(p) = 0;
    limit = std::max(limit, most);
    return;
  }

  // One key per (father, mother); K exceeds every parent number. The keys are
  // formed in 64 bits: their products overflow 32 bits in large samples.
  const std::int64_t K = static_cast<std::int64_t>(3 - v.numsex) * v.smplsize + std::min(v.smplsize, 100);
  FArray<double, 1> key{"limit keys"};
  key.allocate(m);
  for (std::int32_t k = 1; k <= m; ++k) {
    const std::int32_t r = rows(k);
    key(k) = static_cast<double>(a.indivloc2(r, 1) + a.indivloc2(r, 2) * K);
  }
  const FView<std::int32_t> order = column(a.indivloc3, 2, m);
  indexx(m, view(std::as_const(key)), order);
  std::int32_t run = 0;
  std::int32_t longest = 0;
  for (std::int32_t k = 1; k <= m; ++k) {
    const double x = key(order(k));
    run = k > 1 && x == key(order(k - 1)) ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  limit = std::max(limit, longest);
}

}  // namespace vorpel
