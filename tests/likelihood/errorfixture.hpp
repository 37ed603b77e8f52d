// One error-prone codominant locus with its class tables, and one full-sib
// family loaded into the engine's family tables as the locus driver hands it
// to a kernel (tests and benchmarks of the error kernels).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "control/kernels.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/fullsibtables.hpp"
#include "prep/genotypefixture.hpp"

namespace vorpel::testing {

struct Class {
  int a1, a2;     // observed alleles (raw codes, a1 <= a2)
  int n;          // offspring count
  double scaled;  // scaled count
};

// One error-prone codominant locus of K alleles with its class tables.
inline void setlocus(int K, double dr, double e, int hd) {
  std::vector<double> fre(static_cast<std::size_t>(K));
  double sum = 0.0;
  for (int a = 1; a <= K; ++a) sum += fre[static_cast<std::size_t>(a - 1)] = 1.0 + 0.37 * a;
  for (double& p : fre) p /= sum;
  testing::setupdata({testing::LocusSetup{K, 0, dr, e, fre}}, hd);
  testing::ownclasses();
  codominantclasstables(1, 1, 1);
}

// The family as the locus driver hands it to a kernel: one family of father 1
// and mother 2, its distinct genotypes (heterozygotes first) in local allele
// numbers, its local alleles (the pseudo-allele last when some allele is not
// seen). Returns the local list (raw alleles; 0 = the other allele).
inline std::vector<int> loadfamily(std::vector<Class> cls, int K) {
  auto& v = variables;
  likelihoodvar = LikelihoodVar{};
  auto& lv = likelihoodvar;
  std::stable_partition(cls.begin(), cls.end(), [](const Class& c) { return c.a1 != c.a2; });
  std::vector<int> list;
  for (const Class& c : cls)
    for (int a : {c.a1, c.a2})
      if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
  if (static_cast<int>(list.size()) < K) list.push_back(0);
  if (K == 2) list = {1, 2};  // two-allele loci: the locus's own alleles
  const int na = static_cast<int>(list.size());
  auto local = [&](int a) { return static_cast<int>(std::find(list.begin(), list.end(), a) - list.begin()) + 1; };
  const int r = static_cast<int>(cls.size());
  const int G = numgenotypes(na);

  v.nparent(1) = 1;
  v.nparent(2) = 1;
  lv.npstartloc1(1) = 0;
  lv.npstartloc1(2) = 1;
  lv.nallparent = 2;
  lv.maxnumparent = 1;
  lv.numfsibship = 1;
  lv.clusterfamily.reallocate(2, 1);
  lv.clusterfamily(1, 1) = 1;
  lv.clusterfamily(2, 1) = 1;
  lv.clusterfamilyloc.reallocate(2);
  lv.clusterfamilyloc(1) = 0;
  lv.clusterfamilyloc(2) = r;
  lv.fsgtype.reallocate(2, r);
  lv.numfsgtype.reallocate(r);
  lv.numfsgtypescaled.reallocate(r);
  v.numfsgenotype.reallocate(2, 1);
  v.numfsgenotype(1, 1) = v.numfsgenotype(2, 1) = 0;
  int total = 0;
  for (int j = 1; j <= r; ++j) {
    const Class& c = cls[static_cast<std::size_t>(j - 1)];
    const int u = std::min(local(c.a1), local(c.a2)), w = std::max(local(c.a1), local(c.a2));
    lv.fsgtype(1, j) = static_cast<std::int8_t>(u);
    lv.fsgtype(2, j) = static_cast<std::int8_t>(w);
    lv.numfsgtype(j) = c.n;
    lv.numfsgtypescaled(j) = c.scaled;
    ++v.numfsgenotype(c.a1 == c.a2 ? 2 : 1, 1);
    total += c.n;
  }
  lv.maxfsibsize = total;
  lv.numallelefs.reallocate(1);
  lv.numallelefs(1) = na;
  lv.fsprobdim.reallocate(1);
  lv.fsprobdim(1) = static_cast<std::int16_t>(G);
  v.fsprobloc.reallocate(2);
  v.fsprobloc(1) = 0;
  v.fsprobloc(2) = G;
  lv.fsprob.reallocate(G, G);
  lv.fsprobidx.reallocate(1);
  lv.fsprobidx(1) = 0;
  lv.fsprobptr.reallocate(1);
  lv.fsgtypeidx.reallocate(Bounds(0, 9), 1);
  lv.fsgtypejdx.reallocate((G + 31) / 32, 1);
  lv.hsib2.reallocate(2);
  lv.hsib2.fill(2);  // no single-mate parent: the write mode
  lv.hsib.reallocate(2);
  lv.hsib.fill(1);
  lv.purefsshortcut = 0;
  lv.mabsorb.fill(0);
  lv.loglikehoodconst = 0.0;
  return list;
}

}  // namespace vorpel::testing
