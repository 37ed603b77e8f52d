// The table set-up under several processes: every process obtains the same
// classes, tables and genotypes; only the ranges and the column order differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/packedstore.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "prep/dataprocess.hpp"
#include "prep/initialfsprob.hpp"
#include "prep/initialize.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::Data;
using testing::Person;

// Nothing here is random, so every process builds identical data: 23 offspring at eight loci, two
// of them dominant. numsex 2 adds one mother; with numsex 1 the mothers stay empty.
Data sample(int numsex) {
  Data d;
  d.numsex = numsex;
  d.dominant = {0, 0, 1, 0, 0, 0, 1, 0};
  // Locus 5 differs from locus 1 by only 1e-7, below the 1e-6 within which loci share an error
  // class, so grouping by nearly equal rates is exercised too.
  d.droprate = {0.01, 0.0, 0.02, 0.01, 0.01 + 1e-7, 0.0, 0.0, 0.03};
  for (int i = 1; i <= 23; ++i) {
    std::vector<std::pair<int, int>> raw;
    for (int l = 0; l < 8; ++l) {
      // Allele counts cycle 2, 3, 4, 5 over the loci; the dominant loci 3 and 7 ignore n and hold
      // phenotype 1 or 2 twice.
      const int n = 2 + l % 4;
      if (d.dominant[static_cast<std::size_t>(l)] != 0)
        raw.push_back({1 + i % 2, 1 + i % 2});
      else
        raw.push_back({1 + (i * (l + 1)) % n, 1 + (i + l) % n});
    }
    d.offspring.push_back({"o" + std::to_string(i), raw, 2});
  }
  // Parents are copies of offspring 1, 6 and 8, which keeps their alleles among those of the
  // offspring; only the names must be changed.
  d.fathers = {d.offspring[0], d.offspring[5]};
  d.fathers[0].id = "f1";
  d.fathers[1].id = "f2";
  if (numsex == 2) {
    d.mothers = {d.offspring[7]};
    d.mothers[0].id = "m1";
  }
  return d;
}

// Every table value, in an order that does not depend on the process.
std::vector<double> digest() {
  const auto& v = variables;
  std::vector<double> out;
  auto add = [&](const auto& a) {
    // The size goes in ahead of the values, so tables of different lengths cannot pass as equal by
    // running into each other.
    out.push_back(static_cast<double>(a.size()));
    for (std::size_t i = 0; i < a.size(); ++i) out.push_back(static_cast<double>(a.data()[i]));
  };
  add(v.locus1);
  add(v.locus2);
  add(v.locus3);
  add(v.codominantloci);
  add(v.dominantloci);
  add(v.transratetgt);
  add(v.fsprobconst1);
  add(v.probgtypehom2);
  add(v.probgtypehom3);
  add(v.probgtypehet2);
  add(v.probgtypehet3);
  add(v.dadmumoffprb);
  add(v.dadmumoffprbtgt);
  for (std::int64_t e = 1; e <= v.dadmumoffprbjdx.ubound(1); ++e) {
    add(v.dadmumoffprbjdx(e));
    add(v.dadmumoffprbkdx(e));
  }
  add(v.domprobgivengtype);
  add(v.domprobgivengtypeconst);
  add(v.domprobgivengtypelog);
  add(v.markererror3);
  add(v.prbgtophom);
  add(v.prbgtophet);
  add(v.prbgtopselftgt);
  add(v.prbgtopselfconsttgt);
  add(v.scale2);
  add(v.scaleloc);
  add(v.offmissdata);
  add(v.passlocusq);
  out.push_back(v.scale2const);
  // Genotypes read back through the store.
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    if (v.obsnumallele(l) < 1) continue;
    // Column order depends on the rank, so the packed buffer itself cannot be compared; reading by
    // locus and individual gives one common order.
    const FView<std::int16_t>& offcolumn = v.indivgtype2(l);
    for (std::int32_t i = 1; i <= v.smplsize; ++i) {
      std::int16_t g = 0;
      getgtype(g, offcolumn, i, v.obsnumallele(l), v.l23g);
      out.push_back(g);
    }
    const FView<std::int16_t>& cndcolumn = v.cndgtype2(l);
    for (std::int32_t c = 1; c <= v.allcandidate; ++c) {
      std::int16_t g = 0;
      getgtype(g, cndcolumn, c, v.obsnumallele(l), v.l23g);
      out.push_back(g);
    }
  }
  return out;
}

