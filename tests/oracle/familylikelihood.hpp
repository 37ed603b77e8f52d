// Brute-force locus likelihood of a family structure, written from the
// definition: the sum over every genotype of every parent (all K(K+1)/2
// genotypes over all K alleles of the locus, K alleles for a haploid father;
// no pooling of unseen alleles) of the parents' prior probabilities (times the
// probability of what was observed of a candidate standing behind a parent)
// and, per full-sib family, the product over its offspring of the sum over the
// offspring's true genotypes of the Mendelian probability times P(observed |
// true). Nothing is shared with the likelihood engine except the error-model
// lookups prbgtop and prbgtophaploid, which read the locus's tables in
// `variables` (transrate, transratehaploid, dominantmarker).
//
// The family factors are tabulated once per pair of parent genotypes (they do
// not depend on the other parents), and the sum over all parent genotypes is
// taken depth-first in log space, so 6 diploid parents at K = 4 (10^6
// genotype combinations) or 12 at K = 2 (531441) take well under a second.
#pragma once

#include <algorithm>
#include <cassert>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/errormodel.hpp"

namespace vorpel::oracle {

// An observed genotype at one locus: a1 <= 0 is missing. Codominant diploid:
// the two alleles; dominant: the phenotype (1 or 2) in a1; haploid: the allele
// in a1 (a2 unused).
struct Obs {
  int a1 = 0;
  int a2 = 0;
  bool missing() const { return a1 <= 0; }
};

struct Parent {
  int ploidy = 2;                // 1: the haploid father of a haplodiploid species
  std::optional<double> F;       // absent: Hardy-Weinberg; present: the inbred form with this F
  std::optional<Obs> candidate;  // what was observed of a candidate standing behind the parent
};

struct Offspring {
  Obs obs;
  int ploidy = 2;  // 1: a haploid son (depends on his mother only)
};

// A full-sib family. father == mother (same index) is a selfed family of a
// monoecious parent; father = -1 is allowed when every offspring is haploid
// (the sons of a mother).
struct Family {
  int father = -1;
  int mother = -1;
  std::vector<Offspring> offspring;
};

// Parents are one list: a monoecious individual acting as father of one family
// and mother of another is one entry, referred to by both families.
struct Structure {
  std::vector<Parent> parents;
  std::vector<Family> families;
};

struct Options {
  // Allele frequencies of alleles 1..K; empty: obsallelefre of the locus
  // (K = obsnumallele, 2 at a dominant locus).
  std::vector<double> p;
  // Effective count of n offspring of one family showing the same diploid
  // genotype (full-sib size scaling); empty: n itself.
  std::function<double(int)> scaled;
};

namespace detail {

struct Geno {
  int a = 0, b = 0;  // b = 0: haploid
};

inline std::vector<Geno> genotypes(int K, int ploidy) {
  std::vector<Geno> g;
  for (int a = 1; a <= K; ++a) {
    if (ploidy == 1) {
      g.push_back({a, 0});
      continue;
    }
    for (int b = a; b <= K; ++b) g.push_back({a, b});
  }
  return g;
}

// P(observed | true) through the error-model lookups of locus l.
inline double pobs(const Obs& o, const Geno& t, int l) {
  if (o.missing()) return 1.0;
  if (t.b == 0) return prbgtophaploid(t.a, o.a1, l);
  if (variables.dominantmarker(l) != 0) return prbgtop(t.a, t.b, o.a1, o.a1, l);
  return prbgtop(t.a, t.b, o.a1, o.a2, l);
}

inline double prior(const Parent& par, const Geno& g, const std::vector<double>& p) {
  const double pa = p[static_cast<std::size_t>(g.a - 1)];
  if (g.b == 0) return pa;
  const double pb = p[static_cast<std::size_t>(g.b - 1)];
  if (!par.F) return g.a == g.b ? pa * pa : 2.0 * pa * pb;
  const double F = *par.F;
  if (g.a == g.b) return std::max(F + (1.0 - F) * pa, 1e-6) * pa;
  return 2.0 * (1.0 - F) * pa * pb;
}

// P(observed offspring | father genotype gf, mother genotype gm) by summing
// over the gametes: each diploid parent passes either allele with 1/2, a
// haploid father his one allele; a haploid son takes one allele of his mother.
inline double poffspring(const Offspring& o, const Geno* gf, const Geno& gm, int l) {
  const int m[2] = {gm.a, gm.b};
  double sum = 0.0;
  if (o.ploidy == 1) {
    for (int j = 0; j < 2; ++j) sum += 0.5 * pobs(o.obs, Geno{m[j], 0}, l);
    return sum;
  }
  assert(gf != nullptr);
  if (gf->b == 0) {
    for (int j = 0; j < 2; ++j) sum += 0.5 * pobs(o.obs, Geno{std::min(gf->a, m[j]), std::max(gf->a, m[j])}, l);
    return sum;
  }
  const int f[2] = {gf->a, gf->b};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) sum += 0.25 * pobs(o.obs, Geno{std::min(f[i], m[j]), std::max(f[i], m[j])}, l);
  return sum;
}

inline double logof(double x) {
  return x > 0.0 ? std::log(x) : -std::numeric_limits<double>::infinity();
}

}  // namespace detail

