// Data checks and allele recoding: known relationships against each other,
// allele counts, recoding of two-allele loci, checks against known population
// frequencies, starting allele frequencies, allele order within genotypes and
// the genotype identifier tables.
#include "prep/dataprocess.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "prep/selfingfreq.hpp"

namespace vorpel {

namespace {

// Stops the run on a data inconsistency with up to two message lines.
[[noreturn]] void stopdataprocess(const std::string& line1, const std::string& line2 = "") {
  auto& v = variables;
  v.errmsg.fill("");
  v.errmsg(1) = line1.substr(0, 999);
  v.errmsg(2) = line2;
  stoponerror(1, "DataProcess");
}

// Raw allele name of code k (1-based) at locus l, as the reader recorded it.
std::int32_t rawname(std::int32_t l, std::int32_t k) {
  return variables.rawalleleid(l)[k - 1];
}

// "Allele" + name (I6) + " at locus" + l (I4), the start of the frequency messages.
std::string allelelocus(std::int32_t name, std::int32_t l) {
  return "Allele" + fio::fmt_i(name, 6) + " at locus" + fio::fmt_i(l, 4);
}

// First position j of raw name r in the population list of locus l, 0 when absent.
std::int32_t popindex(std::int32_t l, std::int32_t r) {
  const auto& v = variables;
  for (std::int32_t j = 1; j <= v.popnumallele(l); ++j)
    if (v.popallele(l, j) == r) return j;
  return 0;
}

// Known parents against known sibships and excluded-parent lists.
void checkknownparents() {
  const auto& v = variables;
  const bool lists = v.excludedparent.allocated();
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    for (std::int32_t s = 1; s <= 2; ++s) {
      const std::int32_t c = v.indivparent(i, s);
      if (c < 1) continue;
      std::string text;
      if (v.knownsibship(i, s) > 0) {
        text = "has been assigned both known sibship and parentage!";
      } else if (lists && v.excludedparent(i, s).n != 0) {
        const ExcludedList& e = v.excludedparent(i, s);
        bool listed = false;
        for (std::int32_t x : e.list) listed = listed || x == c;
        if ((e.n > 0) == listed)
          text = std::string("has a known ") + (s == 1 ? "fa" : "mo") + "ther listed as excluded!";
      }
      if (!text.empty()) stopdataprocess("Data error! Offspring " + trim(v.offspringid(i)) + " " + text);
    }
  }
}

// Counts of each allele code at locus l over the offspring and the candidates
// that are not also offspring (nor, for mothers, also fathers). u(0) collects
// missing codes.
FArray<std::int64_t, 1> allelecounts(std::int32_t l) {
  const auto& v = variables;
  FArray<std::int64_t, 1> u{"u"};
  u.allocate(Bounds(0, v.rawallelenum(l)));
  for (std::int32_t i = 1; i <= v.smplsize; ++i) {
    ++u(v.indivgtype(1, i, l));
    if (v.smplsizedh(1) < 1 || v.offploid(i) > 1) ++u(v.indivgtype(2, i, l));
  }
  for (std::int32_t s = 1; s <= v.numsex; ++s) {
    if (v.dominantmarker(l) == 1 && v.ploidy(s) == 1) continue;
    for (std::int32_t c = 1; c <= v.numcandidate(s); ++c) {
      if (v.cndinoffspring(c, s) >= 1) continue;
      if (s == 2 && v.cndinothersex(c, 2) >= 1) continue;
      const std::int32_t col = (s - 1) * v.numcandidate(1) + c;
      for (std::int32_t k = 1; k <= v.ploidy(s); ++k) ++u(v.cndgtype(k, col, l));
    }
  }
  return u;
}

// Checks the observed alleles of locus l against the population list; an
// allele listed with frequency 0 is raised to 0.001 with a warning.
void checkpopfrequency(std::int32_t l) {
  auto& v = variables;
  const std::int32_t nl = v.rawallelenum(l);
  for (std::int32_t k = 1; k <= nl; ++k) {
    const std::int32_t r = rawname(l, k);
    const std::int32_t j = popindex(l, r);
    if (j > 0) {
      if (v.popallelefre(l, j) <= kTinyProb) {
        if (v.displayq == 1) {
          screenline(allelelocus(r, l) + " is found in the sample but has a known freqency of 0!");
          screenline("Its frequency is now reset to 0.001");
        }
        v.popallelefre(l, j) = 0.001;
        sleeping(2);
      }
    } else if (v.dominantmarker(l) == 0 || nl > 1) {
      stopdataprocess(allelelocus(r, l) + " is found in the sample but absent from the population!", "Program stops!");
    }
  }
}

// Starting frequencies v(1..m) of locus l (m = n_l, or 2 at a dominant locus)
// and its raw names; entries not set are 0.
FArray<double, 1> startfrequency(std::int32_t l, const FArray<std::int64_t, 1>& u) {
  auto& v = variables;
  const std::int32_t nl = v.rawallelenum(l);
  const bool dominant = v.dominantmarker(l) == 1;
  const bool known = v.popallelefreknownq == 1;
  FArray<double, 1> f{"f"};
  f.allocate(dominant ? 2 : nl);
  auto& raw = v.rawallele(l);

  if (!dominant) {
    if (known) {
      double sum = 0.0;
      for (std::int32_t k = 1; k <= nl; ++k) sum += v.popallelefre(l, popindex(l, rawname(l, k)));
      for (std::int32_t k = 1; k <= nl; ++k) f(k) = v.popallelefre(l, popindex(l, rawname(l, k))) / sum;
    } else {
      std::int64_t total = 0;
      for (std::int32_t k = 1; k <= nl; ++k) total += u(k);
      // A locus none of whose typed copies is counted gets equal frequencies.
      for (std::int32_t k = 1; k <= nl; ++k)
        f(k) = total > 0 ? static_cast<double>(u(k)) / static_cast<double>(total) : 1.0 / nl;
    }
    for (std::int32_t k = 1; k <= nl; ++k) raw(k) = rawname(l, k);
    return f;
  }

  if (known) {
    // The recessive phenotype is the allele named 2. A list without it gives
    // it frequency 0, which contradicts the data only where phenotype 2 was seen.
    const std::int32_t j = popindex(l, 2);
    bool seen2 = false;
    for (std::int32_t k = 1; k <= nl; ++k) seen2 = seen2 || rawname(l, k) == 2;
    if (j == 0 && seen2) stopondataerror(allelelocus(2, l) + " (recessive phenotype) is absent from the population!");
    f(2) = j == 0 ? 0.0 : v.popallelefre(l, j);
    f(1) = 1.0 - f(2);
    if (nl == 2) {
      raw(1) = 1;
      raw(2) = 2;
    } else if (nl >= 1) {
      raw(1) = rawname(l, 1);
    }
  } else if (nl == 1) {
    const std::int32_t r = rawname(l, 1);
    f(r) = 1.0;
    f(3 - r) = 0.0;
    raw(1) = r;
  } else if (nl == 2) {
    // Recessive phenotype share P solves (1 - e) q^2 + e q = P for the allele frequency q.
    const double t = static_cast<double>(u(1) + u(2));
    const double e = v.droprate(l);
    double q = 0.5;
    if (t > 0.0) {
      const double p = static_cast<double>(u(2)) / t;
      q = (e - std::sqrt(e * e + 4.0 * (1.0 - e) * p)) / (2.0 * e - 2.0);
    }
    // Haploid candidate fathers show their allele directly; blend them in.
    if (v.ploidy(1) == 1 && v.numcandidate(1) > 0) {
      std::int32_t h = 0;
      for (std::int32_t c = 1; c <= v.numcandidate(1); ++c)
        if (v.cndgtype(1, c, l) == 2) ++h;
      const double nc = v.numcandidate(1);
      const double w = t / (t + 4.0 * nc);
      q = w * q + (1.0 - w) * h / nc;
    }
    f(2) = q;
    f(1) = 1.0 - q;
    raw(1) = 1;
    raw(2) = 2;
  }
  return f;
}

// Puts the smaller allele code first in every diploid genotype at locus l.
void orderalleles(std::int32_t l) {
  auto& v = variables;
  for (std::int32_t i = 1; i <= v.smplsize; ++i)
    if (v.indivgtype(2, i, l) < v.indivgtype(1, i, l)) std::swap(v.indivgtype(1, i, l), v.indivgtype(2, i, l));
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (v.ploidy(s) != 2) continue;
    const std::int32_t first = (s - 1) * v.numcandidate(1) + 1;
    const std::int32_t last = (s - 1) * v.numcandidate(1) + v.numcandidate(s);
    for (std::int32_t c = first; c <= last; ++c)
      if (v.cndgtype(2, c, l) < v.cndgtype(1, c, l)) std::swap(v.cndgtype(1, c, l), v.cndgtype(2, c, l));
  }
}

