// Every project the simulator writes, for each combination of its switches
// that the tests use, is read by the program's reader without error, the
// records read back hold what was simulated (settings, IDs, ploidies,
// genotypes through the allele names, candidates and every known or excluded
// relationship), and the data preparation accepts the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "control/errorstop.hpp"
#include "control/readdata.hpp"
#include "control/shared_data/absorbvar.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "prep/dataprocess.hpp"
#include "prep/initialize.hpp"
#include "simulator.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using sim::Gt;
using sim::Simulation;

// The switch combinations the tests use (the end-to-end cases take theirs
// from this list too).
const std::vector<std::vector<std::string>>& combinations() {
  static const std::vector<std::vector<std::string>> c{
      {"families=12", "maxmatings=1,1", "candfathers=0.5", "candmothers=1", "decoyfathers=2", "decoymothers=1",
       "knownfathers=3", "knownmothers=2", "knownpatsibs=2", "knownmatsibs=2", "exclfathers=3", "exclmothers=3",
       "exclpatsibs=3", "exclmatsibs=3", "dropout=0.02", "error=0.01"},
      {"families=15", "maxmatings=0,1", "fathers=4", "candfathers=1", "knownpatsibs=2", "knownfathers=2",
       "knownmothers=0", "exclfathers=4", "clones=3", "prior=2", "scaling=1"},
      {"families=10", "maxmatings=2,2", "dominant=3", "loci=7", "missing=0.2", "dropout=0.05", "error=0.02", "wrap=3",
       "knownfreq=1", "prior=4", "method=0", "update=1"},
      {"numsex=1", "families=10", "selfing=0.5", "candfathers=0.6", "decoyfathers=2", "knownfathers=2",
       "knownmothers=2", "knownpatsibs=1", "knownmatsibs=1", "exclfathers=2", "exclmothers=2", "exclpatsibs=2",
       "exclmatsibs=2", "prior=1"},
      {"haplodiploid=1", "families=10", "haploid=0.4", "candfathers=0.5", "candmothers=0.5", "decoyfathers=1",
       "knownfathers=2", "knownmothers=2", "knownpatsibs=1", "knownmatsibs=1", "exclfathers=2", "exclmatsibs=2",
       "clones=2", "dropout=0.02", "error=0.001"},
      {"haplodiploid=1", "dominant=6", "loci=6", "families=8", "haploid=0.5", "candmothers=1", "candfathers=1",
       "dropout=0.05"},
      {"families=6", "alleles=127", "freq=equal", "famsize=8", "famdist=geometric", "loci=3", "prior=3"},
  };
  return c;
}

struct Read {
  bool ok = true;
  std::string error;
};

Read readback(const Simulation& s) {
  testing::writefile("sim.dat", sim::projecttext(s));
  variables = Variables{};
  annealvariables = AnnealVariables{};
  likelihoodvar = LikelihoodVar{};
  absorbvar = AbsorbVar{};
  variables.inputfilename = "sim.dat";
  Read r;
  try {
    readdata();
  } catch (const FatalStop&) {
    r.ok = false;
    r.error = testing::readfile("Vorpel2.ErrorMessage");
  }
  return r;
}

// The allele names of a stored genotype, as an unordered pair (0 missing).
Gt names(const std::vector<std::int32_t>& raw, int c1, int c2) {
  auto name = [&](int c) { return c <= 0 ? 0 : raw[static_cast<std::size_t>(c - 1)]; };
  Gt g{name(c1), name(c2)};
  std::sort(g.begin(), g.end());
  return g;
}

// The names the simulation wrote for a genotype, in the reader's form: a
// haploid allele twice, a dominant phenotype twice.
Gt written(const Simulation& s, const sim::SimIndividual& x, std::size_t l) {
  const sim::SimLocus& loc = s.loci[l];
  const Gt& g = x.obs[l];
  if (g[0] == 0) return {0, 0};
  if (loc.dominant) return {g[0], g[0]};
  const int a = loc.names[static_cast<std::size_t>(g[0] - 1)];
  if (x.ploidy == 1) return {a, a};
  Gt out{a, loc.names[static_cast<std::size_t>(g[1] - 1)]};
  std::sort(out.begin(), out.end());
  return out;
}