TEST(InitialFsProbProcesses, SameTablesOnEveryProcess) {
  for (int numsex : {2, 1}) {
    testing::loaddata(sample(numsex));
    variables.allowinbreeding = numsex == 1 ? 1 : 0;
    variables.fsscaleq = 1;
    // Loci 3 and 6 get rate 0. Locus 6 also has no dropout and is thus error-free, while locus 3
    // keeps its dropout of 0.02.
    for (int l = 1; l <= variables.numloci; ++l) variables.othererrorrate(l) = l % 3 == 0 ? 0.0 : 0.01;
    initialize();
    dataprocess();
    {
      // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
      const testing::TempDir setupdir;
      initialfsprob(1, 1, variables.numloci);
    }
    std::vector<double> mine = digest();
    // The broadcasts overwrite this copy with rank 0's digest, while mine keeps the process's own
    // values for the comparison.
    std::vector<double> first = mine;
    auto n = static_cast<std::int32_t>(first.size());
    // The length travels first, because each process must size its buffer to rank 0's count before
    // receiving that many doubles.
    par::broadcast(&n, sizeof n, 0);
    first.resize(static_cast<std::size_t>(n));
    par::broadcast(first.data(), first.size() * sizeof(double), 0);
    ASSERT_EQ(mine.size(), first.size()) << "rank " << par::rank();
    // Equality is exact, with no tolerance: the tables must agree to the last bit.
    for (std::size_t i = 0; i < mine.size(); ++i) ASSERT_EQ(mine[i], first[i]) << "rank " << par::rank() << " at " << i;
  }
}

// The processes' ranges of each locus class cover it once, in rank order.
TEST(InitialFsProbProcesses, RangesCoverEachClassOnce) {
  testing::loaddata(sample(2));
  initialize();
  dataprocess();
  {
    // The set-up writes the sample's pair-matrix files: into a folder of this test's own.
    const testing::TempDir setupdir;
    initialfsprob(1, 1, variables.numloci);
  }
  const auto& v = variables;
  const std::int32_t mine[8] = {v.l1thread(1), v.l1thread(2), v.l1thread(3), v.l1thread(4),
                                v.l2thread(1), v.l2thread(2), v.l3thread(1), v.l3thread(2)};
  const int p = par::size();
  std::vector<std::int32_t> all(8 * static_cast<std::size_t>(p));
  // Rank k's eight bounds land at all[8k] to all[8k + 7], and Range::at picks the first bound of a
  // pair within them.
  par::allgather(mine, 8, all.data());
  const int L2c = v.snploc(4);
  struct Range {
    int first, last, at;
  };
  // Codominant loci fill positions 1 to L2c of locus2 and dominant ones the rest. With L2c = 2 and
  // four loci, two ranks holding 3-3 and 4-4 move next from 3 to 4 to 5, which is last + 1.
  for (const Range& r :
       {Range{L2c + 1, v.locus2(0), 0}, Range{1, L2c, 2}, Range{1, v.locus2(0), 4}, Range{1, v.locus3(0), 6}}) {
    int next = r.first;
    for (int k = 0; k < p; ++k) {
      // A gap or an overlap fails here. A rank without loci must hold an empty range ending at
      // next - 1, which leaves next unchanged.
      EXPECT_EQ(all[8 * k + r.at], next);
      next = all[8 * k + r.at + 1] + 1;
    }
    EXPECT_EQ(next, r.last + 1);
  }
}

}  // namespace
}  // namespace vorpel
