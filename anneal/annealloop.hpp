// The temperature loop of a chain and its end, after the set-up of anneal.
#pragma once

#include <cstdint>

#include "anneal/chain.hpp"

namespace vorpel {

// Runs the temperatures st.Tmr..ntemprature and the end of the chain. All
// processes, in lockstep.
void annealloop(ChainState& st, std::int32_t round);

// Where problems with the program are reported (named in README.md).
inline constexpr const char* kReportContact = "the Vorpel maintainers";

}  // namespace vorpel
