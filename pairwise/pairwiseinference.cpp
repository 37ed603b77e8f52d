// The pairwise sibship stage: every offspring pair of this process's block
// classified, the three pair files, the partner lists, the starting values.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/checkdata.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/mergefile.hpp"
#include "control/outputfile.hpp"
#include "control/packedstore.hpp"
#include "control/parallel.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/pairdyadvar.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "control/workshare.hpp"
#include "likelihood/likelihood.hpp"
#include "pairwise/pairwise.hpp"
#include "pairwise/partners.hpp"
#include "prep/dyadprob.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/pairmatrix.hpp"

namespace vorpel {

namespace {

// A pair file: its writer and the lines not yet written.
struct PairFile {
  std::string name;
  std::unique_ptr<fio::RecordWriter> out;
  std::string buffer;
};

// Lines are collected and written in blocks once a buffer exceeds this size.
constexpr std::size_t kPairBlock = 4800;

// Opens this process's part of a pair or parentage file; stops the run when it
// cannot be opened.
std::unique_ptr<fio::RecordWriter> openpart(const std::string& name) {
  auto out = std::make_unique<fio::RecordWriter>(name);
  if (!out->isopen()) {
    variables.errmsg(1) = "Invalid file path & name: " + name;
    stoponerror(1, "PairwiseInference");
  }
  return out;
}

void addline(PairFile& f, const std::string& line) {
  if (f.buffer.size() > kPairBlock) {
    f.out->line(f.buffer);
    f.buffer.clear();
  } else if (!f.buffer.empty()) {
    f.buffer += '\n';
  }
  f.buffer += line;
}

// The three pair files of this process by their unit: 10 full sibs, 11 half
// sibs, 12 clones.
struct PairFiles {
  PairFile fullsib, halfsib, clone;
  PairFile& ofunit(int unit) { return unit == 10 ? fullsib : (unit == 11 ? halfsib : clone); }
};

// Known parents of two offspring cleared for one pair and restored on every
// way out of its evaluation.
class KnownParentsCleared {
 public:
  KnownParentsCleared() = default;
  KnownParentsCleared(const KnownParentsCleared&) = delete;
  KnownParentsCleared& operator=(const KnownParentsCleared&) = delete;
  void clear(int i, int j) {
    auto& p = variables.indivparent;
    saved_ = {p(i, 1), p(i, 2), p(j, 1), p(j, 2)};
    i_ = i;
    j_ = j;
    p(i, 1) = p(i, 2) = p(j, 1) = p(j, 2) = -1;
  }
  ~KnownParentsCleared() {
    if (i_ == 0) return;
    auto& p = variables.indivparent;
    p(i_, 1) = saved_[0];
    p(i_, 2) = saved_[1];
    p(j_, 1) = saved_[2];
    p(j_, 2) = saved_[3];
  }

