#include "control/sorting.hpp"

#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "control/errorstop.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {

namespace {

// Insertion below this many elements; the stack holds NSTACK integers.
constexpr std::int32_t M = 7;
constexpr std::int32_t NSTACK = 50;

struct RealKeys {
  FView<const double> arr;
  using Key = double;
  const double& key(std::int32_t i) const { return arr(i); }
  static bool less(const double& x, const double& y) { return x < y; }
  static bool greater(const double& x, const double& y) { return x > y; }
};

struct TextKeys {
  FView<const std::string> arr;
  using Key = std::string;
  const std::string& key(std::int32_t i) const { return arr(i); }
  static bool less(const std::string& x, const std::string& y) { return comparetext(x, y) < 0; }
  static bool greater(const std::string& x, const std::string& y) { return comparetext(x, y) > 0; }
};

// The quicksort of the index vector shared by indexx and indexch: median of
// three, insertion sort for short pieces, the larger piece pushed on the stack.
template <typename Keys>
void quickindex(std::int32_t n, const Keys& k, FView<std::int32_t> indx, const char* name) {
  std::array<std::int32_t, NSTACK + 1> istack{};  // used from element 1
  std::int32_t jstack = 0;
  std::int32_t l = 1;
  std::int32_t ir = n;
  auto swap = [&](std::int32_t p, std::int32_t q) {
    const std::int32_t t = indx(p);
    indx(p) = indx(q);
    indx(q) = t;
  };
  for (;;) {
    if (ir - l < M) {
      // Straight insertion: an element stops at the first one whose key is not
      // greater than its own.
      for (std::int32_t j = l + 1; j <= ir; ++j) {
        const std::int32_t indxt = indx(j);
        const auto& a = k.key(indxt);
        std::int32_t i = j - 1;
        for (; i >= l; --i) {
          if (!Keys::greater(k.key(indx(i)), a)) break;
          indx(i + 1) = indx(i);
        }
        indx(i + 1) = indxt;
      }
      if (jstack == 0) return;
      ir = istack[jstack];
      l = istack[jstack - 1];
      jstack -= 2;
    } else {
      const std::int32_t mid = (l + ir) / 2;
      swap(mid, l + 1);
      if (Keys::greater(k.key(indx(l)), k.key(indx(ir)))) swap(l, ir);
      if (Keys::greater(k.key(indx(l + 1)), k.key(indx(ir)))) swap(l + 1, ir);
      if (Keys::greater(k.key(indx(l)), k.key(indx(l + 1)))) swap(l, l + 1);
      std::int32_t i = l + 1;
      std::int32_t j = ir;
      const std::int32_t indxt = indx(l + 1);
      const auto& a = k.key(indxt);
      // The median-of-three leaves keys <= a at l and >= a at ir, which stop
      // the scans inside the piece.
      for (;;) {
        do ++i;
        while (Keys::less(k.key(indx(i)), a));
        do --j;
        while (Keys::greater(k.key(indx(j)), a));
        if (j < i) break;
        swap(i, j);
      }
      indx(l + 1) = indx(j);
      indx(j) = indxt;
      jstack += 2;
      if (jstack > NSTACK) stackerror(name);
      if (ir - i + 1 >= j - l) {
        istack[jstack] = ir;
        istack[jstack - 1] = i;
        ir = j - 1;
      } else {
        istack[jstack] = j - 1;
        istack[jstack - 1] = l;
        l = i;
      }
    }
  }
}

}  // namespace

void indexx(std::int32_t n, FView<const double> arr, FView<std::int32_t> indx) {
  for (std::int32_t j = 1; j <= n; ++j) indx(j) = j;
  if (n < 2) return;
#ifndef NDEBUG
  for (std::int32_t j = 1; j <= n; ++j) assert(!isnanq(arr(j)) && "indexx: a key is not a number");
#endif
  // Sorted input, the common case, keeps the identity.
  bool sorted = true;
  for (std::int32_t j = 1; j < n && sorted; ++j) sorted = arr(j + 1) >= arr(j);
  if (sorted) return;
  quickindex(n, RealKeys{arr}, indx, "Indexx");
}

void indexch(std::int32_t n, FView<const std::string> arr, FView<std::int32_t> indx) {
  for (std::int32_t j = 1; j <= n; ++j) indx(j) = j;
  if (n < 2) return;
  quickindex(n, TextKeys{arr}, indx, "IndexCh");
}

void indexquick(std::int32_t n, FView<const std::int32_t> arr, FView<std::int32_t> indx,
                FArray<std::int32_t, 1>& scratch) {
  const std::int32_t smplsize = variables.smplsize;
  if (n == smplsize) {
    // A permutation of 1..n: the position of value v is where v stands.
    for (std::int32_t i = 1; i <= n; ++i) {
      assert(arr(i) >= 1 && arr(i) <= n && "indexquick: a permutation of 1..smplsize");
      indx(arr(i)) = i;
    }
    return;
  }
  for (std::int32_t i = 1; i <= n; ++i) {
    assert(arr(i) >= 1 && arr(i) <= smplsize && scratch(arr(i)) == 0 && "indexquick: keys distinct in 1..smplsize");
    scratch(arr(i)) = i;
  }
  std::int32_t m = 0;
  for (std::int32_t v = 1; v <= smplsize && m < n; ++v) {
    if (scratch(v) != 0) {
      ++m;
      indx(m) = scratch(v);
      scratch(v) = 0;
    }
  }
  assert(m == n && "indexquick: every key found again");
}

void indexquick2(std::int32_t n, FView<const std::int32_t> arr, FView<std::int32_t> indx,
                 FArray<std::int32_t, 1>& scratch) {
  if (n < 1) return;
  // Count each key; remember the distinct keys and their range.
  std::vector<std::int32_t> distinct;
  distinct.reserve(static_cast<std::size_t>(n));
  std::int32_t lo = arr(1);
  std::int32_t hi = arr(1);
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t v = arr(i);
    assert(v >= 1 && "indexquick2: keys are at least 1");
    if (scratch(v) == 0) {
      scratch(v) = 1;
      distinct.push_back(v);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    } else {
      ++scratch(v);
    }
  }
  // Each count becomes the number of keys below its value.
  std::int32_t total = 0;
  for (std::int32_t v = lo; v <= hi; ++v) {
    const std::int32_t c = scratch(v);
    if (c != 0) {
      scratch(v) = total;
      total += c;
    }
  }
  // Place the positions; equal keys keep their input order.
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t v = arr(i);
    ++scratch(v);
    indx(scratch(v)) = i;
  }
  for (const std::int32_t v : distinct) scratch(v) = 0;
}

void locate(FView<const float> xx, std::int32_t n, float x, std::int32_t& j) {
  std::int32_t jl = 0;
  std::int32_t ju = n + 1;
  while (ju - jl > 1) {
    const std::int32_t jm = (ju + jl) / 2;
    if (x >= xx(jm))
      jl = jm;
    else
      ju = jm;
  }
  if (n >= 1 && x == xx(1))
    j = 1;
  else if (n >= 1 && x == xx(n))
    j = n - 1;
  else
    j = jl;
}

void cleanstring(std::string& text, std::int32_t& n) {
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    if (c == ' ') continue;
    result += c;
    if (c == ',') result += ' ';
  }
  const std::size_t len = std::min(result.size(), text.size());
  text.replace(0, len, result, 0, len);
  n = static_cast<std::int32_t>(len);
}

}  // namespace vorpel
