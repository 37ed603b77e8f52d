// The locus that guides a genotype-filtered move and the paternal numbers of
// moved haploid offspring.
#include <cassert>
#include <cmath>
#include <cstdint>

#include "anneal/proposal.hpp"
#include "control/packedstore.hpp"
#include "control/random.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

// Acceptance probability of a drawn dominant locus; below -0.5 = not computed.
double domlociprb = -1.0;

// Whether two genotype ids share an allele (an untyped one shares none).
bool shareallele(std::int16_t g1, std::int16_t g2) {
  // Ids of 0 or below mean untyped and have no alleles to look up, so they are turned away before
  // genotypeid is indexed.
  if (g1 <= 0 || g2 <= 0) return false;
  const auto& id = variables.genotypeid;
  for (int a = 1; a <= 2; ++a)
    for (int b = 1; b <= 2; ++b)
      if (id(a, g1) == id(b, g2)) return true;
  return false;
}

// The locus of offered position k (1..numloci23): locus2 first, then locus3.
std::int32_t offeredlocus(std::int32_t k) {
  const auto& v = variables;
  const std::int32_t n2 = v.locus2(0);
  // Position k maps into two lists laid end to end: with locus2(0) = 3, k = 3 gives locus2(3) and
  // k = 4 gives locus3(1).
  return k > n2 ? v.locus3(k - n2) : v.locus2(k);
}

