// Parentage files: for every family of the best configuration whose parent is
// an assigned candidate, the candidates of that sex tried as the family's
// parent, their likelihoods turned into probabilities for the family's
// offspring and scaled by how surely those offspring are siblings.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/outputfile.hpp"
#include "control/packedstore.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "control/text.hpp"
#include "likelihood/likelihood.hpp"
#include "results/resultstage.hpp"

namespace vorpel {

namespace {

// Most candidates listed per offspring.
constexpr std::size_t kMaxListed = 9;

// The ranked candidates of one offspring (count -1: not yet treated).
struct Listed {
  std::int32_t count = -1;
  std::vector<std::int32_t> cand;
  std::vector<double> prob;
};

// Candidate genotypes of sex s unpacked into cndgtype(1:2, c, l) at the
// codominant loci with at least two observed alleles.
void unpackcandidates(std::int32_t s) {
  auto& v = variables;
  const std::int32_t C = v.numcandidate(s), L = v.numloci;
  const std::int32_t base = s == 1 ? 0 : v.numcandidate(1);
  v.cndgtype.reallocate(2, C, L);
  for (std::int32_t l = 1; l <= L; ++l) {
    const std::int32_t k = v.obsnumallele(l);
    if (k < 2 || v.dominantmarker(l) == 1) continue;
    for (std::int32_t c = 1; c <= C; ++c) {
      std::int16_t g = 0;
      getgtype(g, v.cndgtype2(l), base + c, k, v.l23g);
      v.cndgtype(1, c, l) = g > 0 ? v.genotypeid(1, g) : 0;
      v.cndgtype(2, c, l) = g > 0 ? v.genotypeid(2, g) : 0;
    }
  }
}

bool excluded(std::int32_t k, std::int32_t s, std::int32_t c) {
  const auto& v = variables;
  if (v.anyexcludedparentq(s) == 0 || !v.excludedparent.allocated()) return false;
  const ExcludedList& e = v.excludedparent(k, s);
  const bool listed = std::find(e.list.begin(), e.list.end(), c) != e.list.end();
  return e.n > 0 ? listed : (e.n < 0 ? !listed : false);
}

// Mean probability of the pairs of marked offspring in one binary dyad file
// (kind: only records of that kind; 0 every record), read from its start up
// to the first record beyond the largest marked offspring.
void dyadmean(const std::string& name, bool withkind, std::int32_t kind, const FArray<std::uint8_t, 1>& marked,
              std::int32_t largest, double& sum, std::int32_t& count) {
  fio::UnformattedReader in(name);
  if (!in.isopen()) return;
  std::vector<std::uint8_t> rec;
  while (in.read(rec)) {
    if (rec.size() != (withkind ? 20u : 16u)) break;
    std::int32_t i = 0, j = 0, kd = 0;
    double P = 0.0;
    std::memcpy(&i, rec.data(), 4);
    std::memcpy(&j, rec.data() + 4, 4);
    if (withkind) std::memcpy(&kd, rec.data() + 8, 4);
    std::memcpy(&P, rec.data() + (withkind ? 12 : 8), 8);
    if (i > largest) break;
    if (i < 1 || j < 1 || j > marked.ubound(1)) continue;
    if (kind > 0 && kd != kind) continue;
    if (marked(i) != 0 && marked(j) != 0) {
      sum += P;
      ++count;
    }
  }
}

// The lists of the families each process evaluated, gathered to process 0:
// per family its first offspring, the count, the candidates and the
// probabilities, as doubles; one vector per process in rank order (empty
// elsewhere). All processes.
std::vector<std::vector<double>> gatherlists(const std::vector<double>& mine) {
  const auto P = static_cast<std::size_t>(std::max(variables.numthreads, 1));
  if (P == 1) return {mine};
  std::vector<double> recv;
  std::vector<std::size_t> counts;
  stoponoutofmemory("ArchiveConfigWrite", [&] { par::gatherv(mine.data(), mine.size(), recv, counts, 0); });
  std::vector<std::vector<double>> out(P);
  if (variables.threadid != 0) return out;
  auto at = recv.begin();
  for (std::size_t p = 0; p < std::min(P, counts.size()); ++p) {
    out[p].assign(at, at + static_cast<std::ptrdiff_t>(counts[p]));
    at += static_cast<std::ptrdiff_t>(counts[p]);
  }
  return out;
}

void writefile(std::int32_t s, const FArray<Listed, 1>& list) {
  const auto& v = variables;
  const std::string X = s == 1 ? "Dad" : "Mum";
  std::int32_t M = 0;
  for (std::int32_t o = 1; o <= v.smplsize; ++o)
    if (s == 2 || v.offploid(o) == 2) M = std::max(M, std::max(list(o).count, 0));
  fio::RecordWriter out(outputfile(s == 1 ? ".Paternity" : ".Maternity"));
  out.text("OffspringID");
  for (std::int32_t k = 1; k <= std::max(M, 1); ++k) {
    const std::string kk = itoc(k);
    out.text(",Inferred" + X + kk + ",Prob" + X + kk);
  }
  out.endrecord();
  for (std::int32_t o = 1; o <= v.smplsize; ++o) {
    const Listed& e = list(o);
    // A haploid son has no father, even when a known father's family or an
    // assigned candidate's list would reach him.
    if (e.count <= 0 || (s == 1 && v.offploid(o) != 2)) continue;
    out.text(trimboth(v.offspringid(o)));
    const auto cand = view(std::span<const std::int32_t>(e.cand));
    const auto prob = view(std::span<const double>(e.prob));
    for (std::int32_t k = 1; k <= e.count; ++k)
      out.text("," + trimboth(v.cndparentid(cand(k), s)) + "," + trimboth(fio::fmt_f(prob(k), 12, 4)));
    out.endrecord();
  }
  out.finish("ArchiveConfigWrite");
}

// A family dealt to a process: its first offspring and the members that share
// its list.
struct Family {
  std::int32_t o;
  std::vector<std::int32_t> sharing;
};

// Known parents of sex s hold for the whole family of their offspring.
void knownparents(std::int32_t s, FArray<Listed, 1>& list) {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  auto giveknown = [&](std::int32_t col, std::int32_t q) {
    for (std::int32_t k = 1; k <= n; ++k)
      if (v.btindivloc(k, s) == v.btindivloc(q, col)) list(k) = {1, {v.indivparent(q, col)}, {1.0}};
  };
  for (std::int32_t q = 1; q <= n; ++q) {
    if (v.indivparent(q, s) > 0) giveknown(s, q);
    if (v.numsex == 1 && v.indivparent(q, 3 - s) > 0) giveknown(3 - s, q);
  }
}

// Members of family f of sex s (monoecious: in either column), with the
// column that links each.
void familymembers(std::int32_t s, std::int32_t f, std::vector<std::int32_t>& members,
                   std::vector<std::int32_t>& link) {
  const auto& v = variables;
  for (std::int32_t k = 1; k <= v.smplsize; ++k) {
    if (v.btindivloc(k, s) == f)
      members.push_back(k), link.push_back(s);
    else if (v.numsex == 1 && v.btindivloc(k, 3 - s) == f)
      members.push_back(k), link.push_back(3 - s);
  }
}

// Log likelihood of the family of o (its members, linked by their columns)
// with each candidate c of sex s as its parent, L(c), tried in order of
// allele sharing with the assigned candidate b first and left impossible once
// one falls 30 below the best, and with no candidate, L(C + 1).
FArray<double, 1> candidatelogl(std::int32_t s, std::int32_t o, std::int32_t b,
                                const std::vector<std::int32_t>& members, const std::vector<std::int32_t>& link,
                                std::int32_t& ticks) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t C = v.numcandidate(s);
  const auto m = static_cast<std::int32_t>(members.size());
  const auto member = view(std::span<const std::int32_t>(members));
  const auto linked = view(std::span<const std::int32_t>(link));
  // The members' assigned candidates, put back once every candidate was tried.
  FArray<std::int32_t, 2> saved = farray_of<std::int32_t, 2>(m, 2);
  for (std::int32_t r = 1; r <= m; ++r) {
    const std::int32_t k = member(r);
    for (std::int32_t j = 1; j <= 3; ++j) a.indivloc2(r, j) = v.btindivloc(k, j);
    a.indivloc2(r, 4) = k;
    saved(r, 1) = v.btinferparent(k, 1);
    saved(r, 2) = v.btinferparent(k, 2);
    v.btinferparent(k, 1) = v.btinferparent(k, 2) = 0;
  }
  std::int32_t count = 0, largest = 0;
  familybuild(view(a.indivloc2), 0, m, 1, count, largest, 1, 0, 0, 0);
  auto give = [&](std::int32_t c) {
    for (std::int32_t r = 1; r <= m; ++r) v.btinferparent(member(r), linked(r)) = c;
  };

