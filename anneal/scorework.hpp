// Internal to the move stage: the state of a scored move between its stages
// and the routines shared by the scoring and by the writing of an accepted
// offspring move.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "anneal/proposal.hpp"
#include "control/farray.hpp"

namespace vorpel {

// One new cluster of a scored offspring move: its members and log likelihood.
struct NewCluster {
  std::vector<std::int32_t> members;
  double logl = 0.0;
  std::int32_t array = 0;
};

// State of one move between its stages.
struct MoveWork {
  double oldclusterlogl = 0.0;
  double newparentlogl = 0.0;
  double newconfigprior = 0.0;
  double newewenterm = 0.0;
  std::array<double, 2> pairlogl{};
  double sigma = 0.0;
  FArray<std::int32_t, 1> newnumassign = farray_of<std::int32_t, 1>(4);
  FArray<std::int32_t, 1> newnumparent = farray_of<std::int32_t, 1>(2);
  std::int32_t newnselfed = 0;
  std::vector<NewCluster> clusters;
  double parentagelogl = 0.0;
};

// What the builder is told about the move: build the likelihood tables
// (the full-likelihood method), the family-size limit of the move, whether
// the rows form one cluster without a search (part of a full-sib family moves
// and no known-sibship label binds the move), and the run's builder sex and
// whole-sample sibship sex (see buildcluster).
struct BuildFlags {
  std::int32_t build = 1;
  std::int32_t limit = 0;
  std::int32_t split = 0;
  std::int32_t buildsex = 0;
  std::int32_t wholesibsex = 0;
};

// Loads into the family structure one cluster of `rows` (father, mother,
// offspring triples in rows order); returns its member count and puts its
// members into members (sorted). In a dioecious species with a builder sex
// (one sex monogamous, or a sibship of that sex known for every offspring)
// the cluster is the half-sib family of the first row's parent of that sex
// (the whole sample under the whole-sample sibship); else, with monogamous
// fathers, the cluster of the first row's father; otherwise the cluster of
// the last row's father.
std::int32_t buildcluster(const std::vector<std::array<std::int32_t, 3>>& rows, std::vector<std::int32_t>& members,
                          std::int32_t* largestout = nullptr, const BuildFlags& flags = {});

// Splits the rows of work array w into new clusters; with score, each is
// scored against the bound B (lowered by every value); false when a cluster
// is not above the bound.
bool buildarray(std::int32_t w, bool score, double& B, std::int32_t hostkind, std::vector<NewCluster>& out,
                const BuildFlags& flags = {});

// The numbering of a configuration after an accepted offspring move, on plain
// tables: columns father, mother, cluster of every offspring (index 0 unused)
// before the move, their counts, and the new rows of the two work arrays.
struct MoveNumbering {
  struct Row {
    std::int32_t father = 0, mother = 0, cluster = 0, offspring = 0;
  };
  std::int32_t numsex = 2;
  // Both sexes monogamous in a dioecious species: father, mother and cluster
  // numbers may form one numbering.
  bool onenumbering = false;
  // Monoecious move that followed a known-sibship label with two or more
  // movers: gaps left in the parent numbers are filled from the top.
  bool fillgaps = false;
  // Father, mother and cluster columns (1..3) of every offspring.
  FArray<std::int32_t, 2> col{"renumbered columns"};
  // Fathers, mothers, clusters; the cluster count is the highest cluster
  // number given to a row (splits above the former count included).
  FArray<std::int32_t, 1> count = farray_of<std::int32_t, 1>(3);
  // Rows after the move; work array 2 holds the moved offspring and the
  // members of the cluster they join, work array 1 those left behind.
  FArray<Row, 1> rows2{"rows of work array 2"}, rows1{"rows of work array 1"};
  // Positions in rows2 of the moved offspring, in list order.
  std::vector<std::int32_t> moved;
};

// Writes the rows into the columns and makes every numbering dense again:
// new parents take the numbers after the former counts in the order they are
// met; a vacated father, mother or cluster number moves the numbers above it
// down by one; in a monoecious species the highest parent number takes a
// vacated one instead. clustermap(c) receives the final number of cluster
// number c (0 for a vacated one), c = 1..count(3) before the move. Returns
// false when a monoecious numbering does not start at 1.
bool renumbermove(MoveNumbering& m, FArray<std::int32_t, 1>& clustermap);

// Writes an accepted offspring move into the configuration and its tables;
// w.clusters holds the move's new clusters (built by the scoring). Stops the
// run when a monoecious parent numbering does not start at 1.
void writeoffspringmove(const Attempt& at, MoveWork& w);

}  // namespace vorpel
