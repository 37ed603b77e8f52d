// Equality of two configurations up to the numbers their families carry: the
// grouping of offspring into families, which offspring are selfed, and the
// unordered pairs of assigned candidates; and whether the current
// configuration of the chain equals the best one.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "anneal/anneal.hpp"
#include "config/configwork.hpp"
#include "control/errorstop.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"

namespace vorpel {

namespace {

// Rows of the two label sets being compared, one column per family column.
struct Rows {
  std::vector<std::int32_t> a1, a2, b1, b2;
  std::int32_t size() const { return static_cast<std::int32_t>(a1.size()); }
  void push(std::int32_t x1, std::int32_t x2, std::int32_t y1, std::int32_t y2) {
    a1.push_back(x1);
    a2.push_back(x2);
    b1.push_back(y1);
    b2.push_back(y2);
  }
};

// A column of the rows indexed from 1.
FView<const std::int32_t> from1(const std::vector<std::int32_t>& x) {
  return view(std::span<const std::int32_t>(x));
}

// One family column: the members fall into the same classes in a and b.
// The rows are sorted by their a labels; each run of equal a labels must
// carry one b label, and no b label may serve two runs.
bool samecolumn(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) {
  auto& v = variables;
  auto& marks = annealvariables.selectedprntidxq2;
  const std::int32_t c = static_cast<std::int32_t>(a.size());
  if (c == 0) return true;
  FArray<std::int32_t, 1> order{"column order"};
  order.allocate(c);
  if (c < v.smplsize / 4) {
    FArray<double, 1> keys{"column keys"};
    keys.allocate(c);
    for (std::int32_t k = 1; k <= c; ++k) keys(k) = from1(a)(k);
    indexx(c, keys, order);
  } else {
    indexquick2(c, from1(a), view(order), annealvariables.selectedprntidxq1);
  }
  // Label of column x in the k-th row of the sorted order.
  auto at = [&](const std::vector<std::int32_t>& x, std::int32_t k) { return from1(x)(order(k)); };
  bool same = true;
  std::vector<std::int32_t> used;
  for (std::int32_t k = 1; k <= c && same; ++k) {
    if (k > 1 && at(a, k) == at(a, k - 1)) {
      same = at(b, k) == at(b, k - 1);
      continue;
    }
    const std::int32_t label = at(b, k);
    if (marks(label) != 0) {
      same = false;
    } else {
      marks(label) = 1;
      used.push_back(label);
    }
  }
  for (const std::int32_t label : used) marks(label) = 0;
  return same;
}

// Dioecious, two columns: one pass of the label maps, a's column o against
// b's column o (crossed = false) or 3 - o. Returns 0 same, 1 different (a
// label mapped two ways), 2 a conflict (an a label mapped where its b label
// is taken).
int mappass(const Rows& r, bool crossed) {
  auto& map = annealvariables.selectedprntidxq1;
  auto& used = annealvariables.selectedprntidxq2;
  bool conflict = false, mismatch = false;
  for (int o = 1; o <= 2; ++o) {
    const auto& a = o == 1 ? r.a1 : r.a2;
    const auto& b = (o == 1) != crossed ? r.b1 : r.b2;
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::int32_t x = a[k], y = b[k];
      if (map(x) == 0) {
        if (used(y) != 0) conflict = true;
        map(x) = y;
        used(y) = 1;
      } else if (map(x) != y) {
        mismatch = true;
      }
    }
    for (std::size_t k = 0; k < a.size(); ++k) {
      map(a[k]) = 0;
      used(b[k]) = 0;
    }
  }
  if (conflict) return 2;
  return mismatch ? 1 : 0;
}

// Monoecious: each label replaced by its rank under a score that depends on
// where and how often it appears among the kept rows.
void canonicalranks(std::vector<std::int32_t>& first, std::vector<std::int32_t>& second) {
  auto& v = variables;
  auto& map = annealvariables.selectedprntidxq1;
  const std::int32_t p = static_cast<std::int32_t>(first.size());
  const double dp = p;
  const double vv = 1.0 / (dp * (dp + 1.0) / 2.0 + 1.0);
  const double qbase = 6.0 / ((2.0 * dp + 1.0) * dp * (dp + 1.0));
  const double q = qbase * qbase;
  const double u = 0.5 / (static_cast<double>(v.smplsize) * v.smplsize);
  // The distinct labels 1..m in order of appearance and their scores.
  FArray<std::int32_t, 1> labels{"canonical labels"};
  labels.allocate(2 * p);
  FArray<double, 1> score{"canonical scores"};
  score.allocate(2 * p);
  std::int32_t m = 0;
  for (std::int32_t k = 1; k <= p; ++k) {
    for (const auto& col : {from1(first), from1(second)}) {
      const std::int32_t x = col(k);
      if (map(x) == 0) {
        labels(++m) = x;
        score(m) = -u * k;
        map(x) = m;
      }
      score(map(x)) += 1.0 + (vv - q * k) * k;
    }
  }
  FArray<double, 1> negated{"canonical keys"};
  negated.allocate(m);
  for (std::int32_t j = 1; j <= m; ++j) negated(j) = -score(j);
  FArray<std::int32_t, 1> order{"canonical order"};
  order.allocate(m);
  indexx(m, negated, order);
  for (std::int32_t rank = 1; rank <= m; ++rank) map(labels(order(rank))) = rank;
  std::vector<std::int32_t> ranked1(first.size()), ranked2(second.size());
  for (std::size_t k = 0; k < first.size(); ++k) {
    ranked1[k] = map(first[k]);
    ranked2[k] = map(second[k]);
  }
  for (std::int32_t j = 1; j <= m; ++j) map(labels(j)) = 0;
  first.swap(ranked1);
  second.swap(ranked2);
}

// Keeps a row unless its keys equal the last kept row's.
template <typename Key>
void keeprow(Rows& kept, std::vector<std::pair<Key, Key>>& keys, Key ka, Key kb, std::int32_t x1, std::int32_t x2,
             std::int32_t y1, std::int32_t y2) {
  if (!keys.empty() && keys.back() == std::make_pair(ka, kb)) return;
  keys.emplace_back(ka, kb);
  kept.push(x1, x2, y1, y2);
}

// Haploid members: the maternal (a, b) pairs of each ploidy class must not
// conflict, a conflict being one pair equal in a and the other's labels not.
bool haploidpairsalike(const Rows& r, const FArray<std::uint8_t, 1>& haploid) {
  auto& marks = annealvariables.selectedprntidxq2;
  // Distinct pairs per class, equal-label pairs (each label once) apart.
  std::vector<std::pair<std::int32_t, std::int32_t>> eqh, difh, eqd, difd;
  std::vector<std::int32_t> marked;
  for (std::int32_t k = 1; k <= r.size(); ++k) {
    const std::int32_t a = from1(r.a2)(k), b = from1(r.b2)(k);
    const bool h = haploid(k) != 0;
    if (a == b) {
      // Equal labels: a mark per label and class (bit 1 diploid, bit 2 haploid).
      const std::int8_t bit = h ? 2 : 1;
      if ((marks(a) & bit) != 0) continue;
      if (marks(a) == 0) marked.push_back(a);
      marks(a) = static_cast<std::int8_t>(marks(a) | bit);
      (h ? eqh : eqd).emplace_back(a, b);
    } else {
      auto& list = h ? difh : difd;
      if (std::find(list.begin(), list.end(), std::make_pair(a, b)) == list.end()) list.emplace_back(a, b);
    }
  }
  for (const std::int32_t x : marked) marks(x) = 0;
  auto conflict = [](const auto& p, const auto& q) { return (p.first == q.first) != (p.second == q.second); };
  auto anyconflict = [&](const auto& xs, const auto& ys) {
    for (const auto& x : xs)
      for (const auto& y : ys)
        if (conflict(x, y)) return true;
    return false;
  };
  if (anyconflict(eqh, difd)) return false;
  if (anyconflict(difh, eqd) || anyconflict(difh, difd) || anyconflict(difh, eqh)) return false;
  for (std::size_t j = 0; j < difh.size(); ++j)
    for (std::size_t k = 0; k < j; ++k)
      if (conflict(difh[j], difh[k])) return false;
  return true;
}

bool noneqtclusterrows(Rows r, std::int32_t n, FView<const std::int32_t> members) {
  const auto& v = variables;
  const bool twocolumns = v.chkidx1 != v.chkidx2;

  // Haploid members: the maternal pairs are tested, then only diploid rows go on.
  if (v.smplsizedh(1) > 0 && v.chkidx2 == 2) {
    FArray<std::uint8_t, 1> haploid{"haploid members"};
    haploid.allocate(n);
    Rows diploid;
    for (std::int32_t k = 1; k <= n; ++k) {
      haploid(k) = v.offploid(members(k)) == 1 ? 1 : 0;
      if (v.offploid(members(k)) != 1) diploid.push(from1(r.a1)(k), from1(r.a2)(k), from1(r.b1)(k), from1(r.b2)(k));
    }
    if (!haploidpairsalike(r, haploid)) return false;
    r = std::move(diploid);
  }

  if (twocolumns && v.knownsibshipsize.allocated() && n >= 1) {
    if (n == v.knownsibshipsize(1, members(1))) return samecolumn(r.a2, r.b2);
    if (n == v.knownsibshipsize(2, members(1))) return samecolumn(r.a1, r.b1);
  }
  if (!twocolumns) return samecolumn(r.a1, r.b1);

  const std::int64_t n2 = v.smplsize;
  if (v.numsex == 2) {
    const int d = (r.a1 != r.b1 ? 1 : 0) + (r.a2 != r.b2 ? 2 : 0);
    if (d == 0) return true;
    if (d == 1) return samecolumn(r.a1, r.b1);
    if (d == 2) return samecolumn(r.a2, r.b2);
    Rows kept;
    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
    for (std::size_t k = 0; k < r.a1.size(); ++k)
      keeprow(kept, keys, n2 * r.a1[k] + r.a2[k], n2 * r.b1[k] + r.b2[k], r.a1[k], r.a2[k], r.b1[k], r.b2[k]);
    // Fathers and mothers exchanged are the same pedigree in a diploid
    // species: the crossed pass follows any straight pass that fails, also
    // one whose maps met no conflict but disagree with a later row.
    if (mappass(kept, false) == 0) return true;
    if (v.haplodiploid != 0) return false;
    return mappass(kept, true) == 0;
  }

  // Monoecious: each row's two labels in ascending order, then canonical ranks.
  Rows kept;
  std::vector<std::pair<std::int64_t, std::int64_t>> keys;
  for (std::size_t k = 0; k < r.a1.size(); ++k) {
    const auto [x1, x2] = std::minmax(r.a1[k], r.a2[k]);
    const auto [y1, y2] = std::minmax(r.b1[k], r.b2[k]);
    keeprow(kept, keys, 2 * n2 * x1 + x2, 2 * n2 * y1 + y2, x1, x2, y1, y2);
  }
  canonicalranks(kept.a1, kept.a2);
  canonicalranks(kept.b1, kept.b2);
  for (std::size_t k = 0; k < kept.a1.size(); ++k)
    if (std::minmax(kept.a1[k], kept.a2[k]) != std::minmax(kept.b1[k], kept.b2[k])) return false;
  return true;
}

}  // namespace

