// Pair genotype probabilities by definition: every identity state is a set of
// partitions of the allele copies (x1, x2, y1, y2), or (x1, x2, y) for a
// haploid Y, into classes identical by descent; each class draws its allele
// independently from the frequencies, and the ordered copies are collapsed to
// unordered genotypes.
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

namespace vorpel::oracle {

struct Partition {
  double weight;
  std::vector<int> cls;  // identity class of each allele copy
};

// Partitions of Jacquard's state s (1..9) for diploid X and Y.
inline std::vector<Partition> statepartitions(int s) {
  switch (s) {
    case 1:
      return {{1.0, {0, 0, 0, 0}}};
    case 2:
      return {{1.0, {0, 0, 1, 1}}};
    case 3:
      return {{0.5, {0, 0, 0, 1}}, {0.5, {0, 0, 1, 0}}};
    case 4:
      return {{1.0, {0, 0, 1, 2}}};
    case 5:
      return {{0.5, {0, 1, 0, 0}}, {0.5, {1, 0, 0, 0}}};
    case 6:
      return {{1.0, {0, 1, 2, 2}}};
    case 7:
      return {{0.5, {0, 1, 0, 1}}, {0.5, {0, 1, 1, 0}}};
    case 8:
      return {{0.25, {0, 1, 0, 2}}, {0.25, {0, 1, 2, 0}}, {0.25, {0, 1, 1, 2}}, {0.25, {0, 1, 2, 1}}};
    default:
      return {{1.0, {0, 1, 2, 3}}};
  }
}

// A haploid Y has one copy y: identical to both of X's copies (1), to neither
// with X inbred (2), to one of X's (8), to none (9). Other states give nothing.
inline std::vector<Partition> haploidpartitions(int s) {
  switch (s) {
    case 1:
      return {{1.0, {0, 0, 0}}};
    case 2:
      return {{1.0, {0, 0, 1}}};
    case 8:
      return {{0.5, {0, 1, 0}}, {0.5, {0, 1, 1}}};
    case 9:
      return {{1.0, {0, 1, 2}}};
    default:
      return {};
  }
}

using Gt = std::pair<int, int>;  // unordered genotype, smaller allele first; (y, 0) haploid
inline Gt unordered(int a, int b) {
  return a <= b ? Gt{a, b} : Gt{b, a};
}

using PairTable = std::map<std::pair<Gt, Gt>, double>;

// Adds weight x P(X, Y) of the given partitions to out; p holds the
// frequencies of alleles 1..K.
inline void enumeratepartitions(const std::vector<Partition>& parts, const std::vector<double>& p, double weight,
                                PairTable& out) {
  const int k = static_cast<int>(p.size());
  for (const auto& part : parts) {
    int nclass = 0;
    for (int c : part.cls) nclass = std::max(nclass, c + 1);
    std::vector<int> allele(static_cast<std::size_t>(nclass), 0);
    int combos = 1;
    for (int c = 0; c < nclass; ++c) combos *= k;
    for (int code = 0; code < combos; ++code) {
      double prob = weight * part.weight;
      int rest = code;
      for (int c = 0; c < nclass; ++c) {
        allele[c] = rest % k + 1;
        rest /= k;
        prob *= p[allele[c] - 1];
      }
      const auto& cl = part.cls;
      const Gt x = unordered(allele[cl[0]], allele[cl[1]]);
      const Gt y = cl.size() == 4 ? unordered(allele[cl[2]], allele[cl[3]]) : Gt{allele[cl[2]], 0};
      out[{x, y}] += prob;
    }
  }
}

// P(true X, true Y) of a relationship with identity coefficients delta(1..9)
// (delta[0] is coefficient 1); haploid Y when haploid is set.
inline PairTable pairtable(const std::array<double, 9>& delta, const std::vector<double>& p, bool haploid) {
  PairTable out;
  for (int s = 1; s <= 9; ++s) {
    const double w = delta[static_cast<std::size_t>(s - 1)];
    if (w == 0.0) continue;
    enumeratepartitions(haploid ? haploidpartitions(s) : statepartitions(s), p, w, out);
  }
  return out;
}

// Every unordered genotype of k alleles.
inline std::vector<Gt> allgenotypes(int k) {
  std::vector<Gt> g;
  for (int a = 1; a <= k; ++a)
    for (int b = a; b <= k; ++b) g.push_back({a, b});
  return g;
}

}  // namespace vorpel::oracle