// Frequency store, the views of each locus and the copy of the starting values.
void storefrequencies(const FArray<FArray<double, 1>, 1>& start) {
  auto& v = variables;
  const std::int32_t kmax = v.maxobsnumallele;
  std::int64_t total = 0;
  for (std::int32_t l = 1; l <= v.numloci; ++l) total += std::max(2, v.obsnumallele(l));
  v.obsallelefre0.allocate(kmax, v.numloci);
  v.obsallelefretgt.allocate(total);
  v.obsallelefre.allocate(v.numloci);
  std::int64_t at = 0;
  for (std::int32_t l = 1; l <= v.numloci; ++l) {
    const std::int32_t nl = v.obsnumallele(l);
    const std::int32_t len = std::max(2, nl);
    v.obsallelefre(l) = view(v.obsallelefretgt, at + 1, len);
    at += len;
    for (std::int32_t k = 1; k <= nl; ++k) {
      v.obsallelefre0(k, l) = start(l)(k);
      v.obsallelefre(l)(k) = start(l)(k);
    }
    if (v.dominantmarker(l) == 1 && nl == 1 && kmax > 1) {
      v.obsallelefre0(2, l) = 1.0 - start(l)(1);
      v.obsallelefre(l)(2) = 1.0 - start(l)(1);
    }
  }
}

