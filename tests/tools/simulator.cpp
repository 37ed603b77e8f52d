// Drawing a pedigree, its genotypes, candidates and relationships.
#include "simulator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>

#include "control/random.hpp"
#include "prep/errormodel.hpp"

namespace vorpel::sim {

namespace {

double uniform() {
  return ran2();
}

// A whole number in 0..n-1.
int pick(int n) {
  return std::min(n - 1, static_cast<int>(uniform() * n));
}

int poisson(double mean) {
  if (mean <= 0.0) return 0;
  const double limit = std::exp(-mean);
  int k = 0;
  double prod = uniform();
  while (prod > limit) {
    ++k;
    prod *= uniform();
  }
  return k;
}

// Failures before the first success of probability q.
int geometric(double q) {
  int k = 0;
  while (uniform() >= q) ++k;
  return k;
}

int categorical(const std::vector<double>& p) {
  double u = uniform(), c = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    c += p[i];
    if (u < c) return static_cast<int>(i) + 1;
  }
  return static_cast<int>(p.size());
}

template <class T>
void shuffle(std::vector<T>& v) {
  for (int i = static_cast<int>(v.size()) - 1; i > 0; --i)
    std::swap(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(pick(i + 1))]);
}

// k distinct entries of v, in random order.
std::vector<int> sample(std::vector<int> v, std::size_t k) {
  shuffle(v);
  if (v.size() > k) v.resize(k);
  return v;
}

std::string numbered(const std::string& prefix, int n, int width) {
  return prefix + fmt::format("{:0{}d}", n, width);
}

std::vector<double> parsefreq(const std::string& s) {
  std::vector<double> f;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) {
    std::size_t used = 0;
    double x = 0.0;
    try {
      x = std::stod(item, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != item.size() || x <= 0.0) throw std::invalid_argument("bad frequency list '" + s + "'");
    f.push_back(x);
  }
  double sum = 0.0;
  for (double x : f) sum += x;
  if (f.size() < 2 || f.size() > 127 || std::fabs(sum - 1.0) > 1e-6)
    throw std::invalid_argument("a frequency list needs 2 to 127 values summing to 1");
  return f;
}

std::vector<SimLocus> makeloci(const SimParams& par) {
  std::vector<SimLocus> loci;
  for (int l = 1; l <= par.loci; ++l) {
    SimLocus x;
    x.name = "Loc" + std::to_string(l);
    x.dominant = l > par.loci - par.dominant;
    if (x.dominant) {
      const double p1 = par.domfreq > 0.0 ? par.domfreq : 0.1 + 0.4 * uniform();
      x.K = 2;
      x.p = {p1, 1.0 - p1};
      x.names = {1, 2};
    } else {
      if (par.freq == "equal") {
        x.p.assign(static_cast<std::size_t>(par.alleles), 1.0 / par.alleles);
      } else if (par.freq == "random") {
        double sum = 0.0;
        for (int k = 0; k < par.alleles; ++k) {
          x.p.push_back(0.2 + uniform());
          sum += x.p.back();
        }
        for (double& f : x.p) f /= sum;
      } else {
        x.p = parsefreq(par.freq);
      }
      x.K = static_cast<int>(x.p.size());
      // Allele names as a genotyping would give them: odd loci name their
      // alleles downwards, even loci upwards in steps of three.
      for (int k = 1; k <= x.K; ++k) x.names.push_back(l % 2 == 1 ? 100 + 2 * (x.K - k) : 101 + 3 * (k - 1));
    }
    x.dr = par.dropout;
    x.e = par.error;
    x.filedr = par.filedropout >= 0.0 ? par.filedropout : par.dropout;
    x.filee = par.fileerror >= 0.0 ? par.fileerror : par.error;
    loci.push_back(x);
  }
  return loci;
}

// A parent's true genotypes drawn from the allele frequencies.
std::vector<Gt> founder(const std::vector<SimLocus>& loci, int ploidy) {
  std::vector<Gt> g;
  for (const SimLocus& x : loci) {
    const int a = categorical(x.p);
    const int b = ploidy == 2 ? categorical(x.p) : 0;
    g.push_back({a, b});
  }
  return g;
}

