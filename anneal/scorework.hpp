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
  std::array<std::int32_t, 2> newnumparent{};
  std::int32_t newnselfed = 0;
  std::vector<NewCluster> clusters;
  double parentagelogl = 0.0;
};

// Loads into the family structure the cluster of `rows` (father, mother,
// offspring triples in rows order) that holds the father of the last row;
// returns its member count and puts its members into members (sorted).
std::int32_t buildcluster(const std::vector<std::array<std::int32_t, 3>>& rows, std::vector<std::int32_t>& members,
                          std::int32_t* largestout = nullptr);

// Splits the rows of work array w into new clusters; with score, each is
// scored against the bound B (lowered by every value); false when a cluster
// is not above the bound.
bool buildarray(std::int32_t w, bool score, double& B, std::int32_t hostkind, std::vector<NewCluster>& out);

// Writes an accepted offspring move into the configuration and its tables.
void writeoffspringmove(const Attempt& at, MoveWork& w);

}  // namespace vorpel