// Genotype identifiers: a/a is a; the heterozygotes follow from K + 1 in
// lexical order; genotypeid2 gives the id of a pair, -a when only the second
// allele a is known.
void setgenotypeid() {
  auto& v = variables;
  const std::int32_t kmax = v.maxobsnumallele;
  v.genotypeid.allocate(2, Bounds(0, v.maxnumgenotype));
  v.genotypeid2.allocate(Bounds(0, kmax), Bounds(0, kmax));
  for (std::int32_t a = 0; a <= kmax; ++a) {
    v.genotypeid(1, a) = static_cast<std::int8_t>(a);
    v.genotypeid(2, a) = static_cast<std::int8_t>(a);
  }
  v.genotypeid2(0, 0) = 0;
  std::int32_t g = kmax;
  for (std::int32_t a = 1; a <= kmax; ++a) {
    v.genotypeid2(a, a) = static_cast<std::int16_t>(a);
    v.genotypeid2(a, 0) = static_cast<std::int16_t>(a);
    v.genotypeid2(0, a) = static_cast<std::int16_t>(-a);
    for (std::int32_t b = a + 1; b <= kmax; ++b) {
      ++g;
      v.genotypeid(1, g) = static_cast<std::int8_t>(a);
      v.genotypeid(2, g) = static_cast<std::int8_t>(b);
      v.genotypeid2(a, b) = static_cast<std::int16_t>(g);
      v.genotypeid2(b, a) = static_cast<std::int16_t>(g);
    }
  }
}

