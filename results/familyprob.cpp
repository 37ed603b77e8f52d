// Cluster and full-sib family probabilities over the configuration archive,
// the likelihood refinements of the full-sib family probabilities, and the
// selfing-rate estimate of a monoecious species.
#include "results/familyprob.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>

#include "anneal/anneal.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/pairmatrix.hpp"
#include "results/clone.hpp"
#include "results/errorrate.hpp"
#include "results/resultstage.hpp"

namespace vorpel {

namespace {

// Unpacks record r into offtgt and prnttgt; returns its weight relative to the best.
double loadrecord(const ConfigRecord& r) {
  ConfigView unpacked = unpackedconfig();
  return std::exp(convertconfig(r, 1, unpacked) - variables.btloglikelihood);
}

// The cluster row of a record: with two sexes and a monogamous sex the family
// row of the other sex stands for the clusters.
std::int32_t recordcluster(const ConfigRecord& r, std::int32_t k) {
  const auto& v = variables;
  if (v.numsex == 2 && v.anymonogamy == 1)
    return unpackconfig(v.monogamy(1) == 1 && v.monogamy(2) == 0 ? r.matrow(k) : r.patrow(k));
  return unpackconfig(r.clusrow(k));
}

}  // namespace

FSFamilies bestfsfamilies() {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  FArray<std::int64_t, 1> keys;
  findfsfamilyid(view(v.btindivloc), keys);
  FSFamilies f;
  f.order.allocate(n);
  for (std::int32_t k = 1; k <= n; ++k) f.order(k) = k;
  std::stable_sort(f.order.data(), f.order.data() + n,
                   [&](std::int32_t x, std::int32_t y) { return keys(x) < keys(y); });
  // A family starts at every position whose key differs from the one before.
  const auto starts = [&](std::int32_t p) { return p == 1 || keys(f.order(p)) != keys(f.order(p - 1)); };
  for (std::int32_t p = 1; p <= n; ++p)
    if (starts(p)) ++f.nfam;
  f.first.allocate(f.nfam);
  f.size.allocate(f.nfam);
  std::int32_t j = 0;
  for (std::int32_t p = 1; p <= n; ++p)
    if (starts(p)) {
      f.first(++j) = p;
      f.size(j) = 1;
    } else {
      ++f.size(j);
    }
  return f;
}

namespace {

// The test pedigrees of the refinements: offspring members with their local
// father and mother (1 or 2), one full-sib family per parent pair.
using Member = TestMember;

}  // namespace

double testpedigree(const std::vector<Member>& members, double bound) {
  auto& v = variables;
  std::int32_t nf = 0, nm = 0;
  for (const auto& m : members) {
    nf = std::max(nf, m.father);
    nm = std::max(nm, m.mother);
  }
  v.nparent(1) = nf;
  v.nparent(2) = nm;
  for (std::int32_t f = 1; f <= 2; ++f)
    for (std::int32_t g = 1; g <= 2; ++g) v.nchild(f, g) = 0;
  std::int32_t at = 1;
  v.numberfsfamily = 0;
  for (std::int32_t f = 1; f <= nf; ++f)
    for (std::int32_t g = 1; g <= nm; ++g) {
      const std::int32_t first = at;
      for (const auto& m : members)
        if (m.father == f && m.mother == g) v.familymemtgt(at++) = static_cast<std::int16_t>(m.offspring);
      v.nchild(f, g) = static_cast<std::int16_t>(at - first);
      v.familystructure(f, g) = view(v.familymemtgt, first, at - first);
      if (at > first) ++v.numberfsfamily;
    }
  double logl = 0.0;
  familylikelihood(logl, bound, 1, 0, 0);
  return logl;
}

namespace {

// Single-offspring log likelihoods s(1..n): computed, except that once ten
// offspring without a known parent agree with their stored value, the rest of
// them take it (two sexes only).
}  // namespace

FArray<double, 1> singleoffspringlogl() {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  FArray<double, 1> s;
  s.allocate(Bounds(0, n));
  s.fill(0.0);
  std::int32_t agreed = 0;
  bool shortcut = v.numsex == 2 && v.indivlogl.allocated();
  for (std::int32_t k = 1; k <= n; ++k) {
    bool known = false;
    if (v.numsex == 2)
      for (std::int32_t x = 1; x <= 2; ++x)
        if (v.numknownprnt(x) >= 1 && v.indivparent(k, x) > 0) known = true;
    if (shortcut && !known && agreed >= 10) {
      s(k) = v.indivlogl(k);
      continue;
    }
    s(k) = testpedigree({{k, 1, 1}}, kImpossibleLogL);
    if (shortcut && !known) {
      if (std::abs(s(k) - v.indivlogl(k)) <= 1e-8)
        ++agreed;
      else
        shortcut = false;
    }
  }
  return s;
}

namespace {

// The alleles' genotype code of offspring k at locus l (0 untyped).
std::int16_t code(std::int32_t l, std::int32_t k) {
  const auto& v = variables;
  std::int16_t g = 0;
  getgtype(g, v.indivgtype2(l), k, v.obsnumallele(l), v.l23g);
  return g;
}

// The refinement factors of family j (of size a, members in fam) applied to
// inc and exc: the split test and the exclusion test.
class Refinement {
 public:
  Refinement(const FSFamilies& fam, const FArray<double, 1>& s, const FArray<double, 1>& L) : fam_(fam), s_(s), L_(L) {}

