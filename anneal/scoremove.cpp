// Scoring, acceptance and application of a valid proposal: the proposal's
// counts, candidate term and prior, the pairwise screen, the full-likelihood
// acceptance against a bound drawn before any likelihood, and the writing of
// an accepted move into the current configuration with its cluster tables,
// running log likelihood, best configuration and archive feed.
//
// Processes: every process runs the same steps on its own copy of the
// configuration with the same ran2 stream; familylikelihood combines its
// locus sums over the processes, so the decisions agree everywhere.
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "anneal/alleleupdate.hpp"
#include "anneal/anneal.hpp"
#include "anneal/movescreen.hpp"
#include "anneal/proposal.hpp"
#include "anneal/scorework.hpp"
#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "config/pairscore.hpp"
#include "config/prior.hpp"
#include "control/kernels.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"

namespace vorpel {

namespace {

using Rows = std::vector<std::int32_t>;

// Scratch table of the builder (father, mother, cluster, offspring) and its
// row order.
FArray<std::int32_t, 2>& buildrows() {
  static FArray<std::int32_t, 2> t{"scorerows"};
  return t;
}

// The rows of work array w sorted by offspring number.
std::vector<std::array<std::int32_t, 3>> arrayrows(std::int32_t w) {
  const auto& a = annealvariables;
  const auto& t = w == 1 ? a.indivloc1 : a.indivloc2;
  std::vector<std::array<std::int32_t, 3>> rows;
  for (std::int32_t r = 1; r <= a.numindiv(w); ++r) rows.push_back({t(r, 1), t(r, 2), t(r, 4)});
  std::sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x[2] < y[2]; });
  return rows;
}

// Proposed father and mother of every offspring (columns 1 and 2): the
// current ones with the rows of both work arrays written over them.
FArray<std::int32_t, 2> proposedparents() {
  const auto& v = variables;
  const auto& a = annealvariables;
  FArray<std::int32_t, 2> p{"proposed parents"};
  p.allocate(v.smplsize, 2);
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t i = 1; i <= v.smplsize; ++i) p(i, s) = v.crindivloc(i, s);
  if (a.movingtype == 1)
    for (std::int32_t w = 1; w <= 2; ++w) {
      const auto& t = w == 1 ? a.indivloc1 : a.indivloc2;
      for (std::int32_t r = 1; r <= a.numindiv(w); ++r)
        for (std::int32_t s = 1; s <= 2; ++s) p(t(r, 4), s) = t(r, s);
    }
  return p;
}

// Number of distinct values in xs.
std::int32_t distinctcount(Rows xs) {
  std::sort(xs.begin(), xs.end());
  return static_cast<std::int32_t>(std::unique(xs.begin(), xs.end()) - xs.begin());
}

// Distinct parent numbers per sex (one count for both columns when monoecious).
FArray<std::int32_t, 1> countparents(const FArray<std::int32_t, 2>& p) {
  const auto& v = variables;
  FArray<std::int32_t, 1> out = farray_of<std::int32_t, 1>(2);
  if (v.numsex == 1) {
    out.fill(distinctcount(p.storage()));
    return out;
  }
  for (std::int32_t s = 1; s <= 2; ++s) {
    Rows col;
    for (std::int32_t i = 1; i <= v.smplsize; ++i) col.push_back(p(i, s));
    out(s) = distinctcount(std::move(col));
  }
  return out;
}

// Recounts unassignedcnd and the free-candidate counts from inferparent.
void recountcandidates(ChainState& st) {
  if (variables.allcandidate < 1) return;
  freecandidates(st, true);
}

// Writes the proposed (k = 2) or the former (k = 1) candidates of the listed
// offspring into inferparent.
void writecandidates(std::int32_t k) {
  auto& v = variables;
  const auto& a = annealvariables;
  if (v.allcandidate < 1) return;
  for (std::int32_t s = 1; s <= 2; ++s)
    for (std::int32_t j = 1; j <= a.numindivparentage(s); ++j)
      v.inferparent(a.indivparentage(j, s), s) = a.inferparentage(j, s, k);
}

