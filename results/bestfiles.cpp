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

void writelabels(fio::RecordWriter& out, std::int32_t k) {
  const auto& w = writevar;
  out.space(1).put("A20", w.bestparentid(k, 1)).space(1).put("A20", w.bestparentid(k, 2));
}

// Clone indices renumbered by first appearance over the offspring.
std::vector<std::int32_t> cloneindices() {
  const auto& v = variables;
  const auto& clone = writevar.cloneconfig;
  std::vector<std::int32_t> index(static_cast<std::size_t>(v.smplsize) + 1, 0);
  std::map<std::int32_t, std::int32_t> seen;
  for (std::int32_t k = 1; k <= v.smplsize; ++k)
    index[static_cast<std::size_t>(k)] =
        seen.try_emplace(clone(k), static_cast<std::int32_t>(seen.size()) + 1).first->second;
  return index;
}

void configline(fio::RecordWriter& out, std::int32_t k, const std::vector<std::int32_t>& clones) {
  const auto& v = variables;
  out.put("A20", offid(k));
  writelabels(out, k);
  if (v.allowclone == 1) out.put("I14", clones[static_cast<std::size_t>(k)]);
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
  std::vector<std::vector<std::int32_t>> members(static_cast<std::size_t>(v.btnumfamily(3)) + 1);
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t c = v.btindivloc(k, 3);
    if (c >= static_cast<std::int32_t>(members.size())) members.resize(static_cast<std::size_t>(c) + 1);
    members[static_cast<std::size_t>(c)].push_back(k);
  }
  for (std::size_t c = 1; c < members.size(); ++c)
    for (const std::int32_t k : members[c]) {
      const double p = static_cast<std::int64_t>(c) <= prob.ubound(1) ? prob(static_cast<std::int64_t>(c)) : 0.0;
      out.put("I12", static_cast<std::int32_t>(c)).put("F12.4", p).put("A21", offid(k));
      writelabels(out, k);
      out.endrecord();
    }
  out.finish("Output");
}

void writebestfsfamily(const FArray<double, 1>& inc, const FArray<double, 1>& exc) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  FArray<std::int64_t, 1> keys;
  findfsfamilyid(view(v.btindivloc), keys);
  // Families numbered in the order of their lowest offspring.
  std::map<std::int64_t, std::int32_t> number;
  std::vector<std::vector<std::int32_t>> family;
  for (std::int32_t k = 1; k <= n; ++k) {
    auto [it, fresh] = number.try_emplace(keys(k), static_cast<std::int32_t>(family.size()) + 1);
    if (fresh) family.emplace_back();
    family[static_cast<std::size_t>(it->second - 1)].push_back(k);
  }
  std::size_t largest = 0;
  for (const auto& f : family) largest = std::max(largest, f.size());

  fio::RecordWriter out(outputfile(".BestFSFamily"));
  out.text("FullSibshipIndex Prob(Inc.) Prob(Exc.)    Member1");
  for (std::size_t j = 2; j <= largest; ++j) out.text(",Member").put("I0", static_cast<std::int64_t>(j));
  out.endrecord();
  for (std::size_t f = 1; f <= family.size(); ++f) {
    const auto i = static_cast<std::int64_t>(f);
    out.put("I16", i).put("F11.4", i <= inc.ubound(1) ? inc(i) : 0.0).put("F11.4", i <= exc.ubound(1) ? exc(i) : 0.0);
    out.space(4);
    bool first = true;
    for (const std::int32_t k : family[f - 1]) {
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
  const std::vector<std::int32_t> clones =
      v.allowclone == 1 ? cloneindices() : std::vector<std::int32_t>(static_cast<std::size_t>(n) + 1, 0);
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
  for (std::int32_t k = 1; k <= n; ++k) F = std::max(F, v.btindivloc(k, 1));
  std::vector<double> key(static_cast<std::size_t>(n));
  std::vector<std::int32_t> order(static_cast<std::size_t>(n));
  for (std::int32_t k = 1; k <= n; ++k)
    key[static_cast<std::size_t>(k - 1)] = static_cast<double>(v.btindivloc(k, 3)) * (1.0 + F) +
                                           static_cast<double>(F) / v.btindivloc(k, 1) + 0.99 / v.btindivloc(k, 2) -
                                           0.98 / (static_cast<double>(n) * k);
  indexx(n, view(std::span<const double>(key)), view(std::span<std::int32_t>(order)));
  fio::RecordWriter out(outputfile(".BestConfig_Ordered"));
  header(out);
  for (std::int32_t r = 0; r < n; ++r) configline(out, order[static_cast<std::size_t>(r)], clones);
  out.finish("Output");
}

void writeinbreeding(const std::array<double, 3>& selfing, double fis, double idself) {
  const auto& v = variables;
  fio::RecordWriter out(outputfile(".Inbreeding"));
  if (v.numsex == 2) {
    out.put("A20", "Parameter").put("A20", "ML-Est").endrecord();
    out.put("A20", "Inbreeding").put("F20.4", v.inbreeding).endrecord();
    out.finish("Output");
    return;
  }
  out.put("A20", "Method").put("A20", "Parameter").put("A20", "Est").put("A20", "CI95-L").put("A20", "CI95-U");
  out.endrecord();
  out.put("A20", "FL_PLS").put("A20", "Inbreeding");
  // Without a selfing estimate (all -1) the inbreeding values read -1 as well.
  for (const double s : selfing) out.put("F20.4", s < -0.5 ? -1.0 : s / (2.0 - s));
  out.endrecord();
  out.put("A20", "FL_PLS").put("A20", "Selfing");
  for (const double s : selfing) out.put("F20.4", s);
  out.endrecord();
  out.put("A20", "Fis(DHW)").put("A20", "Inbreeding").put("F20.4", fis).endrecord();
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
  if (v.numthreads > 1) name += itoc(v.threadid);
  fio::RecordWriter out(name);
  if (v.threadid == 0) out.line("MarkerID,AlleleID,InitialFreq,UpdatedFreq");
  std::int32_t first = 0, last = 0;
  par::block(v.numloci, first, last);
  for (std::int32_t l = first; l <= last; ++l) {
    const std::string M = trimboth(v.markerid(l));
    const std::int32_t K = v.obsnumallele(l);
    const bool dominant = v.dominantmarker(l) == 1;
    if (K >= 2) {
      // Alleles in increasing order of their raw names.
      std::vector<double> names(static_cast<std::size_t>(K));
      std::vector<std::int32_t> order(static_cast<std::size_t>(K));
      for (std::int32_t a = 1; a <= K; ++a) names[static_cast<std::size_t>(a - 1)] = v.rawallele(l)(a);
      indexx(K, view(std::span<const double>(names)), view(std::span<std::int32_t>(order)));
      for (const std::int32_t a : order)
        out.text(M + "," + itoc(v.rawallele(l)(a)) + "," + trimmed(v.obsallelefre0(a, l), 9, 4) + "," +
                 trimmed(updated(a, l), 9, 4))
            .endrecord();
    } else if (K == 1) {
      const std::int32_t raw = v.rawallele(l)(1);
      if (dominant && raw == 2) {
        out.line(M + ",1,0.0000,0.0000");
        out.line(M + ",2,1.0000,1.0000");
        continue;
      }
      const double f = v.obsallelefre0(1, l);
      const std::string p = trimmed(f, 9, 4), q = trimmed(1.0 - f, 9, 4);
      out.line(M + "," + itoc(raw) + "," + p + "," + p);
      if (dominant) out.line(M + "," + itoc(3 - raw) + "," + q + "," + q);
    }
  }
  out.finish("Output");
}

}  // namespace vorpel
