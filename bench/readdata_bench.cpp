// Reading a large project file: 5,000 offspring, 1,000 candidates of each sex
// and 500 loci (450 codominant, 50 dominant), with known and excluded
// relationships. Reports the project text read per second and the peak
// resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "control/readdata.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace {

constexpr int kOffspring = 5000, kCandidates = 1000, kCodominant = 450, kDominant = 50;

// A fixed pseudo-random stream, so that every run reads the same file.
struct Stream {
  std::uint64_t s = 88172645463325252ULL;
  std::uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<std::uint32_t>(s >> 11);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
};

std::string id(const char* prefix, int k) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%05d", prefix, k);
  return buf;
}

void genotype(std::string& out, Stream& r) {
  for (int l = 0; l < kCodominant; ++l) {
    if (r.below(50) == 0) {
      out += " 0 0";
    } else {
      out += ' ' + std::to_string(100 + 2 * r.below(15));
      out += ' ' + std::to_string(100 + 2 * r.below(15));
    }
  }
  for (int l = 0; l < kDominant; ++l) out += r.below(3) == 0 ? " 2" : " 1";
}

// Writes the project file and returns its size in bytes.
std::size_t writeproject(const std::string& path) {
  Stream r;
  std::string s;
  s += "Benchmark\nbench\n" + std::to_string(kOffspring) + "\n" + std::to_string(kCodominant + kDominant) + "\n";
  s += "123\n1\n2\n0\n0\n0 0\n1\n1\n1 40 40\n0\n1\n2\n0\n10000\n0\n1\n1\n";
  s += "mk@\n";
  for (int l = 0; l < kCodominant; ++l) s += "0 ";
  for (int l = 0; l < kDominant; ++l) s += "1 ";
  s += "\n0.01@\n0.005@\n";
  for (int i = 1; i <= kOffspring; ++i) {
    s += id("OFF", i);
    genotype(s, r);
    s += '\n';
  }
  s += "0.5 0.5\n" + std::to_string(kCandidates) + " " + std::to_string(kCandidates) + "\n";
  for (const char* prefix : {"DAD", "MUM"})
    for (int c = 1; c <= kCandidates; ++c) {
      s += id(prefix, c);
      genotype(s, r);
      s += '\n';
    }
  // Known parents (accepted whatever the genotypes: the limit is the number of loci).
  for (const char* prefix : {"DAD", "MUM"}) {
    s += "200 500\n";
    for (int k = 1; k <= 200; ++k) s += id("OFF", 20 * k) + " " + id(prefix, k) + "\n";
  }
  // Known sibships: 100 lists of 5 per sex.
  for (int sex = 0; sex < 2; ++sex) {
    s += "100\n5";
    for (int k = 0; k < 100; ++k) {
      if (k > 0) s += "5";
      for (int j = 1; j <= 5; ++j) s += " " + id("OFF", 1 + sex + 10 * (5 * k + j - 1));
      s += '\n';
    }
  }
  // Excluded parents: 300 offspring with 20 candidates each, 20 with 900.
  for (const char* prefix : {"DAD", "MUM"}) {
    s += "320\n";
    for (int k = 1; k <= 320; ++k) {
      const int m = k <= 300 ? 20 : 900;
      s += id("OFF", 7 * k + 3) + " " + std::to_string(m);
      for (int j = 1; j <= m; ++j) s += " " + id(prefix, (j * 37 + k) % kCandidates + 1);
      s += '\n';
    }
  }
  // Excluded sibships: 500 offspring with 10 others each.
  for (int sex = 0; sex < 2; ++sex) {
    s += "500\n";
    for (int k = 1; k <= 500; ++k) {
      const int first = 9 * k + sex;
      s += id("OFF", first) + " 10";
      for (int j = 1; j <= 10; ++j) s += " " + id("OFF", (first - 1 + 17 * j + k) % kOffspring + 1);
      s += '\n';
    }
  }
  std::ofstream(path, std::ios::binary) << s;
  return s.size();
}

void BM_ReadProject(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "vorpel-bench-readdata";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  const std::size_t bytes = writeproject("bench.dat");
  for (auto _ : state) {
    state.PauseTiming();
    vorpel::variables = vorpel::Variables{};
    vorpel::annealvariables = vorpel::AnnealVariables{};
    vorpel::variables.inputfilename = "bench.dat";
    state.ResumeTiming();
    vorpel::readdata();
    benchmark::DoNotOptimize(vorpel::variables.indivgtype.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadProject)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