// Largest half-sib family per sex of the given parent columns. A monoecious
// parent's family holds its offspring in both roles (a selfed offspring
// counts twice), as in sibshipsizedist; both entries then carry it.
FArray<std::int32_t, 1> largesthalfsib(const FArray<std::int32_t, 2>& p) {
  const auto& v = variables;
  FArray<std::int32_t, 1> out = farray_of<std::int32_t, 1>(2);
  const bool onenumbering = v.numsex == 1;
  for (std::int32_t s = 1; s <= v.numsex; ++s) {
    // Offspring per parent number; the unassigned (0 or below) count together.
    FArray<std::int32_t, 1> size{"half-sib sizes"};
    size.allocate(Bounds(0, 2 * v.smplsize + 1));
    for (std::int32_t col = s; col <= (onenumbering ? 2 : s); ++col)
      for (std::int32_t i = 1; i <= v.smplsize; ++i) {
        const std::int32_t x = std::max(p(i, col), 0);
        if (x <= size.ubound(1)) out(s) = std::max(out(s), ++size(x));
      }
  }
  if (onenumbering) out(2) = out(1);
  return out;
}

// Ewens term of the configuration with the given parent columns (recounts
// sibshipsizedist for it).
double ewenterm(ChainState& st, const FArray<std::int32_t, 2>& p, const FArray<std::int32_t, 1>& np) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  static FArray<std::int32_t, 2> cols{"ewencols"};
  if (!cols.allocated() || cols.size(1) < n) cols.reallocate(std::max(n, 1), 3);
  for (std::int32_t i = 1; i <= n; ++i) {
    cols(i, 1) = p(i, 1);
    cols(i, 2) = p(i, 2);
    cols(i, 3) = 0;
  }
  // The size table is indexed by parent number: a number the proposal
  // vacates counts as an empty family.
  FArray<std::int32_t, 1> top = np;
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t s = 1; s <= 2; ++s) {
      const std::int32_t x = p(i, s);
      if (v.numsex == 1)
        top(1) = top(2) = std::max(top(1), x);
      else
        top(s) = std::max(top(s), x);
    }
  sibshipsize({view(cols), {}, 0.0}, {top(1), top(2)}, 1);
  const auto big = largesthalfsib(p);
  const std::int32_t cap = static_cast<std::int32_t>(v.sibshipsizedist.size(1));
  auto len = [&](std::int32_t s) { return std::min(cap, std::max<std::int32_t>(st.maxhalfsib(s), big(s))); };
  return newewenprior({len(1), len(2)});
}

// Restores sibshipsizedist of the current configuration.
void currentsibdist() {
  const auto& v = variables;
  sibshipsize(currentconfig(), {v.crnumfamily(1), v.crnumfamily(2)}, 1);
}

// Whether offspring i is selfed in the given columns.
bool selfed(const FArray<std::int32_t, 2>& p, std::int32_t i) {
  return p(i, 1) == p(i, 2);
}

// A trio check result at or below this excludes the new candidate parents.
constexpr double kTrioExcluded = -1e37;

