// Helpers shared by the unit tests.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vorpel::testing {

// Makes a fresh empty folder and changes into it for the life of the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// The repository root (for tests that read the shipped example project).
std::filesystem::path sourcedir();
// Whole content of a file ("" when absent).
std::string readfile(const std::filesystem::path& p);
// Every process holds the same bits in values (a test failure names the
// process that differs).
void expectsameoneveryprocess(const std::vector<double>& values);
void writefile(const std::filesystem::path& p, const std::string& text);
// Runs f and returns what it wrote to standard output.
std::string capturestdout(const std::function<void()>& f);
// Runs f, which must end in a fatal stop, and returns "Vorpel2.ErrorMessage".
std::string errorfileof(const std::function<void()>& f);

}  // namespace vorpel::testing