void dataprocessbody() {
  auto& v = variables;
  const std::int32_t nloci = v.numloci;

  // Dominant loci: code 1 stands for phenotype 1 and code 2 for phenotype 2.
  for (std::int32_t l = 1; l <= nloci; ++l)
    if (v.dominantmarker(l) == 1 && v.rawallelenum(l) == 2 && rawname(l, 1) == 2) reversegtype(l);

  checkknownparents();

  v.maxobsnumallele = 0;
  v.rawallele.allocate(nloci);
  FArray<FArray<double, 1>, 1> start{"start"};
  start.allocate(nloci);
  bool variation = false;
  for (std::int32_t l = 1; l <= nloci; ++l) {
    const std::int32_t nl = v.rawallelenum(l);
    v.obsnumallele(l) = nl;
    FArray<std::int64_t, 1> u = allelecounts(l);
    v.maxobsnumallele = std::max(v.maxobsnumallele, nl);

    // Two-allele codominant loci: allele 1 is the commoner (ties keep the order).
    if (v.dominantmarker(l) == 0 && nl == 2 && u(1) < u(2)) {
      reversegtype(l);
      std::swap(u(1), u(2));
    }

    if (v.popallelefreknownq == 1) checkpopfrequency(l);

    auto& raw = v.rawallele(l);
    raw.allocate(Bounds(-1, v.dominantmarker(l) == 1 ? 2 : nl));
    raw(-1) = -1;
    raw(0) = 0;
    start(l) = startfrequency(l, u);

    if (v.dominantmarker(l) == 0) orderalleles(l);
    variation = variation || nl > 1;
  }
  if (!variation)
    stopdataprocess("Program stops because no variation in geneotypes!", "All loci have less than 2 observed alleles!");

  const std::int32_t kmax = v.maxobsnumallele;
  v.maxnumgenotype = numgenotypes(kmax);
  storefrequencies(start);

  v.idxgtype.allocate(v.maxnumgenotype);
  for (std::int32_t g = 1; g <= v.maxnumgenotype; ++g) v.idxgtype(g) = v.haplodiploid == 1 ? 1 : g;
  std::int32_t n2 = 0;
  for (std::int32_t l = 1; l <= nloci; ++l)
    if (v.obsnumallele(l) == 2) ++n2;
  v.rawalleleid.deallocate();
  v.rawallelenum.deallocate();
  if (n2 > 0) v.locus2logl.allocate(3, n2);
  v.l23g(1) = static_cast<std::int16_t>(kmax >= 3 ? 3 : 0);
  v.l23g(2) = static_cast<std::int16_t>(kmax >= 3 ? kmax + 1 : 0);

  setgenotypeid();
  // Second half: selfing-aware or family-corrected frequencies and their cache.
  inballelefre();
}

}  // namespace

// Swaps allele codes 1 and 2 of every offspring and candidate at locus l, and
// the raw names of the two codes.
void reversegtype(std::int32_t l) {
  auto& v = variables;
  for (std::int32_t i = 1; i <= v.smplsize; ++i)
    for (int k = 1; k <= 2; ++k)
      if (v.indivgtype(k, i, l) > 0) v.indivgtype(k, i, l) = static_cast<std::int8_t>(3 - v.indivgtype(k, i, l));
  for (std::int32_t c = 1; c <= v.allcandidate; ++c)
    for (int k = 1; k <= 2; ++k)
      if (v.cndgtype(k, c, l) > 0) v.cndgtype(k, c, l) = static_cast<std::int8_t>(3 - v.cndgtype(k, c, l));
  std::swap(v.rawalleleid(l)[0], v.rawalleleid(l)[1]);
}

// Data checks, allele recoding, starting allele frequencies and genotype
// identifiers, once per start after initialize. All processes.
void dataprocess() {
  stoponoutofmemory("DataProcess", dataprocessbody);
}

}  // namespace vorpel
