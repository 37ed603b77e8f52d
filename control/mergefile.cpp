// Merging of the per-process parts of result files.
#include "control/mergefile.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/checkdata.hpp"
#include "control/console.hpp"
#include "control/fortran_io.hpp"
#include "control/outputfile.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {

namespace {

constexpr std::array<const char*, 9> kMergeSuffix{".OffGenotype",       ".DadGenotype",         ".MumGenotype",
                                                  ".AlleleFreq",        ".PairwiseFullSibDyad", ".PairwiseHalfSibDyad",
                                                  ".PairwiseCloneDyad", ".PairwisePaternity",   ".PairwiseMaternity"};

// Lines are collected and written in blocks of a little more than this many characters.
constexpr std::size_t kMergeBlock = 8500;

// Reads a whole part file; false when it cannot be opened.
bool readpart(const std::string& name, std::string& text) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

}  // namespace

std::string partfilename(std::string_view name) {
  const std::string base = trim(name);
  return variables.numthreads > 1 ? base + itoc(variables.threadid) : base;
}

void mergefile(int first, int last) {
  const auto& v = variables;
  if (first > last || first < 0 || last > 8) return;
  par::barrier();
  if (v.threadid != (last - first + 1) % v.numthreads) return;

  for (int e = first; e <= last; ++e) {
    const std::string name = outputfile(kMergeSuffix[static_cast<std::size_t>(e)]);
    const bool appendmain = e <= 2;
    // Parts in rank order; process 0 writes no part of kinds 0-2 (its content is the main file).
    std::vector<std::string> parts;
    for (int p = appendmain ? 1 : 0; p < v.numthreads; ++p) {
      const std::string part = name + itoc(p);
      std::error_code ec;
      if (std::filesystem::exists(part, ec)) parts.push_back(part);
    }
    // Without any part a main file of kinds 3-8 is not made, as in a serial
    // run whose writer deleted its file.
    if (!appendmain && parts.empty()) continue;
    if (v.displayq == 1) screenline("Merging files for " + name);

    fio::RecordWriter out(name, appendmain ? fio::RecordWriter::Mode::append : fio::RecordWriter::Mode::replace);
    std::string buffer;
    auto flush = [&] {
      if (buffer.empty()) return;
      buffer.pop_back();  // the record end supplies the last line end
      out.line(buffer);
      buffer.clear();
    };
    for (const std::string& part : parts) {
      std::string text;
      if (readpart(part, text)) {
        // Whole lines of any length, trailing blanks removed.
        std::size_t pos = 0;
        while (pos < text.size()) {
          std::size_t end = text.find('\n', pos);
          if (end == std::string::npos) end = text.size();
          buffer += trim(std::string_view(text).substr(pos, end - pos));
          buffer += '\n';
          if (buffer.size() > kMergeBlock) flush();
          pos = end + 1;
        }
      }
      opendeletefile(part);
    }
    if (buffer.size() > 1) flush();
    out.finish("MergeFile");
  }
}

}  // namespace vorpel
