// Pair matrices under several processes: every process holds the same bits,
// equal to those of a one-process run, and process 0 writes the same files
// byte for byte; also with more processes than loci and with haploid sons,
// whose pairs go through the collective family likelihood.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "pairfixture.hpp"
#include "testutil.hpp"

namespace vorpel {
namespace {

using testing::PairSample;
using testing::TempDir;

const char* const kSuffixes[] = {".FSDyadLogL", ".HSDyadLogL", ".MHSDyadLogL", ".DadDyadLogL", ".MumDyadLogL"};

// Every matrix as bytes, in a fixed order.
std::vector<std::uint8_t> matrixbytes() {
  const auto& v = variables;
  std::vector<std::uint8_t> out;
  for (const FArray<float, 2>* m : {&v.prbfspair, &v.prbhspair, &v.prbmhsibpair, &v.prbpopairtgt}) {
    out.push_back(m->allocated() ? 1 : 0);
    const auto* p = reinterpret_cast<const std::uint8_t*>(m->data());
    out.insert(out.end(), p, p + m->size() * sizeof(float));
  }
  return out;
}

std::vector<std::string> files() {
  std::vector<std::string> out;
  for (const char* s : kSuffixes) out.push_back(testing::readfile(std::string("fixture") + s));
  return out;
}

struct Outcome {
  std::vector<std::uint8_t> matrices;
  std::vector<std::string> files;
};

Outcome together(const PairSample& p) {
  TempDir dir;
  testing::preparepairs(p);
  return {matrixbytes(), files()};
}

Outcome alone(const PairSample& p) {
  auto& v = variables;
  const int rank = v.threadid, size = v.numthreads;
  Outcome r;
  {
    const par::SoloScope solo;
    v.threadid = 0;
    v.numthreads = 1;
    TempDir dir;
    testing::preparepairs(p);
    r = {matrixbytes(), files()};
  }
  v.threadid = rank;
  v.numthreads = size;
  return r;
}

// The same bytes on every process.
void expectsameeverywhere(const std::vector<std::uint8_t>& mine) {
  const int np = par::size();
  std::vector<double> sums(1, 0.0), all(static_cast<std::size_t>(np));
  // A position-weighted checksum, exact in double for these sizes.
  for (std::size_t k = 0; k < mine.size(); ++k)
    sums[0] += static_cast<double>(mine[k]) * static_cast<double>(k % 9973 + 1);
  par::allgather(sums.data(), 1, all.data());
  for (int r = 1; r < np; ++r) EXPECT_EQ(all[static_cast<std::size_t>(r)], all[0]) << "process " << r;
}

struct Case {
  const char* name;
  PairSample sample;
};

const Case kCases[] = {
    {"SevenLoci", {14, 7, 3, 2}},
    {"TwoInformativeLoci", {11, 2, 2, 2}},  // fewer loci than processes under -n 3
    {"HaploidSons", {10, 5, 3, 2, 2, 1, 0, 0.1, 7, 0}},
};

TEST(PairMatricesProcesses, AgreeWithOneProcessBitForBit) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome many = together(c.sample);
    expectsameeverywhere(many.matrices);
    const Outcome one = alone(c.sample);
    EXPECT_TRUE(many.matrices == one.matrices);
    if (variables.threadid == 0) {
      for (std::size_t k = 0; k < many.files.size(); ++k) EXPECT_EQ(many.files[k], one.files[k]) << kSuffixes[k];
    }
    EXPECT_FALSE(one.files[0].empty());
  }
}

}  // namespace
}  // namespace vorpel