  // Candidates in order of allele sharing, the assigned one first.
  FArray<float, 1> score;
  relatednessoffcnd(s, o, score);
  score(b) = 2.0f;
  FArray<double, 1> key = farray_of<double, 1>(C);
  FArray<std::int32_t, 1> order = farray_of<std::int32_t, 1>(C);
  for (std::int32_t c = 1; c <= C; ++c) key(c) = -score(c);
  indexx(C, key, order);
  FArray<double, 1> L;
  L.allocate(Bounds(0, C + 1));
  L.fill(kImpossibleLogL);
  double best = kImpossibleLogL;
  for (std::int32_t i = 1; i <= C; ++i) {
    const std::int32_t c = order(i);
    if (v.displayq == 1) writeprogress(ticks, 2);
    bool out = false;
    for (const std::int32_t k : members) out = out || excluded(k, s, c);
    if (out) continue;
    give(c);
    double logl = 0.0;
    familylikelihood(logl, kImpossibleLogL, 1, 0, 0);
    L(c) = logl - v.candidatelogl(c, s);
    best = std::max(best, L(c));
    if (L(c) < best - 30.0) break;
  }
  give(0);
  familylikelihood(L(C + 1), kImpossibleLogL, 1, 0, 0);
  for (std::int32_t r = 1; r <= m; ++r) {
    v.btinferparent(member(r), 1) = saved(r, 1);
    v.btinferparent(member(r), 2) = saved(r, 2);
  }
  return L;
}

// The list of candidates from the log likelihoods L of C candidates and no
// candidate: the assigned candidate b raised to just above the best, then the
// candidates within 30 of the best in decreasing probability, at most
// kMaxListed and none below 0.001.
void listfromlogl(FArray<double, 1>& L, std::int32_t b, std::int32_t C, Listed& mine) {
  double A = kImpossibleLogL;
  for (std::int32_t c = 1; c <= C + 1; ++c) A = std::max(A, L(c));
  if (L(b) <= A) L(b) = A + 1e-4;
  double E = 0.0;
  // The candidates within 30 of the best (nkept of them) with their negated
  // relative likelihoods, the keys of the ranking.
  FArray<std::int32_t, 1> kept = farray_of<std::int32_t, 1>(C);
  FArray<double, 1> e = farray_of<double, 1>(C);
  std::int32_t nkept = 0;
  for (std::int32_t c = 1; c <= C + 1; ++c) {
    const double d = L(c) - A;
    if (d <= -30.0) continue;
    E += std::exp(d);
    if (c <= C) {
      kept(++nkept) = c;
      e(nkept) = -std::exp(d);
    }
  }
  FArray<std::int32_t, 1> rank = farray_of<std::int32_t, 1>(nkept);
  indexx(nkept, e, rank);
  for (std::int32_t i = 1; i <= nkept; ++i) {
    const std::int32_t r = rank(i);
    if (mine.cand.size() >= kMaxListed) break;
    const double p = -e(r) / E;
    if (p < 0.001) break;
    mine.cand.push_back(kept(r));
    mine.prob.push_back(p);
  }
  mine.count = static_cast<std::int32_t>(mine.cand.size());
}

// Members with the same assigned candidate of sex s share the list of o,
// scaled with o's by the mean sibling probability of the marked offspring.
void sharelist(std::int32_t s, std::int32_t o, std::vector<std::int32_t> sharing, FArray<Listed, 1>& list) {
  const auto& v = variables;
  if (sharing.empty()) return;
  FArray<std::uint8_t, 1> marked;
  marked.allocate(Bounds(0, v.smplsize));
  marked.fill(0);
  for (const std::int32_t k : sharing) {
    list(k) = list(o);
    marked(k) = 1;
  }
  marked(o) = 1;
  std::int32_t top = o;
  for (const std::int32_t k : sharing) top = std::max(top, k);
  double sum = 0.0;
  std::int32_t pairs = 0;
  dyadmean(outputfile(".FSDyadUF"), false, 0, marked, top, sum, pairs);
  if (v.allmonogamy != 1) dyadmean(outputfile(".HSDyadUF"), true, v.haplodiploid == 1 ? s : 0, marked, top, sum, pairs);
  if (pairs > 0) {
    const double mean = sum / pairs;
    sharing.push_back(o);
    for (const std::int32_t k : sharing)
      for (auto& p : list(k).prob) p *= mean;
  }
}

// Appends the list of o to the values this process gives process 0.
void keeplist(std::int32_t o, const Listed& mine, std::vector<double>& evaluated) {
  evaluated.push_back(o);
  evaluated.push_back(mine.count);
  for (const std::int32_t c : mine.cand) evaluated.push_back(c);
  evaluated.insert(evaluated.end(), mine.prob.begin(), mine.prob.end());
}

// Process 0 gives every family's list, gathered from the process that
// evaluated it, to its first offspring and its sharing members, in the order
// of the families.
void spreadlists(const std::vector<std::vector<double>>& lists, const std::vector<Family>& families,
                 FArray<Listed, 1>& list) {
  std::vector<std::size_t> next(lists.size(), 0);
  for (std::size_t q = 0; q < families.size(); ++q) {
    const auto& from = lists[q % lists.size()];
    std::size_t& at = next[q % lists.size()];
    Listed e;
    assert(static_cast<std::int32_t>(from[at]) == families[q].o);
    at += 1;
    e.count = static_cast<std::int32_t>(from[at++]);
    for (std::int32_t k = 0; k < e.count; ++k) e.cand.push_back(static_cast<std::int32_t>(from[at++]));
    for (std::int32_t k = 0; k < e.count; ++k) e.prob.push_back(from[at++]);
    list(families[q].o) = e;
    for (const std::int32_t k : families[q].sharing) list(k) = e;
  }
}

}  // namespace

