// Family structures for the engine's tests: loads nparent, nchild,
// familystructure, numberfsfamily, maxnumpartner and parentjdx from (father,
// mother, offspring) triples through the configuration's family-structure
// builder (buildstructure) or a direct stand-in for it (loadstructure, kept
// for the contract test between the two and for rows the builder does not
// take), and converts the loaded structure to the brute-force oracle's form.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "control/kernels.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "likelihood/likelihood.hpp"
#include "oracle/familylikelihood.hpp"
#include "tests/config/structureloader.hpp"

namespace vorpel::testing {

// One offspring and its parents, named by any labels: in a two-sex species
// father and mother labels are separate name spaces; in a monoecious species
// (numsex = 1) one label is one individual in both roles.
struct Triple {
  int father = 0;
  int mother = 0;
  int offspring = 0;
};

// Fathers and mothers are numbered by first appearance along the rows, the
// full-sib families by first appearance of their pair, members in row order.
inline void loadstructure(const std::vector<Triple>& rows) {
  auto& v = variables;
  auto& av = annealvariables;
  std::vector<int> fathers, mothers;
  auto number = [](std::vector<int>& list, int label) {
    auto it = std::find(list.begin(), list.end(), label);
    if (it != list.end()) return static_cast<int>(it - list.begin()) + 1;
    list.push_back(label);
    return static_cast<int>(list.size());
  };
  std::vector<std::pair<int, int>> local;
  for (const Triple& t : rows) local.push_back({number(fathers, t.father), number(mothers, t.mother)});
  const int nf = static_cast<int>(fathers.size()), nm = static_cast<int>(mothers.size());
  v.nparent(1) = nf;
  v.nparent(2) = nm;

  // Families in order of first appearance; members in row order.
  std::vector<std::pair<int, int>> pairs;
  std::vector<std::vector<int>> members;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    auto it = std::find(pairs.begin(), pairs.end(), local[r]);
    if (it == pairs.end()) {
      pairs.push_back(local[r]);
      members.emplace_back();
      it = pairs.end() - 1;
    }
    members[static_cast<std::size_t>(it - pairs.begin())].push_back(rows[r].offspring);
  }
  v.familymemtgt.deallocate();
  v.familymemtgt.allocate(std::max<int>(1, static_cast<int>(rows.size())));
  v.nchild.deallocate();
  v.nchild.allocate(nf, nm);
  v.familystructure.deallocate();
  v.familystructure.allocate(nf, nm);
  av.familymember.deallocate();
  av.familymember.allocate(static_cast<int>(pairs.size()));
  std::vector<int> matesf(static_cast<std::size_t>(nf) + 1, 0), matesm(static_cast<std::size_t>(nm) + 1, 0);
  std::int64_t at = 1;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto [i, j] = pairs[k];
    const auto n = static_cast<std::int64_t>(members[k].size());
    for (std::int64_t x = 0; x < n; ++x)
      v.familymemtgt(at + x) = static_cast<std::int16_t>(members[k][static_cast<std::size_t>(x)]);
    const FView<std::int16_t> list = view(v.familymemtgt, at, n);
    av.familymember(static_cast<int>(k) + 1) = list;
    v.familystructure(i, j) = list;
    v.nchild(i, j) = static_cast<std::int16_t>(n);
    ++matesf[static_cast<std::size_t>(i)];
    ++matesm[static_cast<std::size_t>(j)];
    at += n;
  }
  v.numberfsfamily = static_cast<std::int16_t>(pairs.size());
  av.maxnumpartner(1) = *std::max_element(matesf.begin(), matesf.end());
  av.maxnumpartner(2) = *std::max_element(matesm.begin(), matesm.end());

  if (v.numsex == 1) {
    const int rowsneeded = std::max(nf, nm);
    if (!v.parentjdx.allocated() || v.parentjdx.ubound(1) < rowsneeded) {
      v.parentjdx.deallocate();
      v.parentjdx.allocate(rowsneeded, 2);
    }
    v.parentjdx.fill(0);
    for (int i = 1; i <= nf; ++i)
      for (int j = 1; j <= nm; ++j)
        if (fathers[static_cast<std::size_t>(i - 1)] == mothers[static_cast<std::size_t>(j - 1)]) {
          v.parentjdx(i, 1) = j;
          v.parentjdx(j, 2) = i;
        }
  }
}

