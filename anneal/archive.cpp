// The configuration archive: the distinct good configurations met by the
// chains, each packed into one record, in a list of decreasing log
// likelihood (annealvariables.configarchive, which owns the records) of at
// most 1000 records after a search insertion.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <list>
#include <utility>
#include <vector>

#include "anneal/anneal.hpp"
#include "config/configwork.hpp"
#include "control/errorstop.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"

namespace vorpel {

namespace {

// Most records kept after an insertion of the search.
constexpr std::int32_t kArchiveCap = 1000;

// A dioecious species whose two sexes are both monogamous: one row holds all.
bool bothmonogamous() {
  const auto& v = variables;
  return v.numsex == 2 && v.anymonogamy == 1 && v.monogamy(1) == 1 && v.monogamy(2) == 1;
}

// Whether records keep the cluster row.
bool keepsclusters() {
  return variables.anymonogamy == 0 || variables.numsex == 1;
}

void packcolumn(FArray<std::int16_t, 1>& row, const FView2<std::int32_t>& loc, std::int32_t col) {
  const auto& v = variables;
  row.allocate(v.smplsize);
  for (std::int32_t i = 1; i <= v.smplsize; ++i) row(i) = packconfig(loc(i, col));
}

// Assigned candidates of sex s: dense (n, 1) when at least half the offspring
// have one, else (offspring, candidate) rows; absent when none has one.
void packparents(FArray<std::int16_t, 2>& arr, const FView2<std::int32_t>& parents, std::int32_t s) {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  std::int32_t j = 0;
  for (std::int32_t i = 1; i <= n; ++i)
    if (parents(i, s) > 0) ++j;
  if (j == 0) return;
  if (2 * j >= n) {
    arr.allocate(n, 1);
    for (std::int32_t i = 1; i <= n; ++i) arr(i, 1) = packconfig(parents(i, s));
    return;
  }
  arr.allocate(j, 2);
  std::int32_t r = 0;
  for (std::int32_t i = 1; i <= n; ++i)
    if (const std::int32_t c = parents(i, s); c > 0) {
      ++r;
      arr(r, 1) = packconfig(i);
      arr(r, 2) = packconfig(c);
    }
}

void unpackparents(const FArray<std::int16_t, 2>& arr, const FView2<std::int32_t>& parents, std::int32_t s) {
  const auto& v = variables;
  for (std::int32_t i = 1; i <= v.smplsize; ++i) parents(i, s) = 0;
  if (!arr.allocated()) return;
  if (arr.ubound(2) == 1) {
    for (std::int32_t i = 1; i <= v.smplsize; ++i) parents(i, s) = unpackconfig(arr(i, 1));
  } else {
    for (std::int64_t r = 1; r <= arr.ubound(1); ++r) parents(unpackconfig(arr(r, 1)), s) = unpackconfig(arr(r, 2));
  }
}

// Inserts record r after the last record whose logl is greater than its own
// (before records of equal logl).
void linkrecord(ConfigRecord&& r) {
  auto& list = annealvariables.configarchive;
  std::list<ConfigRecord>::iterator at;
  if (r.logl >= list.front().logl) {
    at = list.begin();
  } else if (r.logl < list.back().logl) {
    at = list.end();
  } else {
    at = std::next(list.begin());
    while (at != list.end() && at->logl > r.logl) ++at;
  }
  list.insert(at, std::move(r));
}

// Keeps the kArchiveCap best records: the last one goes when there are more.
void capsize() {
  auto& list = annealvariables.configarchive;
  if (std::ssize(list) > kArchiveCap) list.pop_back();
}

// The duplicate test of archiveconfigadd: one offered configuration C against
// archived records, each unpacked into the scratch tables offtgt, prnttgt.
class DuplicateTest {
 public:
  DuplicateTest(const ConfigView& c, std::int32_t mode, std::int32_t count) : c_(c), mode_(mode), count_(count) {}
  // True when record q equals C.
  bool equal(const ConfigRecord& q);

 private:
  void prepare();
  bool precheck(const ConfigRecord& q) const;
  bool movedalike() const;
  bool partitionalike(const std::vector<std::int32_t>& members);
  bool parentsalike(const std::vector<std::int32_t>& members) const;

