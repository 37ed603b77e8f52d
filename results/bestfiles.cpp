// Result files of the best configuration: clusters, full-sib families, the
// configuration in offspring and in sorted order, inbreeding and selfing,
// updated allele frequencies and marker error rates.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "control/console.hpp"
#include "control/fortran_io.hpp"
#include "control/outputfile.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "control/sorting.hpp"
#include "control/text.hpp"
#include "control/workshare.hpp"
#include "results/resultstage.hpp"

namespace vorpel {

namespace {

// An offspring ID right-justified in 20 characters.
std::string offid(std::int32_t k) {
  return rjust(trimboth(variables.offspringid(k)), 20);
}

// A number as trimmed fixed-point text (field width w before trimming).
std::string trimmed(double x, int w, int d) {
  return trimboth(fio::fmt_f(x, w, d));
}

// Needs setbestparentid to have filled bestparentid. The space and 20 characters make up the 21
// columns of the FatherID and MotherID headings.
void writelabels(fio::RecordWriter& out, std::int32_t k) {
  const auto& w = writevar;
  out.space(1).put("A20", w.bestparentid(k, 1)).space(1).put("A20", w.bestparentid(k, 2));
}

// Clone indices renumbered by first appearance over the offspring.
FArray<std::int32_t, 1> cloneindices() {
  const auto& v = variables;
  const auto& clone = writevar.cloneconfig;
  FArray<std::int32_t, 1> index{"index"};
  index.allocate(v.smplsize);
  std::map<std::int32_t, std::int32_t> seen;
  // The map size is read before the insertion, so clone numbers 9, 4, 9 become 1, 2, 1.
  for (std::int32_t k = 1; k <= v.smplsize; ++k)
    index(k) = seen.try_emplace(clone(k), static_cast<std::int32_t>(seen.size()) + 1).first->second;
  return index;
}

void configline(fio::RecordWriter& out, std::int32_t k, const FArray<std::int32_t, 1>& clones) {
  const auto& v = variables;
  out.put("A20", offid(k));
  writelabels(out, k);
  // Must follow the same condition as the heading, or the columns shift; without clones the array
  // passed in holds no indices and is not read.
  if (v.allowclone == 1) out.put("I14", clones(k));
  out.put("I14", v.btindivloc(k, 3)).endrecord();
}

}  // namespace

void writebestcluster(const FArray<double, 1>& prob) {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  fio::RecordWriter out(outputfile(".BestCluster"));
  out.put("A12", "ClusterIndex").put("A12", "Probability");
  out.put("A21", "OffspringID").put("A21", "FatherID").put("A21", "MotherID").endrecord();
  // Offspring grouped by cluster, in increasing number within a cluster.
  std::int32_t C = v.btnumfamily(3);
  // btnumfamily(3) may be below the highest cluster number in use, so C takes the larger of the
  // two and members(c) stays within bounds.
  for (std::int32_t k = 1; k <= n; ++k) C = std::max(C, v.btindivloc(k, 3));
  FArray<std::vector<std::int32_t>, 1> members{"members"};  // members(c): the offspring of cluster c
  members.allocate(C);
  // Going through the offspring in rising order keeps each list sorted. Offspring with a cluster
  // number below 1 are left out of the file.
  for (std::int32_t k = 1; k <= n; ++k)
    if (const std::int32_t c = v.btindivloc(k, 3); c >= 1) members(c).push_back(k);
  for (std::int32_t c = 1; c <= C; ++c)
    for (const std::int32_t k : members(c)) {
      // Clusters beyond the end of prob are written with probability 0.
      const double p = c <= prob.ubound(1) ? prob(c) : 0.0;
      out.put("I12", c).put("F12.4", p).put("A21", offid(k));
      writelabels(out, k);
      out.endrecord();
    }
  out.finish("Output");
}

void writebestfsfamily(const FArray<double, 1>& inc, const FArray<double, 1>& exc) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  FArray<std::int64_t, 1> keys;
  // Offspring with equal keys belong to the same full-sib family; the key values themselves are
  // not written.
  findfsfamilyid(view(v.btindivloc), keys);
  // Families numbered in the order of their lowest offspring.
  std::map<std::int64_t, std::size_t> place;  // a family's key -> its place in family
  std::vector<std::vector<std::int32_t>> family;
  for (std::int32_t k = 1; k <= n; ++k) {
    // A new key gets the current size as its place, and the list appended right after it fills
    // that place: keys 8, 8, 3 go to places 0, 0, 1. Nothing may be added to family between the
    // two steps.
    auto [it, fresh] = place.try_emplace(keys(k), family.size());
    if (fresh) family.emplace_back();
    family[it->second].push_back(k);
  }
  // The heading has one Member entry per position, so the largest family must be known before the
  // first line is written.
  std::size_t largest = 0;
  for (const auto& f : family) largest = std::max(largest, f.size());