// Steps of the pairwise screen; returns false when the move is rejected.
bool pairscreen(ChainState& st, const Attempt& at, MoveWork& w) {
  auto& v = variables;
  auto& a = annealvariables;
  const bool full = v.fulllikelihoodmethodq != 0;
  const std::int32_t n = v.smplsize;
  const double T = st.temperature;
  const double lower = w.newnumparent(1) + w.newnumparent(2) < v.crnumfamily(1) + v.crnumfamily(2) ? 0.05 : 0.0;
  const double u = drawabove(lower);
  const double theta = std::log(u) * (full ? st.screentemperature : T);
  std::int32_t D = 1;
  if (full) {
    std::int32_t m = a.numindiv(1) + a.numindiv(2);
    if (v.numsex == 1 && v.allowinbreeding == 1) m *= 2;
    m *= 2 * v.haplodiploid + 1;
    D = pairdivisor(m);
  }
  FArray<double, 1> acc = farray_of<double, 1>(2);
  acc.fill(0.0);
  const std::int32_t listed = a.numindivlocidx(1) + a.numindivlocidx(2) + a.numindivlocidx(3);
  if (v.smplsizedh(1) != 0) {
    calculatedhpairlogl(acc, a.numindiv(1) + a.numindiv(2));
  } else {
    // New candidate parents that exclude one of their offspring reject the
    // move before any pair score.
    if (a.movingtype == 2 && triocheckon()) {
      checktriocompatability(acc(2), a.numindivparentage(1) + a.numindivparentage(2));
      if (acc(2) <= kTrioExcluded) return false;
    }
    if (v.allcandidate >= 1) calculatepopairlogl(acc);
    if (a.movingtype == 1 && v.numsex == 1 && v.allowinbreeding == 1) {
      double sigma = 0.0;
      logl_change_self(sigma);
      if (std::fabs(sigma) > kTinyProb) {
        if (D == 1 && sigma > 1000.0 && sigma > 5.0 * a.numindivlocidx(3)) return false;
        sigma *= n - listed + 2 * v.numcandidate(1);
      }
      w.sigma = sigma;
    }
    if (a.movingtype == 1) {
      bool onefamilyhost = false;
      if (at.hostkind == 2 && a.numberfsfamily2 == 1) {
        const std::int32_t first = a.familymember2(a.familymemberloc2(1) + 1);
        onefamilyhost = v.crindivloc(first, 1) == a.hostfamily(1) && v.crindivloc(first, 2) == a.hostfamily(2);
      }
      if (a.numberfsfamily1 < v.numsex && (v.allmonogamy == 1 || onefamilyhost || at.hostkind == 3))
        calculatepairloglmonogamy(acc, st.crconfigprior - w.newconfigprior + theta);
      else
        calculatepairlogl2(acc, listed);
    }
  }
  w.pairlogl = {acc(1), acc(2)};
  if (D >= 2) {
    w.pairlogl[0] /= D;
    w.pairlogl[1] /= D;
  }
  if (!full) w.pairlogl[0] += w.sigma;
  const double delta = (w.pairlogl[1] + w.newconfigprior) - (w.pairlogl[0] + st.crconfigprior);
  if (theta > delta) return false;
  if (full) return true;
  if (std::fabs(delta) < 1e-6) {
    const double u2 = ran2();
    if (u2 > st.coolprev) return false;
  }
  return true;
}

// kn: known-sibship memberships among the given offspring.
std::int32_t knownmemberships(const Rows& touched) {
  const auto& v = variables;
  std::int32_t kn = 0;
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (v.anyknownsibshipq(s) != 1) continue;
    for (const std::int32_t i : touched)
      if (v.knownsibship(i, s) != 0) ++kn;
  }
  return kn;
}

// Completion of the work arrays of an offspring move.
void completearrays(const Attempt& at) {
  auto& v = variables;
  auto& a = annealvariables;
  if (at.clusterrest >= 1) addclustermember2(at.clusterrest, a.numindiv);
  if (at.drivesex == 0 || at.groupmovesex >= 1) {
    FArray<std::int32_t, 1> rec = farray_of<std::int32_t, 1>(4);
    for (int j = 0; j <= 3; ++j) rec(j + 1) = at.moverlocal(j);
    std::int32_t nm = at.nmovers;
    addclustermember(rec, at.newmating, nm, a.numindiv);
  }
  for (std::int32_t r = 1; r <= a.numindiv(2); ++r) a.indivloc2(r, 3) = a.hostfamily(3);
  for (std::int32_t r = 1; r <= a.numindiv(1); ++r) a.indivloc1(r, 3) = at.movercluster;
  v.inferparentprt = view(v.inferparent);
}