  const ConfigView& c_;
  ConfigView unpacked_ = unpackedconfig();
  std::int32_t mode_;
  std::int32_t count_;
  bool prepared_ = false;
  std::int32_t signature_ = 0;
  std::vector<std::vector<std::int32_t>> groups_;
  std::vector<std::int32_t> moved_;
  FArray<std::int32_t, 2> a_{"archivetestA"}, b_{"archivetestB"};
};

void DuplicateTest::prepare() {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  prepared_ = true;
  stoponoutofmemory("ArchiveConfigAdd", [&] {
    a_.allocate(n, 2);
    b_.allocate(n, 2);
    signature_ = charactervalue(c_, count_);
    if (mode_ == 2) {
      for (std::int32_t k = 1; k <= count_; ++k) {
        const auto& slot = v.indivcluster(k);
        groups_.emplace_back(slot.data(), slot.data() + slot.size());
      }
      const auto& av = annealvariables;
      for (std::int32_t r = 1; r <= av.numindiv(2); ++r) moved_.push_back(av.indivloc2(r, 4));
      return;
    }
    // Runs of equal cluster numbers, in a stable order by cluster.
    FArray<std::int32_t, 1> keys{"archive keys"}, order{"archive order"};
    keys.allocate(n);
    order.allocate(n);
    for (std::int32_t i = 1; i <= n; ++i) keys(i) = c_.indivloc(i, 3);
    indexquick2(n, view(std::as_const(keys)), view(order), annealvariables.selectedprntidxq1);
    for (std::int32_t k = 1; k <= n; ++k) {
      const std::int32_t i = order(k);
      if (k == 1 || keys(i) != keys(order(k - 1))) groups_.emplace_back();
      groups_.back().push_back(i);
    }
  });
}

// Cluster count, signature and cluster rows settle most records before they
// are unpacked. They also make sure that the record's clusters are the
// offered ones: the tests below compare the families within each cluster of
// the offered configuration only, so a record that joins two of its clusters
// (two lone offspring made full sibs, say) would otherwise pass as equal.
bool DuplicateTest::precheck(const ConfigRecord& q) const {
  const auto& v = variables;
  if (q.numclus != static_cast<std::int16_t>(count_)) return false;
  if (count_ <= 1) return true;
  if (q.signature != signature_) return false;
  const FArray<std::int16_t, 1>& row =
      keepsclusters() ? q.clusrow : (v.allmonogamy == 1 || v.monogamy(1) == 0 ? q.patrow : q.matrow);
  for (const auto& g : groups_)
    for (std::size_t k = 1; k < g.size(); ++k)
      if (row(g[k]) != row(g[0])) return false;
  return true;
}

// Mode 2, check (a): every moved offspring shares as many of the mover's
// families in C as in the record (unpacked in offtgt).
bool DuplicateTest::movedalike() const {
  const auto& v = variables;
  const auto& c = c_.indivloc;
  const auto& q = unpacked_.indivloc;
  const std::int32_t mover = annealvariables.moveindiv;
  auto unchanged = [&](std::int32_t i) { return c(i, 1) == q(i, 1) && c(i, 2) == q(i, 2); };
  const bool moverunchanged = unchanged(mover);
  auto shared = [&](auto& t, std::int32_t i) {
    if (v.numsex == 2) return (t(i, 1) == t(mover, 1) ? 1 : 0) + (t(i, 2) == t(mover, 2) ? 1 : 0);
    std::int32_t s = 0;
    for (std::int32_t x = 1; x <= 2; ++x)
      for (std::int32_t y = 1; y <= 2; ++y) s += t(i, x) == t(mover, y) ? 1 : 0;
    return s;
  };
  for (const std::int32_t i : moved_) {
    if (i == mover || (moverunchanged && unchanged(i))) continue;
    if (shared(c, i) != shared(q, i)) return false;
  }
  return true;
}

// The members' family columns chkidx1..chkidx2 form one partition in C and in the record.
bool DuplicateTest::partitionalike(const std::vector<std::int32_t>& members) {
  const auto& v = variables;
  const std::int32_t m = static_cast<std::int32_t>(members.size());
  std::int32_t r = 0;
  for (const std::int32_t i : members) {
    ++r;
    for (std::int32_t col = v.chkidx1; col <= v.chkidx2; ++col) {
      a_(r, col - v.chkidx1 + 1) = c_.indivloc(i, col);
      b_(r, col - v.chkidx1 + 1) = unpacked_.indivloc(i, col);
    }
  }
  std::int32_t flag = 1;
  noneqtcluster(view(a_), view(b_), m, view(std::span<const std::int32_t>(members)), flag);
  return flag == 0;
}

bool DuplicateTest::parentsalike(const std::vector<std::int32_t>& members) const {
  const auto& v = variables;
  const auto& a = c_.inferparent;
  const auto& b = unpacked_.inferparent;
  if (v.allcandidate < 1) return true;
  if (v.numsex == 1) {
    for (const std::int32_t i : members) {
      const std::int32_t a1 = a(i, 1), a2 = a(i, 2);
      const std::int32_t b1 = b(i, 1), b2 = b(i, 2);
      if (!((a1 == b1 && a2 == b2) || (a1 == b2 && a2 == b1))) return false;
    }
    return true;
  }
  const bool haploids = v.smplsizedh(1) >= 1;
  for (const std::int32_t i : members) {
    if (v.numcandidate(1) > 0 && (!haploids || v.offploid(i) == 2) && a(i, 1) != b(i, 1)) return false;
    if (v.numcandidate(2) > 0 && a(i, 2) != b(i, 2)) return false;
  }
  return true;
}

bool DuplicateTest::equal(const ConfigRecord& q) {
  const auto& v = variables;
  if (!prepared_) prepare();
  if (!precheck(q)) return false;
  convertconfig(q, 2, unpacked_);
  const auto& c = c_.indivloc;
  const auto& t = unpacked_.indivloc;
  const bool movecheck = mode_ == 2 && moved_.size() >= 2;
  bool first = true;
  for (const auto& g : groups_) {
    if (v.numsex == 1) {
      for (const std::int32_t i : g)
        if ((c(i, 1) == c(i, 2)) != (t(i, 1) == t(i, 2))) return false;
    }
    if (v.numsex == 2 && v.allmonogamy == 1) {
      for (const std::int32_t i : g)
        if (t(i, 1) != t(g[0], 1)) return false;
    } else if (movecheck) {
      if (first) {
        if (v.chkidx1 != v.chkidx2 && v.haplodiploid == 0 && !movedalike()) return false;
        if (!partitionalike(moved_)) return false;
      }
    } else if (g.size() >= 2 && !partitionalike(g)) {
      return false;
    }
    if (!parentsalike(g)) return false;
    first = false;
  }
  return true;
}

}  // namespace

std::int32_t archivesize() {
  return static_cast<std::int32_t>(annealvariables.configarchive.size());
}

std::int32_t charactervalue(const ConfigView& config, [[maybe_unused]] std::int32_t count) {
  const auto& v = variables;
  const auto& loc = config.indivloc;
  const std::int32_t n = v.smplsize;
  const std::int32_t col = v.allmonogamy == 1 && v.numsex == 2 ? 1 : 3;
  // Canonical numbers by first appearance; the table covers the largest label read.
  std::int32_t top = 0;
  for (std::int32_t i = 1; i <= n; ++i) top = std::max(top, loc(i, col));
  FArray<std::int32_t, 1> canon{"canonical labels"};
  canon.allocate(Bounds(0, std::max(top, 0)));
  FArray<std::uint32_t, 1> c{"canonical numbers"};
  c.allocate(Bounds(0, n));
  std::uint32_t next = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t label = std::max(loc(i, col), 0);
    auto& k = canon(label);
    if (k == 0) k = static_cast<std::int32_t>(++next);
    c(i) = static_cast<std::uint32_t>(k);
  }
  // Alternating weighted sum in 32-bit arithmetic with wrap-around.
  const std::int32_t m = n - n % 2;
  std::uint32_t s = 0;
  for (std::int32_t i = 1; i <= m; ++i) {
    const std::uint32_t term = static_cast<std::uint32_t>(i) * c(i);
    s = i % 2 == 1 ? s + term : s - term;
  }
  if (n % 2 == 1) s += static_cast<std::uint32_t>(n) * c(n);
  return static_cast<std::int32_t>(s - c(n));
}

