// The pedigree simulator: its genotypes follow the allele frequencies and the
// program's genotyping-error model, its pedigrees follow the mating system,
// and everything it writes about relationships agrees with the true pedigree.
#include "simulator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "control/random.hpp"
#include "prep/errormodel.hpp"

namespace vorpel {
namespace {

using sim::Gt;
using sim::SimParams;
using sim::Simulation;

// Settings are applied in the order given on top of the SimParams defaults, so a setting left out
// of the list keeps its default and a repeated key is handed to setparam again.
SimParams params(std::initializer_list<std::string> settings) {
  SimParams p;
  for (const auto& s : settings) sim::setparam(p, s);
  return p;
}

// The index is the one that offspring, candidates, father and mother hold. An absent father is -1,
// which the cast would turn into a huge index, so callers check for it before they look a parent
// up.
const sim::SimIndividual& at(const Simulation& s, int i) {
  return s.indiv[static_cast<std::size_t>(i)];
}

// 25000 unrelated offspring at four loci: 10^5 observed genotypes. The
// observed allele frequencies, the share of true heterozygotes shown as
// homozygotes (2 dr / (1 + dr) when each allele copy drops with rate dr and a
// genotype losing both is typed again) and the share of missing genotypes all
// lie within 3 standard errors of what was asked.
TEST(Simulator, GenotypesReproduceFrequenciesAndDropout) {
  const std::vector<double> p{0.4, 0.3, 0.2, 0.1};
  const double dr = 0.05, missing = 0.02;
  // One offspring per family and one mate per parent keep the genotypes of different offspring
  // independent, which the binomial standard errors below rely on. 25000 offspring at 4 loci give
  // the 100000 genotypes.
  const Simulation s =
      sim::simulate(params({"seed=2024", "families=25000", "famsize=1", "famdist=fixed", "maxmatings=1,1", "loci=4",
                            "freq=0.4,0.3,0.2,0.1", "dropout=0.05", "missing=0.02"}));
  ASSERT_EQ(s.offspring.size(), 25000u);
  long long typed = 0, absent = 0, het = 0, shownhom = 0;
  std::vector<long long> count(4, 0);
  for (int o : s.offspring) {
    for (int l = 0; l < 4; ++l) {
      const Gt& t = at(s, o).truth[static_cast<std::size_t>(l)];
      const Gt& g = at(s, o).obs[static_cast<std::size_t>(l)];
      // A first allele of 0 marks a missing genotype. It must be skipped before the counting,
      // where g[0] - 1 would become index -1.
      if (g[0] == 0) {
        ++absent;
        continue;
      }
      ++typed;
      ++count[static_cast<std::size_t>(g[0] - 1)];
      ++count[static_cast<std::size_t>(g[1] - 1)];
      // Only a true heterozygote can reveal a dropout, so het is the denominator of the
      // shown-homozygote share; missing genotypes have already been left out of it.
      if (t[0] != t[1]) {
        ++het;
        if (g[0] == g[1]) ++shownhom;
      }
    }
  }
  const double n = static_cast<double>(typed + absent);
  EXPECT_EQ(typed + absent, 100000);
  for (int a = 0; a < 4; ++a) {
    const double pa = p[static_cast<std::size_t>(a)];
    // Each typed genotype gives two allele copies, hence 2 * typed draws. With pa = 0.4 and about
    // 98000 typed genotypes the error is near 0.0011, so the tolerance is near 0.0033.
    const double se = std::sqrt(pa * (1 - pa) / (2.0 * static_cast<double>(typed)));
    EXPECT_NEAR(static_cast<double>(count[static_cast<std::size_t>(a)]) / (2.0 * static_cast<double>(typed)), pa,
                3 * se)
        << "allele " << a + 1;
  }
  // One copy of a heterozygote drops with probability 2 dr (1 - dr). Dividing by 1 - dr * dr, the
  // chance that not both drop, gives 2 dr / (1 + dr): 0.1 / 1.05 = 0.095 for dr = 0.05.
  const double f0 = 2 * dr / (1 + dr);
  EXPECT_NEAR(static_cast<double>(shownhom) / static_cast<double>(het), f0,
              3 * std::sqrt(f0 * (1 - f0) / static_cast<double>(het)));
  EXPECT_NEAR(static_cast<double>(absent) / n, missing, 3 * std::sqrt(missing * (1 - missing) / n));
}

// Upper 0.1 % point of the chi-square distribution (Wilson-Hilferty).
double chisquarebound(int df) {
  // 3.09 is the upper 0.1 % point of the standard normal distribution. For df = 5, a is 0.0444 and
  // the bound is 5 * 1.607^3, about 20.8. A df of 0 would divide by zero, so callers need at least
  // two cells.
  const double a = 2.0 / (9.0 * df);
  return df * std::pow(1.0 - a + 3.09 * std::sqrt(a), 3);
}

// What the simulated genotyping shows of a true genotype follows the
// program's error model P(observed | true): a chi-square test over every
// observed genotype (cells expecting fewer than 5 draws pooled).
TEST(Simulator, ObservationsFollowTheErrorModel) {
  struct Case {
    std::string name;
    bool dominant;
    int K, ploidy;
    double dr, e;
    Gt truth;
  };
  // The truths cover both allele orders (1/2 and 2/1), and a haploid genotype has its allele first
  // and 0 second. K is also the number of alleles over which the expected probabilities are
  // listed.
  const std::vector<Case> cases{
      {"heterozygote, four alleles", false, 4, 2, 0.1, 0.08, {1, 2}},
      {"homozygote, four alleles", false, 4, 2, 0.1, 0.08, {3, 3}},
      {"heterozygote, two alleles, dropout only", false, 2, 2, 0.2, 0.0, {2, 1}},
      {"dominant 1/2", true, 2, 2, 0.1, 0.1, {1, 2}},
      {"dominant 2/2", true, 2, 2, 0.1, 0.1, {2, 2}},
      {"haploid, five alleles", false, 5, 1, 0.0, 0.2, {4, 0}},
  };
  const int draws = 40000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimLocus locus;
    locus.dominant = c.dominant;
    locus.K = c.K;
    locus.dr = c.dr;
    locus.e = c.e;
    // Seeding inside the loop keeps the draws of one case independent of how many cases run before
    // it, so adding or reordering cases does not change the others.
    seedrandom(99, 0);
    resetran2(99);
    std::map<Gt, int> seen;
    for (int i = 0; i < draws; ++i) {
      Gt g = sim::observe(locus, c.truth, c.ploidy, 0.0);
      // The expected map holds diploid pairs with the smaller allele first, so 2/1 is counted as
      // 1/2. Haploid observations must not be sorted: 4/0 would become 0/4 and match no key.
      if (!c.dominant && c.ploidy == 2 && g[0] > g[1]) std::swap(g[0], g[1]);
      ++seen[g];
    }
    // Expected probabilities of every observation.
    const double E = errscale(c.K, c.e);
    std::map<Gt, double> expected;
    if (c.ploidy == 1) {
      for (int a = 1; a <= c.K; ++a) expected[{a, 0}] = prbg_p(a, 0, c.truth[0], 0, c.K, c.dr, E, 0);
    } else if (c.dominant) {
      // A dominant phenotype is passed to prbg_p as one value with 0 beside it, but its key is {q,
      // q} because observe shows the phenotype twice.
      for (int q = 1; q <= 2; ++q) expected[{q, q}] = prbg_p(q, 0, c.truth[0], c.truth[1], 2, c.dr, E, 0);
    } else {
      // Starting b at a lists each unordered pair once: four alleles give 10 cells.
      for (int a = 1; a <= c.K; ++a)
        for (int b = a; b <= c.K; ++b) expected[{a, b}] = prbg_p(a, b, c.truth[0], c.truth[1], c.K, c.dr, E, 0);
    }
    double total = 0.0;
    for (const auto& [g, pr] : expected) total += pr;
    // A sum of 1 shows that the list of outcomes is complete and that no pair is counted twice;
    // without that the chi-square value would mean nothing.
    ASSERT_NEAR(total, 1.0, 1e-12);
    // The chi-square loop walks the expected keys only, so an observation outside them would
    // otherwise be dropped unnoticed.
    for (const auto& [g, n] : seen) ASSERT_TRUE(expected.count(g)) << g[0] << "/" << g[1];
    double chi = 0.0, poolO = 0.0, poolE = 0.0;
    int cells = 0;
    for (const auto& [g, pr] : expected) {
      const double e = pr * draws, o = seen.count(g) ? seen.at(g) : 0;
      // With 40000 draws this pools cells of probability below 0.000125. Cells of probability zero
      // land here too, which keeps the division by e below from dividing by zero.
      if (e < 5.0) {
        poolO += o;
        poolE += e;
        continue;
      }
      chi += (o - e) * (o - e) / e;
      ++cells;
    }
    // The pool counts as one more cell once it expects 5 draws itself. A smaller pool is too thin
    // for the chi-square approximation, so its observed count only gets a fixed ceiling.
    if (poolE >= 5.0) {
      chi += (poolO - poolE) * (poolO - poolE) / poolE;
      ++cells;
    } else {
      EXPECT_LE(poolO, 20.0);
    }
    // The total number of draws is fixed, so the degrees of freedom are cells - 1, and two cells
    // are the least that leave any.
    ASSERT_GE(cells, 2);
    EXPECT_LT(chi, chisquarebound(cells - 1));
  }
}

// The whole simulation agrees with itself and with the settings: Mendelian
// inheritance from the true parents, the mating limits, selfing, haploid sons,
// clone replicates, the candidate shares and every known or excluded
// relationship it writes.
void checkinvariants(const Simulation& s) {
  const SimParams& p = s.par;
  // Observed and true genotypes have to be equal only when all three rates are zero; otherwise the
  // loop below checks inheritance on the true genotypes alone.
  const bool errorfree = p.dropout == 0.0 && p.error == 0.0 && p.missing == 0.0;
  std::map<int, std::set<int>> mates;  // parent -> mates (one sex: both roles)
  std::set<std::pair<int, int>> fams;
  int selfed = 0;
  std::map<int, int> familyof;
  for (int o : s.offspring) {
    const auto& x = at(s, o);
    ASSERT_TRUE(x.offspring);
    ASSERT_GE(x.mother, 0);
    const auto& m = at(s, x.mother);
    EXPECT_EQ(m.ploidy, 2);
    // A haploid offspring has a mother but no father. It skips the mate and family bookkeeping, so
    // matings and families are counted from diploid offspring only.
    if (x.ploidy == 1) {
      EXPECT_EQ(p.haplodiploid, 1);
      EXPECT_EQ(x.father, -1);
    } else {
      ASSERT_GE(x.father, 0);
      const auto& f = at(s, x.father);
      EXPECT_EQ(f.ploidy, p.haplodiploid == 1 ? 1 : 2);
      if (p.numsex == 2) {
        EXPECT_EQ(f.sex, 1);
        EXPECT_EQ(m.sex, 2);
      }
      // Both directions are stored, so each parent's set holds its distinct mates. A selfing
      // parent enters its own set once and so uses up one mating of its limit.
      mates[x.father].insert(x.mother);
      if (x.father != x.mother) mates[x.mother].insert(x.father);
      if (x.father == x.mother) {
        EXPECT_EQ(p.numsex, 1);
      }
      // Each family is one pair of parents.
      const auto key = p.numsex == 1 ? std::make_pair(std::min(x.father, x.mother), std::max(x.father, x.mother))
                                     : std::make_pair(x.father, x.mother);
      // The pair is packed into one number, (12, 40) becoming 1200040, which stays unique while
      // the second index is below 100000. insert keeps an existing entry, so the next check
      // compares each later sib with the first one seen.
      const auto [it, isnew] = familyof.insert({x.family, key.first * 100000 + key.second});
      EXPECT_EQ(it->second, key.first * 100000 + key.second);
      // This branch runs once per family, so selfed counts families rather than offspring and can
      // be compared with fams.size() further down.
      if (isnew) {
        EXPECT_TRUE(fams.insert(key).second) << "two families of one pair";
        if (x.father == x.mother) ++selfed;
      }
    }
    for (std::size_t l = 0; l < s.loci.size(); ++l) {
      const Gt& t = x.truth[l];
      const Gt& mg = m.truth[l];
      auto from = [](const Gt& g, int a) { return g[0] == a || g[1] == a; };
      if (x.ploidy == 1) {
        EXPECT_TRUE(from(mg, t[0]));
      } else {
        const Gt& fg = at(s, x.father).truth[l];
        // Both assignments of alleles to parents are tried, and each parent must supply one. With
        // father 1/2 and mother 2/3, offspring 2/3 passes, while 1/1 fails although allele 1
        // occurs in the father.
        EXPECT_TRUE((from(fg, t[0]) && from(mg, t[1])) || (from(fg, t[1]) && from(mg, t[0])));
      }
      if (errorfree) {
        Gt shown = x.obs[l], truth = t;
        // Allele 1 is dominant: truth 2/1 becomes phenotype 1 and 2/2 becomes phenotype 2. The
        // second slot is zeroed on both sides, so only the phenotype is compared.
        if (s.loci[l].dominant) truth = {truth[0] == 1 || truth[1] == 1 ? 1 : 2, 0};
        if (s.loci[l].dominant) shown[1] = 0;
        std::sort(shown.begin(), shown.end());
        std::sort(truth.begin(), truth.end());
        EXPECT_EQ(shown, truth);
      }
    }
    bool anytyped = false;
    for (const Gt& g : x.obs) anytyped = anytyped || g[0] != 0;
    EXPECT_TRUE(anytyped);
  }
  // Mating limits (one sex: the limit of item 10's first value).
  for (const auto& [parent, who] : mates) {
    const int sex = at(s, parent).sex;
    const int limit = p.maxmatings[static_cast<std::size_t>(sex == 2 ? 1 : 0)];
    // A limit of 0 means unlimited and is not checked.
    if (limit > 0) {
      EXPECT_LE(static_cast<int>(who.size()), limit) << at(s, parent).id;
    }
  }
  if (p.numsex == 1 && p.selfing == 1.0) {
    EXPECT_EQ(selfed, static_cast<int>(fams.size()));
  }
  if (p.selfing == 0.0) {
    EXPECT_EQ(selfed, 0);
  }

  // Clone replicates: same true genotype and parents, distinct IDs.
  std::map<int, std::vector<int>> groups;
  // Group 0 means that the offspring belongs to no clone pair.
  for (int o : s.offspring)
    if (at(s, o).clonegroup > 0) groups[at(s, o).clonegroup].push_back(o);
  EXPECT_EQ(static_cast<int>(groups.size()), p.clones);
  for (const auto& [g, members] : groups) {
    ASSERT_EQ(members.size(), 2u);
    const auto &a = at(s, members[0]), &b = at(s, members[1]);
    EXPECT_EQ(a.truth, b.truth);
    EXPECT_EQ(a.father, b.father);
    EXPECT_EQ(a.mother, b.mother);
    EXPECT_NE(a.id, b.id);
  }

  // Candidates: the asked share of the true parents of each sex, the decoys.
  std::set<std::string> ids;
  // The same ID set goes on to collect the candidates, so a candidate sharing an ID with an
  // offspring is caught too. With one sex the candidate loop runs once, because both lists are
  // equal and a second pass would report each ID as a duplicate.
  for (int o : s.offspring) EXPECT_TRUE(ids.insert(at(s, o).id).second);
  for (int sx = 1; sx <= p.numsex; ++sx) {
    std::set<int> truep;
    for (int o : s.offspring) {
      const int q = sx == 1 ? at(s, o).father : at(s, o).mother;
      if (q >= 0) truep.insert(q);
      if (p.numsex == 1 && at(s, o).mother >= 0) truep.insert(at(s, o).mother);
    }
    int sampled = 0, decoys = 0;
    for (int c : s.candidates[static_cast<std::size_t>(sx - 1)]) {
      EXPECT_TRUE(ids.insert(at(s, c).id).second);
      if (at(s, c).decoy)
        ++decoys;
      else {
        ++sampled;
        EXPECT_TRUE(truep.count(c));
      }
    }
    const double share = sx == 1 ? p.candfathers : p.candmothers;
    // The share applies to distinct true parents, and lround rounds halves away from zero: 0.5 of
    // 15 parents is 8.
    EXPECT_EQ(sampled, static_cast<int>(std::lround(share * static_cast<double>(truep.size()))));
    EXPECT_EQ(decoys, sx == 1 ? p.decoyfathers : p.decoymothers);
  }
  if (p.numsex == 1) {
    EXPECT_EQ(s.candidates[0], s.candidates[1]);
  }

  // Relationships agree with the truth.
  for (int sx = 1; sx <= 2; ++sx) {
    const std::size_t si = static_cast<std::size_t>(sx - 1);
    auto parentof = [&](int o) { return sx == 1 ? at(s, o).father : at(s, o).mother; };
    auto parents = [&](int o) { return std::set<int>{at(s, o).father, at(s, o).mother}; };
    // The setting is an upper limit, since a pedigree may not offer that many relationships.
    EXPECT_LE(static_cast<int>(s.knownparent[si].size()), sx == 1 ? p.knownfathers : p.knownmothers);
    for (const auto& e : s.knownparent[si]) EXPECT_EQ(parentof(e[0]), e[1]);
    std::set<int> withknown;
    for (const auto& e : s.knownparent[si]) withknown.insert(e[0]);
    for (const auto& list : s.knownsib[si]) {
      EXPECT_GE(list.size(), 2u);
      for (int o : list) {
        EXPECT_EQ(parentof(o), parentof(list[0]));
        EXPECT_FALSE(withknown.count(o)) << "known parent and known sibship";
      }
    }
    for (const auto& [o, list] : s.excludedparent[si]) {
      EXPECT_FALSE(list.empty());
      // Both parents are looked up whatever the sex of the list, because with one sex a candidate
      // excluded as father could still be the mother.
      for (int c : list) EXPECT_FALSE(parents(o).count(c));
    }
    for (const auto& [o, list] : s.excludedsib[si]) {
      EXPECT_FALSE(list.empty());
      for (int q : list) {
        EXPECT_NE(parentof(q), parentof(o));
        if (p.numsex == 1) {
          // Comparing one role is not enough with one sex: offspring of 3 x 7 and of 7 x 9 have
          // different fathers but share parent 7.
          for (int r : parents(q)) EXPECT_FALSE(parents(o).count(r));
        }
      }
    }
  }
}

TEST(Simulator, PedigreesFollowTheMatingSystemAndTheTruth) {
  const std::vector<std::vector<std::string>> cases{
      {"families=30", "maxmatings=1,1", "candfathers=0.5", "candmothers=1", "decoyfathers=3", "knownfathers=4",
       "knownmothers=4", "knownpatsibs=3", "knownmatsibs=3", "exclfathers=5", "exclmothers=5", "exclpatsibs=5",
       "exclmatsibs=5"},
      {"families=40", "maxmatings=2,3", "fathers=5", "mothers=5", "clones=4", "dropout=0", "error=0"},
      {"families=25", "maxmatings=0,1", "candfathers=1", "decoymothers=2", "knownpatsibs=4", "exclfathers=6"},
      {"numsex=1", "families=20", "selfing=0.4", "candfathers=0.6", "decoyfathers=2", "knownfathers=3",
       "knownmothers=3", "exclpatsibs=4", "exclmatsibs=4", "exclfathers=3"},
      {"numsex=1", "families=8", "selfing=1"},
      {"haplodiploid=1", "families=20", "haploid=0.4", "candfathers=0.5", "candmothers=0.5", "knownfathers=3",
       "knownmothers=3", "knownpatsibs=2", "knownmatsibs=2", "clones=2"},
      {"haplodiploid=1", "dominant=6", "loci=6", "families=10", "maxmatings=1,0", "famdist=geometric"},
      {"families=12", "dominant=3", "dropout=0.1", "error=0.05", "missing=0.3", "famdist=fixed", "famsize=4",
       "clones=3"},
  };
  for (const auto& settings : cases) {
    SimParams p;
    std::string name;
    for (const auto& kv : settings) {
      sim::setparam(p, kv);
      name += kv + " ";
    }
    SCOPED_TRACE(name);
    for (int seed : {1, 2, 3}) {
      p.seed = seed;
      const Simulation s = sim::simulate(p);
      checkinvariants(s);
      // An ASSERT inside checkinvariants leaves only that function, so the failure is tested here
      // to stop the remaining seeds and cases.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(Simulator, SameSettingsGiveTheSameFiles) {
  const SimParams p = params({"seed=5", "families=10", "dropout=0.1", "error=0.02", "candfathers=0.5", "clones=2"});
  const std::string a = sim::projecttext(sim::simulate(p));
  EXPECT_EQ(sim::projecttext(sim::simulate(p)), a);
  EXPECT_EQ(sim::truthtext(sim::simulate(p)), sim::truthtext(sim::simulate(p)));
  SimParams q = p;
  q.seed = 6;
  // A different seed must change the text; otherwise the equalities above would also hold for
  // output that ignores the seed.
  EXPECT_NE(sim::projecttext(sim::simulate(q)), a);
}

TEST(Simulator, RejectsSettingsThatMakeNoValidProject) {
  const std::vector<std::string> bad{"nokey=1",   "families=x",   "numsex=3",        "alleles=128",  "loci=0",
                                     "dropout=1", "freq=0.5,0.4", "famdist=uniform", "maxmatings=1", "selfing=0.2"};
  for (const auto& kv : bad) {
    SCOPED_TRACE(kv);
    // Both calls stand in the block because a setting may be refused while it is parsed or only
    // when the simulation starts. An exception of another type fails the test.
    EXPECT_THROW(
        {
          SimParams p;
          sim::setparam(p, kv);
          sim::simulate(p);
        },
        std::invalid_argument);
  }
}

}  // namespace
}  // namespace vorpel
