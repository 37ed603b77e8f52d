// The inferred genotype files ".OffGenotype", ".DadGenotype" and
// ".MumGenotype": per locus, every individual whose genotype is uncertain,
// with its observed alleles, a typing-error flag and its most probable
// genotypes.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "control/console.hpp"
#include "control/fortran_io.hpp"
#include "control/outputfile.hpp"
#include "control/packedstore.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/shared_data/writevar.hpp"
#include "control/text.hpp"
#include "results/genotypes.hpp"

namespace vorpel {

namespace {

constexpr std::array<const char*, 3> kSuffix{".OffGenotype", ".DadGenotype", ".MumGenotype"};
constexpr std::array<const char*, 3> kLabelWord{"OffspringID", "FatherID", "MotherID"};
// Estimates at or below this probability are not shown.
constexpr double kShown = 1e-10;
// A genotype observed with less probability than this is flagged as a typing error.
constexpr double kErrorFlag = 0.05;

// The open files, one per kind.
std::array<std::unique_ptr<fio::RecordWriter>, 3> files;

// Whether a file of this kind holds one allele per genotype (the fathers of a
// haplodiploid species).
bool oneallele(std::int32_t kind) {
  return kind == 1 && variables.ploidy(1) == 1;
}

std::string header(std::int32_t kind) {
  const std::int32_t E = variables.numestgenotype;
  std::string h = std::string(kLabelWord[static_cast<std::size_t>(kind)]) + ",MarkerID";
  if (oneallele(kind)) {
    h += ",Phenotype,TypeError";
    for (std::int32_t k = 1; k <= E; ++k) h += ",Genotype" + itoc(k) + ",Prob" + itoc(k);
  } else {
    h += ",ObsAllele1,ObsAllele2,TypeError";
    for (std::int32_t k = 1; k <= E; ++k) h += ",Est" + itoc(k) + "-Allele1,Est" + itoc(k) + "-Allele2,Prob" + itoc(k);
  }
  return h;
}

// A probability rounded to four decimals, written with three (F5.3).
std::string probability(double p) {
  return fio::edit("F5.3", std::round(p * 10000.0) / 10000.0);
}

// One individual's line at a locus, or "" when it has none.
struct Entry {
  std::string label;
  std::int32_t obs1 = 0, obs2 = 0;  // observed allele codes (-1: unsampled parent)
  bool parentq = false;
  bool haploidoffspring = false;
  FArray<double, 1> prob{"prob"};                     // prob(k): probability of estimate k = 1..E
  FArray<std::array<std::int32_t, 2>, 1> est{"est"};  // est(k): allele codes of estimate k
};

std::string line(std::int32_t kind, std::int32_t l, const Entry& e) {
  const auto& v = variables;
  const auto& raw = v.rawallele(l);
  const bool one = oneallele(kind);
  const bool dominant = v.dominantmarker(l) != 0;
  const auto E = static_cast<std::int32_t>(e.prob.size(1));
  auto name = [&](std::int32_t a) { return a >= raw.lbound(1) && a <= raw.ubound(1) ? raw(a) : 0; };

  // Names of the observed alleles (an unsampled parent's -1 becomes 0).
  std::int32_t o1 = name(e.obs1), o2 = name(e.obs2);
  if (e.parentq) {
    o1 = std::max(o1, 0);
    o2 = std::max(o2, 0);
  }
  FArray<std::array<std::int32_t, 2>, 1> names{"names"};  // names(k): allele names of estimate k
  names.allocate(E);
  for (std::int32_t k = 1; k <= E; ++k)
    if (e.prob(k) > kShown) names(k) = {name(e.est(k)[0]), name(e.est(k)[1])};

  // The typing-error flag.
  double total = 0.0;
  for (std::int32_t k = 1; k <= E; ++k) total += e.prob(k);
  int flag = 0;
  if (e.obs1 > 0) {
    double q = -1.0;
    for (std::int32_t k = 1; k <= E && q < 0.0; ++k) {
      if (e.prob(k) <= kShown) continue;
      const auto& nk = names(k);
      bool match = false;
      if (dominant) {
        // One allele shown for one-allele genotypes, two otherwise.
        const bool anyone = nk[0] == 1 || (!one && nk[1] == 1);
        const bool alltwo = nk[0] == 2 && (one || nk[1] == 2);
        const std::int32_t phenotype = anyone ? 1 : (alltwo ? 2 : 0);
        match = phenotype == o1;
      } else {
        match = nk[0] == o1 && (one || nk[1] == o2);
      }
      if (match) q = e.prob(k);
    }
    if (q < 0.0) q = 1.0 - total;
    flag = q < kErrorFlag ? 1 : 0;
  }

  // How many estimates are written.
  const double t = total > 0.9 ? 0.01 : 0.001;
  std::int32_t shown = 1;
  for (std::int32_t k = 1; k <= E; ++k)
    if (e.prob(k) > t) shown = k;

  // Allele pairs in increasing order of their names; a haploid offspring's
  // second allele is written -99.
  if (!one) {
    if (!dominant && o1 > o2) std::swap(o1, o2);
    for (std::int32_t k = 1; k <= shown; ++k) {
      auto& nk = names(k);
      if (nk[0] > nk[1]) std::swap(nk[0], nk[1]);
    }
    if (e.haploidoffspring) {
      o2 = -99;
      for (std::int32_t k = 1; k <= shown; ++k) names(k)[1] = -99;
    }
  }

  std::string s = trimboth(e.label) + "," + trimboth(v.markerid(l));
  if (one) {
    s += "," + itoc(o1) + "," + itoc(flag);
    for (std::int32_t k = 1; k <= shown; ++k) s += "," + itoc(names(k)[0]) + "," + probability(e.prob(k));
    return s;
  }
  s += "," + itoc(o1) + "," + (dominant ? std::string("NA") : itoc(o2)) + "," + itoc(flag);
  for (std::int32_t k = 1; k <= shown; ++k)
    s += "," + itoc(names(k)[0]) + "," + itoc(names(k)[1]) + "," + probability(e.prob(k));
  return s;
}

// Genotype identifier of individual i in a genotype store at locus l.
std::int16_t stored(const FView<std::int16_t>& column, std::int32_t i, std::int32_t l) {
  std::int16_t g = 0;
  getgtype(g, column, i, variables.obsnumallele(l), variables.l23g);
  return g;
}

// The entry of individual (offspring i, or family i of the kind's sex);
// false when the individual has no line.
bool entry(std::int32_t kind, std::int32_t l, std::int32_t i, Entry& e) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const auto& w = writevar;
  const std::int32_t E = v.numestgenotype;
  const bool errorfree = v.locuserror(l) == 0;
  e = Entry{};
  e.prob.allocate(E);
  e.est.allocate(E);
  if (kind == 0) {
    const std::int16_t g = stored(v.indivgtype2(l), i, l);
    if (errorfree && g > 0) return false;
    if (g > 0) {
      e.obs1 = v.genotypeid(1, g);
      e.obs2 = v.genotypeid(2, g);
    }
    e.label = v.offspringid(i);
    e.haploidoffspring = v.offploid(i) == 1;
    for (std::int32_t k = 1; k <= E; ++k) {
      e.prob(k) = w.estchildgtypeprb(i, k);
      e.est(k) = {w.estchildgtype(i, k, 1), w.estchildgtype(i, k, 2)};
    }
  } else {
    const std::int32_t s = kind;
    if (v.numsex == 1 && a.indivloc3(i, s) == 0) return false;
    e.parentq = true;
    const std::int32_t c = a.indivloc2(i, s);
    if (c > 0) {
      const std::int16_t g = stored(v.cndgtype2(l), c + v.numcandidate(1) * (s - 1), l);
      if (errorfree && g > 0) return false;
      if (g > 0) {
        e.obs1 = v.genotypeid(1, g);
        e.obs2 = oneallele(kind) ? 0 : v.genotypeid(2, g);
      }
    } else {
      e.obs1 = e.obs2 = -1;
    }
    e.label = w.bestparentid(a.indivloc2(i, s + 2), s);
    for (std::int32_t k = 1; k <= E; ++k) {
      e.prob(k) = w.estprntgtypeprb(k, i, s);
      e.est(k) = {w.estprntgtype(1, k, i, s), w.estprntgtype(2, k, i, s)};
    }
  }
  return E > 0 && e.prob(1) >= kShown;
}

}  // namespace