  void apply(std::int32_t j, double& inc, double& exc) const {
    const auto& v = variables;
    const std::int32_t a = fam_.size(j);
    const double Lj = L_(j);
    FArray<std::int32_t, 1> flag = farray_of<std::int32_t, 1>(2);
    for (std::int32_t x = 1; x <= 2; ++x) {
      flag(x) = v.monogamy(x) == 0 ? 1 : 0;
      if (v.numknownprnt(x) <= 0) continue;
      for (std::int32_t i = 1; i <= a; ++i)
        if (const std::int32_t p = v.indivparent(fam_.member(j, i), x); p > 0) {
          flag(x) = -p;
          break;
        }
    }
    const double split = splitfactor(j, a, Lj, flag);
    inc *= split;
    exc *= split;
    if (flag(1) < 0 && flag(2) < 0) return;
    exc *= exclusionfactor(j, a, Lj, flag);
  }

 private:
  // 1/(1 + N): N the likelihood share of the pedigrees that put one member
  // apart as a half sib of the others.
  double splitfactor(std::int32_t j, std::int32_t a, double Lj, const FArray<std::int32_t, 1>& flag) const {
    if (a < 2) return 1.0;
    std::int32_t f2 = 0, m2 = 0;
    if (flag(1) == 1)
      f2 = 2;
    else if (flag(2) == 1)
      m2 = 2;
    else
      return 1.0;
    double N = 0.0;
    const std::int32_t tried = a == 2 ? 1 : a;
    std::vector<Member> members;
    for (std::int32_t b = 1; b <= tried; ++b) {
      members.clear();
      for (std::int32_t i = 1; i <= a; ++i) {
        const std::int32_t o = fam_.member(j, i);
        if (i == b)
          members.push_back({o, 1, 1});
        else
          members.push_back({o, f2 == 2 ? 2 : 1, m2 == 2 ? 2 : 1});
      }
      N += std::exp(testpedigree(members, Lj - 10.0) - Lj);
    }
    return 1.0 / (1.0 + N);
  }

