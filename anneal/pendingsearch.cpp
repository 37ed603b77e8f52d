// Stages of the search reached through pendingsearch.hpp: the built ones
// forward to their routines; the stand-ins keep the loop's state consistent
// (nothing is written, nothing is drawn).
#include "anneal/pendingsearch.hpp"

#include <array>

#include "anneal/progress.hpp"
#include "config/alleleupdate.hpp"
#include "config/checks.hpp"
#include "config/config.hpp"
#include "config/fullmoves.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "results/inbreeding.hpp"

namespace vorpel::pendingsearch {

MoveOutcome scoremove(ChainState& st, Attempt& at) {
  return vorpel::scoremove(st, at);
}

bool readmidresult(ChainState& st) {
  return vorpel::readmidresult(st);
}

void savemidresult(ChainState& st) {
  vorpel::savemidresult(st);
}

void writemidresultheader() {
  vorpel::writemidresultheader();
}

void writemidresult(const ChainState& st) {
  vorpel::writemidresult(st);
}

void outputformat(ChainState& st) {
  vorpel::outputformat(st);
}

void reportprogress(ChainState& st) {
  vorpel::reportprogress(st);
}

void checkresult(ChainState& st, std::int32_t decision) {
  const auto& v = variables;
  // The counts go in as a fresh pair copied from the current families of sexes 1 and 2, and the
  // prior as a pair whose second element is 0.
  vorpel::checkresult(st.Itr, st.crnumassign, st.maxhalfsib, {v.crnumfamily(1), v.crnumfamily(2)},
                      {st.crconfigprior, 0.0}, st.crparentlogl, decision);
}

void update(double& a, double& b, double& c, std::int32_t& tryno, std::int32_t tries, std::int32_t mode,
            std::int32_t x) {
  vorpel::update(a, b, c, tryno, tries, mode, x);
}

void initialinbcoe(double& inbreeding) {
  // The vorpel:: qualifier matters: without it the name would resolve to this function itself and
  // recurse without end.
  vorpel::initialinbcoe(inbreeding);
}

void reversal(ChainState& st, std::int32_t& accepted) {
  std::array<double, 2> lp{st.crconfigprior, 0.0};
  vorpel::reversal(lp, st.temperature, st.crnumassign, accepted, st.maxhalfsib, annealvariables.rate);
  // The prior is copied back whether or not the move was accepted, so the routine must leave lp[0]
  // unchanged on a refusal. The second element is dropped.
  st.crconfigprior = lp[0];
}

void swapdadid(ChainState& st, std::int32_t& accepted) {
  std::array<double, 2> lp{st.crconfigprior, 0.0};
  vorpel::swapdadid(lp, st.temperature, st.crnumassign, accepted, st.maxhalfsib);
  st.crconfigprior = lp[0];
}

void checkconfiguration(std::int32_t& valid, std::int32_t drivesex, std::int32_t hostkind, std::int32_t wholesibsex) {
  // The narrowing to eight bits requires wholesibsex to lie within -128 to 127.
  vorpel::checkconfiguration(valid, drivesex, hostkind, static_cast<std::int8_t>(wholesibsex));
}

bool partnerlists() {
  return partnerlisttable != nullptr;
}

const std::vector<std::int32_t>* partnerlist(std::int32_t i) {
  // The offspring number indexes the table directly, so a table of 5 entries answers for numbers
  // up to 4 and gives null for 5. An entry that exists but is empty still returns a non-null
  // pointer.
  if (partnerlisttable == nullptr || i < 0 || static_cast<std::size_t>(i) >= partnerlisttable->size()) return nullptr;
  // The pointer refers into the table itself and stays valid only as long as the table is not
  // resized or destroyed.
  return &(*partnerlisttable)[static_cast<std::size_t>(i)];
}

}  // namespace vorpel::pendingsearch