// One allele that a parent passes on.
int gamete(const Gt& g) {
  return g[1] == 0 || uniform() < 0.5 ? g[0] : g[1];
}

// A pool of parents of one sex with the number of mates of each, and the
// members that still have room for one more mate (limit 0 = unconstrained).
struct Pool {
  int limit = 0;
  std::vector<int> mates;
  std::vector<int> open;      // members with room
  std::vector<int> openslot;  // position of each member in open, -1 when full

  Pool(int size, int lim) : limit(lim) {
    for (int i = 0; i < size; ++i) add();
  }
  int add() {
    const int i = static_cast<int>(mates.size());
    mates.push_back(0);
    openslot.push_back(static_cast<int>(open.size()));
    open.push_back(i);
    return i;
  }
  // A member with room that `allowed` accepts, drawn uniformly (by rejection,
  // then by a full scan), or a new member when there is none; it gains a mate.
  int choose(const std::function<bool(int)>& allowed) {
    int c = -1;
    for (int tries = 0; tries < 40 && c < 0 && !open.empty(); ++tries) {
      const int i = open[static_cast<std::size_t>(pick(static_cast<int>(open.size())))];
      if (allowed(i)) c = i;
    }
    if (c < 0) {
      std::vector<int> ok;
      for (int i : open)
        if (allowed(i)) ok.push_back(i);
      c = ok.empty() ? add() : ok[static_cast<std::size_t>(pick(static_cast<int>(ok.size())))];
    }
    if (++mates[static_cast<std::size_t>(c)] == limit) {
      // Full: swap it out of the open list.
      const int at = openslot[static_cast<std::size_t>(c)];
      const int last = open.back();
      open[static_cast<std::size_t>(at)] = last;
      openslot[static_cast<std::size_t>(last)] = at;
      open.pop_back();
      openslot[static_cast<std::size_t>(c)] = -1;
    }
    return c;
  }
};

int defaultpool(int given, int limit, int families) {
  if (given > 0) return given;
  if (limit == 1) return families;
  return std::max(1, (families + 1) / 2);
}

}  // namespace

Gt observe(const SimLocus& locus, const Gt& truth, int ploidy, double missing) {
  if (missing > 0.0 && uniform() < missing) return {0, 0};
  const double E = errscale(locus.K, locus.e);
  auto read = [&](int a) { return E > 0.0 && uniform() < E ? 1 + pick(locus.K) : a; };
  if (ploidy == 1) return {read(truth[0]), 0};
  bool d1 = false, d2 = false;
  if (locus.dr > 0.0) {
    do {
      d1 = uniform() < locus.dr;
      d2 = uniform() < locus.dr;
    } while (d1 && d2);
  }
  Gt copies;
  if (d1 || d2) {
    const int r = read(d1 ? truth[1] : truth[0]);
    copies = {r, r};
  } else {
    copies = {read(truth[0]), read(truth[1])};
  }
  if (locus.dominant) {
    const int q = copies[0] == 1 || copies[1] == 1 ? 1 : 2;
    return {q, q};
  }
  if (uniform() < 0.5) std::swap(copies[0], copies[1]);
  return copies;
}