void relatednessoffcnd(std::int32_t s, std::int32_t o, FArray<float, 1>& score) {
  const auto& v = variables;
  const std::int32_t C = v.numcandidate(s);
  score.reallocate(C);
  score.fill(0.0f);
  FArray<double, 1> sum = farray_of<double, 1>(C);
  FArray<std::int32_t, 1> loci = farray_of<std::int32_t, 1>(C);
  sum.fill(0.0);
  loci.fill(0);
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    const std::int32_t k = v.obsnumallele(l);
    if (k < 2 || v.dominantmarker(l) == 1) continue;
    std::int16_t g = 0;
    getgtype(g, v.indivgtype2(l), o, k, v.l23g);
    if (g <= 0) continue;
    const std::int32_t a = v.genotypeid(1, g), b = v.genotypeid(2, g);
    if (a < 1) continue;
    for (std::int32_t c = 1; c <= C; ++c) {
      const std::int32_t x = v.cndgtype(1, c, l), y = v.cndgtype(2, c, l);
      if (x < 1) continue;
      ++loci(c);
      double add = 0.0;
      if (x == y)
        add = a == x && b == x ? 1.0 : (a == x || b == x ? 0.75 : 0.0);
      else if (a != b)
        add = x == a && y == b ? 1.0 : (x == a || x == b || y == a || y == b ? 0.25 : 0.0);
      else
        add = a == x || a == y ? 0.75 : 0.0;
      sum(c) += add;
    }
  }
  for (std::int32_t c = 1; c <= C; ++c) score(c) = static_cast<float>(sum(c) / (loci(c) + 1e-10));
}