// The builder's flags for work array w of an offspring move (completed
// work arrays): the largest full-sib family of the mover's cluster, raised
// for array 2 to what the host side can hold.
BuildFlags buildflags(const ChainState& st, const Attempt& at, std::int32_t w) {
  const auto& v = variables;
  auto& a = annealvariables;
  BuildFlags f;
  f.buildsex = st.buildsex;
  f.wholesibsex = st.wholesibsex;
  f.build = v.fulllikelihoodmethodq;
  f.limit = a.clustersize(3, at.movercluster);
  if (w == 2) findfamilysizelimit(f.limit, at.sizes(4));
  f.split = a.numindivlocidx(3) < at.fssize && at.drivesex == 0 ? 1 : 0;
  return f;
}

// Full-likelihood decision; true = accept.
bool fulldecision(ChainState& st, const Attempt& at, MoveWork& w) {
  auto& v = variables;
  auto& a = annealvariables;
  const double T = st.temperature;
  Rows touched;
  if (a.movingtype == 1) {
    for (std::int32_t k = 1; k <= 2; ++k)
      for (std::int32_t r = 1; r <= a.numindiv(k); ++r) touched.push_back((k == 1 ? a.indivloc1 : a.indivloc2)(r, 4));
  } else {
    for (std::int32_t i = 1; i <= v.smplsize; ++i)
      if (v.crindivloc(i, 3) == at.movercluster) touched.push_back(i);
  }
  const auto m = static_cast<double>(std::max<std::size_t>(touched.size(), 1));
  const double kn = knownmemberships(touched);
  const double u = drawabove(st.ulow);
  const double R = std::log(u) * T * (1.0 - 0.5 * a.rate * kn / m);
  const double base = (st.crparentlogl - w.newparentlogl) + (st.crconfigprior - w.newconfigprior) + w.oldclusterlogl;
  double B = R + base;
  if (a.movingtype == 2) {
    std::vector<std::array<std::int32_t, 3>> rows;
    for (const std::int32_t i : touched) rows.push_back({v.crindivloc(i, 1), v.crindivloc(i, 2), i});
    Rows members;
    const std::int32_t count = buildcluster(rows, members);
    double L = 0.0;
    familylikelihood(L, B, 1, 1, count);
    if (!(L > B)) return false;
    w.parentagelogl = L;
    const double New = L + w.newconfigprior + w.newparentlogl;
    const double Old = st.crconfigprior + st.crparentlogl + w.oldclusterlogl;
    if (std::fabs(New - Old) < 1e-6) return !(ran2() > a.rate);
    return true;
  }
  // Offspring move: the cheap kept part first when it is one offspring.
  const bool firstone = a.numindiv(1) == 1;
  const std::int32_t first = firstone ? 1 : 2, second = firstone ? 2 : 1;
  w.clusters.clear();
  std::vector<NewCluster> part1, part2;
  if (!buildarray(first, true, B, at.hostkind, first == 2 ? part2 : part1, buildflags(st, at, first))) return false;
  const bool skipsecond = at.hostkind == 1 || at.nmovers == at.sizes(3) || a.numindiv(1) == 0;
  if (!(skipsecond && second == 1) && a.numindiv(second) >= 1)
    if (!buildarray(second, true, B, at.hostkind, second == 2 ? part2 : part1, buildflags(st, at, second)))
      return false;
  w.clusters = std::move(part2);
  for (auto& c : part1) w.clusters.push_back(std::move(c));
  double sum = 0.0;
  for (const auto& c : w.clusters) sum += c.logl;
  const double New = sum + w.newconfigprior + w.newparentlogl;
  const double Old = st.crconfigprior + st.crparentlogl + w.oldclusterlogl;
  const double Bend = R + (Old - New);
  if (std::fabs(Bend - R) < 1e-6) return !(ran2() > st.coolprev);
  return true;
}

