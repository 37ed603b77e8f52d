// Reading the pairwise stage's hand-over file with the checks a later start
// relies on: a file cut short or damaged counts as absent, so that the stage
// runs again rather than handing wrong values to the search.
#include "control/pairwisefile.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "control/fortran_io.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {

namespace {

// ln q and ln(1 - q) of one sex, or the two zeros of a sex without candidates.
bool priorpair(double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b) || a > 0.0 || b > 0.0) return false;
  if (a == 0.0 && b == 0.0) return true;
  // Nine significant digits are written.
  return std::fabs(std::exp(a) + std::exp(b) - 1.0) <= 1e-6;
}

}  // namespace

bool readmidresult6(PairwiseStart& start) {
  std::string text;
  if (!fio::readwholelines(trim(variables.midfilename(5)), text)) return false;
  const std::size_t end = text.find('\n');

  using Status = fio::ListReader::Status;
  fio::ListReader in;
  in.assign(text.substr(0, end));
  in.begin();
  double x[6];
  for (int k = 0; k < 5; ++k)
    if (in.real(x[k]) != Status::ok) return false;
  // The check mode's score may follow; nothing else.
  const Status sixth = in.real(x[5]);
  if (sixth == Status::bad) return false;
  if (sixth == Status::ok) {
    std::string more;
    if (in.text(more, 1) != Status::end) return false;
  }
  if (!std::isfinite(x[0]) || x[0] <= 0.0 || !priorpair(x[1], x[2]) || !priorpair(x[3], x[4])) return false;
  start.temperature = x[0];
  std::copy(x + 1, x + 5, start.logprior.begin());
  return true;
}

}  // namespace vorpel