// A genotype imposed on one parent (index into Structure::parents; b = 0 for
// a haploid): its prior is replaced by 1 at that genotype and 0 elsewhere.
struct Imposed {
  int parent = -1;
  int a = 0, b = 0;
};

// ln L of the structure at locus l; kImpossibleLogL when no combination of parent
// genotypes has any probability. imposed: a parent's genotype fixed, if given.
inline double locuslogl(const Structure& s, int l, const Options& opt = {}, const Imposed* imposed = nullptr) {
  using namespace detail;
  const auto& v = variables;
  std::vector<double> p = opt.p;
  if (p.empty()) {
    const int K = v.dominantmarker(l) != 0 ? 2 : v.obsnumallele(l);
    for (int a = 1; a <= K; ++a) p.push_back(v.obsallelefre(l)(a));
  }
  const int K = static_cast<int>(p.size());
  const int N = static_cast<int>(s.parents.size());

  // Per parent: its genotypes and ln(prior x P(candidate observation)).
  std::vector<std::vector<Geno>> geno(static_cast<std::size_t>(N));
  std::vector<std::vector<double>> logw(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) {
    const Parent& par = s.parents[static_cast<std::size_t>(i)];
    geno[static_cast<std::size_t>(i)] = genotypes(K, par.ploidy);
    for (const Geno& g : geno[static_cast<std::size_t>(i)]) {
      double w = prior(par, g, p);
      if (imposed != nullptr && imposed->parent == i) w = g.a == imposed->a && g.b == imposed->b ? 1.0 : 0.0;
      if (par.candidate) w *= pobs(*par.candidate, g, l);
      logw[static_cast<std::size_t>(i)].push_back(logof(w));
    }
  }

  // Per family: ln P(its offspring | father genotype, mother genotype), with
  // the offspring of one observed diploid genotype counted together so that
  // their count can be scaled.
  struct Table {
    int father, mother, nf;
    std::vector<double> logt;  // index gf * nm + gm (gf = 0 without a father)
  };
  std::vector<Table> tables;
  std::vector<std::vector<int>> completes(static_cast<std::size_t>(N));  // families whose last parent is i
  for (const Family& fam : s.families) {
    assert(fam.mother >= 0 && fam.mother < N && fam.father < N);
    struct Group {
      Offspring o;
      int n;
    };
    std::vector<Group> groups;
    for (const Offspring& o : fam.offspring) {
      if (o.obs.missing()) continue;
      assert(o.ploidy == 1 || fam.father >= 0);
      Offspring key = o;
      if (o.ploidy == 2 && v.dominantmarker(l) == 0 && key.obs.a1 > key.obs.a2) std::swap(key.obs.a1, key.obs.a2);
      if (o.ploidy == 1 || v.dominantmarker(l) != 0) key.obs.a2 = 0;
      auto same = [&](const Group& g) {
        return g.o.ploidy == key.ploidy && g.o.obs.a1 == key.obs.a1 && g.o.obs.a2 == key.obs.a2;
      };
      auto it = std::find_if(groups.begin(), groups.end(), same);
      if (it == groups.end())
        groups.push_back({key, 1});
      else
        ++it->n;
    }
    Table t{fam.father,
            fam.mother,
            fam.father >= 0 ? static_cast<int>(geno[static_cast<std::size_t>(fam.father)].size()) : 1,
            {}};
    const auto& gms = geno[static_cast<std::size_t>(fam.mother)];
    const int nm = static_cast<int>(gms.size());
    t.logt.assign(static_cast<std::size_t>(t.nf * nm), 0.0);
    for (int i = 0; i < t.nf; ++i) {
      const Geno* gf =
          fam.father >= 0 ? &geno[static_cast<std::size_t>(fam.father)][static_cast<std::size_t>(i)] : nullptr;
      for (int j = 0; j < nm; ++j) {
        double sum = 0.0;
        for (const Group& g : groups) {
          const double count = g.o.ploidy == 2 && opt.scaled ? opt.scaled(g.n) : static_cast<double>(g.n);
          if (count > 0.0) sum += count * logof(poffspring(g.o, gf, gms[static_cast<std::size_t>(j)], l));
        }
        t.logt[static_cast<std::size_t>(i * nm + j)] = std::isnan(sum) ? -std::numeric_limits<double>::infinity() : sum;
      }
    }
    const int last = std::max(fam.father, fam.mother);
    completes[static_cast<std::size_t>(last)].push_back(static_cast<int>(tables.size()));
    tables.push_back(std::move(t));
  }

  // Depth-first sum over every genotype of every parent, in log space: the
  // partial sum of level i holds the priors of parents 0..i-1 and the tables
  // of the families complete among them.
  constexpr double none = -std::numeric_limits<double>::infinity();
  double top = none, acc = 0.0;
  if (N == 0) {
    top = 0.0;
    acc = 1.0;
  }
  std::vector<int> chosen(static_cast<std::size_t>(N), 0), next(static_cast<std::size_t>(N), 0);
  std::vector<double> partial(static_cast<std::size_t>(N) + 1, 0.0);
  int i = 0;
  while (i >= 0 && N > 0) {
    const auto si = static_cast<std::size_t>(i);
    const auto& w = logw[si];
    if (next[si] >= static_cast<int>(w.size())) {
      --i;
      continue;
    }
    const int g = next[si]++;
    chosen[si] = g;
    double x = partial[si] + w[static_cast<std::size_t>(g)];
    for (int f : completes[si]) {
      if (x == none) break;
      const Table& t = tables[static_cast<std::size_t>(f)];
      const int nm = static_cast<int>(geno[static_cast<std::size_t>(t.mother)].size());
      const int gf = t.father >= 0 ? chosen[static_cast<std::size_t>(t.father)] : 0;
      x += t.logt[static_cast<std::size_t>(gf * nm + chosen[static_cast<std::size_t>(t.mother)])];
    }
    if (x == none) continue;
    if (i + 1 < N) {
      partial[si + 1] = x;
      next[si + 1] = 0;
      ++i;
    } else if (x > top) {
      acc = acc * std::exp(top - x) + 1.0;
      top = x;
    } else {
      acc += std::exp(x - top);
    }
  }
  if (acc <= 0.0) return kImpossibleLogL;
  return top + std::log(acc);
}

