// Every process prepares the same records from the same data; only the
// per-process stream seed and the work shares differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "control/errorstop.hpp"
#include "control/parallel.hpp"
#include "control/readdata.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/likelihoodvar.hpp"
#include "control/shared_data/variables.hpp"
#include "dumpproject.hpp"
#include "prep/dataprocess.hpp"
#include "prep/initialize.hpp"
#include "prep/setthreadtask.hpp"
#include "testdata.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

// FNV-1a over the bytes of the records it is fed.
struct Fingerprint {
  std::uint64_t h = 1469598103934665603ULL;
  void bytes(const void* p, std::size_t n) {
    const auto* c = static_cast<const unsigned char*>(p);
    // The running hash enters each multiplication, so the result depends on the order of the bytes
    // as well as their values. Overflow is part of the scheme: unsigned arithmetic wraps modulo
    // 2^64.
    for (std::size_t k = 0; k < n; ++k) h = (h ^ c[k]) * 1099511628211ULL;
  }
  // Hashes the bytes of the object itself, so T must hold plain numbers. A type with pointers
  // would give a different hash in each process.
  template <typename T>
  void value(const T& x) {
    bytes(&x, sizeof x);
  }
  // The allocation status and the bounds go in before the elements, so arrays with equal elements
  // but different shapes or first indices hash differently.
  template <typename T, int R>
  void array(const FArray<T, R>& a) {
    value(a.allocated());
    for (int d = 1; d <= R; ++d) {
      value(a.lbound(d));
      value(a.ubound(d));
    }
    if (a.size() > 0) bytes(a.data(), a.size() * sizeof(T));
  }
  // Takes the characters rather than the string object, whose bytes include an address.
  void text(const std::string& s) { bytes(s.data(), s.size()); }
};

testing::Data sample() {
  testing::Data d;
  d.dominant = {0, 1, 0};
  const int raw[6][3] = {{10, 2, 5}, {20, 1, 6}, {10, 1, 7}, {20, 2, 5}, {30, 1, 6}, {20, 2, 5}};
  // Locus 1 pairs each offspring's value with the next one's, wrapping at the end: o1 is 10/20 and
  // o6 is 20/10. The other two loci are homozygous.
  for (int i = 0; i < 6; ++i)
    d.offspring.push_back({"o" + std::to_string(i + 1),
                           {{raw[i][0], raw[(i + 1) % 6][0]}, {raw[i][1], raw[i][1]}, {raw[i][2], raw[i][2]}}});
  // The lists share names on purpose: o2 is also an offspring, and f1 stands among both fathers
  // and mothers with the same genotypes.
  d.fathers = {{"f1", {{10, 20}, {2, 2}, {5, 6}}}, {"o2", {{20, 20}, {1, 1}, {6, 6}}}};
  d.mothers = {{"m1", {{30, 30}, {1, 1}, {5, 5}}}, {"f1", {{10, 20}, {2, 2}, {5, 6}}}};
  return d;
}

// The stream seed idum is left out because it differs by rank. Any record added here must be equal
// in all processes.
std::uint64_t preparedrecords() {
  const auto& v = variables;
  const auto& a = annealvariables;
  Fingerprint f;
  f.value(likelihoodvar.bigdblelog);
  f.value(v.prec1);
  f.value(v.prec3);
  f.value(v.idum3);
  f.array(v.logk);
  f.array(v.factorial);
  f.array(v.logprior);
  f.array(v.meannumcandidate);
  f.array(v.sibshipdone);
  for (int k = 1; k <= 5; ++k) f.text(v.midfilename(k));
  for (int s = 1; s <= 2; ++s) f.text(v.sexid(s));
  f.array(v.cndinothersex);
  f.array(v.cndinoffspring);
  f.array(v.offspringincnd);
  f.array(v.anyprntconflictq);
  f.array(v.prntconflictid);
  f.array(v.indivclusteridx);
  f.array(v.number1tgt);
  f.array(a.selectedprntidxq1);
  f.array(a.unassignedcnd);
  f.array(v.sibshipsizedist);
  f.array(v.obsnumallele);
  f.array(v.obsallelefretgt);
  f.array(v.obsallelefre0);
  f.array(v.genotypeid);
  f.array(v.genotypeid2);
  f.array(v.idxgtype);
  f.array(v.l23g);
  f.array(v.indivgtype);
  f.array(v.cndgtype);
  // Each locus has its own array. Hashing the outer array would take in the array objects instead
  // of the alleles.
  for (int l = 1; l <= v.numloci; ++l) f.array(v.rawallele(l));
  f.value(v.maxobsnumallele);
  f.value(v.unknowngen);
  return f.h;
}

// Every process's fingerprint equals process 0's.
void expectsamefingerprint() {
  const int p = par::size();
  const std::uint64_t mine = preparedrecords();
  // The gather moves 32-bit integers, so the 64-bit hash travels as two halves; rank r's land at
  // 2r and 2r + 1.
  std::int32_t halves[2];
  std::memcpy(halves, &mine, sizeof mine);
  std::vector<std::int32_t> all(2 * static_cast<std::size_t>(p));
  par::allgather(halves, 2, all.data());
  for (int r = 1; r < p; ++r) {
    EXPECT_EQ(all[2 * r], all[0]) << "rank " << r;
    EXPECT_EQ(all[2 * r + 1], all[1]) << "rank " << r;
  }
}

TEST(PrepAcrossProcesses, RecordsAgreeExceptTheOwnStreamSeed) {
  testing::loaddata(sample());
  testing::setexcluded(3, 1, 1, {1});
  variables.indivparent(1, 1) = 1;
  variables.i_seed = 4;
  initialize();
  dataprocess();
  expectsamefingerprint();
  const int p = par::size();
  std::vector<std::int32_t> seeds(static_cast<std::size_t>(p));
  par::allgather(&variables.idum, 1, seeds.data());
  // With i_seed 4, ranks 0, 1 and 2 hold -4, -9 and -14, while idum3 is -4 in every process.
  for (int r = 0; r < p; ++r) EXPECT_EQ(seeds[r], -(4 + 5 * r));
  EXPECT_EQ(variables.idum3, -4);
}

TEST(PrepAcrossProcesses, RecordsAgreeWhenReadFromTheProjectFile) {
  testing::TempDir dir;  // one folder per process
  testing::startupfromdumpproject();
  const auto rank = variables.threadid;
  expectsamefingerprint();
  EXPECT_EQ(variables.idum, -(12345 + 5 * rank));
}

TEST(PrepAcrossProcesses, WorkSharesCoverTheItemsOnce) {
  const int p = par::size();
  // Zero items, or fewer items than processes, force some shares to be empty.
  for (int n : {0, 1, 2, 3, 10, 11}) {
    std::int32_t range[2];
    setthreadtask(n, range[0], range[1]);
    std::vector<std::int32_t> all(2 * static_cast<std::size_t>(p));
    par::allgather(range, 2, all.data());
    // The first item not yet covered. Each share must start here, and an empty one ends at next -
    // 1, leaving it unchanged. For n = 0 every share must therefore be (1, 0).
    int next = 1;
    for (int r = 0; r < p; ++r) {
      EXPECT_EQ(all[2 * r], next) << "n " << n << " rank " << r;
      EXPECT_GE(all[2 * r + 1], all[2 * r] - 1);
      next = all[2 * r + 1] + 1;
    }
    EXPECT_EQ(next, n + 1) << "n " << n;
  }
}

}  // namespace
}  // namespace vorpel
