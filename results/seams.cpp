// Stand-ins of the routines behind the seams of the result stage (see
// seams.hpp); each body becomes one call of the routine when it lands.
#include "results/seams.hpp"

#include "control/shared_data/variables.hpp"
#include "results/clone.hpp"
#include "results/errorrate.hpp"
#include "results/familyprob.hpp"
#include "results/inbreeding.hpp"

namespace vorpel::seam {

void findfamilyprob(FArray<double, 1>& prob) {
  vorpel::findfamilyprob(prob);
}

void findfsfamilyprob(FArray<double, 1>& inc, FArray<double, 1>& exc, std::int32_t n, std::array<double, 3>& selfing) {
  vorpel::findfsfamilyprob(inc, exc, n, selfing);
}

void initialinbcoe(double& f) {
  vorpel::initialinbcoe(f);
}

double identity() {
  return vorpel::identity();
}

void genotypeinference(std::int32_t, std::int32_t, std::int32_t, FArray<double, 1>&, std::int32_t, std::int32_t) {}

// The frequencies stay as the search left them.
void recomputeallelefre(std::int32_t, const FArray<double, 1>&, FView<double>) {}

void inferclonegtype(std::int32_t l) {
  vorpel::inferclonegtype(l);
}

void writeinferredgtype(std::int32_t, std::int32_t) {}

void closeinferredgtype() {}

void errorrateestimation() {
  FArray<double, 2> table;
  estimateerrorrates(table);
}

}  // namespace vorpel::seam
