// Test driver of the configuration routines (see driver.hpp).
#include "tests/config/driver.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "config/config.hpp"
#include "config/configwork.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/workspace.hpp"
#include "simulator.hpp"
#include "tests/oracle/recount.hpp"

namespace vorpel::testing {

// Generates parent assignments, drives the cluster bookkeeping through loads and updates, and
// checks the resulting tables against values worked out afresh from the configuration. The state
// lives in global records, so setuprun comes first, then loadconfiguration, after which
// randomchanges and applychanges can alternate. randomchanges proposes parents in the current
// numbering; applychanges deletes the slots of changed clusters, renumbers clusters and parents,
// and builds new slots. clustertablesmatch can follow a load or an update and derives its
// expectation from crindivloc. Offspring, parents, clusters and slots count from 1, so vectors
// indexed by them carry a placeholder at index 0.
const char* kindname(DataKind kind) {
  switch (kind) {
    case DataKind::polygamous:
      return "polygamous";
    case DataKind::monofathers:
      return "monofathers";
    case DataKind::monomothers:
      return "monomothers";
    case DataKind::allmonogamous:
      return "allmonogamous";
    case DataKind::monoecious:
      return "monoecious";
    case DataKind::haplodiploid:
      return "haplodiploid";
  }
  return "?";
}

// SplitMix64: the state advances by a fixed odd constant and the output is a mixed copy of it, so
// a given seed repeats the same sequence on every platform.
std::uint64_t TestRng::next() {
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
// Both ends are included, and hi must not be below lo: the span hi - lo + 1 is the divisor, so hi
// = lo - 1 would divide by zero. With lo == hi the result is lo, but a draw is still consumed.
int TestRng::uniform(int lo, int hi) {
  return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
}
// The top 53 bits fill a double's mantissa exactly and give a value in [0, 1), so p = 0 is never
// true and p = 1 always is.
bool TestRng::chance(double p) {
  return static_cast<double>(next() >> 11) * 0x1.0p-53 < p;
}

// Draws a set of families first and then deals offspring into them. The labels may have gaps and
// some families may stay empty; numberparents closes the gaps on loading.
ParentLabels randompedigree(DataKind kind, int n, TestRng& rng) {
  ParentLabels p;
  const int nfam = std::max(1, rng.uniform(n / 6 + 1, n / 2 + 1));
  // A pool of about half as many parents as families makes families share parents, which is what
  // joins them into larger clusters. With n = 70, nfam lies in 12..36, and nfam = 12 gives a pool
  // of 6 to 8.
  const int pool = std::max(1, nfam / 2 + rng.uniform(0, 2));
  std::vector<std::array<int, 2>> fam(static_cast<std::size_t>(nfam) + 1);
  for (int f = 1; f <= nfam; ++f) {
    int g = rng.uniform(1, pool), h = rng.uniform(1, pool);
    switch (kind) {
      case DataKind::monofathers:
        // Using the family number as the label gives this father one family and so one mate, while
        // mothers are still drawn from the pool and may recur.
        g = f;
        break;
      case DataKind::monomothers:
        h = f;
        break;
      case DataKind::allmonogamous:
        g = h = f;
        break;
      case DataKind::monoecious:
        // In the one-sex kind a label means the same individual in both roles, so equal labels
        // make a selfed family.
        if (rng.chance(0.2)) h = g;  // a selfed family
        break;
      default:
        break;
    }
    fam[static_cast<std::size_t>(f)] = {g, h};
  }
  for (int i = 1; i <= n; ++i) {
    // Skewed family sizes: a few large families, many small ones.
    const int f = rng.chance(0.3) ? rng.uniform(1, std::max(1, nfam / 5)) : rng.uniform(1, nfam);
    p.father.push_back(fam[static_cast<std::size_t>(f)][0]);
    p.mother.push_back(fam[static_cast<std::size_t>(f)][1]);
    // Ploidy is drawn per offspring, so haploid and diploid members can share a family and carry
    // the same father label.
    p.ploidy.push_back(kind == DataKind::haplodiploid && rng.chance(0.3) ? 1 : 2);
  }
  return p;
}

ParentLabels simulatedpedigree(DataKind kind, int families, double famsize, int seed) {
  sim::SimParams par;
  par.seed = seed;
  par.families = families;
  par.famsize = famsize;
  par.loci = 2;
  par.numsex = kind == DataKind::monoecious ? 1 : 2;
  par.haplodiploid = kind == DataKind::haplodiploid ? 1 : 0;
  par.selfing = kind == DataKind::monoecious ? 0.2 : 0.0;
  if (kind == DataKind::monofathers) par.maxmatings = {1, 0};
  if (kind == DataKind::monomothers) par.maxmatings = {0, 1};
  if (kind == DataKind::allmonogamous) par.maxmatings = {1, 1};
  const sim::Simulation s = sim::simulate(par);
  ParentLabels p;
  // Simulated individuals count from 0 and become labels 1..size, so labels from size + 1 upward
  // cannot collide with a simulated parent.
  int fresh = static_cast<int>(s.indiv.size()) + 1;
  for (const int o : s.offspring) {
    const auto& x = s.indiv[static_cast<std::size_t>(o)];
    int g = x.father + 1;
    // A negative father index marks an offspring without a father, yet the configuration needs a
    // father label for each row. Taking a diploid sib's father puts the son in that sib's full-sib
    // family; without such a sib he gets a father of his own and stays linked to his maternal sibs
    // through the mother.
    if (x.father < 0) {
      // A haploid son: the father of a diploid maternal sib, else one of its own.
      g = 0;
      for (const int o2 : s.offspring) {
        const auto& y = s.indiv[static_cast<std::size_t>(o2)];
        if (y.mother == x.mother && y.father >= 0) {
          g = y.father + 1;
          break;
        }
      }
      if (g == 0) g = fresh++;
    }
    p.father.push_back(g);
    p.mother.push_back(x.mother + 1);
    p.ploidy.push_back(x.ploidy);
  }
  return p;
}

// Replaces the global records, so values from an earlier setup do not carry over. It leaves
// crindivloc allocated but unfilled; loadconfiguration has to follow before the tables can be
// checked.
void setuprun(DataKind kind, int n) {
  variables = Variables{};
  annealvariables = AnnealVariables{};
  likelihoodvar = LikelihoodVar{};
  auto& v = variables;
  v.smplsize = n;
  v.numsex = kind == DataKind::monoecious ? 1 : 2;
  v.haplodiploid = kind == DataKind::haplodiploid ? 1 : 0;
  v.ploidy(1) = v.haplodiploid == 1 ? 1 : 2;
  v.ploidy(2) = 2;
  v.allmonogamy = kind == DataKind::allmonogamous ? 1 : 0;
  // Full monogamy sets both per-sex flags too, so code that tests a single sex also sees it.
  // maxmatings is then 1 for a monogamous sex and n for the other.
  v.monogamy(1) = kind == DataKind::monofathers || v.allmonogamy == 1 ? 1 : 0;
  v.monogamy(2) = kind == DataKind::monomothers || v.allmonogamy == 1 ? 1 : 0;
  v.anymonogamy = v.monogamy(1) == 1 || v.monogamy(2) == 1 ? 1 : 0;
  for (int s = 1; s <= 2; ++s) v.maxmatings(s) = v.monogamy(s) == 1 ? 1 : n;
  v.allowinbreeding = v.numsex == 1 ? 1 : 0;
  v.numcandidate(1) = v.numcandidate(2) = 0;
  v.offploid.allocate(n);
  v.offploid.fill(2);
  v.crindivloc.allocate(n, 3);
  // Both allocators take no arguments, so the sample size and the species flags must already be in
  // the records when they are called.
  allocatemovespace();
  allocatescratch();
}

namespace {

// Parent numbers without gaps by first appearance (one numbering for both
// roles in a one-sex species), written into crindivloc columns 1 and 2.
void numberparents(const std::vector<int>& father, const std::vector<int>& mother) {
  auto& v = variables;
  std::map<int, int> fnum, mnum;
  // For one sex mref is an alias of fnum, so a parent met first as a father keeps that number as a
  // mother. Rows (7, 7), (3, 7) become (1, 1), (2, 1); with two sexes the maps are separate and
  // the same numbers may appear in both columns.
  auto& mref = v.numsex == 1 ? fnum : mnum;
  for (int i = 1; i <= v.smplsize; ++i) {
    // The map's size is read before the insertion, so a new label gets the next number; for a
    // known label insert changes nothing and returns the number it already has.
    const auto [itf, newf] = fnum.insert({father[static_cast<std::size_t>(i)], static_cast<int>(fnum.size()) + 1});
    v.crindivloc(i, 1) = itf->second;
    const auto [itm, newm] = mref.insert({mother[static_cast<std::size_t>(i)], static_cast<int>(mref.size()) + 1});
    v.crindivloc(i, 2) = itm->second;
  }
  v.crnumfamily(1) = static_cast<int>(fnum.size());
  v.crnumfamily(2) = v.numsex == 1 ? v.crnumfamily(1) : static_cast<int>(mnum.size());
}

// Union-find clusters of the parents in crindivloc (numbered by first member).
std::vector<int> components() {
  // Reads columns 1 and 2 but not the cluster column, so it can run before clusters are assigned
  // and can serve as an independent check on them afterwards.
  const auto& v = variables;
  oracle::Parentage p;
  p.onesex = v.numsex == 1;
  for (int i = 1; i <= v.smplsize; ++i) {
    p.father.push_back(v.crindivloc(i, 1));
    p.mother.push_back(v.crindivloc(i, 2));
  }
  std::vector<int> c = oracle::clusters(p);
  // The leading 0 shifts the result so that c[i] belongs to offspring i.
  c.insert(c.begin(), 0);
  return c;
}

}  // namespace

void copyconfiguration() {
  auto& v = variables;
  auto& a = annealvariables;
  for (int i = 1; i <= v.smplsize; ++i) {
    for (int col = 1; col <= 3; ++col) a.indivloc1(i, col) = v.crindivloc(i, col);
    // Column 4 carries the offspring number, so a row can still be identified if it is moved.
    a.indivloc1(i, 4) = i;
  }
}

// Needs a setuprun whose sample size matches the labels. Parents are numbered before components
// runs because that reads the numbered columns, and the cluster sizes are stored before
// setinitcluster is called. It can be repeated within one setup to start again from another
// configuration.
void loadconfiguration(const ParentLabels& p) {
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  numberparents(p.father, p.mother);
  const std::vector<int> comp = components();
  int nclusters = 0;
  for (int i = 1; i <= n; ++i) {
    v.crindivloc(i, 3) = comp[static_cast<std::size_t>(i)];
    nclusters = std::max(nclusters, comp[static_cast<std::size_t>(i)]);
    v.offploid(i) = static_cast<std::int8_t>(p.ploidy[static_cast<std::size_t>(i)]);
  }
  v.crnumfamily(3) = nclusters;

  // The clusters' sizes from familybuild on a copy of the configuration, as a run start does.
  copyconfiguration();
  v.indivorder = view(v.number1tgt);
  std::vector<int> first(static_cast<std::size_t>(nclusters) + 1, 0);
  // Going downward leaves the lowest member in first. With clusters 1, 2, 1 for offspring 1 to 3,
  // first[1] is set to 3 and then overwritten with 1. That member's father is the starting point
  // handed to familybuild.
  for (int i = n; i >= 1; --i) first[static_cast<std::size_t>(v.crindivloc(i, 3))] = i;
  for (int c = 1; c <= nclusters; ++c) {
    std::int32_t count = 0, largest = 0;
    familybuild(view(a.indivloc1), v.crindivloc(first[static_cast<std::size_t>(c)], 1), n, 1, count, largest, 1, 0, 0,
                0);
    setclustersize(c, count, largest);
  }
  setinitcluster();
  a.lastfamilyid.fill(0);
}

namespace {
// Counts over the whole process; setuprun does not reset it.
int secondhighestcalls = 0;
}

// Mirrors an accepted move: find the clusters that changed, delete their slots, give out cluster
// and parent numbers, then build the new slots. Unchanged clusters keep their tables, so an error
// in moving or renumbering a slot shows up in the next comparison.
void applychanges(const std::vector<ParentChange>& changes, Method method, TestRng& rng) {
  auto& v = variables;
  auto& a = annealvariables;
  const int n = v.smplsize;
  const int oldclusters = v.crnumfamily(3);

  std::vector<int> father(static_cast<std::size_t>(n) + 1), mother(father.size()), moved(father.size(), 0);
  for (int i = 1; i <= n; ++i) {
    father[static_cast<std::size_t>(i)] = v.crindivloc(i, 1);
    mother[static_cast<std::size_t>(i)] = v.crindivloc(i, 2);
  }
  for (const auto& ch : changes) {
    const auto i = static_cast<std::size_t>(ch.offspring);
    moved[i] = father[i] != ch.father || mother[i] != ch.mother;
    father[i] = ch.father;
    mother[i] = ch.mother;
  }

  // The new clusters; an old cluster is kept when none of its members moved
  // and its members form a whole new cluster.
  FArray<std::int32_t, 2> old = v.crindivloc;
  // components takes its parents from the record, so the new ones are put there briefly. The old
  // rows are restored afterwards because the deletions below must still see the old configuration.
  for (int i = 1; i <= n; ++i) {
    v.crindivloc(i, 1) = father[static_cast<std::size_t>(i)];
    v.crindivloc(i, 2) = mother[static_cast<std::size_t>(i)];
  }
  const std::vector<int> comp = components();
  v.crindivloc = old;
  const int newclusters = *std::max_element(comp.begin(), comp.end());
  std::vector<int> compsize(static_cast<std::size_t>(newclusters) + 1, 0), oldsize(oldclusters + 1, 0),
      oldcomp(oldclusters + 1, 0), oldmoved(oldclusters + 1, 0);
  for (int i = 1; i <= n; ++i) {
    const int c = old(i, 3);
    ++compsize[static_cast<std::size_t>(comp[static_cast<std::size_t>(i)])];
    ++oldsize[static_cast<std::size_t>(c)];
    // oldcomp remembers the new component of an old cluster's first member; a later member in a
    // different component shows that the cluster has split.
    if (oldcomp[static_cast<std::size_t>(c)] == 0)
      oldcomp[static_cast<std::size_t>(c)] = comp[static_cast<std::size_t>(i)];
    if (oldcomp[static_cast<std::size_t>(c)] != comp[static_cast<std::size_t>(i)] || moved[static_cast<std::size_t>(i)])
      oldmoved[static_cast<std::size_t>(c)] = 1;
  }
  std::vector<int> deleted, label(static_cast<std::size_t>(newclusters) + 1, 0);
  for (int c = 1; c <= oldclusters; ++c) {
    const auto k = static_cast<std::size_t>(c);
    // The size comparison catches clusters that others joined. If offspring 3 moves into untouched
    // cluster {1, 2}, its component has 3 members against an old size of 2, so that slot has to be
    // rebuilt as well.
    if (oldmoved[k] || compsize[static_cast<std::size_t>(oldcomp[k])] != oldsize[k])
      deleted.push_back(c);
    else
      label[static_cast<std::size_t>(oldcomp[k])] = c;
  }

  // Delete the changed clusters' slots before the configuration changes:
  // by cluster number, or by slot with the second call adjusted when the
  // first one moved the highest slot into the freed one.
  for (std::size_t j = deleted.size(); j > 1; --j)
    std::swap(deleted[j - 1], deleted[static_cast<std::size_t>(rng.uniform(0, static_cast<int>(j) - 1))]);
  // A separate record of where each old cluster's slot is now, kept up to date here so that a
  // deletion can name the slot directly.
  std::vector<int> slotof(oldclusters + 1, 0);
  for (int c = 1; c <= oldclusters; ++c) slotof[static_cast<std::size_t>(c)] = v.indivclusterindex(c);
  for (std::size_t j = 0; j < deleted.size(); ++j) {
    const int c = deleted[j];
    const int l = slotof[static_cast<std::size_t>(c)];
    // The highest used slot is found by skipping free ones, marked -1, from the top. It has to be
    // found before replacecluster runs, since the deletion changes which slot that is.
    int h = oldclusters;
    while (v.indivclusteridx(h) == -1) --h;
    if (j == 1 && l == h) ++secondhighestcalls;
    // Passing 0 leaves replacecluster to find the slot from the cluster number; passing l names
    // it. Choosing at random exercises both ways.
    replacecluster(c, rng.chance(0.5) ? 0 : l);
    // The tables of slot h now sit in slot l. With clusters 1 to 4 in slots 1 to 4, deleting
    // cluster 2 moves cluster 4 to slot 2; deleting cluster 4 next must name slot 2, and cluster 3
    // then moves there.
    if (h != l)
      for (int d = 1; d <= oldclusters; ++d)
        if (slotof[static_cast<std::size_t>(d)] == h) slotof[static_cast<std::size_t>(d)] = l;
    slotof[static_cast<std::size_t>(c)] = 0;
  }

  // Cluster numbers without gaps: kept clusters keep theirs unless above the
  // new count; the rest take the free numbers. Size columns move along.
  std::vector<int> used(static_cast<std::size_t>(std::max(newclusters, oldclusters)) + 2, 0);
  for (int q = 1; q <= newclusters; ++q)
    if (label[static_cast<std::size_t>(q)] > 0 && label[static_cast<std::size_t>(q)] <= newclusters)
      used[static_cast<std::size_t>(label[static_cast<std::size_t>(q)])] = 1;
  int hole = 1;
  // Hands out the lowest unused number and marks it. The search resumes at the last hole because
  // lower numbers are already taken. There are newclusters labels to place in 1..newclusters, so a
  // hole remains for each request.
  auto nexthole = [&]() {
    while (used[static_cast<std::size_t>(hole)]) ++hole;
    used[static_cast<std::size_t>(hole)] = 1;
    return hole;
  };
  for (int q = 1; q <= newclusters; ++q) {
    int& lq = label[static_cast<std::size_t>(q)];
    // Example with 4 old and 3 new clusters, where 1 and 4 are kept: 4 exceeds 3 and takes hole 2,
    // and the rebuilt cluster gets 3. Column 2 can be overwritten because its old cluster was
    // deleted.
    if (lq > newclusters) {
      const int to = nexthole();
      for (int r = 1; r <= 6; ++r) a.clustersize(r, to) = a.clustersize(r, lq);
      a.clustersizet(to) = a.clustersizet(lq);
      lq = to;
    }
  }
  std::vector<int> rebuilt;
  for (int q = 1; q <= newclusters; ++q)
    if (label[static_cast<std::size_t>(q)] == 0) {
      label[static_cast<std::size_t>(q)] = nexthole();
      rebuilt.push_back(label[static_cast<std::size_t>(q)]);
    }

  // The new configuration, parents renumbered without gaps.
  for (int i = 1; i <= n; ++i) v.crindivloc(i, 3) = label[static_cast<std::size_t>(comp[static_cast<std::size_t>(i)])];
  {
    // Changes can leave a parent without offspring or bring in a number above the old count, so
    // the labels in use are collected and numbered again. Sets give ascending order: labels 2, 5,
    // 9 become 1, 2, 3.
    std::set<int> fs, ms;
    for (int i = 1; i <= n; ++i) {
      fs.insert(father[static_cast<std::size_t>(i)]);
      (v.numsex == 1 ? fs : ms).insert(mother[static_cast<std::size_t>(i)]);
    }
    std::map<int, int> fr, mr;
    // C++17 evaluates the right side of an assignment first, so size() does not yet count the new
    // key and numbering starts at 1.
    for (const int g : fs) fr[g] = static_cast<int>(fr.size()) + 1;
    for (const int h : ms) mr[h] = static_cast<int>(mr.size()) + 1;
    auto& mref = v.numsex == 1 ? fr : mr;
    for (int i = 1; i <= n; ++i) {
      v.crindivloc(i, 1) = fr[father[static_cast<std::size_t>(i)]];
      v.crindivloc(i, 2) = mref[mother[static_cast<std::size_t>(i)]];
    }
    v.crnumfamily(1) = static_cast<int>(fr.size());
    v.crnumfamily(2) = static_cast<int>(mref.size());
  }
  v.crnumfamily(3) = newclusters;

  // New slots after the highest used one, each from its rows sorted by offspring.
  std::sort(rebuilt.begin(), rebuilt.end());
  // Deletions fill their gaps from the top, so the slots still in use are 1..k. With 5 old
  // clusters and 2 deleted, k is 3 and the first rebuilt cluster goes into slot 4.
  int k = oldclusters - static_cast<int>(deleted.size());
  v.indivlocprt = view(a.indivloc2);
  v.indivorder = view(v.number1tgt);
  const auto identity = view(std::as_const(v.number1tgt));
  for (const int c : rebuilt) {
    // The row buffer is reused for each cluster, so just its first m rows belong to the current
    // one; m is passed on as the row count.
    int m = 0;
    for (int i = 1; i <= n; ++i)
      if (v.crindivloc(i, 3) == c) {
        ++m;
        a.indivloc2(m, 1) = v.crindivloc(i, 1);
        a.indivloc2(m, 2) = v.crindivloc(i, 2);
        a.indivloc2(m, 3) = c;
        a.indivloc2(m, 4) = i;
      }
    std::int32_t count = 0, largest = 0;
    ++k;
    // A view rather than a copy: it is taken before setclustersize runs, and the builders read the
    // column as it stands when they are called.
    const FView<const std::int32_t> sizes = column(std::as_const(a.clustersize), c, 6);
    // The builder follows the kind and the method, with different familybuild flags for each. The
    // check afterwards does not depend on the path, so the full and pairwise routes must give
    // identical tables.
    if (v.allmonogamy == 1 && v.numsex == 2) {
      familybuild(view(a.indivloc2), 0, m, 1, count, largest, 0, 0, 0, 0);
      setclustersize(c, count, largest);
      addcluster1(view(a.indivloc2), k, m, m, identity);
    } else if (method == Method::fulllikelihood) {
      familybuild(view(a.indivloc2), 0, m, 1, count, largest, 1, 0, 0, 0);
      setclustersize(c, count, largest);
      addcluster(view(a.indivloc2), k, sizes, m, m, identity, c);
    } else {
      familybuild(view(a.indivloc2), 0, m, 1, count, largest, 0, 1, 0, 0);
      setclustersize(c, count, largest);
      addcluster2(view(a.indivloc2), k, sizes, m, m, identity, c);
    }
  }
  // Slots have moved and clusters have new numbers, so the map from cluster to slot is renewed
  // once the last slot is in place.
  setindivclusterindex();
  a.lastfamilyid.fill(0);
}

int secondslothighest() {
  return secondhighestcalls;
}

// Proposes changes without applying them, so the draws within one call all refer to the same
// configuration. An offspring can be drawn as its own target, which yields a change that keeps its
// parents.
std::vector<ParentChange> randomchanges(TestRng& rng) {
  const auto& v = variables;
  const int n = v.smplsize;
  const int nf = v.crnumfamily(1), nm = v.crnumfamily(2);
  std::vector<ParentChange> out;
  const int count = rng.uniform(1, 3);
  // New parents get numbers above those in use. For one sex a single counter serves both roles:
  // with 8 parents, a new father and a new mother become 9 and 10, whereas with two sexes each
  // role counts on from its own total.
  int fresh1 = nf, fresh2 = v.numsex == 1 ? nf : nm;
  for (int j = 0; j < count; ++j) {
    const int x = rng.uniform(1, n);
    // Into the family of another offspring (a merge or a move), or to new parents.
    const int y = rng.uniform(1, n);
    int g = v.crindivloc(y, 1), h = v.crindivloc(y, 2);
    const bool allmono = v.allmonogamy == 1 && v.numsex == 2;
    if (rng.chance(0.3)) {
      // A monogamous father must be replaced whenever the target pair is altered; keeping him
      // while the mother changes would give him a second mate. The next line does the same for
      // mothers.
      if (allmono || v.monogamy(1) == 1 || rng.chance(0.5)) g = v.numsex == 1 ? ++fresh2 : ++fresh1;
      if (allmono || v.monogamy(2) == 1 || rng.chance(0.5)) h = ++fresh2;
      if (v.numsex == 1) fresh1 = fresh2;
    }
    // A whole full-sib family follows sometimes.
    const bool family = rng.chance(0.2);
    for (int i = 1; i <= n; ++i)
      if (i == x || (family && v.crindivloc(i, 1) == v.crindivloc(x, 1) && v.crindivloc(i, 2) == v.crindivloc(x, 2)))
        out.push_back({i, g, h});
  }
  return out;
}

namespace {

// The expected slot of a cluster: members ascending, local ids and families
// by first appearance among them.
struct ExpectedSlot {
  // reps holds the first member of each full-sib family and others the remaining members. n and m
  // are an offset list: local parent p, fathers before mothers, has families m[n[p-1]] to
  // m[n[p]-1]. One father with three mothers gives n = 0 3 4 5 6 and m = 1 2 3 1 2 3. j links the
  // two roles of a one-sex parent.
  std::vector<int> members, reps, others, n, m, j;
  std::vector<std::array<int, 2>> f;
  std::map<int, std::array<int, 3>> ids;
  std::array<int, 6> sizes{};
};

// Works from crindivloc alone and reads none of the tables under test, so a fault in them cannot
// leak into the expectation.
ExpectedSlot expectedslot(int c) {
  const auto& v = variables;
  ExpectedSlot e;
  std::map<int, int> lf, lm;
  std::map<std::pair<int, int>, int> fam;
  std::vector<int> famsize{0};
  for (int i = 1; i <= v.smplsize; ++i) {
    if (v.crindivloc(i, 3) != c) continue;
    e.members.push_back(i);
    const int g = v.crindivloc(i, 1), h = v.crindivloc(i, 2);
    const int a1 = lf.insert({g, static_cast<int>(lf.size()) + 1}).first->second;
    // Mothers have their own local numbering even for one sex, so a parent in both roles has two
    // local ids, which j ties together below.
    const int b1 = lm.insert({h, static_cast<int>(lm.size()) + 1}).first->second;
    const auto [it, isnew] = fam.insert({{a1, b1}, static_cast<int>(fam.size()) + 1});
    if (isnew) {
      e.reps.push_back(i);
      e.f.push_back({a1, b1});
      famsize.push_back(0);
    } else {
      e.others.push_back(i);
    }
    ++famsize[static_cast<std::size_t>(it->second)];
    e.ids[i] = {a1, b1, it->second};
  }
  const int nf = static_cast<int>(lf.size()), nm = static_cast<int>(lm.size()), nfam = static_cast<int>(fam.size());
  // Fathers use entries 1..nf and mothers nf+1..nf+nm. Families are added in ascending order, so
  // each list is sorted.
  std::vector<std::vector<int>> byparent(static_cast<std::size_t>(nf + nm) + 1);
  for (int q = 1; q <= nfam; ++q) {
    byparent[static_cast<std::size_t>(e.f[static_cast<std::size_t>(q) - 1][0])].push_back(q);
    byparent[static_cast<std::size_t>(nf + e.f[static_cast<std::size_t>(q) - 1][1])].push_back(q);
  }
  int most[2] = {0, 0};
  for (int p = 1; p <= nf + nm; ++p) {
    e.n.push_back(static_cast<int>(e.m.size()));
    for (const int q : byparent[static_cast<std::size_t>(p)]) e.m.push_back(q);
    int& mo = most[p <= nf ? 0 : 1];
    mo = std::max(mo, static_cast<int>(byparent[static_cast<std::size_t>(p)].size()));
  }
  e.n.push_back(static_cast<int>(e.m.size()));
  if (v.numsex == 1) {
    // Each link is stored from both sides, and 0 means the parent lacks the other role. For
    // families (1, 1) and (2, 1), nf is 2 and j is 1 0 1: local father 1 is local mother 1, and
    // father 2 is no mother.
    e.j.assign(static_cast<std::size_t>(nf + nm), 0);
    for (const auto& [g, a1] : lf) {
      const auto it = lm.find(g);
      if (it == lm.end()) continue;
      e.j[static_cast<std::size_t>(a1) - 1] = it->second;
      e.j[static_cast<std::size_t>(nf + it->second) - 1] = a1;
    }
  }
  // The order matches the rows of clustersize: fathers, mothers, largest family, families, most
  // families of one father, most of one mother. One father with three mothers and one offspring
  // each gives 1 3 1 3 3 1.
  e.sizes = {nf, nm, *std::max_element(famsize.begin(), famsize.end()), nfam, most[0], most[1]};
  return e;
}

// An unallocated table reads as empty, so it compares equal to an expected empty list.
template <typename A>
std::vector<int> aslist(const A& a) {
  std::vector<int> out;
  if (!a.allocated()) return out;
  for (std::int64_t i = 1; i <= a.size(1); ++i) out.push_back(a(i));
  return out;
}

std::string show(const std::vector<int>& l) {
  std::ostringstream s;
  for (const int x : l) s << x << ' ';
  return s.str();
}

}  // namespace

::testing::AssertionResult clustertablesmatch() {
  const auto& v = variables;
  const auto& a = annealvariables;
  const int nclusters = v.crnumfamily(3);
  // Without these tables, as when all parents are monogamous, a slot holds its member list and the
  // later table comparisons are skipped.
  const bool tables = v.indivcluster1.allocated();
  auto fail = [](int c, const std::string& what) {
    return ::testing::AssertionFailure() << "cluster " << c << ": " << what;
  };

  // Clusters are the union-find components (numbering aside).
  const std::vector<int> comp = components();
  std::map<int, int> tocomp;
  for (int i = 1; i <= v.smplsize; ++i) {
    const auto [it, isnew] = tocomp.insert({v.crindivloc(i, 3), comp[static_cast<std::size_t>(i)]});
    // Catches a cluster number whose members fall into two components. The numbers themselves may
    // differ from the components' because updates keep old ones.
    if (it->second != comp[static_cast<std::size_t>(i)]) return fail(v.crindivloc(i, 3), "not one component");
  }
  if (static_cast<int>(tocomp.size()) != nclusters) return ::testing::AssertionFailure() << "cluster count";

  std::set<int> slots;
  for (int c = 1; c <= nclusters; ++c) {
    const int k = v.indivclusterindex(c);
    // Distinct slots within 1..nclusters mean the used slots have no gaps, which the placement of
    // new slots in applychanges relies on.
    if (k < 1 || k > nclusters || !slots.insert(k).second) return fail(c, "slot index " + std::to_string(k));
    const ExpectedSlot e = expectedslot(c);
    if (aslist(v.indivcluster(k)) != e.members) return fail(c, "members " + show(aslist(v.indivcluster(k))));
    if (v.indivclusteridx(k) != e.members.front()) return fail(c, "first member");
    // Without the family tables the local father, mother and family ids are expected to be 1 for
    // each member.
    for (const auto& [x, id] : e.ids)
      for (int col = 1; col <= 3; ++col)
        if (a.indivclusterid(x, col) != (tables ? id[static_cast<std::size_t>(col) - 1] : 1))
          return fail(c, "local ids of " + std::to_string(x));
    std::array<int, 6> sizes{};
    for (int r = 1; r <= 6; ++r) sizes[static_cast<std::size_t>(r) - 1] = a.clustersize(r, c);
    if (sizes != e.sizes) return fail(c, "size entries");
    if (a.clustersizet(c) != static_cast<int>(e.members.size())) return fail(c, "member count");
    if (!tables) continue;
    if (aslist(v.indivcluster1(k)) != e.reps) return fail(c, "representatives");
    if (aslist(v.indivcluster2(k)) != e.others) return fail(c, "other members");
    if (aslist(v.indivclustern(k)) != e.n) return fail(c, "indivclustern " + show(aslist(v.indivclustern(k))));
    if (aslist(v.indivclusterm(k)) != e.m) return fail(c, "indivclusterm " + show(aslist(v.indivclusterm(k))));
    const auto& cf = v.indivclusterf(k);
    if (cf.size(1) != static_cast<std::int64_t>(e.f.size())) return fail(c, "indivclusterf size");
    for (std::size_t q = 0; q < e.f.size(); ++q)
      if (cf(static_cast<std::int64_t>(q) + 1, 1) != e.f[q][0] || cf(static_cast<std::int64_t>(q) + 1, 2) != e.f[q][1])
        return fail(c, "indivclusterf");
    if (v.numsex == 1 && aslist(v.indivclusterj(k)) != e.j)
      return fail(c, "indivclusterj " + show(aslist(v.indivclusterj(k))));
  }
  // Slots above the used ones must be marked -1 and hold no arrays, so a deletion that moved the
  // highest slot but left its old contents behind fails here.
  for (std::int64_t k = nclusters + 1; k <= v.indivclusteridx.ubound(1); ++k) {
    if (v.indivclusteridx(k) != -1 || v.indivcluster(k).allocated() || (tables && v.indivcluster1(k).allocated()))
      return ::testing::AssertionFailure() << "slot " << k << " above the used ones is not free";
  }
  // Entry 0 is not a slot. Since its value is not -1, it also ends the downward search for the
  // highest used slot in applychanges.
  if (v.indivclusteridx(0) != 0) return ::testing::AssertionFailure() << "indivclusteridx(0)";
  return ::testing::AssertionSuccess();
}

}  // namespace vorpel::testing