ConfigRecord newconfig(const ConfigView& c, std::int32_t count) {
  const auto& v = variables;
  ConfigRecord r;
  stoponoutofmemory("NewConfig", [&] {
    packcolumn(r.patrow, c.indivloc, 1);
    if (!bothmonogamous()) packcolumn(r.matrow, c.indivloc, 2);
    if (keepsclusters()) packcolumn(r.clusrow, c.indivloc, 3);
    if (v.numcandidate(1) >= 1) packparents(r.dadprnt, c.inferparent, 1);
    if (v.numcandidate(2) >= 1) packparents(r.mumprnt, c.inferparent, 2);
    r.logl = c.logl;
    r.numclus = static_cast<std::int16_t>(count);
    r.signature = charactervalue(c, count);
  });
  return r;
}

void appendreadconfig(std::list<ConfigRecord>& list, const ConfigView& c, std::int32_t col) {
  const auto& v = variables;
  std::int32_t count = 0;
  for (std::int32_t i = 1; i <= v.smplsize; ++i) count = std::max(count, c.indivloc(i, col));
  list.push_back(newconfig(c, count));
}

double convertconfig(const ConfigRecord& r, std::int32_t mode, ConfigView& out) {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  const auto& t = out.indivloc;
  for (std::int32_t i = 1; i <= n; ++i) t(i, 1) = unpackconfig(r.patrow(i));
  if (keepsclusters()) {
    for (std::int32_t i = 1; i <= n; ++i) t(i, 2) = unpackconfig(r.matrow(i));
    if (mode == 1)
      for (std::int32_t i = 1; i <= n; ++i) t(i, 3) = unpackconfig(r.clusrow(i));
  } else if (bothmonogamous()) {
    // One full-sib family per father: he is the mother's mate and the cluster.
    for (std::int32_t i = 1; i <= n; ++i) t(i, 2) = t(i, 1);
    if (mode == 1)
      for (std::int32_t i = 1; i <= n; ++i) t(i, 3) = t(i, 1);
  } else {
    // One monogamous sex: the cluster is the family of the other sex.
    for (std::int32_t i = 1; i <= n; ++i) t(i, 2) = unpackconfig(r.matrow(i));
    if (mode == 1) {
      const std::int32_t from = v.monogamy(1) == 1 ? 2 : 1;
      for (std::int32_t i = 1; i <= n; ++i) t(i, 3) = t(i, from);
    }
  }
  if (mode == 1 || v.numcandidate(1) > 0) unpackparents(r.dadprnt, out.inferparent, 1);
  if (mode == 1 || v.numcandidate(2) > 0) unpackparents(r.mumprnt, out.inferparent, 2);
  out.logl = r.logl;
  return out.logl;
}