  // 0.9 P + 0.1 (n - a)/(d + n - a) from the likelihood ratios of the family
  // with each plausible outside offspring joined as a full sib.
  double exclusionfactor(std::int32_t j, std::int32_t a, double Lj, const FArray<std::int32_t, 1>& flag) const {
    const auto& v = variables;
    const std::int32_t n = v.smplsize;
    if (a >= n) return 1.0;
    const std::int32_t f = fam_.member(j, 1);
    const std::int32_t F0 = v.btindivloc(f, 1), M0 = v.btindivloc(f, 2);
    FArray<std::uint8_t, 1> inside = farray_of<std::uint8_t, 1>(n);
    inside.fill(0);
    for (std::int32_t i = 1; i <= a; ++i) inside(fam_.member(j, i)) = 1;

    // Genotype screen at the multi-allelic loci: an offspring identical at
    // too few of them cannot be a full sib.
    const std::int32_t nl3 = v.locus3.allocated() ? v.locus3(0) : 0;
    const bool screen = nl3 > 89;
    FArray<std::int16_t, 1> gf;
    double t = 0.0;
    if (screen) {
      gf.allocate(nl3);
      double T = 0.0, A = 0.0;
      for (std::int32_t x = 1; x <= nl3; ++x) {
        gf(x) = code(v.locus3(x), f);
        if (gf(x) > 0) {
          T += 1.0;
          A += v.obsnumallele(v.locus3(x));
        }
      }
      t = 0.25 - 0.5 / (1e-10 + A / (T + 1e-10));
    }

    std::vector<Member> family;
    for (std::int32_t i = 1; i <= a; ++i) family.push_back({fam_.member(j, i), 1, 1});
    double P = 1.0, d = 0.0;
    for (std::int32_t o = 1; o <= n; ++o) {
      if (inside(o) != 0) continue;
      if (flag(1) < 0 && v.indivparent(o, 1) != -flag(1)) continue;
      if (flag(2) < 0 && v.indivparent(o, 2) != -flag(2)) continue;
      const std::int32_t fo = v.btindivloc(o, 1), mo = v.btindivloc(o, 2);
      double O = 0.0;
      if (fo == F0 || mo == M0 || (v.numsex == 1 && (fo == M0 || mo == F0))) {
        if (screen) {
          std::int32_t k = 0, e = 0;
          for (std::int32_t x = 1; x <= nl3; ++x) {
            const std::int16_t g1 = gf(x);
            const std::int16_t g2 = code(v.locus3(x), o);
            if (g1 <= 0 || g2 <= 0) continue;
            ++k;
            if (g1 == g2) ++e;
          }
          if (k > 89 && k * t > e) continue;
        }
        std::vector<Member> half = family;
        if (v.numsex == 1 || fo == F0)
          half.push_back({o, 1, 2});
        else
          half.push_back({o, 2, 1});
        O = testpedigree(half, kImpossibleLogL);
      } else if (v.allmonogamy == 1) {
        O = Lj + s_(o);
      } else {
        continue;
      }
      std::vector<Member> joined = family;
      joined.push_back({o, 1, 1});
      const double J = testpedigree(joined, O - 20.0);
      double r = std::exp(J - O);
      if (std::isnan(r) || r > 1.0) {
        r = 1.0;
        P /= 2.0;
      } else {
        P /= 1.0 + r;
      }
      d += r;
    }
    return 0.9 * P + 0.1 * (n - a) / (d + n - a);
  }

  const FSFamilies& fam_;
  const FArray<double, 1>& s_;
  const FArray<double, 1>& L_;
};

}  // namespace

void refinefsfamily(const FSFamilies& fam, std::int32_t j, const FArray<double, 1>& s, const FArray<double, 1>& L,
                    double& inc, double& exc) {
  Refinement(fam, s, L).apply(j, inc, exc);
}

namespace {

// Selfing estimate from the number of selfed offspring in the archived records.
void selfingestimate(std::array<double, 3>& selfing) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  FArray<double, 1> D;
  D.allocate(Bounds(0, n));
  D.fill(0.0);
  double W = 0.0;
  std::int32_t k0 = -1;
  for (const ConfigRecord& r : a.configarchive) {
    std::int32_t k = 0;
    for (std::int32_t i = 1; i <= n; ++i)
      if (r.patrow(i) == r.matrow(i)) ++k;
    if (k0 < 0) k0 = k;
    const double w = std::exp(r.logl - v.btloglikelihood);
    D(k) += w;
    W += w;
  }
  if (k0 < 0 || n <= 0) return;
  double m1 = 0.0, m2 = 0.0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const double Di = D(i) / W;
    if (Di > kTinyProb) {
      m1 += i * Di;
      m2 += static_cast<double>(i) * i * Di;
    }
  }
  const double V = m2 - m1 * m1;
  const double dn = n, dk = k0;
  const double h = 2.0 * std::sqrt(std::abs(V + (1.0 - dk / dn) * dk));
  selfing[0] = dk / dn;
  selfing[1] = dk - h > 0.0 ? (dk - h) / dn : 0.0;
  selfing[2] = std::min(dk + h, dn) / dn;
}

