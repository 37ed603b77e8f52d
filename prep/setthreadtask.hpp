// Division of work among the processes.
//
// Processes: any; setthreadtask is a pure function of the count, the number
// of processes and the calling process's rank.
#pragma once

#include <cstdint>

namespace vorpel {

// This process's contiguous share (first, last) of n items: ranks in order,
// the first n mod P processes one item more; an empty share has last = first - 1.
void setthreadtask(std::int32_t n, std::int32_t& first, std::int32_t& last);

}  // namespace vorpel
