// Archive summaries: the list of archived configurations, and, with every
// record weighted by its likelihood relative to the best, the parent pairs of
// each offspring, the distributions of family counts and sizes, and the
// selfing probability of each offspring.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "anneal/anneal.hpp"
#include "config/config.hpp"
#include "config/prior.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/outputfile.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/configrecord.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "control/text.hpp"
#include "results/resultstage.hpp"

namespace vorpel {

namespace {

// One listed parent pair of an offspring and its accumulated weight.
struct ParentPair {
  // Candidate numbers; 0 means that no candidate is assigned and is written as "*" or "#".
  std::int32_t father = 0, mother = 0;
  double weight = 0.0;
};

// Most parent pairs listed per offspring.
constexpr std::size_t kMaxPairs = 10;

// The statistics of one pass over the archive.
struct Summary {
  // column(c, j): column j = 1..7 of the distribution at count c = 1..(3 - numsex) n.
  FArray<float, 2> column;
  FArray<double, 1> selfing;                 // per offspring 1..n
  FArray<std::vector<ParentPair>, 1> pairs;  // per offspring 1..n
  // One weight per record in archive order; sibdyadfiles receives them together with their sum.
  std::vector<double> weights;
  // Sum of the weights, the divisor that turns the accumulated sums into probabilities when the
  // files are written.
  double W = 0.0;
};

// Monogamy in both sexes ties each father to one mother, so the callers can reuse the paternal
// count for the mothers and take one mate per parent without building families.
bool dioeciousmonogamous() {
  const auto& v = variables;
  return v.numsex == 2 && v.monogamy(1) == 1 && v.monogamy(2) == 1;
}

// Adds x at count c of column j (counts outside the column are dropped).
void addat(Summary& s, int j, std::int32_t c, float x) {
  if (c >= 1 && c <= s.column.ubound(1)) s.column(c, j) += x;
}

// Numbers of paternal, maternal and full-sib families of the record in offtgt.
void familycounts(Summary& s, double w) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  const auto& t = v.offtgt;
  const bool haploids = v.smplsizedh(1) > 0;
  FArray<std::int32_t, 1> count = farray_of<std::int32_t, 1>(2);
  count.fill(0);
  // The highest family number serves as the number of families, which holds only while offtgt
  // numbers the families of a column from 1 without gaps.
  for (std::int32_t c = 1; c <= 2; ++c)
    for (std::int32_t i = 1; i <= n; ++i) count(c) = std::max(count(c), t(i, c));
  const float wf = static_cast<float>(w);
  if (haploids) {
    // Haploid sons have no father: the fathers of the diploid offspring count.
    FArray<std::uint8_t, 1> seen;
    seen.allocate(Bounds(0, count(1)));
    seen.fill(0);
    std::int32_t distinct = 0;
    for (std::int32_t i = 1; i <= n; ++i)
      if (v.offploid(i) == 2 && seen(t(i, 1))++ == 0) ++distinct;
    // With haploid offspring only there is no father to count, so the record adds nothing to
    // column 1.
    if (v.smplsizedh(2) > 0) addat(s, 1, distinct, wf);
  } else {
    addat(s, 1, count(1), wf);
  }
  // Under monogamy in both sexes the paternal and maternal families coincide. Haploid sons break
  // this because they have a mother but no father, so the maternal numbers are then used directly.
  addat(s, 2, dioeciousmonogamous() && !haploids ? count(1) : count(2), wf);