Simulation simulate(const SimParams& par) {
  checkparams(par);
  seedrandom(par.seed, 0);
  resetran2(par.seed);

  Simulation s;
  s.par = par;
  s.allowinbreeding = par.inbreeding >= 0 ? par.inbreeding : (par.selfing > 0.0 ? 1 : 0);
  s.loci = makeloci(par);
  const int L = par.loci;

  // Mating: each family gets a father and a mother from the pools.
  struct Pair {
    int father, mother;
  };
  std::vector<Pair> pairs;
  std::set<std::pair<int, int>> used;
  Pool fpool(defaultpool(par.fathers, par.maxmatings[0], par.families), par.maxmatings[0]);
  Pool mpool(par.numsex == 2 ? defaultpool(par.mothers, par.maxmatings[1], par.families) : 0, par.maxmatings[1]);
  if (par.numsex == 2) {
    for (int f = 0; f < par.families; ++f) {
      const int a = fpool.choose([](int) { return true; });
      const int b = mpool.choose([&](int m) { return used.count({a, m}) == 0; });
      used.insert({a, b});
      pairs.push_back({a, b});
    }
  } else {
    // One pool of monoecious parents; a selfed family takes one of them twice.
    for (int f = 0; f < par.families; ++f) {
      if (par.selfing > 0.0 && uniform() < par.selfing) {
        const int a = fpool.choose([&](int m) { return used.count({m, m}) == 0; });
        used.insert({a, a});
        pairs.push_back({a, a});
        continue;
      }
      const int a = fpool.choose([](int) { return true; });
      const int b = fpool.choose([&](int m) { return m != a && used.count({std::min(a, m), std::max(a, m)}) == 0; });
      used.insert({std::min(a, b), std::max(a, b)});
      pairs.push_back({a, b});
    }
  }
  const std::vector<int>& fmates = fpool.mates;
  const std::vector<int>& mmates = mpool.mates;

  // Parents that have a family become individuals, in pool order.
  const int fatherploidy = par.haplodiploid == 1 ? 1 : 2;
  std::vector<int> fatherof(fmates.size(), -1), motherof(mmates.size(), -1);
  for (std::size_t i = 0; i < fmates.size(); ++i) {
    if (fmates[i] == 0) continue;
    SimIndividual p;
    p.sex = par.numsex == 2 ? 1 : 0;
    p.ploidy = fatherploidy;
    p.id = numbered(par.numsex == 2 ? "F" : "P", static_cast<int>(i) + 1, 4);
    p.truth = founder(s.loci, p.ploidy);
    fatherof[i] = static_cast<int>(s.indiv.size());
    s.indiv.push_back(p);
  }
  for (std::size_t i = 0; i < mmates.size(); ++i) {
    if (mmates[i] == 0) continue;
    SimIndividual p;
    p.sex = 2;
    p.id = numbered("M", static_cast<int>(i) + 1, 4);
    p.truth = founder(s.loci, 2);
    motherof[i] = static_cast<int>(s.indiv.size());
    s.indiv.push_back(p);
  }

  // Offspring of every family.
  std::vector<int> kids;
  for (int f = 0; f < par.families; ++f) {
    const int father = fatherof[static_cast<std::size_t>(pairs[static_cast<std::size_t>(f)].father)];
    const int mother = par.numsex == 2 ? motherof[static_cast<std::size_t>(pairs[static_cast<std::size_t>(f)].mother)]
                                       : fatherof[static_cast<std::size_t>(pairs[static_cast<std::size_t>(f)].mother)];
    int n = 1;
    if (par.famdist == "fixed")
      n = std::max(1, static_cast<int>(std::lround(par.famsize)));
    else if (par.famdist == "poisson")
      n = 1 + poisson(par.famsize - 1.0);
    else
      n = 1 + geometric(1.0 / par.famsize);
    for (int k = 0; k < n; ++k) {
      SimIndividual o;
      o.offspring = true;
      o.family = f + 1;
      o.mother = mother;
      o.ploidy = par.haplodiploid == 1 && uniform() < par.haploid ? 1 : 2;
      o.father = o.ploidy == 2 ? father : -1;
      for (int l = 0; l < L; ++l) {
        const Gt& mg = s.indiv[static_cast<std::size_t>(mother)].truth[static_cast<std::size_t>(l)];
        if (o.ploidy == 1) {
          o.truth.push_back({gamete(mg), 0});
        } else {
          const Gt& fg = s.indiv[static_cast<std::size_t>(father)].truth[static_cast<std::size_t>(l)];
          o.truth.push_back({gamete(fg), gamete(mg)});
        }
      }
      kids.push_back(static_cast<int>(s.indiv.size()));
      s.indiv.push_back(o);
    }
  }

  // Clone replicates: chosen offspring sampled a second time.
  int group = 0;
  for (int c : sample(kids, static_cast<std::size_t>(par.clones))) {
    s.indiv[static_cast<std::size_t>(c)].clonegroup = ++group;
    const SimIndividual r = s.indiv[static_cast<std::size_t>(c)];
    kids.push_back(static_cast<int>(s.indiv.size()));
    s.indiv.push_back(r);
  }
  if (par.shuffle != 0) shuffle(kids);
  s.offspring = kids;
  if (s.offspring.size() > 32767) throw std::invalid_argument("more than 32767 offspring");
  const int width = std::max(5, static_cast<int>(std::to_string(s.offspring.size()).size()));
  for (std::size_t i = 0; i < s.offspring.size(); ++i)
    s.indiv[static_cast<std::size_t>(s.offspring[i])].id = numbered("O", static_cast<int>(i) + 1, width);

  // What the genotyping reads of every offspring: at least one typed locus,
  // and for a haploid son at least one typed codominant locus (his ploidy is
  // recognised there).
  const int codominant = L - par.dominant;
  for (int o : s.offspring) {
    SimIndividual& x = s.indiv[static_cast<std::size_t>(o)];
    x.obs.clear();
    for (int l = 0; l < L; ++l)
      x.obs.push_back(
          observe(s.loci[static_cast<std::size_t>(l)], x.truth[static_cast<std::size_t>(l)], x.ploidy, par.missing));
    const bool needcodom = x.ploidy == 1 && codominant > 0;
    const int range = needcodom ? codominant : L;
    bool typed = false;
    for (int l = 0; l < range; ++l) typed = typed || x.obs[static_cast<std::size_t>(l)][0] != 0;
    if (!typed) {
      const int l = pick(range);
      x.obs[static_cast<std::size_t>(l)] =
          observe(s.loci[static_cast<std::size_t>(l)], x.truth[static_cast<std::size_t>(l)], x.ploidy, 0.0);
    }
  }

  // Candidates: a share of the true parents of each sex and unrelated decoys.
  const int candsexes = par.numsex == 2 ? 2 : 1;
  for (int sx = 1; sx <= candsexes; ++sx) {
    // The true parents of the sex: parents of at least one offspring (a
    // father whose offspring are all haploid sons is no parent of the sample).
    std::vector<char> isparent(s.indiv.size(), 0);
    for (int o : s.offspring) {
      const SimIndividual& x = s.indiv[static_cast<std::size_t>(o)];
      if (x.father >= 0 && (par.numsex == 1 || sx == 1)) isparent[static_cast<std::size_t>(x.father)] = 1;
      if (par.numsex == 1 || sx == 2) isparent[static_cast<std::size_t>(x.mother)] = 1;
    }
    std::vector<int> truep;
    for (int i = 0; i < static_cast<int>(s.indiv.size()); ++i)
      if (isparent[static_cast<std::size_t>(i)] != 0) truep.push_back(i);
    const double share = sx == 1 ? par.candfathers : par.candmothers;
    const auto take = static_cast<std::size_t>(std::lround(share * static_cast<double>(truep.size())));
    std::vector<int> cands = sample(truep, take);
    const int decoys = sx == 1 ? par.decoyfathers : par.decoymothers;
    for (int d = 1; d <= decoys; ++d) {
      SimIndividual x;
      x.sex = par.numsex == 2 ? sx : 0;
      x.ploidy = par.numsex == 2 && sx == 1 ? fatherploidy : 2;
      x.decoy = true;
      x.id = numbered(par.numsex == 1 ? "DP" : (sx == 1 ? "DF" : "DM"), d, 4);
      x.truth = founder(s.loci, x.ploidy);
      cands.push_back(static_cast<int>(s.indiv.size()));
      s.indiv.push_back(x);
    }
    shuffle(cands);
    for (int c : cands) {
      SimIndividual& x = s.indiv[static_cast<std::size_t>(c)];
      x.obs.clear();
      for (int l = 0; l < L; ++l)
        x.obs.push_back(
            observe(s.loci[static_cast<std::size_t>(l)], x.truth[static_cast<std::size_t>(l)], x.ploidy, par.missing));
    }
    s.candidates[static_cast<std::size_t>(sx - 1)] = cands;
    s.propsampled[static_cast<std::size_t>(sx - 1)] = std::clamp(share, 0.001, 1.0);
  }
  if (par.numsex == 1) {
    s.candidates[1] = s.candidates[0];
    s.propsampled[1] = s.propsampled[0];
  }

  // Known and excluded relationships, all agreeing with the true pedigree.
  auto parentof = [&](int o, int sx) {
    const SimIndividual& x = s.indiv[static_cast<std::size_t>(o)];
    return sx == 1 ? x.father : x.mother;
  };
  auto iscandidate = [&](int i, int sx) {
    const auto& c = s.candidates[static_cast<std::size_t>(sx - 1)];
    return std::find(c.begin(), c.end(), i) != c.end();
  };
  for (int sx = 1; sx <= 2; ++sx) {
    const std::size_t si = static_cast<std::size_t>(sx - 1);
    // Known parents: offspring whose true parent of the sex is a candidate.
    std::vector<int> eligible;
    for (int o : s.offspring)
      if (parentof(o, sx) >= 0 && iscandidate(parentof(o, sx), sx)) eligible.push_back(o);
    for (int o : sample(eligible, static_cast<std::size_t>(sx == 1 ? par.knownfathers : par.knownmothers)))
      s.knownparent[si].push_back({o, parentof(o, sx)});

    // Known sibships: part of the offspring of one true parent of the sex,
    // leaving out offspring whose parent of the sex is known (the program
    // takes one statement or the other, not both).
    std::set<int> withknown;
    for (const auto& e : s.knownparent[si]) withknown.insert(e[0]);
    std::vector<std::vector<int>> groups(s.indiv.size());
    for (int o : s.offspring)
      if (parentof(o, sx) >= 0 && withknown.count(o) == 0)
        groups[static_cast<std::size_t>(parentof(o, sx))].push_back(o);
    std::vector<int> big;
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (groups[g].size() >= 2) big.push_back(static_cast<int>(g));
    for (int g : sample(big, static_cast<std::size_t>(sx == 1 ? par.knownpatsibs : par.knownmatsibs))) {
      const auto& members = groups[static_cast<std::size_t>(g)];
      const auto m = static_cast<std::size_t>(2 + pick(static_cast<int>(members.size()) - 1));
      s.knownsib[si].push_back(sample(members, m));
    }

    // Excluded parents: candidates that are neither true parent of the offspring.
    const auto& cands = s.candidates[si];
    if (!cands.empty()) {
      std::vector<int> all = s.offspring;
      for (int o : sample(all, static_cast<std::size_t>(sx == 1 ? par.exclfathers : par.exclmothers))) {
        std::vector<int> others;
        for (int c : cands)
          if (c != parentof(o, 1) && c != parentof(o, 2)) others.push_back(c);
        if (others.empty()) continue;
        s.excludedparent[si].push_back({o, sample(others, static_cast<std::size_t>(1 + pick(3)))});
      }
    }

    // Excluded sibships: offspring sharing no parent of that side (with a
    // monoecious species: sharing no parent at all).
    std::vector<int> withparent;
    for (int o : s.offspring)
      if (parentof(o, sx) >= 0) withparent.push_back(o);
    for (int o : sample(withparent, static_cast<std::size_t>(sx == 1 ? par.exclpatsibs : par.exclmatsibs))) {
      std::vector<int> others;
      for (int q : withparent) {
        if (q == o) continue;
        const bool shared = par.numsex == 2 ? parentof(q, sx) == parentof(o, sx)
                                            : (parentof(q, 1) == parentof(o, 1) || parentof(q, 1) == parentof(o, 2) ||
                                               parentof(q, 2) == parentof(o, 1) || parentof(q, 2) == parentof(o, 2));
        if (!shared) others.push_back(q);
      }
      if (others.empty()) continue;
      s.excludedsib[si].push_back({o, sample(others, static_cast<std::size_t>(1 + pick(3)))});
    }
  }
  return s;
}

}  // namespace vorpel::sim