// Every observation one individual can show at locus l: all K(K+1)/2 diploid
// genotypes, the two dominant phenotypes, or the K alleles of a haploid.
inline std::vector<Obs> allobservations(int l, int ploidy) {
  const auto& v = variables;
  std::vector<Obs> out;
  if (ploidy == 1) {
    const int K = v.dominantmarker(l) != 0 ? 2 : v.obsnumallele(l);
    for (int a = 1; a <= K; ++a) out.push_back({a, 0});
  } else if (v.dominantmarker(l) != 0) {
    out = {{1, 1}, {2, 2}};
  } else {
    for (int a = 1; a <= v.obsnumallele(l); ++a)
      for (int b = a; b <= v.obsnumallele(l); ++b) out.push_back({a, b});
  }
  return out;
}

// Sum of L over every combination of observations of the structure's typed
// individuals (offspring and candidates; the observations in s are replaced).
// For a sound likelihood it is 1.
inline double sumoverobservations(Structure s, int l, const Options& opt = {}) {
  std::vector<std::pair<Obs*, int>> slots;  // observation and ploidy
  for (Parent& par : s.parents)
    if (par.candidate) slots.push_back({&*par.candidate, par.ploidy});
  for (Family& f : s.families)
    for (Offspring& o : f.offspring) slots.push_back({&o.obs, o.ploidy});
  std::vector<std::vector<Obs>> choices;
  for (const auto& sl : slots) choices.push_back(allobservations(l, sl.second));
  double total = 0.0;
  std::function<void(std::size_t)> visit = [&](std::size_t k) {
    if (k == slots.size()) {
      const double x = locuslogl(s, l, opt);
      if (x > -1e299) total += std::exp(x);
      return;
    }
    for (const Obs& o : choices[k]) {
      *slots[k].first = o;
      visit(k + 1);
    }
  };
  visit(0);
  return total;
}

}  // namespace vorpel::oracle