  fio::RecordWriter out(outputfile(".BestFSFamily"));
  out.text("FullSibshipIndex Prob(Inc.) Prob(Exc.)    Member1");
  for (std::size_t j = 2; j <= largest; ++j) out.text(",Member").put("I0", static_cast<std::int64_t>(j));
  out.endrecord();
  std::int64_t i = 0;
  for (const auto& members : family) {
    ++i;
    // inc and exc are read by the family number i, so they must use the same numbering by lowest
    // offspring; families beyond their end show 0.
    out.put("I16", i).put("F11.4", i <= inc.ubound(1) ? inc(i) : 0.0).put("F11.4", i <= exc.ubound(1) ? exc(i) : 0.0);
    out.space(4);
    bool first = true;
    for (const std::int32_t k : members) {
      if (!first) out.text(",");
      out.text(trimboth(v.offspringid(k)));
      first = false;
    }
    out.endrecord();
  }
  out.finish("Output");
}

void writebestconfig() {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  // Without clones this is only an array of the right type to pass on; neither the heading nor
  // configline uses it then.
  const FArray<std::int32_t, 1> clones = v.allowclone == 1 ? cloneindices() : farray_of<std::int32_t, 1>(n);
  auto header = [&](fio::RecordWriter& out) {
    out.put("A20", "OffspringID").put("A21", "FatherID").put("A21", "MotherID");
    if (v.allowclone == 1) out.put("A14", "CloneIndex");
    out.put("A14", "ClusterIndex").endrecord();
  };
  {
    fio::RecordWriter out(outputfile(".BestConfig"));
    header(out);
    for (std::int32_t k = 1; k <= n; ++k) configline(out, k, clones);
    out.finish("Output");
  }
  // Sorted copy: the cluster term dominates the key, so every cluster stays
  // contiguous; within it by father, mother and offspring number.
  std::int32_t F = 0;
  // The largest father family number sets the spacing between clusters in the key.
  for (std::int32_t k = 1; k <= n; ++k) F = std::max(F, v.btindivloc(k, 1));
  FArray<double, 1> key{"key"};
  FArray<std::int32_t, 1> order{"order"};
  key.allocate(n);
  order.allocate(n);
  // Neighbouring clusters lie 1 + F apart, more than the other terms can span. With F = 4 and n =
  // 10, cluster 1, father 1, mother 1, offspring 10 gives 5 + 4 + 0.99 - 0.0098 = 9.9802, while
  // cluster 2, father 4, mother 4, offspring 1 gives 10 + 1 + 0.2475 - 0.098 = 11.1495. Family
  // numbers are divisors, so they must be at least 1.
  for (std::int32_t k = 1; k <= n; ++k)
    key(k) = static_cast<double>(v.btindivloc(k, 3)) * (1.0 + F) + static_cast<double>(F) / v.btindivloc(k, 1) +
             0.99 / v.btindivloc(k, 2) - 0.98 / (static_cast<double>(n) * k);
  indexx(n, key, order);
  fio::RecordWriter out(outputfile(".BestConfig_Ordered"));
  header(out);
  // order(r) is the original offspring number, so IDs, parent labels and clone indices still
  // belong together.
  for (std::int32_t r = 1; r <= n; ++r) configline(out, order(r), clones);
  out.finish("Output");
}

