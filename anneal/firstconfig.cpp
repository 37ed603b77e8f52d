// The initial configuration's families: offspring of one known sibship or
// known parent share a family, offspring bound through a monogamous parent of
// the other sex share one too, haploid sons join a maternal sib's paternal
// family, and a known parent's family hands the parent to its other members.
#include <algorithm>
#include <map>
#include <vector>

#include "anneal/anneal.hpp"
#include "config/configwork.hpp"
#include "config/prior.hpp"
#include "control/errorstop.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// Labels w(1..n) of sex b from the known sibships (a known parent c as -c),
// merged through a monogamous other sex: offspring sharing their relation of
// the other sex get one label. Synthetic labels count down from 2147483647.
FArray<std::int32_t, 1> worklabels(std::int32_t b) {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  FArray<std::int32_t, 1> w{"work labels"};
  w.allocate(n);
  if (v.anyknownsibshipq(1) == 0 && v.anyknownsibshipq(2) == 0) return w;
  for (std::int32_t i = 1; i <= n; ++i) w(i) = v.knownsibship(i, b);

  const std::int32_t o = 3 - b;
  if (v.monogamy(o) != 1 || v.anyknownsibshipq(o) != 1) return w;
  std::int32_t synthetic = 2147483647;
  auto partner = [&](std::int32_t k, std::int32_t l) {
    return l != k && (b == 1 ? v.knownsibship(l, 2) == v.knownsibship(k, 2) : v.crindivloc(l, 1) == v.crindivloc(k, 1));
  };
  for (std::int32_t k = 1; k <= n; ++k) {
    if (v.knownsibship(k, o) == 0) continue;
    bool found = false;
    for (std::int32_t l = 1; l <= n && !found; ++l) {
      if (!partner(k, l) || w(l) == 0) continue;
      found = true;
      if (w(k) != 0) {
        const std::int32_t old = w(k), now = w(l);
        for (std::int32_t j = 1; j <= n; ++j)
          if (w(j) == old) w(j) = now;
      } else {
        w(k) = w(l);
      }
    }
    if (!found && w(k) == 0) w(k) = synthetic--;
    for (std::int32_t l = 1; l <= n; ++l)
      if (partner(k, l) && w(l) == 0) w(l) = w(k);
  }
  return w;
}

// Haploid sons take the paternal family of an offspring of their maternal
// family (a diploid one first, else an earlier son); the paternal families are
// then renumbered by first appearance.
void haploidfathers() {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  std::map<std::int32_t, std::int32_t> diploid, haploid;  // maternal family -> first offspring
  for (std::int32_t i = 1; i <= n; ++i)
    if (v.offploid(i) == 2) diploid.try_emplace(v.crindivloc(i, 2), i);
  for (std::int32_t h = 1; h <= n; ++h) {
    if (v.offploid(h) != 1) continue;
    const std::int32_t mother = v.crindivloc(h, 2);
    if (auto it = diploid.find(mother); it != diploid.end()) {
      v.crindivloc(h, 1) = v.crindivloc(it->second, 1);
    } else if (auto jt = haploid.find(mother); jt != haploid.end()) {
      v.crindivloc(h, 1) = v.crindivloc(jt->second, 1);
    } else {
      haploid.emplace(mother, h);
    }
  }
  FArray<std::int32_t, 1> renumber{"paternal renumbering"};
  renumber.allocate(v.crnumfamily(1));
  std::int32_t count = 0;
  for (std::int32_t j = 1; j <= n; ++j) {
    std::int32_t& f = v.crindivloc(j, 1);
    auto& now = renumber(f);
    if (now == 0) now = ++count;
    f = now;
  }
  v.crnumfamily(1) = count;
}

// Distinct known parents of a role in order of their first offspring, with
// that offspring.
std::vector<std::pair<std::int32_t, std::int32_t>> knownlist(std::int32_t role) {
  const auto& v = variables;
  std::vector<std::pair<std::int32_t, std::int32_t>> list;
  auto& marks = annealvariables.selectedprntq;
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    const std::int32_t c = v.indivparent(i, role);
    if (c > 0 && marks(c) == 0) {
      marks(c) = 1;
      list.emplace_back(c, i);
    }
  }
  for (const auto& e : list) marks(e.first) = 0;
  return list;
}