// Loads the rows through the configuration's builder as the search does.
// Parents are numbered from 1 (one numbering in a one-sex species); parents
// and families come out numbered by first appearance along ascending
// offspring numbers.
inline void buildstructure(const std::vector<Triple>& rows) {
  std::vector<std::array<std::int32_t, 3>> triples;
  for (const Triple& t : rows) triples.push_back({t.father, t.mother, t.offspring});
  loadtriples(triples);
}

// Loads the rows through the builder and prepares the engine's family tables
// for them; returns preparevariable's failure flag (0 when prepared).
inline std::int32_t buildandprepare(const std::vector<Triple>& rows) {
  buildstructure(rows);
  std::int32_t flag = -1;
  preparevariable(flag, variables.numberfsfamily, 0, 0);
  return flag;
}

// The engine's log likelihood of the prepared structure at locus l.
inline double enginelocuslogl(int l) {
  double logl = 1.0;
  familylocuslogl(l, variables.obsnumallele(l), numgenotypes(variables.obsnumallele(l)), logl);
  return logl;
}

// What the packed store holds of individual i (offspring when cand = 0, else
// candidate number i of all candidates) at locus l, as an oracle observation.
inline oracle::Obs storedobs(int i, int l, bool candidate) {
  const auto& v = variables;
  const int k = v.obsnumallele(l);
  std::int16_t g = 0;
  getgtype(g, candidate ? v.cndgtype2(l) : v.indivgtype2(l), i, k, v.l23g);
  if (g <= 0) return {};
  if (k <= 2) {
    const int code = g == v.l23g(2) && v.l23g(1) == 3 ? 3 : g;
    return code == 3 ? oracle::Obs{1, 2} : oracle::Obs{code, code};
  }
  return {v.genotypeid(1, g), v.genotypeid(2, g)};
}

// The loaded structure (nparent, nchild, familystructure, parentjdx) with the
// offspring's observations at locus l, in the oracle's form. candidate(s, i)
// gives the candidate number (within sex s) standing behind parent i of sex
// s, 0 for none. A monoecious individual acting in both roles is one parent.
template <typename Candidate>
oracle::Structure tooracle(int l, Candidate candidate) {
  const auto& v = variables;
  oracle::Structure s;
  std::vector<int> fatheridx(static_cast<std::size_t>(v.nparent(1)) + 1),
      motheridx(static_cast<std::size_t>(v.nparent(2)) + 1);
  auto parent = [&](int sex, int i) {
    oracle::Parent p;
    p.ploidy = v.ploidy(sex);
    if (v.allowinbreeding == 1) p.F = v.inbreeding;
    const int c = candidate(sex, i);
    if (c > 0) {
      const oracle::Obs o = storedobs(c + (sex == 2 ? v.numcandidate(1) : 0), l, true);
      if (!o.missing()) p.candidate = o;
    }
    s.parents.push_back(p);
    return static_cast<int>(s.parents.size()) - 1;
  };
  for (int i = 1; i <= v.nparent(1); ++i) fatheridx[static_cast<std::size_t>(i)] = parent(1, i);
  for (int j = 1; j <= v.nparent(2); ++j) {
    const int same = v.numsex == 1 ? v.parentjdx(j, 2) : 0;
    motheridx[static_cast<std::size_t>(j)] = same > 0 ? fatheridx[static_cast<std::size_t>(same)] : parent(2, j);
  }
  for (int i = 1; i <= v.nparent(1); ++i)
    for (int j = 1; j <= v.nparent(2); ++j) {
      if (v.nchild(i, j) <= 0) continue;
      oracle::Family fam{fatheridx[static_cast<std::size_t>(i)], motheridx[static_cast<std::size_t>(j)], {}};
      for (int k = 1; k <= v.nchild(i, j); ++k) {
        const int o = v.familystructure(i, j)(k);
        fam.offspring.push_back({storedobs(o, l, false), v.offploid(o) == 1 ? 1 : 2});
      }
      s.families.push_back(fam);
    }
  return s;
}

// The oracle's log likelihood of the loaded structure at locus l (no candidates).
inline double oraclelocuslogl(int l) {
  return oracle::locuslogl(tooracle(l, [](int, int) { return 0; }), l);
}

}  // namespace vorpel::testing