void noneqtcluster(FView2<std::int32_t> a, FView2<std::int32_t> b, std::int32_t n, FView<const std::int32_t> members,
                   std::int32_t& flag) {
  const auto& v = variables;
  const bool two = v.chkidx1 != v.chkidx2;
  flag = 1;
  stoponoutofmemory("NonEqtCluster", [&] {
    Rows r;
    for (std::int32_t k = 1; k <= n; ++k) r.push(a(k, 1), two ? a(k, 2) : 0, b(k, 1), two ? b(k, 2) : 0);
    // With one column compared it is column 1 of the rows, whichever family column it is.
    if (!two && v.chkidx1 == 2) {
      r.a2 = r.a1;
      r.b2 = r.b1;
    }
    flag = noneqtclusterrows(std::move(r), n, members) ? 0 : 1;
  });
  configwork::checkallscratchclear("NonEqtCluster");
}

void noneqtselfing(FView2<std::int32_t> a, FView2<std::int32_t> b, std::int32_t n, std::int32_t& flag) {
  flag = 0;
  for (std::int32_t i = 1; i <= n; ++i)
    if ((a(i, 1) == a(i, 2)) != (b(i, 1) == b(i, 2))) {
      flag = 1;
      return;
    }
}

void diffinferprnt(FView2<std::int32_t> a, FView2<std::int32_t> b, std::int32_t n, std::int32_t& flag) {
  flag = 0;
  for (std::int32_t i = 1; i <= n; ++i)
    if (std::minmax(a(i, 1), a(i, 2)) != std::minmax(b(i, 1), b(i, 2))) {
      flag = 1;
      return;
    }
}