// Clone inference over the full-sib families, under error rates raised with
// the number of loci (the tables rebuilt before and after).
void clones(const FSFamilies& fam, const FArray<double, 1>& inc, double W) {
  const std::int32_t nfam = fam.count();
  FArray<double, 1> prob;
  FArray<std::int32_t, 1> start = fam.first, size = fam.size, members = fam.order;
  prob.allocate(nfam);
  for (std::int32_t j = 1; j <= nfam; ++j) prob(j) = inc(j) / W;
  findclonescaled(nfam, prob, start, size, members);
}

}  // namespace

void findfamilyprob(FArray<double, 1>& prob) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const std::int32_t nc = v.btnumfamily(3);
  prob.fill(0.0);

  // Members of every cluster, in increasing offspring number.
  FArray<std::vector<std::int32_t>, 1> members = farray_of<std::vector<std::int32_t>, 1>(nc);
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t c = v.btindivloc(k, 3);
    if (c >= 1 && c <= nc) members(c).push_back(k);
  }
  const std::int32_t w = v.chkidx2 - v.chkidx1 + 1;
  double W = 0.0;
  FArray<std::int32_t, 1> q = farray_of<std::int32_t, 1>(n);
  std::unordered_map<std::int32_t, std::int32_t> sizes;
  for (ConfigRecord& r : a.configarchive) {
    const double weight = loadrecord(r);
    W += weight;
    sizes.clear();
    for (std::int32_t k = 1; k <= n; ++k) ++sizes[q(k) = recordcluster(r, k)];
    for (std::int32_t c = 1; c <= nc; ++c) {
      const auto& J = members(c);
      const std::int32_t m = static_cast<std::int32_t>(J.size());
      if (m == 0) continue;
      const std::int32_t qc = q(J.front());
      if (sizes[qc] != m) continue;
      if (std::any_of(J.begin(), J.end(), [&](std::int32_t k) { return q(k) != qc; })) continue;
      const FView<const std::int32_t> Jv = view(std::span<const std::int32_t>(J));
      FArray<std::int32_t, 2> rec, best;
      rec.allocate(m, 2);
      best.allocate(m, 2);
      for (std::int32_t i = 1; i <= m; ++i)
        for (std::int32_t col = 1; col <= 2; ++col) {
          rec(i, col) = v.offtgt(Jv(i), col);
          best(i, col) = v.btindivloc(Jv(i), col);
        }
      std::int32_t differ = 0;
      if (v.numsex == 1) {
        noneqtselfing(view(rec), view(best), m, differ);
        if (differ != 0) continue;
      }
      FArray<std::int32_t, 2> ra, rb;
      ra.allocate(m, std::max(w, 1));
      rb.allocate(m, std::max(w, 1));
      for (std::int32_t i = 1; i <= m; ++i)
        for (std::int32_t col = v.chkidx1; col <= v.chkidx2; ++col) {
          ra(i, col - v.chkidx1 + 1) = rec(i, col);
          rb(i, col - v.chkidx1 + 1) = best(i, col);
        }
      noneqtcluster(view(ra), view(rb), m, Jv, differ);
      if (differ == 0) prob(c) += weight;
    }
  }
  if (W > 0.0)
    for (std::int32_t c = 1; c <= nc; ++c) prob(c) /= W;
}

double fsfamilyshares(const FSFamilies& fam, FArray<double, 1>& pinc, FArray<double, 1>& pexc) {
  auto& v = variables;
  auto& an = annealvariables;
  const std::int32_t n = v.smplsize;
  const std::int32_t nf = fam.count();
  pinc.reallocate(nf);
  pexc.reallocate(nf);
  pinc.fill(0.0);
  pexc.fill(0.0);
  double W = 0.0;
  FArray<std::int64_t, 1> rkeys;
  std::unordered_map<std::int64_t, std::int32_t> keycount;
  for (ConfigRecord& r : an.configarchive) {
    const double w = loadrecord(r);
    W += w;
    findfsfamilyid(view(v.offtgt), rkeys);
    keycount.clear();
    for (std::int32_t k = 1; k <= n; ++k) ++keycount[rkeys(k)];
    for (std::int32_t j = 1; j <= nf; ++j) {
      const std::int32_t a = fam.size(j);
      const std::int32_t f = fam.member(j, 1);
      const std::int32_t F = v.offtgt(f, 1), M = v.offtgt(f, 2);
      std::int32_t c = 0, swapped = 0;
      for (std::int32_t i = 1; i <= a; ++i) {
        const std::int32_t o = fam.member(j, i);
        if (v.offtgt(o, 1) == F && v.offtgt(o, 2) == M) ++c;
        if (v.offtgt(o, 1) == M && v.offtgt(o, 2) == F) ++swapped;
      }
      if (v.numsex == 1 && F != M && c < a) c += swapped;
      if (c != a) continue;
      pinc(j) += w;
      if (c == keycount[rkeys(f)]) pexc(j) += w;
    }
  }

  return W;
}