  // Shortcuts come first: haploid offspring share only a mother, so their maternal families are
  // the full-sib families, and a monogamous sex has one mate, so each of its families is one
  // full-sib family. Without such a rule the distinct father-mother combinations must be counted.
  std::int32_t fullsib = 0;
  if (v.numsex == 2 && v.smplsizedh(2) == 0)
    fullsib = count(2);
  else if (v.numsex == 2 && v.monogamy(1) == 1)
    fullsib = count(1);
  else if (v.numsex == 2 && v.monogamy(2) == 1)
    fullsib = count(2);
  else {
    // Offspring with equal keys are full sibs. Sorting comes first because unique removes only
    // adjacent repeats: keys 7, 3, 7 sort to 3, 7, 7 and leave 2 families.
    FArray<std::int64_t, 1> keys;
    findfsfamilyid(view(v.offtgt), keys);
    std::vector<std::int64_t> sorted(keys.storage().begin(), keys.storage().end());
    std::sort(sorted.begin(), sorted.end());
    fullsib = static_cast<std::int32_t>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
  }
  addat(s, 3, fullsib, wf);
}

// Offspring per father and per mother of the record, from its sibship sizes.
void sibshipcolumns(Summary& s, double w) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  std::array<std::int32_t, 2> numfamily{0, 0};
  for (std::int32_t i = 1; i <= n; ++i)
    for (std::int32_t c = 1; c <= 2; ++c) {
      // A monoecious species counts the families of both columns as one.
      std::int32_t& most = v.numsex == 1 || c == 1 ? numfamily[0] : numfamily[1];
      most = std::max(most, v.offtgt(i, c));
    }
  if (v.numsex == 1) numfamily[1] = numfamily[0];
  // The sizes are then read from the shared v.sibshipsizedist, where entry (z, sex) is taken as
  // the number of families with z offspring, so this call must precede the loop for each record.
  sibshipsize(unpackedconfig(), numfamily, 2);
  for (std::int32_t sex = 1; sex <= v.numsex; ++sex) {
    // T is the number of families the record's weight is shared among. Three families of size 1
    // and one of size 2 with w = 0.5 give T = 4 and a share of 0.125, hence 0.375 at count 1 and
    // 0.125 at count 2.
    std::int64_t T = 0;
    for (auto z = v.sibshipsizedist.lbound(1); z <= v.sibshipsizedist.ubound(1); ++z) T += v.sibshipsizedist(z, sex);
    // Without families there is nothing to share, and the division below would be by zero.
    if (T <= 0) continue;
    const float share = static_cast<float>(w / static_cast<double>(T));
    for (std::int32_t j = 1; j <= n && j <= v.sibshipsizedist.ubound(1); ++j)
      if (const std::int32_t c = v.sibshipsizedist(j, sex); c > 0) addat(s, 3 + sex, j, static_cast<float>(c) * share);
  }
  // sibshipsizedist has a single column here, so the mothers' column repeats the fathers'. It is
  // an assignment, not an addition, so repeating it for each record does not count anything twice.
  if (v.numsex == 1)
    for (auto c = s.column.lbound(1); c <= s.column.ubound(1); ++c) s.column(c, 5) = s.column(c, 4);
}

// Mates per male and per female of the record, cluster by cluster.
void matecolumns(Summary& s, double w) {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  // Each parent has exactly one mate, so the whole weight goes to count 1 and no family table is
  // needed.
  if (dioeciousmonogamous()) {
    addat(s, 6, 1, static_cast<float>(w));
    addat(s, 7, 1, static_cast<float>(w));
    return;
  }
  FArray<double, 1> key = farray_of<double, 1>(n);
  FArray<std::int32_t, 1> order = farray_of<std::int32_t, 1>(n);
  // Sorting by cluster number makes the members of a cluster adjacent, which the run search below
  // relies on. The keys are double because indexx sorts doubles.
  for (std::int32_t i = 1; i <= n; ++i) key(i) = v.offtgt(i, 3);
  indexx(n, key, order);
  for (std::int32_t r = 1; r <= n; ++r) {
    const std::int32_t i = order(r);
    for (std::int32_t j = 1; j <= 3; ++j) a.indivloc1(r, j) = v.offtgt(i, j);
    a.indivloc1(r, 4) = i;
  }
  // Males and females by their number of mates 0..n + 1.
  FArray<std::int64_t, 1> males, females;
  males.allocate(Bounds(0, n + 1));
  females.allocate(Bounds(0, n + 1));
  males.fill(0);
  females.fill(0);
  for (std::int32_t first = 1; first <= n;) {
    // Finds the run of rows with the same cluster number: clusters 1, 1, 2 give the runs 1..2 and
    // 3..3. The test on last must stay in front, as it keeps row n + 1 from being read.
    std::int32_t last = first;
    while (last < n && a.indivloc1(last + 1, 3) == a.indivloc1(first, 3)) ++last;
    const std::int32_t m = last - first + 1;
    // Narrows the shared indivorder to the m entries from first, this cluster's rows, for the
    // familybuild call.
    v.indivorder = view(v.number1tgt, first, m);
    std::int32_t count = 0, largest = 0;
    familybuild(view(a.indivloc1), 0, m, 1, count, largest, 1, 0, 0, 0);
    // nparent and nchild now describe this cluster alone. A mate is a partner with at least one
    // shared child, however many there are: child counts 2, 0, 1 over three mothers make two
    // mates.
    for (std::int32_t f = 1; f <= v.nparent(1); ++f) {
      std::int32_t mates = 0;
      for (std::int32_t g = 1; g <= v.nparent(2); ++g) mates += v.nchild(f, g) > 0 ? 1 : 0;
      ++males(std::min(mates, n + 1));
    }
    for (std::int32_t g = 1; g <= v.nparent(2); ++g) {
      std::int32_t mates = 0;
      for (std::int32_t f = 1; f <= v.nparent(1); ++f) mates += v.nchild(f, g) > 0 ? 1 : 0;
      ++females(std::min(mates, n + 1));
    }
    first = last + 1;
  }
  // Puts the full view back, since indivorder is shared and would otherwise keep the window of the
  // last cluster.
  v.indivorder = view(v.number1tgt);
  // Spreads w over the parents of one sex. Parents without a mate count in S but have no row, so a
  // column can gain less than w from a record.
  auto add = [&](int j, const FArray<std::int64_t, 1>& counter) {
    std::int64_t S = 0;
    for (std::int32_t k = 0; k <= n + 1; ++k) S += counter(k);
    if (S <= 0) return;
    const float share = static_cast<float>(w / static_cast<double>(S));
    for (std::int32_t k = 1; k <= n + 1; ++k)
      if (counter(k) > 0) addat(s, j, k, static_cast<float>(counter(k)) * share);
  };
  add(6, males);
  add(7, females);
}

