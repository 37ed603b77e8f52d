// Sibling dyad files: for every pair of offspring the archive-weighted
// probability that they are full sibs and that they are half sibs, refined
// by the likelihood of the pair alone where known and assigned parents leave
// the relationship open.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/outputfile.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "likelihood/likelihood.hpp"
#include "prep/pairmatrix.hpp"
#include "results/familyprob.hpp"
#include "results/resultstage.hpp"

namespace vorpel {

namespace {

// The family rows of one record, read packed: equal packed values are equal
// family numbers.
struct PackedRows {
  const FArray<std::int16_t, 1>* father;
  const FArray<std::int16_t, 1>* mother;
  const FArray<std::int16_t, 1>* cluster;
};

PackedRows packedrows(const ConfigRecord& r) {
  const auto& v = variables;
  const bool bothmono = v.numsex == 2 && v.anymonogamy == 1 && v.monogamy(1) == 1 && v.monogamy(2) == 1;
  PackedRows p{&r.patrow, r.matrow.allocated() ? &r.matrow : &r.patrow, nullptr};
  if (r.clusrow.allocated())
    p.cluster = &r.clusrow;
  else if (bothmono)
    p.cluster = &r.patrow;
  else
    p.cluster = v.monogamy(1) == 1 ? p.mother : p.father;
  return p;
}

// Adds w to rows(r, j), relationship r = 1..3 of every j > i, by the rules of the species.
void accumulate(std::int32_t i, const PackedRows& p, double w, FArray<double, 2>& rows) {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  const auto& F = *p.father;
  const auto& M = *p.mother;
  const auto& C = *p.cluster;
  const int hsm = v.haplodiploid == 1 ? 3 : 2;
  const bool idip = v.offploid(i) == 2;
  const bool haploids = v.smplsizedh(1) > 0;
  for (std::int32_t j = i + 1; j <= n; ++j) {
    const bool jdip = v.offploid(j) == 2;
    const bool samef = F(i) == F(j), samem = M(i) == M(j), samec = C(i) == C(j);
    int r = 0;
    if (v.numsex == 1) {
      if (samef && samem)
        r = 1;
      else if (F(i) == M(j) || M(i) == F(j) || samef || samem)
        r = 2;
    } else if (v.monogamy(1) == 1 && v.monogamy(2) == 1) {
      r = samef ? 1 : 0;
    } else if (!idip) {
      if (samem) r = jdip ? hsm : 1;
    } else if (v.monogamy(1) == 1) {
      if (jdip && samef)
        r = 1;
      else if (samem)
        r = hsm;
    } else if (v.monogamy(2) == 1) {
      if (jdip)
        r = samem ? 1 : (samef ? 2 : 0);
      else if (samem)
        r = hsm;
    } else if (samec) {
      if ((!haploids || jdip) && samef)
        r = samem ? 1 : 2;
      else if (samem)
        r = hsm;
    }
    if (r > 0) rows(r, j) += w;
  }
}

// Log likelihood of a test family: fathers and mothers given by the local
// parents of each listed offspring (a, father, mother), one full-sib family
// per distinct parent pair. Collective when parallelq = 1 (the dyad pass
// computes with parallelq = 0).
double testfamily(const std::vector<TestMember>& members) {
  return testpedigree(members, kImpossibleLogL);
}

bool sharedparent(const FArray<std::int32_t, 2>& a, std::int32_t i, std::int32_t j) {
  for (std::int32_t s = 1; s <= 2; ++s)
    if (a(i, s) > 0 && a(i, s) == a(j, s)) return true;
  return false;
}

// A known parent of offspring a is carried by b's families in the best
// configuration (parents from bestconfigparents); in a monoecious species a
// parent stands in either column.
bool carriesknown(const FArray<std::int32_t, 2>& parents, std::int32_t a, std::int32_t b) {
  const auto& v = variables;
  for (std::int32_t s = 1; s <= 2; ++s) {
    const std::int32_t c = v.indivparent(a, s);
    if (c < 1) continue;
    if (parents(b, s) == c || (v.numsex == 1 && parents(b, 3 - s) == c)) return true;
  }
  return false;
}

// The half-sib kind the best configuration gives the pair, as the slot of its
// likelihood weight: 2 a common mother, 3 a common father, 0 neither.
std::int32_t bestkind(std::int32_t i, std::int32_t j) {
  const auto& b = variables.btindivloc;
  const bool samef = b(i, 1) == b(j, 1), samem = b(i, 2) == b(j, 2);
  return samem && !samef ? 2 : (samef && !samem ? 3 : 0);
}

// One pair to write: full sibs (kind 0) or half sibs of a kind (1, 2).
struct Found {
  std::int32_t i = 0, j = 0, kind = 0;
  double P = 0.0;
};
constexpr std::size_t kFoundBytes = 20;

// The pairs found by every process, gathered to process 0 in rank order (one
// list per process, by rank from 0; empty lists elsewhere). All processes.
FArray<std::vector<Found>, 1> gatherfound(const std::vector<Found>& mine) {
  const std::int32_t P = std::max(variables.numthreads, 1);
  FArray<std::vector<Found>, 1> out;
  out.allocate(Bounds(0, P - 1));
  if (P == 1) {
    out(0) = mine;
    return out;
  }
  std::vector<std::uint8_t> send, recv;
  std::vector<std::size_t> counts;
  stoponoutofmemory("ArchiveConfigWrite", [&] { send.resize(mine.size() * kFoundBytes); });
  for (std::size_t k = 0; k < mine.size(); ++k) {
    std::uint8_t* at = send.data() + k * kFoundBytes;
    std::memcpy(at, &mine[k].i, 4);
    std::memcpy(at + 4, &mine[k].j, 4);
    std::memcpy(at + 8, &mine[k].kind, 4);
    std::memcpy(at + 12, &mine[k].P, 8);
  }
  stoponoutofmemory("ArchiveConfigWrite", [&] { par::gatherv(send.data(), send.size(), recv, counts, 0); });
  if (variables.threadid != 0) return out;
  const std::uint8_t* at = recv.data();
  for (std::size_t p = 0; p < std::min(out.size(), counts.size()); ++p) {
    out(p).resize(counts[p] / kFoundBytes);
    for (auto& f : out(p)) {
      std::memcpy(&f.i, at, 4);
      std::memcpy(&f.j, at + 4, 4);
      std::memcpy(&f.kind, at + 8, 4);
      std::memcpy(&f.P, at + 12, 8);
      at += kFoundBytes;
    }
  }
  return out;
}

// The text line and the binary record of one written pair.
void writepair(fio::RecordWriter& text, fio::UnformattedWriter& bin, const Found& f) {
  const auto& v = variables;
  text.text(trimboth(v.offspringid(f.i)) + "," + trimboth(v.offspringid(f.j)) + ",");
  if (f.kind > 0 && v.haplodiploid == 1) text.text(f.kind == 1 ? "PaternalSib," : "MaternalSib,");
  text.put("F6.3", f.P).endrecord();
  unsigned char rec[20];
  std::size_t len = 0;
  auto add = [&](const void* x, std::size_t n) {
    std::memcpy(rec + len, x, n);
    len += n;
  };
  add(&f.i, 4);
  add(&f.j, 4);
  if (f.kind > 0) add(&f.kind, 4);
  add(&f.P, 8);
  bin.write(rec, len);
}

// Process 0 writes the four files: rows are dealt to the processes in turn
// (row i to process (i - 1) mod P), so the lists are merged row by row.
void writefound(const FArray<std::vector<Found>, 1>& lists, bool halfsibs) {
  const auto& v = variables;
  fio::RecordWriter fstext(outputfile(".FullSibDyad"));
  fstext.line("OffspringID1,OffspringID2,Probability");
  fio::UnformattedWriter fsbin(outputfile(".FSDyadUF"));
  std::unique_ptr<fio::RecordWriter> hstext;
  std::unique_ptr<fio::UnformattedWriter> hsbin;
  if (halfsibs) {
    hstext = std::make_unique<fio::RecordWriter>(outputfile(".HalfSibDyad"));
    hstext->line(v.haplodiploid == 1 ? "OffspringID1,OffspringID2,Paternal/Maternal,Probability"
                                     : "OffspringID1,OffspringID2,Probability");
    hsbin = std::make_unique<fio::UnformattedWriter>(outputfile(".HSDyadUF"));
  }
  const auto P = static_cast<std::int32_t>(lists.size(1));
  // The next pair of each process's list to write, by rank from 0.
  FArray<std::size_t, 1> next;
  next.allocate(Bounds(0, P - 1));
  next.fill(0);
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    const std::int32_t p = (i - 1) % P;
    const auto& list = lists(p);
    for (; next(p) < list.size() && list[next(p)].i == i; ++next(p)) {
      const Found& f = list[next(p)];
      if (f.kind == 0)
        writepair(fstext, fsbin, f);
      else
        writepair(*hstext, *hsbin, f);
    }
  }
  fstext.finish("ArchiveConfigWrite");
  fsbin.finish("ArchiveConfigWrite");
  if (hstext) hstext->finish("ArchiveConfigWrite");
  if (hsbin) hsbin->finish("ArchiveConfigWrite");
}

}  // namespace

