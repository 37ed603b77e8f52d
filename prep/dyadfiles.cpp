// Dyad log-likelihood files: each pair matrix as a sequential unformatted
// file of single-precision rows, written at start and read back by a later
// start on the same data instead of being recomputed.
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "prep/pairmatrix.hpp"

namespace vorpel {

namespace {

// The file kinds 1..8 by the first seven characters of their suffixes.
constexpr std::array<const char*, 8> kTags = {".FSDyad", ".HSDyad", ".MHSDya", ".SelfOu",
                                              ".SelfSe", ".DadDya", ".MumDya", ".PrtDya"};

// File kind of a dyad file name, from the text following the output base name.
int filekind(const std::string& name) {
  const std::string base = trim(variables.fname);
  const std::string suffix = name.compare(0, base.size(), base) == 0 ? name.substr(base.size()) : std::string();
  for (std::size_t k = 0; k < kTags.size(); ++k)
    if (suffix.compare(0, 7, kTags[k]) == 0) return static_cast<int>(k) + 1;
  throw std::logic_error("readwritedyadlogl: no dyad file kind in " + name);
}

// Records of a file kind: their number, and record r (1-based) as a row of
// the matrix (contiguous in every kind).
std::int32_t numrecords(int kind) {
  const std::int32_t n = variables.smplsize;
  return kind == 1 || kind == 2 || kind == 3 || kind == 5 ? std::max(n - 1, 0) : n;
}

std::span<float> record(int kind, std::int32_t r) {
  auto& v = variables;
  const std::int64_t n = v.smplsize;
  auto part = [](FArray<float, 2>& m, std::int64_t i, std::int64_t j, std::int64_t len) {
    return std::span<float>(m.data() + (i - 1) + (j - 1) * m.size(1), static_cast<std::size_t>(len));
  };
  switch (kind) {
    case 1:
      return part(v.prbfspair, 1, r + 1, r);
    case 2:
      return part(v.prbfspair, r + 1, r, n - r);
    case 3:
      return part(v.prbmhsibpair, 1, r + 1, r);
    case 4:
      return part(v.prbselfoutpair, 1, r, n);
    case 5:
      return part(v.prbsspair, 1, r + 1, r);
    default: {
      const std::int32_t s = kind == 6 ? 1 : 2;
      const std::int64_t C1 = v.numcandidate(1);
      return std::span<float>(v.prbpopairtgt.data() + (r - 1) * v.prbpopairtgt.size(1) + (s - 1) * C1,
                              static_cast<std::size_t>(v.numcandidate(s)));
    }
  }
}

}  // namespace

void readwritedyadlogl(std::int32_t op, const std::string& name, std::int32_t display, std::int32_t& ok,
                       std::int32_t mode) {
  auto& v = variables;
  if (op == 2 && mode >= 2) {
    if (display != 0) screenline("");
    return;
  }
  const int kind = filekind(name);
  const std::int32_t m = numrecords(kind);
  std::int32_t counter = 0;
  if (op == 1) {
    fio::UnformattedReader in(name);
    if (!in.isopen()) {
      ok = 0;
    } else {
      for (std::int32_t r = 1; r <= m; ++r) {
        if (display != 0) writeprogress(counter, 1000);
        if (!in.read_exact(record(kind, r))) {
          ok = 0;
          break;
        }
      }
    }
  } else {
    fio::UnformattedWriter out(name, true);
    for (std::int32_t r = 1; r <= m; ++r) {
      if (display != 0) writeprogress(counter, 1000);
      if (!out.write(std::span<const float>(record(kind, r)))) break;
    }
    out.finish("ReadWriteDyadLogL");
  }
  if (v.showq == 1) screenwrite(v.blkln, "(A)");
}

}  // namespace vorpel