// Best configuration, archive and the chain-ending rules after an accepted move.
bool bestandarchive(ChainState& st) {
  auto& v = variables;
  auto& a = annealvariables;
  const bool full = v.fulllikelihoodmethodq != 0;
  if (st.round == 5 && v.crloglikelihood > v.minloglikelihood &&
      (v.updateallelefre != 1 || st.TmrItr <= 1000 || static_cast<double>(st.NSucc) / st.TmrItr <= 0.1)) {
    if (st.archiveon == 1) archiveconfigadd(currentconfig(), 2, v.crnumfamily(3));
    st.archivechanged = 1;
  }
  const double D = v.crloglikelihood - v.btloglikelihood;
  std::int32_t same = 0;
  bool equalbest = false;
  if (v.crloglikelihood > v.btloglikelihood + 1e-8) {
    for (int k = 1; k <= 4; ++k) v.btnumassign(k) = st.crnumassign(k);
    std::int32_t flag = 1;
    equalconfigtest(flag);
    same = flag == 1 ? 1 : 0;
    if (full && same == 0) {
      st.NBestTmr += 1.0;
      st.MaxGainTmr = std::isnan(st.MaxGainTmr) ? D : std::max(st.MaxGainTmr, D);
    }
    if (same == 1) st.MaxGainEqual = std::max(st.MaxGainEqual, D);
    v.btloglikelihood = v.crloglikelihood;
    for (int k = 1; k <= 3; ++k) v.btnumfamily(k) = v.crnumfamily(k);
    v.btconfigprior = st.crconfigprior;
    if (!v.btindivloc.allocated() || v.btindivloc.size(1) != v.crindivloc.size(1) ||
        v.btindivloc.size(2) != v.crindivloc.size(2))
      v.btindivloc.reallocate(v.crindivloc.size(1), v.crindivloc.size(2));
    for (std::int64_t j = 1; j <= v.crindivloc.size(2); ++j)
      for (std::int64_t i = 1; i <= v.crindivloc.size(1); ++i) v.btindivloc(i, j) = v.crindivloc(i, j);
    if (v.allcandidate >= 1) {
      if (!v.btinferparent.allocated() || v.btinferparent.size(1) != v.inferparent.size(1))
        v.btinferparent.reallocate(v.inferparent.size(1), 2);
      for (std::int64_t j = 1; j <= 2; ++j)
        for (std::int64_t i = 1; i <= v.inferparent.size(1); ++i) v.btinferparent(i, j) = v.inferparent(i, j);
    }
    if (same == 0) {
      st.NFail1 = 0;
      if (D > st.MaxGainEqual) st.NFail2 = 0;
      ++st.NImprove;
      ++st.changed(2);
      if (++st.NImproveRecent == 2147483647) st.NImproveRecent = st.NAcceptRecent = 0;
      if (full) {
        ++st.NFLSucc;
        const float k = static_cast<float>(std::max(5, v.numloci23 / 2)) * (100.0f / static_cast<float>(st.Tmr) + 1.0f);
        const auto K = static_cast<std::int32_t>(std::lround(k));
        if (v.updateallelefre == 1 && K > 0 && st.NFLSucc % K == 0 && 0.7 * st.TmrItr > st.NSucc) {
          std::int32_t tryno = 1;
          update(st.crparentlogl, st.crconfigprior, v.btconfigprior, tryno, 1, 1, st.archiveon);
        }
      }
      st.besthits = 0;
      if (st.NImprove == 1) a.rate = 1.0;
    } else {
      equalbest = true;
    }
    if (v.btloglikelihood > v.bestlogl + 1e-8) {
      v.bestlogl = v.btloglikelihood;
      v.minloglikelihood = v.btloglikelihood - 10.0;
      archiveconfigremove();
      archiveconfigadd(bestconfig(), 2, v.btnumfamily(3));
    }
  } else {
    const double rel = (v.crloglikelihood - v.btloglikelihood) / (v.crloglikelihood + v.btloglikelihood);
    if (std::fabs(rel) < 1e-6) {
      std::int32_t flag = 1;
      equalconfigtest(flag);
      equalbest = flag == 1;
    }
  }
  v.indivlocprt = view(v.crindivloc);
  v.inferparentprt = view(v.inferparent);
  if (equalbest) {
    ++st.besthits;
    const bool limit = static_cast<double>(st.NFail2) >= st.limits.NFail2Lmt ||
                       (st.NSucc > 1000 && st.besthits > static_cast<std::int64_t>(0.25 * st.NSucc));
    if (limit && st.besthits > std::sqrt(static_cast<double>(v.smplsize)) * (5.0 * v.lengthrun + 5.0)) return true;
  }
  return false;
}

}  // namespace