// The record's parent pair of every offspring added to its list.
void parentpairs(Summary& s, double w) {
  const auto& v = variables;
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    // Takes the assigned candidate or the known parent, whichever number is larger. The floor of 0
    // makes all codes for "no parent" equal, so they meet in one pair instead of several.
    const std::int32_t f = std::max({v.prnttgt(i, 1), v.indivparent(i, 1), 0});
    const std::int32_t m = std::max({v.prnttgt(i, 2), v.indivparent(i, 2), 0});
    // The list fills in archive order, not by weight, so the listed probabilities of an offspring
    // can sum to less than 1.
    auto& list = s.pairs(i);
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const ParentPair& p) { return p.father == f && p.mother == m; });
    // A listed pair keeps gaining weight; only new pairs beyond the tenth are refused.
    if (it != list.end())
      it->weight += w;
    else if (list.size() < kMaxPairs)
      list.push_back({f, m, w});
  }
}

// The lines of one record in ".ConfigArchive".
void configarchivelines(fio::RecordWriter& out, std::int32_t k, double logl) {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  out.text("Config#," + itoc(k) + ",LogLikelihood," + trimboth(fio::fmt_es(logl, 18, 10))).endrecord();
  out.line("OffspringID,FatherID,MotherID,ClusterIndex");
  // Family names by first meeting; one map and one counter for both columns
  // of a monoecious species.
  FArray<std::map<std::int32_t, std::string>, 1> names = farray_of<std::map<std::int32_t, std::string>, 1>(2);
  FArray<std::int32_t, 1> counter = farray_of<std::int32_t, 1>(2);
  counter.fill(0);
  FArray<std::string, 2> label = farray_of<std::string, 2>(n, 2);
  for (std::int32_t s = 1; s <= 2; ++s) {
    const std::int32_t slot = v.numsex == 1 ? 1 : s;
    for (std::int32_t i = 1; i <= n; ++i) {
      // Only column 1 is concerned: a haploid offspring has a mother, who is named as usual when s
      // is 2.
      if (s == 1 && v.smplsizedh(1) > 0 && v.offploid(i) != 2) {
        label(i, 1) = "*-";
        continue;
      }
      // The first offspring met in a family fixes its name, and later members look it up. Only
      // families without a candidate advance the counter, so an unnamed, a named and another
      // unnamed family use the numbers 1 and 2 with no gap.
      const std::int32_t f = v.offtgt(i, s);
      auto it = names(slot).find(f);
      if (it == names(slot).end()) {
        const std::int32_t c = std::max(v.prnttgt(i, s), v.indivparent(i, s));
        const std::string name = c > 0 ? trimboth(v.cndparentid(c, s)) : trim(v.sexid(s)) + itoc(++counter(slot));
        it = names(slot).emplace(f, name).first;
      }
      label(i, s) = it->second;
    }
  }
  std::map<std::int32_t, std::int32_t> cluster;
  for (std::int32_t i = 1; i <= n; ++i) {
    // Clusters are renumbered by first appearance: 5, 2, 5 become 1, 2, 1. The size is read before
    // the insertion, and a cluster already in the map keeps its number.
    const std::int32_t c =
        cluster.try_emplace(v.offtgt(i, 3), static_cast<std::int32_t>(cluster.size()) + 1).first->second;
    out.text(trimboth(v.offspringid(i)) + "," + label(i, 1) + "," + label(i, 2) + "," + itoc(c)).endrecord();
  }
}