void settestpedigrees() {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  stoponoutofmemory("FindFSFamilyProb", [&] {
    setfamilystruc(n, 2);
    if (!v.familymemtgt.allocated() || v.familymemtgt.size(1) < n + 1) v.familymemtgt.reallocate(n + 1);
  });
}

void findfsfamilyprob(FArray<double, 1>& inc, FArray<double, 1>& exc, std::int32_t n, std::array<double, 3>& selfing) {
  auto& v = variables;
  const FSFamilies fam = bestfsfamilies();
  const std::int32_t nf = fam.count();

  if (v.numsex == 1) selfingestimate(selfing);

  FArray<double, 1> pinc, pexc;
  const double W = fsfamilyshares(fam, pinc, pexc);

  // Single-offspring and family log likelihoods under the test pedigrees,
  // which carry only the known parents.
  settestpedigrees();
  const FArray<double, 1> s = singleoffspringlogl();
  std::int32_t ticks = 0;
  if (v.displayq == 1) screenline("Computing FS family likelihood...");
  FArray<double, 1> L = farray_of<double, 1>(nf);
  L.fill(0.0);
  std::vector<Member> members;
  for (std::int32_t j = 1; j <= nf; ++j) {
    if (v.displayq == 1) writeprogress(ticks, 5);
    const std::int32_t a = fam.size(j);
    if (a == 1) {
      L(j) = s(fam.member(j, 1));
      continue;
    }
    members.clear();
    for (std::int32_t i = 1; i <= a; ++i) members.push_back({fam.member(j, i), 1, 1});
    L(j) = testpedigree(members, kImpossibleLogL);
  }

  // Families shared out round-robin when they outnumber twice the processes
  // (each process computing over all loci), else the loci shared per family.
  const std::int32_t P = par::size(), rank = par::rank();
  if (2 * P < nf) v.parallelq = 0;
  const bool shared = P > 1 && v.parallelq == 0;
  if (v.displayq == 1) screenline("\r  Computing FS family probabilities...");
  const Refinement refine(fam, s, L);
  for (std::int32_t j = 1; j <= nf; ++j) {
    if (shared && j % P != rank) {
      pinc(j) = pexc(j) = 0.0;
      continue;
    }
    if (v.displayq == 1) writeprogress(ticks, 5);
    refine.apply(j, pinc(j), pexc(j));
  }
  if (shared) {
    par::barrier();
    par::allreduce_sum_ordered(pinc.data(), pinc.size());
    par::allreduce_sum_ordered(pexc.data(), pexc.size());
    v.parallelq = 1;
  }
  if (v.displayq == 1) screenline(v.blkln.substr(0, 2));

  if (v.allowclone == 1) clones(fam, pinc, W);

  // Families in the order of their lowest offspring (the first of each run,
  // since equal keys keep increasing offspring order).
  FArray<std::int32_t, 1> byfirst = farray_of<std::int32_t, 1>(nf);
  for (std::int32_t j = 1; j <= nf; ++j) byfirst(j) = j;
  std::sort(byfirst.data(), byfirst.data() + nf,
            [&](std::int32_t x, std::int32_t y) { return fam.member(x, 1) < fam.member(y, 1); });
  for (std::int32_t i = 1; i <= nf; ++i) {
    const std::int32_t j = byfirst(i);
    inc(i) = W > 0.0 ? pinc(j) / W : 0.0;
    exc(i) = W > 0.0 ? pexc(j) / W : 0.0;
  }
  for (std::int32_t s2 = 1; s2 <= 2; ++s2)
    for (std::int32_t k = 1; k <= n; ++k) v.inferparent(k, s2) = 0;
  v.inferparentprt = view(v.inferparent);
}

}  // namespace vorpel