// The members (first, last in the member table) of the destination full-sib
// family with parents hostfamily(1:2), in focal slot 1 (own cluster) or 2.
bool destinationfamily(bool own, std::int32_t& first, std::int32_t& last) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t h1 = a.hostfamily(1), h2 = a.hostfamily(2);
  if (own) {
    for (std::int32_t f = 1; f <= a.numberfsfamily1; ++f) {
      // Full sibs carry the same two parent numbers, so the first member of a family stands for
      // the whole family in the comparison. Here sibloc1 holds end positions counted from index 0:
      // with 0, 3, 5, family 2 spans members 4 to 5.
      const std::int32_t x = a.familymember1(a.sibloc1(f - 1) + 1);
      if (v.crindivloc(x, 1) == h1 && v.crindivloc(x, 2) == h2) {
        first = a.sibloc1(f - 1) + 1;
        last = a.sibloc1(f);
        return true;
      }
    }
    return false;
  }
  for (std::int32_t f = 1; f <= a.numberfsfamily2; ++f) {
    // The second slot stores its offsets one index later: family f starts after
    // familymemberloc2(f) and ends at familymemberloc2(f + 1).
    const std::int32_t x = a.familymember2(a.familymemberloc2(f) + 1);
    if (v.crindivloc(x, 1) == h1 && v.crindivloc(x, 2) == h2) {
      first = a.familymemberloc2(f) + 1;
      last = a.familymemberloc2(f + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

std::int16_t offspringgtype(std::int32_t i, std::int32_t l) {
  const auto& v = variables;
  std::int16_t g = 0;
  getgtype(g, v.indivgtype2(l), i, v.obsnumallele(l), v.l23g);
  return g;
}

// This is the precondition of findlocus, whose drawing loop has no other way out: a mover untyped
// at all offered loci would keep it drawing forever.
bool typedatofferedlocus(std::int32_t i) {
  for (std::int32_t k = 1; k <= variables.numloci23; ++k)
    if (offspringgtype(i, offeredlocus(k)) > 0) return true;
  return false;
}

// Drops the cached probability so that the next findlocus derives it again; needed whenever
// numloci23 or the list of dominant loci changes.
void resetfindlocus() {
  domlociprb = -1.0;
}

// On entry, mode 1 asks for a comparison with a member of the destination family. On return, that
// mode has become the member's number, or 0 when there is none; other entry values are left as
// they are. The genotype returned is the mover's at the chosen locus.
void findlocus(std::int32_t cluster, std::int32_t hostsize, std::int32_t& mode, std::int16_t& genotype,
               std::int32_t& locus) {
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t mover = a.moveindiv;
  assert(typedatofferedlocus(mover) && "findlocus needs a mover typed at an offered locus");
  if (domlociprb < -0.5) {
    const double nd = v.locusdom.allocated() ? v.locusdom(0) : 0;
    // A codominant locus weighs twice a dominant one. With 100 loci, 40 of them dominant, all = 2
    // * 60 + 40 = 160 and a drawn dominant locus is kept with probability 40 / 160 = 0.25.
    const double all = 2.0 * (v.numloci23 - nd) + nd;
    domlociprb = all > 0.0 ? nd / all : 0.0;
  }

  // The destination member.
  std::int32_t member = 0;
  if (mode == 1) {
    mode = 0;
    // A parent number beyond the current family count belongs to a parent still to be created, so
    // no existing offspring can be in that family.
    const bool newparent = a.hostfamily(1) > v.crnumfamily(1) || a.hostfamily(2) > v.crnumfamily(2);
    const bool own = cluster == a.hostfamily(3);
    std::int32_t first = 0, last = 0;
    if (!newparent && (own || hostsize >= 1) && destinationfamily(own, first, last)) {
      const auto& list = own ? a.familymember1 : a.familymember2;
      const std::int32_t L = last - first + 1;
      if (L == 1) {
        member = list(first);
      } else {
        // Maps the deviate to 1..L: with L = 4 and ran2() = 0.6, floor(3.4) = 3 picks the third
        // member. A single member is taken without a draw, so the number of deviates used depends
        // on the family size.
        const auto pick = static_cast<std::int32_t>(std::floor(ran2() * L + 1.0));
        member = list(first + pick - 1);
      }
      mode = member;
    }
  }

  // Rejection sampling: whichever test refuses a locus, the next pass draws a new one from the
  // full offer.
  while (true) {
    genotype = 0;
    const auto k = static_cast<std::int32_t>(std::floor(ran2() * v.numloci23 + 1.0));
    locus = offeredlocus(k);
    // Only positions that fall in locus2 are looked up as dominant; loci from locus3 are handled
    // as codominant.
    const bool dominant = k <= v.locus2(0) && v.dominantmarker(locus) != 0;
    if (dominant && domlociprb < 0.9999 && ran2() > domlociprb) continue;
    genotype = offspringgtype(mover, locus);
    if (genotype <= 0) continue;
    if (member == 0) return;
    const std::int16_t other = offspringgtype(member, locus);
    // Equal genotypes accept the locus at once. Otherwise it is kept with probability 0.1 if
    // dominant, 0.5 if codominant with a shared allele and 0.25 without one; an untyped member
    // counts as sharing none.
    if (other == genotype) return;
    const double u = ran2();
    if (dominant) {
      if (u < 0.1) return;
    } else if (u < (shareallele(genotype, other) ? 0.5 : 0.25)) {
      return;
    }
  }
}

// Haploid offspring in column 3 of indivlocidx take over the paternal number carried by haploid
// offspring in column 2 with the same mother. If a column 2 row has mother 7 and father 12,
// haploid rows of mother 7 in column 3 get father 12.
void adjusthapconfig() {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t c3 = a.numindivlocidx(3);
  if (c3 <= 0) return;
  bool anyhaploid = false;
  for (std::int32_t k = 1; k <= c3 && !anyhaploid; ++k)
    anyhaploid = v.offploid(a.indivloc2(a.indivlocidx(k, 3), 4)) == 1;
  if (!anyhaploid) return;
  const std::int32_t c2 = a.numindivlocidx(2);
  if (c2 <= 0) return;
  auto& map = a.selectedprntidxq1;
  std::int32_t mapped = 0;
  for (std::int32_t k = 1; k <= c2; ++k) {
    const std::int32_t r = a.indivlocidx(k, 2);
    const std::int32_t mother = a.indivloc2(r, 2);
    // The first haploid row found for a mother decides her entry; later ones are skipped because
    // the entry is no longer 0.
    if (v.offploid(a.indivloc2(r, 4)) != 1 || map(mother) != 0) continue;
    map(mother) = a.indivloc2(r, 1);
    a.indivloc3(++mapped, 1) = mother;
  }
  if (mapped == 0) return;
  for (std::int32_t k = 1; k <= c3; ++k) {
    const std::int32_t r = a.indivlocidx(k, 3);
    const std::int32_t mother = a.indivloc2(r, 2);
    if (v.offploid(a.indivloc2(r, 4)) == 1 && map(mother) != 0) a.indivloc2(r, 1) = map(mother);
  }
  // The map is a shared scratch table that must be all zero on entry. Clearing just the mothers
  // noted in indivloc3 restores that without a pass over the whole table.
  for (std::int32_t k = 1; k <= mapped; ++k) map(a.indivloc3(k, 1)) = 0;
}

}  // namespace vorpel