void archiveconfigadd(const ConfigView& c, std::int32_t mode, std::int32_t count) {
  const auto& v = variables;
  auto& a = annealvariables;
  const double logl = c.logl;
  auto& list = a.configarchive;
  if (list.empty()) {
    list.push_back(newconfig(c, count));
    return;
  }
  if (mode != 3) {
    // Only records strictly inside (logl - R, logl + R) can be equal.
    double window = -1e-5 * logl;
    const double cap = v.fulllikelihoodmethodq == 1 ? 10.0 : 0.1;
    if (window > cap || std::isnan(window)) window = cap;
    if (v.numsex == 1) window = std::max(window, 5.0 * v.priortype + 0.5);
    if (list.front().logl >= logl - window) {
      DuplicateTest test(c, mode, count);
      for (auto q = list.begin(); q != list.end() && q->logl >= logl - window; ++q)
        if (q->logl > logl - window && q->logl < logl + window && test.equal(*q)) return;
    }
  }
  linkrecord(newconfig(c, count));
  if (mode != 3) capsize();
  configwork::checkallscratchclear("ArchiveConfigAdd");
}

void archiveconfigremove() {
  auto& list = annealvariables.configarchive;
  const double floor = variables.minloglikelihood;
  if (list.empty() || list.back().logl >= floor) return;
  if (list.front().logl < floor) {
    archiveconfigremoveall();
    return;
  }
  auto cut = std::next(list.begin());
  while (cut != list.end() && cut->logl >= floor) ++cut;
  list.erase(cut, list.end());
}

void archiveconfigremoveall() {
  auto& a = annealvariables;
  a.configarchive.clear();
}

}  // namespace vorpel