// Loads into the family structure the cluster of `rows` (father, mother,
// offspring triples in rows order) that holds the father of the last row;
// returns its member count and puts its members into members.
std::int32_t buildcluster(const std::vector<std::array<std::int32_t, 3>>& rows, Rows& members, std::int32_t* largestout,
                          const BuildFlags& flags) {
  auto& v = variables;
  auto& a = annealvariables;
  auto& t = buildrows();
  const auto n = static_cast<std::int32_t>(rows.size());
  if (!t.allocated() || t.size(1) < n) t.reallocate(std::max<std::int32_t>(n, v.smplsize), 4);
  {
    std::int32_t k = 0;
    for (const auto& r : rows) {
      ++k;
      t(k, 1) = r[0];
      t(k, 2) = r[1];
      t(k, 3) = 0;
      t(k, 4) = r[2];
    }
  }
  const FView<std::int32_t> callerorder = v.indivorder;
  v.indivorder = view(v.number1tgt, 1, n);
  v.inferparentprt = view(v.inferparent);
  std::int32_t count = 0, largest = 0;
  const bool dioecious = v.numsex == 2;
  if (dioecious && flags.buildsex != 0) {
    // Under the whole-sample sibship the rows are the whole sample.
    assert(flags.wholesibsex == 0 || n == v.smplsize);
    const std::int32_t parent = flags.wholesibsex != 0 ? 0 : t(1, flags.buildsex);
    familybuild1(view(t), count, flags.buildsex, largest, flags.build, flags.limit, n, parent);
  } else {
    const std::int32_t start = dioecious && v.monogamy(1) == 1 ? t(1, 1) : t(n, 1);
    familybuild(view(t), start, n, 1, count, largest, flags.build, flags.limit, 0, flags.split);
  }
  members.clear();
  for (std::int32_t f = 1; f <= v.numberfsfamily; ++f) {
    const auto& fm = a.familymember(f);
    for (std::int64_t k = 1; k <= fm.size(); ++k) members.push_back(fm(k));
  }
  std::sort(members.begin(), members.end());
  if (largestout != nullptr) *largestout = largest;
  v.indivorder = callerorder;
  return count;
}

// Splits the rows of work array w into new clusters; with score, each is
// scored against the bound B (lowered by every value); false when a cluster
// is not above the bound.
bool buildarray(std::int32_t w, bool score, double& B, std::int32_t hostkind, std::vector<NewCluster>& out,
                const BuildFlags& flags) {
  auto rows = arrayrows(w);
  while (!rows.empty()) {
    NewCluster c;
    c.array = w;
    const std::int32_t count = buildcluster(rows, c.members, nullptr, flags);
    if (score) {
      const std::int32_t check = w - 1;
      const std::int32_t skip = w == 1 ? 1 : (hostkind == 3 ? 1 : 0);
      familylikelihood(c.logl, B, check, skip, count);
      if (!(c.logl > B)) return false;
      B -= c.logl;
    }
    std::vector<std::array<std::int32_t, 3>> left;
    for (const auto& r : rows)
      if (!std::binary_search(c.members.begin(), c.members.end(), r[2])) left.push_back(r);
    if (left.size() == rows.size()) break;  // a builder that takes nothing would loop
    rows.swap(left);
    out.push_back(std::move(c));
  }
  return true;
}

