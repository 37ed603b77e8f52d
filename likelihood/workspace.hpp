// Work tables of the engine's per-locus and per-family loops. They grow to the
// largest structure seen and are reused, so that once they have reached their
// size the loops that use them allocate nothing. The tables are scratch: nothing
// in them outlives the routine that fills them. They belong to one workspace
// object, passed to the loops that use it, so that each thread of a parallel
// evaluation can own one.
#pragma once

#include <cstdint>
#include <vector>

#include "control/farray.hpp"

namespace vorpel::engine {

// One genotype class of a family at a locus: its alleles and its count.
struct GenotypeClass {
  std::int8_t a1, a2;
  std::int32_t count;
};

// A parent that remains for the layered peeling: its sex, its index among the
// remaining parents of its sex, its row and its joint index.
struct ParentRow {
  std::int32_t s, i, r, P;
};

// A family of a remaining parent: its number, the parent's side in it and the mate.
struct MateFamily {
  std::int32_t f, side;
  ParentRow mate;
};

struct Workspace {
  // Per-locus tables: a family's genotype classes (and their heterozygotes-
  // first order), the allele ranking of a truncated family.
  std::vector<GenotypeClass> classes, ordered;
  FArray<double, 1> rankkey;
  FArray<std::int32_t, 1> rankorder;
  FArray<std::int8_t, 1> ranked;

  // Genotype reduction: the families of the parent being weighed, the
  // message per table class, the weighed parent's class per genotype, the
  // mate genotypes the message sums over (class, element offset, prior), the
  // best weight per parent row, the weights of the parent being weighed.
  std::vector<MateFamily> families;
  std::vector<double> message;
  std::vector<std::int32_t> ownclass;
  std::vector<std::int32_t> mateclass;
  std::vector<std::int64_t> mateoffset;
  std::vector<double> mateprior;
  std::vector<double> best;
  std::vector<double> weight;
  // Selection: the genotypes above the cut and their order by weight.
  std::vector<std::int32_t> candidates;
  FArray<double, 1> selectkey;
  FArray<std::int32_t, 1> selectorder;
  // Layered peeling: which genotypes of a parent the selection kept.
  std::vector<std::uint8_t> kept;
};

// The workspace of the engine's serial evaluation.
Workspace& workspace();

}  // namespace vorpel::engine