void writeinbreeding(const std::array<double, 3>& selfing, double fis, double idself) {
  const auto& v = variables;
  fio::RecordWriter out(outputfile(".Inbreeding"));
  // With two sexes only the inbreeding value is reported, and the three arguments are not used.
  if (v.numsex == 2) {
    out.put("A20", "Parameter").put("A20", "ML-Est").endrecord();
    out.put("A20", "Inbreeding").put("F20.4", v.inbreeding).endrecord();
    out.finish("Output");
    return;
  }
  out.put("A20", "Method").put("A20", "Parameter").put("A20", "Est").put("A20", "CI95-L").put("A20", "CI95-U");
  out.endrecord();
  // Selfing rate s becomes inbreeding by the equilibrium relation s / (2 - s), so 0.5 gives
  // 0.3333. The three values fill the estimate and the two interval columns.
  out.put("A20", "FL_PLS").put("A20", "Inbreeding");
  // Without a selfing estimate (all -1) the inbreeding values read -1 as well.
  for (const double s : selfing) out.put("F20.4", s < -0.5 ? -1.0 : s / (2.0 - s));
  out.endrecord();
  out.put("A20", "FL_PLS").put("A20", "Selfing");
  for (const double s : selfing) out.put("F20.4", s);
  out.endrecord();
  out.put("A20", "Fis(DHW)").put("A20", "Inbreeding").put("F20.4", fis).endrecord();
  // The inverse relation, 2F / (1 + F): an inbreeding of 0.3333 gives 0.5. Zero or negative fis is
  // reported as no selfing.
  out.put("A20", "Fis(DHW)").put("A20", "Selfing").put("F20.4", fis > 0.0 ? 2.0 * fis / (fis + 1.0) : 0.0);
  out.endrecord();
  out.put("A20", "ID").put("A20", "Selfing");
  if (idself < -0.5)
    out.put("F20.4", -1.0).text("  (No estimate because of no useful loci)");
  else
    out.put("F20.4", idself);
  out.endrecord();
  out.finish("Output");
}

void writeallelefreq(const FArray<double, 2>& updated) {
  const auto& v = variables;
  std::string name = outputfile(".AlleleFreq");
  // With several processes each writes its own file, told apart by the process number, so they do
  // not overwrite one another.
  if (v.numthreads > 1) name += itoc(v.threadid);
  fio::RecordWriter out(name);
  // Only process 0 writes the heading, so the parts joined in process order have it once, at the
  // top.
  if (v.threadid == 0) out.line("MarkerID,AlleleID,InitialFreq,UpdatedFreq");
  std::int32_t first = 0, last = 0;
  // Each process handles only the loci first..last of its own share.
  par::block(v.numloci, first, last);
  for (std::int32_t l = first; l <= last; ++l) {
    const std::string M = trimboth(v.markerid(l));
    // A locus with no observed allele fits neither branch below and gets no line.
    const std::int32_t K = v.obsnumallele(l);
    const bool dominant = v.dominantmarker(l) == 1;
    if (K >= 2) {
      // Alleles in increasing order of their raw names.
      FArray<double, 1> names{"names"};
      FArray<std::int32_t, 1> order{"order"};
      names.allocate(K);
      order.allocate(K);
      for (std::int32_t a = 1; a <= K; ++a) names(a) = v.rawallele(l)(a);
      indexx(K, names, order);
      for (std::int32_t r = 1; r <= K; ++r) {
        // Frequencies are stored by allele index, so the sorted position must be turned back into
        // the index a before they are read.
        const std::int32_t a = order(r);
        out.text(M + "," + itoc(v.rawallele(l)(a)) + "," + trimmed(v.obsallelefre0(a, l), 9, 4) + "," +
                 trimmed(updated(a, l), 9, 4))
            .endrecord();
      }
    } else if (K == 1) {
      const std::int32_t raw = v.rawallele(l)(1);
      // The single allele seen at this dominant marker is 2, so it takes frequency 1 and allele 1
      // is still listed, with 0.
      if (dominant && raw == 2) {
        out.line(M + ",1,0.0000,0.0000");
        out.line(M + ",2,1.0000,1.0000");
        continue;
      }
      // With one observed allele the initial frequency fills both columns, and updated is not
      // read.
      const double f = v.obsallelefre0(1, l);
      const std::string p = trimmed(f, 9, 4), q = trimmed(1.0 - f, 9, 4);
      out.line(M + "," + itoc(raw) + "," + p + "," + p);
      // A dominant marker has alleles 1 and 2, so 3 - raw is the other one and takes the rest:
      // allele 1 at 0.7 adds a line for allele 2 at 0.3.
      if (dominant) out.line(M + "," + itoc(3 - raw) + "," + q + "," + q);
    }
  }
  out.finish("Output");
}

}  // namespace vorpel
