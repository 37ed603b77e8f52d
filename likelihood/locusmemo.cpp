// Locus values of recently scored family structures, keyed by everything the
// engine reads of a structure: the parents, the families and their members in
// order, the assigned and known candidates behind the members, the monoecious
// roles, and the screen flags (a screen records family genotypes that the
// tables then read).
// The data the values rest on (allele frequencies, error rates) are compared
// on every look-up; when they change, every value is forgotten.
#include "likelihood/locusmemo.hpp"

#include <cstring>
#include <unordered_map>
#include <utility>

#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel::locusmemo {

namespace {

// Structures kept at most; the memo starts afresh beyond (the same way on
// every process, as it sees the same evaluations).
constexpr std::size_t kMaxStructures = 20000;

struct Memo {
  std::int32_t session = 0;  // the search session the values belong to
  std::unordered_map<std::vector<std::int32_t>, Values, KeyHash> values;
  std::vector<double> data;       // the data the values rest on
  std::vector<double> now;        // the data at this evaluation (reused)
  std::vector<std::int32_t> key;  // the structure last looked up
};
// Two memos: one for the evaluations all processes make together (the loci
// split over them), which therefore files the same entries on every process,
// so that a replay, which skips the collectives, happens on all alike; and
// one for the evaluations a process makes alone, whose entries differ from
// process to process.
Memo memos[2];
Memo* current = &memos[0];

template <typename A>
void append(std::vector<double>& out, const A& a) {
  if (a.allocated()) out.insert(out.end(), a.data(), a.data() + a.size());
}

// Forgets every value in a new session or when the allele frequencies or the
// error rates changed.
void checkdata(Memo& memo) {
  const auto& v = variables;
  if (memo.session != likelihoodvar.locusmemoq) {
    memo.values.clear();
    memo.data.clear();
    memo.session = likelihoodvar.locusmemoq;
  }
  std::vector<double>& now = memo.now;
  now.clear();
  append(now, v.obsallelefretgt);
  append(now, v.droprate);
  append(now, v.othererrorrate);
  if (now.size() == memo.data.size() &&
      (now.empty() || std::memcmp(now.data(), memo.data.data(), now.size() * sizeof(double)) == 0))
    return;
  memo.values.clear();
  memo.data.swap(now);
}

void makekey(std::int32_t check, std::int32_t skip, std::vector<std::int32_t>& key) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t np1 = v.nparent(1), np2 = v.nparent(2);
  key.clear();
  key.insert(key.end(), {check, skip, v.numsex, np1, np2, v.numberfsfamily, a.maxnumpartner(1), a.maxnumpartner(2)});
  const auto& inferred = v.inferparentprt;
  // The known parents change within a run (the result stage spreads them
  // over the best configuration's families and restores them as read), and
  // the engine puts them behind the parents as it puts the assigned ones.
  const auto& known = v.indivparent;
  for (std::int32_t j = 1; j <= np2; ++j)
    for (std::int32_t i = 1; i <= np1; ++i) {
      const std::int32_t n = v.nchild(i, j);
      if (n <= 0) continue;
      key.insert(key.end(), {i, j, n});
      const auto& members = v.familystructure(i, j);
      for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t o = members(k);
        key.push_back(o);
        if (inferred.associated() && o >= inferred.lbound(1) && o <= inferred.ubound(1)) {
          key.push_back(inferred(o, 1));
          key.push_back(inferred(o, 2));
        }
        if (known.allocated() && o >= known.lbound(1) && o <= known.ubound(1)) {
          key.push_back(known(o, 1));
          key.push_back(known(o, 2));
        }
      }
    }
  if (v.numsex == 1 && v.parentjdx.allocated()) {
    for (std::int32_t i = 1; i <= np1 && i <= v.parentjdx.ubound(1); ++i) key.push_back(v.parentjdx(i, 1));
    key.push_back(-1);
    for (std::int32_t j = 1; j <= np2 && j <= v.parentjdx.ubound(1); ++j) key.push_back(v.parentjdx(j, 2));
  }
}

}  // namespace

bool usable() {
  const auto& v = variables;
  const auto& lv = likelihoodvar;
  return lv.locusmemoq > 0 && v.updateallelefre == 0 && !selfingmodel() && lv.infergtypeprnt == 0 &&
         lv.infergtypesex == 0 && lv.inferg2 == 0;
}

const Values* find(std::int32_t check, std::int32_t skip) {
  current = &memos[variables.parallelq != 0 ? 1 : 0];
  Memo& memo = *current;
  checkdata(memo);
  makekey(check, skip, memo.key);
  const auto it = memo.values.find(memo.key);
  return it == memo.values.end() ? nullptr : &it->second;
}

void record(Values values) {
  Memo& memo = *current;
  if (memo.values.size() >= kMaxStructures) memo.values.clear();
  memo.values.insert_or_assign(memo.key, std::move(values));
}

void clear() {
  for (Memo& memo : memos) {
    memo.values.clear();
    memo.data.clear();
  }
}

}  // namespace vorpel::locusmemo