void sibdyadfiles(const std::vector<double>& weights, double W) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const bool halfsibs = v.allmonogamy != 1;
  const std::int32_t R = v.haplodiploid + 2;
  const std::int32_t Rd = v.allmonogamy == 1 ? 1 : R;

  // Test families carry only the known parents.
  setfamilystruc(n, 2);
  if (v.familymemtgt.size() < 2) v.familymemtgt.reallocate(2);
  const bool anyknown = v.numknownprnt(1) > 0 || v.numknownprnt(2) > 0;
  auto known = [&](std::int32_t i) { return anyknown && (v.indivparent(i, 1) >= 1 || v.indivparent(i, 2) >= 1); };
  auto alone = [&](std::int32_t i) { return known(i) ? testfamily({{i, 1, 1}}) : v.indivlogl(i); };
  // The parents the best configuration gives every offspring: a parent known
  // for one member is shared when the other member's family carries it.
  FArray<std::int32_t, 2> carried;
  if (anyknown) bestconfigparents(carried);
  auto shareparent = [&](std::int32_t i, std::int32_t j) {
    if (sharedparent(v.indivparent, i, j) || sharedparent(v.btinferparent, i, j)) return true;
    return anyknown && (carriesknown(carried, i, j) || carriesknown(carried, j, i));
  };

  if (v.displayq == 1) screenline("Computing sib dyad probabilities...");
  std::int32_t ticks = 0;
  // Rows are dealt to the processes in turn and each process computes the
  // likelihoods of its pairs alone: the values are those of a one-process
  // run, and no process waits on another per test family.
  const std::int32_t P = std::max(v.numthreads, 1), me = v.threadid;
  const std::int32_t parallelq = v.parallelq;
  v.parallelq = 0;
  std::vector<Found> found;
  // rows(r, j): the weight share of the records that relate i and j by r: 1
  // full sibs, 2 half sibs (paternal ones in a haplodiploid species), 3
  // maternal half sibs of a haplodiploid species.
  FArray<double, 2> rows;
  stoponoutofmemory("ArchiveConfigWrite", [&] { rows.allocate(3, n); });
  // Per pair, by relationship 0 unrelated, 1 full sibs, 2 common-mother and 3
  // common-father half sibs: the test families' log likelihoods L, whether
  // computed, and the probabilities m.
  FArray<double, 1> L, m;
  FArray<std::uint8_t, 1> done;
  L.allocate(Bounds(0, 3));
  m.allocate(Bounds(0, 3));
  done.allocate(Bounds(0, 3));
  for (std::int32_t i = 1; i <= n; ++i) {
    if ((i - 1) % P != me) {
      // Process 0 shows the ticks of the other processes' rows too.
      if (v.displayq == 1 && me == 0)
        for (std::int32_t j = i + 1; j <= n; ++j) writeprogress(ticks, 150);
      continue;
    }
    for (std::int32_t j = i + 1; j <= n; ++j)
      for (std::int32_t r = 1; r <= 3; ++r) rows(r, j) = 0.0;
    std::size_t k = 0;
    for (const ConfigRecord& r : a.configarchive) accumulate(i, packedrows(r), weights[k++], rows);
    for (std::int32_t j = i + 1; j <= n; ++j)
      for (std::int32_t r = 1; r <= 3; ++r) rows(r, j) /= W;
    double Li = 0.0;
    bool Lidone = false;
    for (std::int32_t j = i + 1; j <= n; ++j) {
      if (v.displayq == 1) writeprogress(ticks, 150);
      const auto row = column(rows, j);
      double d = 0.0;
      for (std::int32_t r = 1; r <= Rd; ++r) d = std::max(d, row(r));
      if (d < 0.001) continue;
      m.fill(1.0);
      // The likelihood weight of row 2 in a diploid species.
      double halfweight = 1.0;
      if (d > 0.1 && !shareparent(i, j)) {
        if (!Lidone) Li = alone(i), Lidone = true;
        L(0) = Li + alone(j);
        L(1) = testfamily({{i, 1, 1}, {j, 1, 1}});
        L(2) = L(3) = 0.0;
        done(0) = done(1) = 1;
        done(2) = done(3) = 0;
        std::int32_t firsthalf = 0;
        // A known parent makes the two half-sib kinds of a diploid pair
        // differ: both are weighed, and row 2 takes the kind the best
        // configuration gives the pair.
        const bool bothkinds = v.haplodiploid == 0 && (known(i) || known(j));
        if (halfsibs) {
          for (std::int32_t t = 1; t <= 2; ++t) {
            const std::int32_t o = 3 - t;
            const std::int32_t pt = v.indivparent(i, t), qt = v.indivparent(j, t);
            const std::int32_t po = v.indivparent(i, o), qo = v.indivparent(j, o);
            const bool sharet = pt >= 1 && pt == qt;
            const bool othersame = po == qo || po < 1 || qo < 1;
            if (sharet || !othersame || v.monogamy(o) != 0) continue;
            // Two parents of sex t and one of the other: slot 2 common mother, slot 3 common father.
            auto halfsib = [&](std::int32_t sex) {
              return sex == 1 ? testfamily({{i, 1, 1}, {j, 2, 1}}) : testfamily({{i, 1, 1}, {j, 1, 2}});
            };
            const std::int32_t slot = t + 1;
            if (firsthalf == 0) firsthalf = slot;
            L(slot) = halfsib(t);
            done(slot) = 1;
            if (v.haplodiploid == 1 && !known(i) && !known(j)) {
              L(o + 1) = halfsib(o);
              done(o + 1) = 1;
            }
            if (!bothkinds) break;
          }
        }
        double top = kImpossibleLogL;
        for (std::int32_t r = 0; r <= 3; ++r)
          if (done(r) != 0) top = std::max(top, L(r));
        double sum = 0.0;
        for (std::int32_t r = 0; r <= 3; ++r)
          if (done(r) != 0) sum += std::exp(L(r) - top);
        for (std::int32_t r = 0; r <= 3; ++r)
          if (done(r) != 0) m(r) = std::exp(L(r) - top) / sum;
        if (!bothkinds) {
          // The half-sib kind computed first (common mother whenever it qualifies).
          if (firsthalf > 0) halfweight = m(firsthalf);
        } else if (const std::int32_t kb = bestkind(i, j); kb > 0 && done(kb) != 0) {
          halfweight = m(kb);
        } else if (done(2) != 0 || done(3) != 0) {
          // Not half sibs in the best configuration: half sibs of either kind.
          halfweight = (done(2) != 0 ? m(2) : 0.0) + (done(3) != 0 ? m(3) : 0.0);
        }
      }
      const double fs = row(1) * m(1);
      if (fs >= 0.001) found.push_back({i, j, 0, fs});
      if (!halfsibs) continue;
      if (v.haplodiploid == 1) {
        // Paternal half sibs weigh by the common-father structure, maternal
        // ones by the common-mother structure.
        const double pat = row(2) * m(3), mat = row(3) * m(2);
        if (pat >= 0.001) found.push_back({i, j, 1, pat});
        if (mat >= 0.001) found.push_back({i, j, 2, mat});
      } else {
        const double hs = row(2) * halfweight;
        if (hs >= 0.001) found.push_back({i, j, 1, hs});
      }
    }
  }
  v.parallelq = parallelq;
  const auto lists = gatherfound(found);
  if (me == 0) writefound(lists, halfsibs);
  if (v.displayq == 1 && ticks > 49) screenwrite(v.blkln, v.lineform);
}

}  // namespace vorpel