void parentagefiles() {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  if (v.numcandidate(1) <= 0 && v.numcandidate(2) <= 0) return;
  // Process 0 has written the binary dyad files that every process reads below.
  if (v.numthreads > 1) par::barrier();
  // Each process evaluates its share of the families alone: the values are
  // those of a one-process run, and no process waits on another per
  // evaluation.
  const std::int32_t parallelq = v.parallelq;
  v.parallelq = 0;
  const std::int32_t P = std::max(v.numthreads, 1), me = v.threadid;
  v.inferparentprt = view(v.btinferparent);
  v.indivorder = view(v.number1tgt);
  if (a.indivloc2.ubound(1) < n) a.indivloc2.reallocate(n, 4);
  if (v.displayq == 1) screenline("Computing parent-offspring dyad probabilities...");
  std::int32_t ticks = 0;

  for (std::int32_t s = 1; s <= 2; ++s) {
    const std::int32_t C = v.numcandidate(s);
    if (C <= 0) continue;
    FArray<Listed, 1> list;
    list.allocate(Bounds(0, n));
    knownparents(s, list);
    unpackcandidates(s);

    // Families are dealt to the processes in turn; each evaluates its own
    // and process 0 collects the lists. The first offspring of every family
    // and the members that share its list are known without evaluation.
    std::vector<Family> families;
    std::vector<double> evaluated;
    for (std::int32_t o = 1; o <= n; ++o) {
      Listed& mine = list(o);
      if (mine.count != -1) continue;
      mine.count = 0;
      if ((s == 1 && v.offploid(o) != 2) || v.btinferparent(o, s) == 0) continue;
      const std::int32_t b = v.btinferparent(o, s);
      std::vector<std::int32_t> members, link;
      familymembers(s, v.btindivloc(o, s), members, link);
      std::vector<std::int32_t> sharing;
      for (std::size_t r = 0; r < members.size(); ++r)
        if (members[r] != o && v.btinferparent(members[r], link[r]) == b) sharing.push_back(members[r]);
      const bool evaluate = static_cast<std::int32_t>(families.size()) % P == me;
      families.push_back({o, sharing});
      if (!evaluate) {
        for (const std::int32_t k : sharing) list(k).count = 0;
        continue;
      }
      FArray<double, 1> L = candidatelogl(s, o, b, members, link, ticks);
      listfromlogl(L, b, C, mine);
      sharelist(s, o, sharing, list);
      keeplist(o, mine, evaluated);
    }

    const auto lists = gatherlists(evaluated);
    if (P > 1 && me == 0) spreadlists(lists, families, list);
    if (me == 0) writefile(s, list);
  }
  v.parallelq = parallelq;
  if (v.displayq == 1 && ticks > 9) screenwrite(v.blkln, v.lineform);
}

}  // namespace vorpel