void writeparentpairs(const Summary& s) {
  const auto& v = variables;
  fio::RecordWriter out(outputfile(".ParentPair"));
  out.line("OffspringID,InferredDad,InferredMum,Probability");
  // For two sexes a missing father reads "*" and a missing mother "#"; for one sex both read "#",
  // as no column number is below numsex.
  auto name = [&](std::int32_t c, std::int32_t sex) {
    if (c > 0) return trimboth(v.cndparentid(c, sex));
    return std::string(sex < v.numsex ? "*" : "#");
  };
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    if (v.offploid(i) == 1) continue;
    const auto& list = s.pairs(i);
    if (list.empty()) continue;
    const auto m = static_cast<std::int32_t>(list.size());
    // A view counted from 1, matching the positions that indexx puts in order.
    const auto pair = view(std::span<const ParentPair>(list));
    FArray<double, 1> key = farray_of<double, 1>(m);
    FArray<std::int32_t, 1> order = farray_of<std::int32_t, 1>(m);
    // indexx sorts upwards, so the negative sign brings the most probable pair first.
    for (std::int32_t k = 1; k <= m; ++k) key(k) = -(pair(k).weight / s.W);
    indexx(m, key, order);
    for (std::int32_t r = 1; r <= m; ++r) {
      const ParentPair& p = pair(order(r));
      const double prob = p.weight / s.W;
      // Stopping is enough because the pairs come in falling probability, so the remaining ones
      // are below 0.01 too.
      if (prob < 0.01) break;
      out.text(trimboth(v.offspringid(i)) + "," + name(p.father, 1) + "," + name(p.mother, 2) + ",");
      out.put("F7.4", prob).endrecord();
    }
  }
  out.finish("ArchiveConfigWrite");
}

void writedistribution(Summary& s) {
  const auto& v = variables;
  const float W = static_cast<float>(s.W);
  std::int32_t last = 0;
  for (int j = 1; j <= 7; ++j)
    for (std::int32_t c = 1; c <= s.column.ubound(1); ++c) {
      // Divides in place, so the sums become frequencies here; call this once, after the last
      // record has been added.
      s.column(c, j) /= W;
      // The table ends at the highest count, up to n, that has a frequency above 0 in at least one
      // column.
      if (s.column(c, j) > 0.0f && c <= v.smplsize) last = std::max(last, c);
    }
  fio::RecordWriter out(outputfile(".Distribution"));
  out.put("A6", "Number");
  for (const char* h : {"Fre(#PaternalFamily)", "Fre(#MaternalFamily)", "Fre(#FullSib-Family)", "Fre(#Child/Father)",
                        "Fre(#Child/Mather)", "Fre(#Mating/Male)", "Fre(#Mating/Female)"})
    out.put("A21", h);
  out.endrecord();
  for (std::int32_t c = 1; c <= last; ++c) {
    out.put("I6", c);
    for (int j = 1; j <= 7; ++j) out.put("F21.4", s.column(c, j));
    out.endrecord();
  }
  out.finish("ArchiveConfigWrite");
}

// The probability is the weight of the records in which the offspring is selfed, divided by the
// total: weights 1 and 0.25 with selfing only in the second give 0.25 / 1.25 = 0.2.
void writeselfer(const Summary& s) {
  const auto& v = variables;
  fio::RecordWriter out(outputfile(".Selfer"));
  out.line("OffspringID,Probability");
  for (std::int32_t i = 1; i <= v.smplsize; ++i)
    out.text(trimboth(v.offspringid(i)) + ",").put("F6.3", s.selfing(i) / s.W).endrecord();
  out.finish("ArchiveConfigWrite");
}

}  // namespace