 private:
  int i_ = 0, j_ = 0;
  std::array<std::int32_t, 4> saved_{};
};

// The log likelihood of a small test family: kind 0 offspring i alone, 1 i and
// j full sibs, 2 paternal half sibs, 3 maternal half sibs.
double testfamily(int kind, int i, int j, double threshold) {
  auto& v = variables;
  if (!v.familymemtgt.allocated() || v.familymemtgt.size() < 2) v.familymemtgt.reallocate(2);
  for (int a = 1; a <= 2; ++a)
    for (int b = 1; b <= 2; ++b) v.nchild(a, b) = 0;
  v.familymemtgt(1) = static_cast<std::int16_t>(i);
  v.familymemtgt(2) = static_cast<std::int16_t>(j);
  switch (kind) {
    case 0:
      v.nparent(1) = v.nparent(2) = 1;
      v.nchild(1, 1) = 1;
      v.familystructure(1, 1) = view(v.familymemtgt, 1, 1);
      break;
    case 1:
      v.nparent(1) = v.nparent(2) = 1;
      v.nchild(1, 1) = 2;
      v.familystructure(1, 1) = view(v.familymemtgt, 1, 2);
      break;
    case 2:
      v.nparent(1) = 1;
      v.nparent(2) = 2;
      v.nchild(1, 1) = v.nchild(1, 2) = 1;
      v.familystructure(1, 1) = view(v.familymemtgt, 1, 1);
      v.familystructure(1, 2) = view(v.familymemtgt, 2, 1);
      break;
    default:
      v.nparent(1) = 2;
      v.nparent(2) = 1;
      v.nchild(1, 1) = v.nchild(2, 1) = 1;
      v.familystructure(1, 1) = view(v.familymemtgt, 1, 1);
      v.familystructure(2, 1) = view(v.familymemtgt, 2, 1);
      break;
  }
  v.numberfsfamily = 0;
  double value = kImpossibleLogL;
  familylikelihood(value, threshold, 1, 0, 0);
  return value;
}

bool hasknownparent(int i) {
  const auto& v = variables;
  return v.indivparent(i, 1) > 0 || v.indivparent(i, 2) > 0;
}

// Row state of the clone log likelihood: the row offspring's alleles per
// locus, the genotype codes of the previous row at the two-allele loci, and
// the previous row's ploidy.
struct CloneRow {
  FArray<std::int32_t, 2> alleles;
  FArray<std::int32_t, 1> prevcode;
  int prevploidy = 0;
  IdentityCoef coef;
};

void clonerowsetup(CloneRow& cr, int i) {
  auto& v = variables;
  auto& cache = simuvariables.clonedyadll;
  bool invalid = false;
  for (int l = 1; l <= v.numloci; ++l) {
    const int K = v.obsnumallele(l);
    if (K < 2) continue;
    std::int16_t g = 0;
    getgtype(g, v.indivgtype2(l), i, K, v.l23g);
    if (K == 2) {
      const int k = v.locus2loc(l);
      if (invalid || cr.prevploidy != v.offploid(i) || cr.prevcode(k) != g) {
        invalid = true;
        for (int c = 0; c <= 3; ++c) cache(c, k) = 1.0;
      }
      cr.prevcode(k) = g;
    }
    cr.alleles(1, l) = g > 0 ? v.genotypeid(1, g) : 0;
    cr.alleles(2, l) = g > 0 ? v.genotypeid(2, g) : 0;
  }
  cr.prevploidy = v.offploid(i);
}

// The clone log likelihood of row offspring i and partner j.
double clonelogl(CloneRow& cr, int i, int j) {
  auto& v = variables;
  auto& cache = simuvariables.clonedyadll;
  double sum = 0.0;
  for (int l = 1; l <= v.numloci; ++l) {
    const int K = v.obsnumallele(l);
    if (K < 2) continue;
    std::int16_t g = 0;
    getgtype(g, v.indivgtype2(l), j, K, v.l23g);
    const int c = std::min<int>(g, 3);
    if (K == 2 && cache(c, v.locus2loc(l)) <= 0.0) {
      sum += cache(c, v.locus2loc(l));
      continue;
    }
    const std::array<std::int32_t, 2> gi{cr.alleles(1, l), cr.alleles(2, l)};
    const std::array<std::int32_t, 2> gj{g > 0 ? v.genotypeid(1, g) : 0, g > 0 ? v.genotypeid(2, g) : 0};
    double term = 0.0;
    if (gi[0] > 0 && gj[0] > 0) {
      double t = 0.0;
      if (v.offploid(j) == 2) {
        compute_dyad_locus_logl(2, l, gi, gj, cr.coef, t, 0);
      } else {
        const double e = v.othererrorrate(l);
        const double eK = e / K;
        const int a = gj[0], a2 = gi[0];
        const auto& p = v.obsallelefre(l);
        t = a == a2 ? eK * eK + p(a) * (1.0 - e) * (1.0 - e + 2.0 * eK) : eK * ((1.0 - e) * (p(a) + p(a2)) + eK);
      }
      term = logx(t);
    } else if (gi[0] > 0 || gj[0] > 0) {
      double t = 0.0;
      probsinglegtype(0.0, v.offploid(j), l, gi[0] > 0 ? gi : gj, t);
      term = logx(t);
    }
    if (K == 2) cache(c, v.locus2loc(l)) = term;
    sum += term;
  }
  (void)i;
  return sum;
}

// The pair files opened in the order clones, half sibs, full sibs; process 0
// writes their header lines.
void openpairfiles(PairFiles& files) {
  const auto& v = variables;
  files.fullsib.name = partfilename(outputfile(".PairwiseFullSibDyad"));
  files.halfsib.name = partfilename(outputfile(".PairwiseHalfSibDyad"));
  files.clone.name = partfilename(outputfile(".PairwiseCloneDyad"));
  for (PairFile* f : {&files.clone, &files.halfsib, &files.fullsib}) f->out = openpart(f->name);
  if (v.threadid == 0) {
    files.clone.out->line("OffspringID1,OffspringID2");
    files.halfsib.out->line(v.haplodiploid == 1 ? "OffspringID1,OffspringID2,Paternal(P)/Maternal(M)"
                                                : "OffspringID1,OffspringID2");
    files.fullsib.out->line("OffspringID1,OffspringID2");
  }
}

// The work data of the pair loop: the clone row, the dyad tables when the
// pairs are scored from them, the simulated-offspring codes and the clone
// cache. Returns whether the dyad tables were set up.
bool preparepairwork(CloneRow& cr, int n2) {
  auto& v = variables;
  auto& sv = simuvariables;
  if (v.allowclone == 1) {
    cr.alleles.allocate(2, Bounds(0, v.numloci));
    cr.coef(7) = 1.0;
  }
  const bool tables = v.pairwiseoptionq == 0;
  if (tables) dyadtables(true);
  if (v.displayq == 1) screenline("Estimating sibship with pairwise approach...");
  auto& pd = pairdyadvar;
  pd.simoffgtype.reallocate(std::max(n2, 1));
  if (v.allowclone == 1 && n2 > 0) {
    if (!sv.clonedyadll.allocated()) sv.clonedyadll.allocate(Bounds(0, 3), n2);
    cr.prevcode.allocate(n2);
    cr.prevcode.fill(-99);
  }
  return tables;
}

// What the pair loop reads for every pair.
struct PairScoring {
  const FArray<double, 1>& unrel;
  bool tables = false;    // the dyad tables are set up
  bool matrices = false;  // the pair matrices hold the full- and half-sib values
  bool noknown = false;   // no offspring has a known parent
  PairStats start;
};

// The classes of pair (i, j) from its unrelated, full-sib, paternal and
// maternal half-sib log likelihoods and the known relationships; st gathers
// the statistics of the starting temperature.
std::array<int, 2> classifyonepair(const PairScoring& ps, CloneRow& cr, int i, int j,
                                   const std::array<std::int32_t, 2>& rowlabels, PairStats& st) {
  auto& v = variables;
  const auto& unrel = ps.unrel;
  const bool tables = ps.tables, matrices = ps.matrices;
  std::array<std::int32_t, 2> K{};
  sibknownexc(i, j, K, rowlabels);
  const bool computed = !(K[0] != 0 && K[1] != 0);
  double ur = kImpossibleLogL, fs = kImpossibleLogL, hs = kImpossibleLogL, mh = kImpossibleLogL;
  int b = v.offploid(i) + v.offploid(j);
  KnownParentsCleared guard;
  if (computed) {
    bool F = ps.noknown || (!hasknownparent(i) && !hasknownparent(j));
    if (!F && matrices && v.haplodiploid == 0 && unrel(i) < -1000.0 && unrel(j) < -1000.0 &&
        v.prbfspair(j, i) > kImpossiblePair && (!v.prbhspair.allocated() || v.prbhspair(j, i) > kImpossiblePair)) {
      guard.clear(i, j);
      F = true;
    }
    // Unrelated.
    if (K[0] > 0 || K[1] > 0) {
      ur = kImpossibleLogL;
    } else if (F) {
      ur = unrel(i) + unrel(j);
    } else {
      ur = (hasknownparent(i) ? testfamily(0, i, i, kImpossibleLogL) : unrel(i)) +
           (hasknownparent(j) ? testfamily(0, j, j, kImpossibleLogL) : unrel(j));
    }
    const double none = static_cast<double>(kImpossibleMark);
    // Full sibs.
    if (K[0] < 0 || K[1] < 0 || b == 3) {
      fs = kImpossibleLogL;
    } else if (F && matrices) {
      fs = v.prbfspair(j, i);
    } else {
      const double T = ps.start.reference == 2 ? none : ur;
      if (F && b == 4 && tables)
        compute_dyad_logl(1, j, fs, T);
      else
        fs = testfamily(1, i, j, T);
    }
    // Paternal half sibs.
    const bool knowndiffer1 =
        v.indivparent(i, 1) > 0 && v.indivparent(j, 1) > 0 && v.indivparent(i, 1) != v.indivparent(j, 1);
    // A known exclusion of a common father rules out paternal half sibs
    // only: it says nothing about a common mother.
    const bool excludedfather = K[0] < 0 || knowndiffer1;
    if (b < 4 || v.monogamy(1) == 1 || excludedfather) {
      hs = kImpossibleLogL;
    } else if (F && matrices) {
      hs = v.prbhspair(j, i);
    } else if (F && tables) {
      compute_dyad_logl(2, j, hs, none);
    } else {
      hs = testfamily(2, i, j, none);
    }
    // Maternal half sibs.
    const bool knowndiffer2 =
        v.indivparent(i, 2) > 0 && v.indivparent(j, 2) > 0 && v.indivparent(i, 2) != v.indivparent(j, 2);
    if (b == 2 || v.monogamy(2) == 1 || K[1] < 0 || knowndiffer2) {
      mh = kImpossibleLogL;
    } else if (v.monogamy(1) == 0 && F && v.haplodiploid == 0 && !excludedfather) {
      // Diploid, no known parents: both half-sib kinds have the same likelihood.
      mh = hs;
    } else if (F && matrices) {
      mh = v.haplodiploid == 1 ? v.prbmhsibpair(j, i) : v.prbhspair(j, i);
    } else {
      const double T = ps.start.reference == 3 ? none : std::max(hs, ur);
      if (F && b == 4 && tables)
        compute_dyad_logl(v.haplodiploid + 2, j, mh, T);
      else
        mh = testfamily(3, i, j, T);
    }
  }
  std::function<double()> clone;
  if (v.allowclone == 1) clone = [&] { return clonelogl(cr, i, j); };
  return classifypair(ur, hs, fs, mh, K[0], K[1], b, computed, clone, st);
}

// The pair loop over this process's contiguous block of pairs: each pair
// classified, written to its pair file and entered in the partner lists.
// Returns the progress counter.
std::int32_t classifypairs(const PairScoring& ps, CloneRow& cr, PairFiles& files, PartnerLists& partners,
                           PairStats& st) {
  auto& v = variables;
  auto& pd = pairdyadvar;
  const int n = v.smplsize;
  const int n2 = v.locus2.allocated() ? v.locus2(0) : 0;
  const int n3 = v.locus3.allocated() ? v.locus3(0) : 0;
  const std::int64_t npairs = static_cast<std::int64_t>(n) * (n - 1) / 2;
  std::int64_t lo = 0, hi = 0;
  par::block(npairs, lo, hi);
  std::int32_t interval = 1;
  if (v.numloci23 > 0)
    interval = static_cast<std::int32_t>(
                   std::round(static_cast<double>(n3 + 100 * n2) * 100000.0 / v.numloci23 / v.numloci23)) +
               1;
  std::int32_t counter = 0;

  std::int64_t rowfirst = 1;  // number of pair (i, i + 1)
  for (int i = 1; i < n && rowfirst <= hi; rowfirst += n - i, ++i) {
    const std::int64_t rowlast = rowfirst + (n - i) - 1;
    if (rowlast < lo) continue;
    // Row set-up at its first pair of this process.
    const std::string label = " Dyad:" + itoc(i) + "-";
    const std::string firstid = trim(v.offspringid(i)) + ",";
    if (ps.tables) setdyadlogl(i);
    if (v.allowclone == 1) clonerowsetup(cr, i);
    const std::array<std::int32_t, 2> rowlabels{v.knownsibship(i, 1), v.knownsibship(i, 2)};

    const int jfirst = static_cast<int>(i + 1 + std::max<std::int64_t>(0, lo - rowfirst));
    const int jlast = static_cast<int>(i + (std::min(rowlast, hi) - rowfirst) + 1);
    for (int j = jfirst; j <= jlast; ++j) {
      pd.setsimoffgtype = 0;
      if (v.displayq == 1) {
        if ((counter + 1) % interval == 0)
          writeprogress(counter, interval, label + itoc(j) + "    ");
        else
          ++counter;
      }
      const std::array<int, 2> cls = classifyonepair(ps, cr, i, j, rowlabels, st);

      // Output of the pair.
      const int unit = pairfileunit(cls);
      if (unit == 0) continue;
      std::string line = firstid + trim(v.offspringid(j));
      if (unit == 11 && v.haplodiploid == 1) line += cls[0] == 1 ? ",P" : ",M";
      addline(files.ofunit(unit), line);
      partners.add(i, j);
    }
  }
  return counter;
}

// The pair files flushed and closed, the files of kinds the data rule out
// deleted.
void closepairfiles(PairFiles& files, std::int32_t counter) {
  const auto& v = variables;
  for (PairFile* f : {&files.fullsib, &files.halfsib, &files.clone})
    if (!f->buffer.empty()) f->out->line(f->buffer);
  for (PairFile* f : {&files.clone, &files.halfsib, &files.fullsib}) f->out->finish("PairwiseInference");
  if (v.displayq == 1 && v.numloci > 0 && counter > 100000 / v.numloci)
    screenwrite(v.blkln.substr(0, std::min<std::size_t>(29, v.blkln.size())), v.lineform);
  if (v.allmonogamy == 1) opendeletefile(files.halfsib.name);
  if (v.allowclone != 1) opendeletefile(files.clone.name);
}

// The statistics summed over the processes (the differences exactly, the
// counts and weights are sums of quarters), the parts merged, then the
// starting temperature and prior. All processes.
void startingvalues(PairStats& st, ExactSum& d2, double w2, const FArray<double, 1>& unrel) {
  const auto& v = variables;
  const int n = v.smplsize;
  double w1 = st.w1;
  if (v.numthreads > 1) {
    par::barrier();
    st.d1.allreduce();
    d2.allreduce();
    std::array<double, 2> w{w1, w2};
    par::allreduce_sum_ordered(w.data(), 2);
    w1 = w[0];
    w2 = w[1];
    mergefile(4, 8);
  }
  const double d1 = st.d1.value();

  double dself = -1.0;
  if (selfingmodel() && n > 0) {
    FArray<double, 1> selfed{"selfed"};
    selfed.allocate(n);
    singleindivlikelihood(0.5, n, 0, selfed);
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) sum += std::fabs(unrel(i) - selfed(i));
    dself = sum / n;
  }
  const double t0 = starttemperature(d1, w1, d2.value(), w2, dself);
  updatelogprior();
  writemidresult6(t0);
}

}  // namespace