void freecandidates(ChainState& st, bool assignedtaken) {
  const auto& v = variables;
  auto& a = annealvariables;
  for (std::int32_t s = 1; s <= 2; ++s) {
    const std::int32_t nc = v.numcandidate(s);
    st.numfreecnd(s) = 0;
    if (nc < 1) continue;
    FArray<std::uint8_t, 1> used{"assigned candidates"};
    used.allocate(nc);
    if (assignedtaken)
      for (std::int32_t i = 1; i <= v.smplsize; ++i) {
        const std::int32_t c = v.inferparent(i, s);
        if (c >= 1 && c <= nc) used(c) = 1;
      }
    for (std::int32_t j = 1; j <= nc; ++j) {
      const bool free = v.knownprntq(j, s) < 1 && used(j) == 0;
      a.unassignedcnd(j, s) = free ? 1 : 0;
      if (free) ++st.numfreecnd(s);
    }
  }
  // A monoecious candidate is free only when it is free in both roles.
  if (v.numsex == 1) {
    st.numfreecnd(1) = 0;
    for (std::int32_t j = 1; j <= v.numcandidate(1); ++j)
      if (a.unassignedcnd(j, 1) == 1 && a.unassignedcnd(j, 2) == 1) ++st.numfreecnd(1);
  }
}

