// Stand-ins of the search stages not built yet (see pendingsearch.hpp). Each
// keeps the loop's state consistent: nothing is written, nothing is drawn.
#include "anneal/pendingsearch.hpp"

namespace vorpel::pendingsearch {

MoveOutcome scoremove(ChainState& st, Attempt&) {
  ++st.NFail1;
  ++st.NFail2;
  return {};
}

bool readmidresult(ChainState&) {
  return false;
}

void savemidresult(const ChainState&) {}

void writemidresultheader() {}

void writemidresult(const ChainState&) {}

void outputformat(ChainState&) {}

void reportprogress(ChainState&) {}

void checkresult(ChainState&, std::int32_t) {}

void update(double&, double&, double&, std::int32_t&, std::int32_t, std::int32_t, std::int32_t) {}

void initialinbcoe(double&) {}

void reversal(ChainState&, std::int32_t& accepted) {
  accepted = 0;
}

void swapdadid(ChainState&, std::int32_t& accepted) {
  accepted = 0;
}

void checkconfiguration(std::int32_t&, std::int32_t, std::int32_t, std::int32_t) {}

bool partnerlists() {
  return partnerlisttable != nullptr;
}

const std::vector<std::int32_t>* partnerlist(std::int32_t i) {
  if (partnerlisttable == nullptr || i < 0 || static_cast<std::size_t>(i) >= partnerlisttable->size()) return nullptr;
  return &(*partnerlisttable)[static_cast<std::size_t>(i)];
}

}  // namespace vorpel::pendingsearch
