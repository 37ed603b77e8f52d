// Test driver of the configuration routines, standing in for the annealing
// search: loads configurations of every data kind into the cluster tables as a
// run start does, applies changes of parents as the search's bookkeeping after
// an accepted move does, and fills the work tables of a proposed sibship move
// as the search's proposal stage leaves them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vorpel::testing {

// Mating system and ploidy of a test configuration.
enum class DataKind {
  polygamous,     // two sexes, every parent may have several mates
  monofathers,    // two sexes, fathers monogamous
  monomothers,    // two sexes, mothers monogamous
  allmonogamous,  // two sexes, every parent monogamous
  monoecious,     // one sex, selfing allowed
  haplodiploid,   // two sexes, haploid sons among the offspring
};
const char* kindname(DataKind kind);
inline constexpr DataKind kAllKinds[] = {DataKind::polygamous,    DataKind::monofathers, DataKind::monomothers,
                                         DataKind::allmonogamous, DataKind::monoecious,  DataKind::haplodiploid};

// How the search keeps its cluster slots: full likelihood (familybuild with
// build 1, then addcluster) or pairwise score (familybuild with local ids,
// then addcluster2); every cluster of an all-monogamous two-sex run is built
// by addcluster1.
enum class Method { fulllikelihood, pairwise };

// A small deterministic generator for the test fixtures.
struct TestRng {
  std::uint64_t state;
  explicit TestRng(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t next();
  // Uniform integer in lo..hi.
  int uniform(int lo, int hi);
  bool chance(double p);
};

// Parents of every offspring 1..n (index 0 unused); any positive labels.
struct ParentLabels {
  std::vector<int> father{0}, mother{0};
  std::vector<int> ploidy{0};  // 1 haploid, 2 diploid
};

// A random pedigree of n offspring of the given kind.
ParentLabels randompedigree(DataKind kind, int n, TestRng& rng);
// The true pedigree of a simulated data set (haploid sons take the father of
// a diploid maternal sib, or a father of their own).
ParentLabels simulatedpedigree(DataKind kind, int families, double famsize, int seed);

// Resets the module records and allocates the run's work space for n
// offspring of the given kind, as the run-wide initialisation does.
void setuprun(DataKind kind, int n);
// Loads a configuration as a run start does: parents numbered without gaps
// by first appearance (one numbering for both roles in a one-sex species),
// clusters by union-find numbered by first member, the size tables from
// familybuild of each cluster, then setinitcluster.
void loadconfiguration(const ParentLabels& p);

// Copies the configuration into indivloc1 as rows (father, mother, cluster, offspring).
void copyconfiguration();

// New parents of one offspring; a number above crnumfamily(s) is a new parent.
struct ParentChange {
  int offspring, father, mother;
};
// Applies changes as the search's bookkeeping after an accepted move: deletes
// the slots of the clusters that change (replacecluster, alternately by cluster
// and by slot with the adjusted second call), renumbers parents and clusters
// without gaps, builds the new clusters' slots after the highest used one from
// rows sorted by offspring number, then setindivclusterindex and resets the
// focal cache.
void applychanges(const std::vector<ParentChange>& changes, Method method, TestRng& rng);
// A random change of the current configuration: a few offspring get existing
// or new parents, so that clusters split, merge or change inside.
std::vector<ParentChange> randomchanges(TestRng& rng);
// How often applychanges has deleted two slots of which the second was the
// highest used one (the case of the adjusted second call).
int secondslothighest();

// Every used slot equals a fresh rebuild of its cluster from crindivloc, the
// clusters are the union-find components, higher slots are free, and the
// cluster index and size tables equal a recount.
::testing::AssertionResult clustertablesmatch();

// A proposed sibship move of offspring `mover`.
struct MoveSpec {
  int mover = 0;
  int hostkind = 1;          // 1 own cluster, 2 another existing cluster, 3 new cluster
  int host1 = 0, host2 = 0;  // destination father and mother numbers
  int hostcluster = 0;       // destination cluster (hostkind 2)
  std::vector<int> movers;   // members of the mover's family that move (the mover included)
  bool label = false;        // a binding known-sibship label (completion by addclustermember2)
  bool newmating = false;    // the whole family moves and its cluster's touched families follow
};
// A random admissible move of the current configuration with the given host kind
// (false when the configuration offers none).
bool randommove(int hostkind, TestRng& rng, MoveSpec& move);
// Loads the focal clusters and writes the work tables, index lists and
// selectedfamily as the search's proposal stage leaves them; returns what the
// completion needs: the mover record (local family, father, mother, cluster),
// nmovers and clusterrest.
struct FilledMove {
  std::int32_t nmovers = 0;
  std::int32_t clusterrest = 0;
};
FilledMove fillmove(const MoveSpec& move);
// The completion by the member routines, as the search's scoring stage calls them.
void completemove(const MoveSpec& move, FilledMove& filled);
// After the completion: the rows of indivloc1 and indivloc2 hold every member
// of the touched clusters exactly once, each with its parents after the move.
::testing::AssertionResult workrowsmatch(const MoveSpec& move);

}  // namespace vorpel::testing