void equalconfigtest(std::int32_t& flag) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  flag = 0;
  if (v.crloglikelihood - v.btloglikelihood > 0.1) return;
  if (v.crnumfamily(3) != v.btnumfamily(3)) return;
  if ((v.haplodiploid == 1 || v.anymonogamy == 0) &&
      (v.crnumfamily(1) != v.btnumfamily(1) || v.crnumfamily(2) != v.btnumfamily(2)))
    return;

  std::int32_t differ = 0;
  if (v.numsex == 2) {
    for (std::int32_t s = 1; s <= 2; ++s) {
      if (v.numcandidate(s) <= 0) continue;
      for (std::int32_t i = 1; i <= n; ++i)
        if (v.inferparent(i, s) != v.btinferparent(i, s)) return;
    }
  } else {
    if (v.numcandidate(1) > 1) {
      diffinferprnt(view(v.inferparent), view(v.btinferparent), n, differ);
      if (differ != 0) return;
    }
    noneqtselfing(view(v.crindivloc), view(v.btindivloc), n, differ);
    if (differ != 0) return;
  }

  // Groups: the clusters of the current configuration, each within one best cluster.
  std::vector<std::vector<std::int32_t>> groups;
  if (v.crnumfamily(3) > 1) {
    for (std::int32_t k = 1; k <= v.crnumfamily(3); ++k) {
      const auto& slot = v.indivcluster(k);
      std::vector<std::int32_t> members(slot.data(), slot.data() + slot.size());
      for (const std::int32_t i : members)
        if (v.btindivloc(i, 3) != v.btindivloc(members.front(), 3)) return;
      groups.push_back(std::move(members));
    }
  } else {
    std::vector<std::int32_t> members;
    for (std::int32_t i = 1; i <= n; ++i) {
      if (v.btindivloc(i, 3) != v.btindivloc(1, 3)) return;
      members.push_back(i);
    }
    groups.push_back(std::move(members));
  }

  FArray<std::int32_t, 2> a{"equalconfigA"}, b{"equalconfigB"};
  stoponoutofmemory("EqualConfigTest", [&] {
    a.allocate(n, 2);
    b.allocate(n, 2);
  });
  for (const auto& g : groups) {
    const std::int32_t m = static_cast<std::int32_t>(g.size());
    std::int32_t r = 0;
    for (const std::int32_t i : g) {
      ++r;
      for (std::int32_t col = v.chkidx1; col <= v.chkidx2; ++col) {
        a(r, col - v.chkidx1 + 1) = v.crindivloc(i, col);
        b(r, col - v.chkidx1 + 1) = v.btindivloc(i, col);
      }
    }
    noneqtcluster(view(a), view(b), m, view(std::span<const std::int32_t>(g)), differ);
    if (differ != 0) return;
  }
  flag = 1;
}

}  // namespace vorpel