void pairwiseinference() {
  auto& v = variables;
  const int n = v.smplsize;
  const int n2 = v.locus2.allocated() ? v.locus2(0) : 0;

  // 1. Partner lists.
  PartnerLists partners(n);

  // 2. Unrelated log likelihoods.
  v.numberfsfamily = 0;
  if (n2 > 0) computegtypefre(1, n2);
  FArray<double, 1> unrel{"unrel"};
  unrel.allocate(std::max(n, 1));
  setfamilystruc(n, 2);
  singleindivlikelihood(0.0, n, 0, unrel);

  // 3. The pair files.
  PairFiles files;
  openpairfiles(files);

  // 4-7. Clone work data, dyad tables, simulated-offspring codes.
  CloneRow cr;
  const bool tables = preparepairwork(cr, n2);

  // 8. The pair loop.
  const PairScoring ps{unrel, tables, v.pairwiseoptionq == 1 && v.prbfspair.allocated(),
                       v.numknownprnt(1) == 0 && v.numknownprnt(2) == 0, pairstats()};
  PairStats st = ps.start;
  const std::int32_t counter = classifypairs(ps, cr, files, partners, st);

  // 9. Flush, close, delete.
  closepairfiles(files, counter);

  // 10. Dyad tables and clone work data released.
  if (ps.tables) dyadtables(false);
  pairdyadvar.simoffgtype.deallocate();

  // 11. Partner lists exchanged and filed.
  partners.exchange();

  // 12. Parentage with confidence levels and its two files.
  ExactSum d2;
  double w2 = 0.0;
  pairwiseparentage(unrel, d2, w2);

  // 13. Statistics over the processes, starting temperature and prior.
  startingvalues(st, d2, w2, unrel);
}

}  // namespace vorpel