void writeinferredgtype(std::int32_t kind, std::int32_t l) {
  const auto& v = variables;
  auto& file = files[static_cast<std::size_t>(kind)];
  if (l == 0) {
    std::string name = outputfile(kSuffix[static_cast<std::size_t>(kind)]);
    if (v.threadid > 0) name += itoc(v.threadid);
    file = std::make_unique<fio::RecordWriter>(name);
    if (v.threadid == 0) file->line(header(kind));
    return;
  }
  if (!file) return;
  const std::int32_t count = kind == 0 ? v.smplsize : v.btnumfamily(kind);
  const std::size_t W = 16 * static_cast<std::size_t>(std::max(v.numestgenotype, 0)) + 42;
  std::string buffer;
  Entry e;
  for (std::int32_t i = 1; i <= count; ++i) {
    if (!entry(kind, l, i, e)) continue;
    // Parts of every process separate their lines by line ends, so that the
    // merge joins whole lines whatever the labels hold.
    if (!buffer.empty()) buffer += '\n';
    buffer += line(kind, l, e);
    if (buffer.size() > 49 * W) {
      file->line(buffer);
      buffer.clear();
    }
  }
  if (!buffer.empty()) file->line(buffer);
}

void closeinferredgtype() {
  for (auto& f : files) {
    if (f) f->finish("Output");
    f.reset();
  }
}

}  // namespace vorpel
