// Stand-in of the clone inference over the full-sib families until it lands:
// every offspring stays its own clone (the numbers the result stage set).
#include "results/familyprob.hpp"

namespace vorpel {

void findclone(std::int32_t, const std::vector<double>&, const std::vector<std::int32_t>&,
               const std::vector<std::int32_t>&, const std::vector<std::int32_t>&) {}

}  // namespace vorpel