// Monoecious: a candidate known both as father and as mother has one family.
// Returns the shared family count.
std::int32_t mergebothroles(std::int32_t count) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  const auto fathers = knownlist(1);
  const auto mothers = knownlist(2);
  for (const auto& [u, firstmother] : mothers) {
    const auto it = std::find_if(fathers.begin(), fathers.end(), [u = u](const auto& e) { return e.first == u; });
    if (it == fathers.end()) continue;
    const std::int32_t firstfather = it->second;
    const std::int32_t fam = v.crindivloc(firstfather, 1);
    const std::int32_t mfam = v.crindivloc(firstmother, 2);
    if (mfam == fam) continue;
    // The whole maternal family joins the candidate's paternal family; the
    // numbers above it close the gap.
    for (std::int32_t i = 1; i <= n; ++i)
      if (v.crindivloc(i, 2) == mfam) v.crindivloc(i, 2) = fam;
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t col = 1; col <= 2; ++col)
        if (v.crindivloc(i, col) >= mfam) --v.crindivloc(i, col);
    --count;

    // A monogamous role: the candidate's offspring in that role have the
    // candidate's family in the other role too.
    for (std::int32_t role = 2; role >= 1; --role) {
      if (v.monogamy(role) != 1) continue;
      const std::int32_t other = 3 - role;
      for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t f = v.crindivloc(firstfather, 1);
        if (v.indivparent(i, role) != u || v.crindivloc(i, other) == f) continue;
        const std::int32_t old = v.crindivloc(i, other);
        for (std::int32_t j = 1; j <= n; ++j)
          if (v.crindivloc(j, other) == old) v.crindivloc(j, other) = f;
        // The largest family number fills the gap (none to fill when the old
        // number was the largest).
        std::int32_t top = 0;
        for (std::int32_t j = 1; j <= n; ++j) top = std::max({top, v.crindivloc(j, 1), v.crindivloc(j, 2)});
        if (top > old)
          for (std::int32_t j = 1; j <= n; ++j)
            for (std::int32_t col = 1; col <= 2; ++col)
              if (v.crindivloc(j, col) == top) v.crindivloc(j, col) = old;
        --count;
      }
    }
  }
  return count;
}

// Offspring of a known parent's family without a known parent of that role
// get the parent as assigned candidate (a haploid son never gets a father).
void handknownparents() {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  const bool onesex = v.numsex == 1;
  for (std::int32_t o = 1; o <= v.numsex; ++o) {
    // Candidates and the family (and role) of the first offspring naming them.
    struct Named {
      std::int32_t c, role, fam;
    };
    std::vector<Named> list;
    auto& marks = annealvariables.selectedprntq;
    for (std::int32_t i = 1; i <= n; ++i)
      for (std::int32_t role = o; role <= (onesex ? 2 : o); ++role) {
        const std::int32_t c = v.indivparent(i, role);
        if (c > 0 && marks(c) == 0) {
          marks(c) = 1;
          list.push_back({c, role, v.crindivloc(i, role)});
        }
      }
    for (const auto& e : list) marks(e.c) = 0;
    for (const auto& e : list)
      for (std::int32_t l = 1; l <= n; ++l)
        for (std::int32_t role = o; role <= (onesex ? 2 : o); ++role)
          if (v.indivparent(l, role) < 1 && v.crindivloc(l, role) == e.fam && role + v.offploid(l) > 2)
            v.inferparent(l, role) = e.c;
  }
}

}  // namespace

void firstconfig(FArray<std::int32_t, 1>& numassign) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  stoponoutofmemory("FirstConfig", [&] {
    for (std::int32_t b = 1; b <= 2; ++b) {
      for (std::int32_t i = 1; i <= n; ++i) v.crindivloc(i, b) = 0;
      v.crnumfamily(b) = v.numsex == 1 && b == 2 ? v.crnumfamily(1) : 0;
      const FArray<std::int32_t, 1> w = worklabels(b);
      // Families in order of their first member; one family per label.
      std::map<std::int32_t, std::int32_t> family;
      for (std::int32_t j = 1; j <= n; ++j) {
        if (w(j) != 0) {
          const auto [it, isnew] = family.try_emplace(w(j), v.crnumfamily(b) + 1);
          if (isnew) ++v.crnumfamily(b);
          v.crindivloc(j, b) = it->second;
        } else {
          v.crindivloc(j, b) = ++v.crnumfamily(b);
        }
      }
    }
    if (v.smplsizedh(1) > 0 && v.crnumfamily(2) < n) haploidfathers();
    if (v.numsex == 1) {
      std::int32_t count = v.crnumfamily(2);
      if (v.numknownprnt(1) >= 1 && v.numknownprnt(2) >= 1) count = mergebothroles(count);
      v.crnumfamily(1) = v.crnumfamily(2) = count;
    }
    v.inferparent.fill(0);
    if (v.numknownprnt(1) > 0 || v.numknownprnt(2) > 0) handknownparents();
  });
  findassignment(currentconfig(), numassign);
  configwork::checkallscratchclear("FirstConfig");
}

}  // namespace vorpel