void archiveconfigwrite() {
  auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  // With no records W would stay 0 and the divisions by it would fail, so no file is written at
  // all, the dyad and parentage files included.
  if (a.configarchive.empty()) return;
  FArray<std::int32_t, 2> known;
  Summary s;
  stoponoutofmemory("ArchiveConfigWrite", [&] {
    known.allocate(n, 2);
    // There are n rows for two sexes and 2n for one, where both parent columns are pooled: 100
    // offspring give 100 or 200 rows.
    s.column.allocate((3 - v.numsex) * n, 7);
    s.column.fill(0.0f);
    s.selfing.allocate(n);
    s.selfing.fill(0.0);
    s.pairs.allocate(n);
    if (!v.sibshipsizedist.allocated()) v.sibshipsizedist.allocate(Bounds(0, (3 - v.numsex) * n), v.numsex);
    // matecolumns writes rows 1..n and columns 1..4 of this shared array, so it must hold at least
    // n rows.
    if (a.indivloc1.ubound(1) < n) a.indivloc1.reallocate(n, 4);
  });
  // A copy of the known parents, because mergeparentage works on the shared indivparent and each
  // record must start from the same state.
  for (std::int32_t sex = 1; sex <= 2; ++sex)
    for (std::int32_t i = 1; i <= n; ++i) known(i, sex) = v.indivparent(i, sex);
  auto restore = [&] {
    for (std::int32_t sex = 1; sex <= 2; ++sex)
      for (std::int32_t i = 1; i <= n; ++i) v.indivparent(i, sex) = known(i, sex);
  };
  const bool pairs = v.numcandidate(1) >= 1 && v.numcandidate(2) >= 1;
  const bool selfing = selfingmodel();

  // The pointer stays empty except in process 0, which alone writes this file; the other processes
  // still run the loop because they need the weights and W later.
  std::unique_ptr<fio::RecordWriter> archive;
  if (v.threadid == 0) {
    archive = std::make_unique<fio::RecordWriter>(outputfile(".ConfigArchive"));
    archive->line("Archived Configurations with corresponding log likelihood");
  }
  if (v.displayq == 1) screenline("Output archived configurations and summary statistics...");
  std::int32_t ticks = 0;
  std::int32_t k = 0;
  for (ConfigRecord& r : a.configarchive) {
    ++k;
    if (v.displayq == 1) writeprogress(ticks, 1);
    // Must come before mergeparentage, or parents merged for the previous record would carry over
    // into this one.
    restore();
    ConfigView unpacked = unpackedconfig();
    // Unpacks the record into the shared arrays that the statistics below read, and returns its
    // log likelihood.
    const double logl = convertconfig(r, 1, unpacked);
    // The family likelihood of the sibling dyads' test families, after this
    // loop, reads the candidates assigned in the record unpacked last.
    v.inferparentprt = view(v.prnttgt);
    mergeparentage(unpacked);
    // Weight relative to the best configuration: 1 at equal likelihood, about 0.135 when logl is 2
    // lower. Subtracting before exp matters, since exp of a log likelihood such as -5000 alone
    // would underflow to 0.
    const double w = std::exp(logl - v.btloglikelihood);
    s.W += w;
    s.weights.push_back(w);
    // The same family number in both parent columns means one parent in both roles.
    if (selfing)
      for (std::int32_t i = 1; i <= n; ++i)
        if (v.offtgt(i, 1) == v.offtgt(i, 2)) s.selfing(i) += w;
    familycounts(s, w);
    sibshipcolumns(s, w);
    matecolumns(s, w);
    if (pairs) parentpairs(s, w);
    if (archive) configarchivelines(*archive, k, logl);
  }
  if (v.displayq == 1 && ticks > 0) screenline(v.blkln);
  if (archive) archive->finish("ArchiveConfigWrite");
  archive.reset();
  // Undoes the merge of the last record, so the known parents are back before the dyad and
  // parentage files are made.
  restore();

  if (v.threadid == 0) {
    if (pairs) writeparentpairs(s);
    writedistribution(s);
    if (selfing) writeselfer(s);
  }
  // Outside the test on threadid, so each process makes these calls; a call made by process 0
  // alone would change that.
  if (v.compdyadprob == 1) {
    sibdyadfiles(s.weights, s.W);
    parentagefiles();
  }
}

}  // namespace vorpel
