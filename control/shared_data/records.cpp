// The special members of the large module records, compiled once.
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"

// Each list here must match the declarations of VORPEL_MODULE_RECORD; defaulting outside the class
// makes these ordinary non-inline definitions, so a second expansion for the same record would
// break the link.
#define VORPEL_DEFINE_MODULE_RECORD(Name)       \
  Name::Name() = default;                       \
  Name::~Name() = default;                      \
  Name::Name(const Name&) = default;            \
  Name::Name(Name&&) = default;                 \
  Name& Name::operator=(const Name&) = default; \
  Name& Name::operator=(Name&&) = default;

namespace vorpel {

// A record that declares its members through VORPEL_MODULE_RECORD needs its line here, inside the
// namespace because the names are unqualified.
VORPEL_DEFINE_MODULE_RECORD(Variables)
VORPEL_DEFINE_MODULE_RECORD(LikelihoodVar)
VORPEL_DEFINE_MODULE_RECORD(AnnealVariables)
VORPEL_DEFINE_MODULE_RECORD(SimuVariables)

}  // namespace vorpel
