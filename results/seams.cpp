// Stand-ins of the routines behind the seams of the result stage (see
// seams.hpp); each body becomes one call of the routine when it lands.
#include "results/seams.hpp"

#include "control/shared_data/variables.hpp"

namespace vorpel::seam {

// Every cluster of the best configuration, as in an archive of that one record.
void findfamilyprob(FArray<double, 1>& prob) {
  prob.fill(1.0);
}

// Every family certain; no selfing estimate (-1 marks none).
void findfsfamilyprob(FArray<double, 1>& inc, FArray<double, 1>& exc, std::int32_t, std::array<double, 3>& selfing) {
  inc.fill(1.0);
  exc.fill(1.0);
  if (variables.numsex == 1) selfing = {-1.0, -1.0, -1.0};
}

void initialinbcoe(double&) {}

double identity() {
  return -1.0;
}

void genotypeinference(std::int32_t, std::int32_t, std::int32_t, FArray<double, 1>&, std::int32_t, std::int32_t) {}

// The frequencies stay as the search left them.
void recomputeallelefre(std::int32_t, const FArray<double, 1>&, FView<double>) {}

void inferclonegtype(std::int32_t) {}

void writeinferredgtype(std::int32_t, std::int32_t) {}

void closeinferredgtype() {}

void errorrateestimation() {}

}  // namespace vorpel::seam