void compare(const Simulation& s) {
  const auto& v = variables;
  const auto& p = s.par;
  const int n = static_cast<int>(s.offspring.size());
  const int L = static_cast<int>(s.loci.size());
  ASSERT_EQ(v.smplsize, n);
  ASSERT_EQ(v.numloci, L);
  EXPECT_EQ(v.numsex, p.numsex);
  EXPECT_EQ(v.haplodiploid, p.haplodiploid);
  for (int k = 1; k <= 2; ++k) {
    const int m = p.maxmatings[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(v.maxmatings(k), m == 0 ? n : m);
  }

  std::map<int, int> number;  // individual -> offspring number or candidate number
  for (int i = 1; i <= n; ++i) {
    const auto& x = s.indiv[static_cast<std::size_t>(s.offspring[static_cast<std::size_t>(i - 1)])];
    number[s.offspring[static_cast<std::size_t>(i - 1)]] = i;
    EXPECT_EQ(trim(v.offspringid(i)), x.id);
    EXPECT_EQ(v.offploid(i), x.ploidy) << x.id;
    for (int l = 1; l <= L; ++l)
      EXPECT_EQ(names(v.rawalleleid(l), v.indivgtype(1, i, l), v.indivgtype(2, i, l)),
                written(s, x, static_cast<std::size_t>(l - 1)))
          << x.id << " locus " << l;
  }
  for (int sx = 1; sx <= 2; ++sx) {
    const auto& cands = s.candidates[static_cast<std::size_t>(sx - 1)];
    ASSERT_EQ(v.numcandidate(sx), static_cast<int>(cands.size()));
    for (int c = 1; c <= v.numcandidate(sx); ++c) {
      const auto& x = s.indiv[static_cast<std::size_t>(cands[static_cast<std::size_t>(c - 1)])];
      if (sx == 1 || p.numsex == 2) number[cands[static_cast<std::size_t>(c - 1)]] = c;
      EXPECT_EQ(trim(v.cndparentid(c, sx)), x.id);
      const int col = (sx - 1) * v.numcandidate(1) + c;
      for (int l = 1; l <= L; ++l)
        EXPECT_EQ(names(v.rawalleleid(l), v.cndgtype(1, col, l), v.cndgtype(2, col, l)),
                  written(s, x, static_cast<std::size_t>(l - 1)))
            << x.id << " locus " << l;
    }
  }

  for (int sx = 1; sx <= 2; ++sx) {
    const auto si = static_cast<std::size_t>(sx - 1);
    // Known parents (every one kept: the mismatch limit is the number of loci).
    std::set<int> known;
    for (const auto& e : s.knownparent[si]) {
      EXPECT_EQ(v.indivparent(number.at(e[0]), sx), number.at(e[1]));
      known.insert(number.at(e[0]));
    }
    for (int i = 1; i <= n; ++i) {
      if (!known.count(i)) {
        EXPECT_EQ(v.indivparent(i, sx), -1);
      }
    }
    // Known sibships: one label per list, distinct between lists.
    std::set<int> labels;
    for (const auto& list : s.knownsib[si]) {
      const int label = v.knownsibship(number.at(list[0]), sx);
      EXPECT_GT(label, 0);
      EXPECT_TRUE(labels.insert(label).second);
      for (int o : list) EXPECT_EQ(v.knownsibship(number.at(o), sx), label);
    }
    // Excluded parents: the stored set is the written one, unless a known
    // parent of the sex makes the entry void.
    for (const auto& [o, list] : s.excludedparent[si]) {
      const int i = number.at(o);
      ASSERT_TRUE(v.excludedparent.allocated());
      const ExcludedList& e = v.excludedparent(i, sx);
      std::set<int> stored;
      if (e.n > 0) stored.insert(e.list.begin(), e.list.end());
      if (e.n < 0)
        for (int c = 1; c <= v.numcandidate(sx); ++c)
          if (std::find(e.list.begin(), e.list.end(), c) == e.list.end()) stored.insert(c);
      std::set<int> asked;
      for (int c : list) asked.insert(number.at(c));
      if (known.count(i)) {
        EXPECT_EQ(e.n, 0);
      } else {
        EXPECT_EQ(stored, asked) << s.indiv[static_cast<std::size_t>(o)].id;
      }
    }
    // Excluded sibships: one bit per pair, in the set of the later offspring.
    for (const auto& [o, list] : s.excludedsib[si]) {
      for (int q : list) {
        const int i = std::min(number.at(o), number.at(q)), j = std::max(number.at(o), number.at(q));
        ASSERT_TRUE(v.excludedsib.allocated());
        const BitWords& b = v.excludedsib(j, sx);
        ASSERT_TRUE(b.allocated()) << j;
        const int w = (i - 1) / 32;
        ASSERT_GE(w, b.words.lbound(1));
        ASSERT_LE(w, b.words.ubound(1));
        EXPECT_NE(b.words(w) & (1 << ((i - 1) % 32)), 0) << i << " " << j;
      }
    }
  }
}

TEST(SimulatorProjects, ReadWithoutErrorAndHoldWhatWasSimulated) {
  testing::TempDir dir;
  for (const auto& settings : combinations()) {
    sim::SimParams p;
    std::string name;
    for (const auto& kv : settings) {
      sim::setparam(p, kv);
      name += kv + " ";
    }
    SCOPED_TRACE(name);
    for (int seed : {11, 12}) {
      p.seed = seed;
      const Simulation s = sim::simulate(p);
      const Read r = readback(s);
      ASSERT_TRUE(r.ok) << r.error;
      compare(s);
      // The data preparation that follows the reader accepts the data too.
      try {
        initialize();
        dataprocess();
      } catch (const FatalStop&) {
        FAIL() << testing::readfile("Vorpel2.ErrorMessage");
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace vorpel
