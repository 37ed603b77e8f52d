/*
 * Gives tests a working folder of their own, whole-file reading and writing, and capture of what a
 * call prints or of the message a fatal stop leaves. The folder becomes the current directory of
 * the whole process, so relative names, including the error-message file, resolve inside it until
 * the object is destroyed.
 */
#include "testutil.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "control/errorstop.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel::testing {

std::filesystem::path sourcedir() {
  return VORPEL_SOURCE_DIR;
}

TempDir::TempDir() {
  previous_ = std::filesystem::current_path();
  // Null outside a running test, as when main creates the folder; the fixed name is used then.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "vorpel";
  for (char& c : name)
    if (c == '/') c = '_';
  // Process number and rank keep processes running at the same time apart.
  path_ = std::filesystem::temp_directory_path() /
          ("vorpel-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(par::rank()));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  // The error-code forms do not throw on a file system error, which in a destructor would end the
  // program.
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

void expectsameoneveryprocess(const std::vector<double>& values) {
  const int np = variables.numthreads;
  std::vector<double> all(values.size() * static_cast<std::size_t>(np));
  par::allgather(values.data(), values.size(), all.data());
  // A comparison of bytes: 0.0 and -0.0 differ, while identical NaNs match.
  for (int r = 0; r < np; ++r)
    EXPECT_EQ(
        std::memcmp(&all[values.size() * static_cast<std::size_t>(r)], values.data(), values.size() * sizeof(double)),
        0)
        << r;
}

std::string readfile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writefile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::string capturestdout(const std::function<void()>& f) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  try {
    f();
  } catch (...) {
    // The capture must be closed before the exception leaves, or the next one could not start.
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

std::string errorfileof(const std::function<void()>& f) {
  // Removes an older message, so that the text returned comes from this call.
  std::remove("Vorpel2.ErrorMessage");
  bool stopped = false;
  try {
    f();
  } catch (const FatalStop&) {
    stopped = true;
  }
  EXPECT_TRUE(stopped) << "expected a fatal stop";
  return readfile("Vorpel2.ErrorMessage");
}

}  // namespace vorpel::testing