MoveOutcome scoremove(ChainState& st, Attempt& at) {
  auto& v = variables;
  auto& a = annealvariables;
  const bool full = v.fulllikelihoodmethodq != 0;
  MoveWork w;
  MoveOutcome out;

  // Proposal's assignments, counts, candidate term and prior.
  if (full) {
    w.oldclusterlogl = v.crfamilylogl(at.movercluster);
    if (at.hostkind == 2) w.oldclusterlogl += v.crfamilylogl(a.hostfamily(3));
  }
  writecandidates(2);
  v.inferparentprt = view(v.inferparent);
  if (v.allcandidate >= 1) {
    findassignment(currentconfig(), w.newnumassign);
    recountcandidates(st);
    computeparentlogl(currentconfig(), w.newparentlogl);
  } else {
    for (int k = 1; k <= 4; ++k) w.newnumassign(k) = st.crnumassign(k);
    w.newparentlogl = st.crparentlogl;
  }
  const auto p = proposedparents();
  if (a.movingtype == 1) {
    w.newnumparent = countparents(p);
  } else {
    w.newnumparent(1) = v.crnumfamily(1);
    w.newnumparent(2) = v.crnumfamily(2);
  }
  w.newnselfed = st.nselfed;
  if (v.numsex == 1 && v.allowinbreeding == 1) {
    w.newnselfed = 0;
    for (std::int32_t i = 1; i <= v.smplsize; ++i) w.newnselfed += selfed(p, i) ? 1 : 0;
  }
  double prior = 0.0;
  for (std::int32_t s = 1; s <= 2; ++s)
    prior += priorvalue(s, {w.newnumassign(s), w.newnumassign(s + 2)}, w.newnumparent(s), 0, w.newnselfed);
  w.newewenterm = st.crewenprior;
  if (v.priortype == 1 && a.movingtype == 1) w.newewenterm = ewenterm(st, p, w.newnumparent);
  w.newconfigprior = v.priortype == 1 ? prior + w.newewenterm : prior;

  // Screens and decision.
  bool go = true;
  bool screened = false;
  const bool pairs =
      v.quicksearchq == 1 && a.equalconfig == 0 && !(v.allmonogamy == 1 && full && a.numindivlocidx(3) > 100);
  if (pairs) {
    screened = true;
    go = pairscreen(st, at, w);
  }
  if (go && full && partialscreenrejects(st, at, w.newparentlogl, w.newconfigprior)) go = false;
  const bool verdict = go;
  if (a.movingtype == 1) completearrays(at);
  if (go && full && a.equalconfig == 0) go = fulldecision(st, at, w);
  if (full && screened && (w.pairlogl[0] < -kTinyProb || w.pairlogl[1] < -kTinyProb)) {
    st.screentests += 1.0;
    st.screenpass += verdict ? 1.0 : 0.0;
    st.screenstats[1] += 1.0;
    if (go == verdict) st.screenstats[0] += 1.0;
  }

  ++st.NFail1;
  ++st.NFail2;
  if (!go) {
    writecandidates(1);
    recountcandidates(st);
    if (v.priortype == 1 && a.movingtype == 1) currentsibdist();
    return out;
  }

  // Accepted.
  out.decision = 1;
  ++st.moverstats(1, a.moveindiv);
  st.nselfed = w.newnselfed;
  if (v.allcandidate >= 1) {
    for (std::int32_t s = 1; s <= 2; ++s)
      for (std::int32_t j = 1; j <= a.numindivparentage(s); ++j)
        v.inferparent2(a.indivparentage(j, s), s) = a.inferparentage(j, s, 2);
    parentoffspringlists();
    for (std::int32_t s = 1; s <= 2; ++s)
      if (a.numindivparentage(1) + a.numindivparentage(2) >= 1 && st.freecnd.allocated()) st.freecnd(0, s) = -1;
  }
  ++st.NSucc;
  ++st.changed(1);
  if (++st.NAcceptRecent == 2147483647) st.NAcceptRecent = st.NImproveRecent = 0;

  const double before = v.crloglikelihood;
  double untouched = 0.0;
  if (full) untouched = v.crloglikelihood - w.oldclusterlogl - st.crparentlogl - st.crconfigprior;
  double added = 0.0;
  if (a.movingtype == 2) {
    if (full) {
      added = a.equalconfig == 1 ? w.oldclusterlogl : w.parentagelogl;
      v.crfamilylogl(at.movercluster) = added;
    }
  } else {
    if (w.clusters.empty()) {
      // The new clusters of the pair-score method or of an identical
      // proposal: built without any likelihood for their size records.
      double none = 0.0;
      buildarray(2, false, none, at.hostkind, w.clusters, buildflags(st, at, 2));
      buildarray(1, false, none, at.hostkind, w.clusters, buildflags(st, at, 1));
      if (a.equalconfig == 1 && !w.clusters.empty()) w.clusters.front().logl = w.oldclusterlogl;
    }
    writeoffspringmove(at, w);
    for (const auto& c : w.clusters) added += c.logl;
    if (v.priortype == 1) {
      st.crewenprior = w.newewenterm;
      // sibshipsizedist now holds the sizes of the new configuration: the
      // largest half-sib family of each sex follows them down as well as up.
      const auto big = largesthalfsib(p);
      for (std::int32_t s = 1; s <= v.numsex; ++s) {
        const std::int32_t top = std::max<std::int32_t>(st.maxhalfsib(s), big(s));
        const std::int32_t z = largestsibsize(top, s);
        if (z >= 1) st.maxhalfsib(s) = static_cast<std::int16_t>(z);
      }
      if (v.numsex == 1) st.maxhalfsib(2) = st.maxhalfsib(1);
    }
  }
  if (full) {
    if (st.NSucc % 100 != 0) {
      v.crloglikelihood = untouched + added + w.newparentlogl + w.newconfigprior;
    } else {
      double sum = 0.0;
      for (std::int32_t c = 1; c <= v.crnumfamily(3); ++c) sum += v.crfamilylogl(c);
      v.crloglikelihood = sum + w.newparentlogl + w.newconfigprior;
    }
    st.crparentlogl = w.newparentlogl;
    if (std::fabs(v.crloglikelihood - before) < 0.001) {
      if (++st.flatcount > 1000) out.chainend = true;
    } else {
      st.flatcount = 0;
    }
  } else {
    v.crloglikelihood = v.crloglikelihood - w.pairlogl[0] + w.pairlogl[1] - st.crconfigprior + w.newconfigprior;
    st.flatcount = 0;
  }
  st.crconfigprior = w.newconfigprior;
  for (int k = 1; k <= 4; ++k) st.crnumassign(k) = w.newnumassign(k);
  if (out.chainend) return out;

  if (bestandarchive(st)) out.chainend = true;
  if (out.chainend) return out;

  // Periodic work.
  if (v.priortype == 1 && st.NSucc % 1000000 == 0) st.crewenprior = newewenprior({st.maxhalfsib(1), st.maxhalfsib(2)});
  if (st.recomputeperiod > 0 && st.NSucc % st.recomputeperiod == 0) {
    reduceerracct(st.crparentlogl, st.crconfigprior);
    v.indivlocprt = view(v.crindivloc);
    v.inferparentprt = view(v.inferparent);
  }
  return out;
}

}  // namespace vorpel
