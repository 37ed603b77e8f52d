// Module `absorbvar`: the absorption and peeling plan of the likelihood engine.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

struct AbsorbVar {
  // ---- Locus classes and table set-up ----
  // Genotype-class maps of the chain absorption and its weight vectors (regrown by the engine).
  FArray<std::int32_t, 1> gtypeidx{"gtypeidx"};
  FArray<std::int32_t, 1> gtypejdx{"gtypejdx"};
  FArray<std::int32_t, 1> gtypekdx{"gtypekdx"};
  FArray<std::int32_t, 1> gtypeldx{"gtypeldx"};
  FArray<std::int32_t, 1> gtypemdx{"gtypemdx"};
  FArray<std::int32_t, 1> gtypendx{"gtypendx"};
  FArray<double, 1> xx{"xx"};
  FArray<double, 1> zz{"zz"};
};

inline AbsorbVar absorbvar;

}  // namespace vorpel
