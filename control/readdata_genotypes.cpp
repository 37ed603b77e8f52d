// Project file, items 22 to 29: markers, error rates, the offspring and
// candidate genotype records, and the checks of IDs and genotypes after them.
#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/readdata.hpp"
#include "control/readdata_internal.hpp"
#include "control/shared_data/variables.hpp"
#include "control/sorting.hpp"
#include "control/text.hpp"

namespace vorpel {
namespace rd {
namespace {

constexpr const char* kRead = "Error in reading ";
const char* const kSexword[3] = {"", "male", "female"};

// Starts a per-locus item. When its first word has the "@" form, returns the
// text before the "@", which stands for every locus; otherwise goes back to
// the start of the line so that the whole list can be read.
std::optional<std::string> atform() {
  begin();
  const std::string first = word(20);
  const auto at = first.find('@');
  // Whatever follows the "@" is dropped, so "mk@7" gives "mk". A bare "@" gives an empty text,
  // which still counts as the short form.
  if (at != std::string::npos) return first.substr(0, at);
  // The word just taken is the first entry of a full list. Without going back, the caller would
  // read the list one value short.
  backspace();
  begin();
  return std::nullopt;
}

// Item 22: marker IDs, as a list or as prefix@ (prefix followed by the locus number).
void readmarkerids() {
  auto& v = variables;
  const int nl = v.numloci;
  v.errmsg(1) = std::string(kRead) + "Marker IDs";
  if (const auto prefix = atform()) {
    // With the prefix mk, locus 3 becomes mk3. The cut at 20 characters matters for long prefixes:
    // one of 19 characters leaves room for a single digit, so loci 1 and 10 would get the same ID
    // and be stopped as duplicates below.
    for (int l = 1; l <= nl; ++l) v.markerid(l) = (*prefix + itoc(l)).substr(0, 20);
  } else {
    for (int l = 1; l <= nl; ++l) v.markerid(l) = word(20);
  }
  for (int l = 1; l <= nl; ++l) v.markerid(l) = rjust(trim(v.markerid(l)), 20);

  FArray<std::int32_t, 1> order;
  order.allocate(nl);
  // Only the index is sorted, so markerid keeps its locus order. Equal IDs end up next to each
  // other, and one pass over neighbours finds every duplicate.
  indexch(nl, v.markerid, order);
  for (int k = 2; k <= nl; ++k) {
    const int b = order(k - 1), a = order(k);
    if (comparetext(v.markerid(a), v.markerid(b)) == 0)
      stopondataerror("Marker " + itoc(a) + " has the same ID, " + trimboth(v.markerid(a)) + ", as marker " + itoc(b));
  }
}

// Item 23: marker types, as a list or as type@ for every locus.
void readmarkertypes() {
  auto& v = variables;
  const int nl = v.numloci;
  v.errmsg(1) = std::string(kRead) + "indicators for marker types per locus";
  FArray<std::int32_t, 1> types;
  types.allocate(nl);
  if (const auto prefix = atform()) {
    std::int32_t t = 0;
    if (!fio::read_i(*prefix, 9, t)) readfailure();
    types.fill(t);
  } else {
    for (int l = 1; l <= nl; ++l) types(l) = integer();
  }
  for (int l = 1; l <= nl; ++l) {
    const std::int32_t t = types(l);
    // The range is checked before the value is narrowed to 8 bits; a larger number could otherwise
    // turn into a different, valid-looking type.
    if (t < 0 || t > 1) stopondataerror("Marker type must be 1 (dominant) or 0 (codominant)!");
    v.dominantmarker(l) = static_cast<std::int8_t>(t);
  }
}

// Items 24 and 25: one rate per locus, as a list or as rate@ for every locus
// (a field of 12 characters with 8 implied decimals: 5@ is 5e-8).
void readrates(const char* label, FArray<double, 1>& rate) {
  auto& v = variables;
  v.errmsg(1) = std::string(kRead) + label;
  if (const auto prefix = atform()) {
    double x = 0.0;
    if (!fio::read_f(*prefix, 12, 8, x)) readfailure();
    rate.fill(x);
  } else {
    for (int l = 1; l <= v.numloci; ++l) rate(l) = real();
  }
}

// Checks and adjusts the error rates, in this order.
void adjustrates() {
  auto& v = variables;
  const int nl = v.numloci;
  // A rate slightly below zero, but above -kTinyProb, passes as zero would. Both rates of every
  // locus are checked before any of them is adjusted.
  for (int l = 1; l <= nl; ++l)
    if (v.droprate(l) <= -kTinyProb || v.droprate(l) > 1.0 || v.othererrorrate(l) <= -kTinyProb ||
        v.othererrorrate(l) > 1.0)
      stopondataerror("Marker error rate is out of the range [0, 1]!");
  // Dominant loci with dropouts get some other errors too; the threshold is
  // the single-precision value of 1e-6.
  const double tiny = static_cast<double>(1e-6f);
  for (int l = 1; l <= nl; ++l) {
    if (v.dominantmarker(l) == 1 && v.droprate(l) > tiny && v.othererrorrate(l) < tiny) {
      // The other error rate becomes a hundredth of the dropout rate, but not less than 1e-5. A
      // dropout rate of 0.05 gives 0.0005; one of 0.0005 would give 5e-6 and is lifted to 1e-5.
      const double x = 0.01 * v.droprate(l);
      v.othererrorrate(l) = x != x || x < 1e-5 ? 1e-5 : x;
    }
  }
  // Here only codominant loci change, and only when their rate is above kTinyProb: a rate given as
  // zero stays zero, while 1e-4 is raised to 5e-4.
  if (v.fulllikelihoodmethodq == 1 && v.haplodiploid == 1) {
    for (int l = 1; l <= nl; ++l)
      if (v.dominantmarker(l) == 0 && v.othererrorrate(l) > kTinyProb && v.othererrorrate(l) < 5e-4)
        v.othererrorrate(l) = 5e-4;
  }
  // The cap comes last, so the step for dominant loci still sees the rate as given. It keeps 1 -
  // droprate at about 1e-6 or more.
  for (int l = 1; l <= nl; ++l)
    if (v.droprate(l) > 0.999999) v.droprate(l) = 0.999999;
}

// Ends a progress line of more than 9 records.
void endprogressline(std::int32_t records) {
  const auto& v = variables;
  if (records > 9 && v.displayq == 1) screenline(v.igui == 1 ? "" : "\r  ");
}

// Monogamy flags; with every offspring haploid, both sexes mate once.
void setmatingflags() {
  auto& v = variables;
  // smplsizedh(2) is the number of diploid offspring, so this can run only after all offspring
  // records are counted. In the other branch the mating limits and the inbreeding setting from the
  // file are overwritten.
  if (v.smplsizedh(2) > 0) {
    for (int s = 1; s <= 2; ++s) v.monogamy(s) = v.maxmatings(s) == 1 ? 1 : 0;
    v.allmonogamy = v.monogamy(1) == 1 && v.monogamy(2) == 1 ? 1 : 0;
    v.anymonogamy = v.monogamy(1) == 1 || v.monogamy(2) == 1 ? 1 : 0;
  } else {
    v.maxmatings(1) = v.maxmatings(2) = 1;
    v.allowinbreeding = 0;
    v.monogamy(1) = v.monogamy(2) = 1;
    v.allmonogamy = v.anymonogamy = 1;
  }
}

// Item 26: one record per offspring.
void readoffspring() {
  auto& v = variables;
  const int n = v.smplsize, nl = v.numloci;
  v.indivgtype.allocate(2, n, nl);
  v.offspringid.allocate(n);
  v.offploid.allocate(n);
  // Slot 1 counts haploid and slot 2 diploid offspring; the ploidy itself is used as the index
  // when a record is added.
  v.smplsizedh(1) = v.smplsizedh(2) = 0;
  FArray<std::int32_t, 1> columns{"columns"};
  columns.allocate(nl);
  bool alldominant = true, allcodominant = true;
  for (int l = 1; l <= nl; ++l) {
    // A dominant locus has one value per individual (2 - 1) and a codominant one has two (2 - 0).
    // The same loop finds out whether the loci are all of one kind.
    columns(l) = 2 - v.dominantmarker(l);
    if (v.dominantmarker(l) == 0)
      alldominant = false;
    else
      allcodominant = false;
  }
  // Haplodiploid species typed at dominant loci only give each offspring's ploidy.
  const bool explicitploidy = v.haplodiploid == 1 && alldominant;
  if (v.displayq == 1) screenline("Reading " + itoc(n) + " offspring genotypes at " + itoc(nl) + " loci...");

  FArray<std::int32_t, 2> values{"values"};
  values.allocate(2, nl);
  std::int32_t counter = 0;
  for (int i = 1; i <= n; ++i) {
    v.errmsg(1) = "Data or data format error in IDs and genotypes of offspring: " + itoc(i);
    if (v.displayq == 1) writeprogress(counter, 50);
    begin();
    std::string id = word(20);
    std::int32_t ploid = 0;
    if (explicitploidy) ploid = integer();
    for (int l = 1; l <= nl; ++l) {
      values(1, l) = integer();
      // values is reused for every record, so the second place is set to 0 at a one-column locus
      // instead of keeping an older number.
      values(2, l) = columns(l) == 2 ? integer() : 0;
    }
    if (explicitploidy && ploid != 1 && ploid != 2) stopondataerror("Offspring " + trim(id) + " has incorrect ploidy!");

    // Missing loci and the evidence of the offspring's ploidy.
    int missing = 0;
    // Each flag needs only one locus as evidence. Both set in one record means that the loci
    // contradict each other, which stops the run below.
    bool haploid = false, diploid = false;
    for (int l = 1; l <= nl; ++l) {
      if (v.haplodiploid == 1 && !explicitploidy) {
        // Without a first allele the second is dropped too, so (0, 5) becomes (0, 0), counts as
        // missing and says nothing about ploidy.
        if (values(1, l) <= 0) {
          values(1, l) = values(2, l) = 0;
          ++missing;
        } else if (columns(l) == 2) {
          // A second value of -99 marks a haploid genotype. The first name is copied, so (7, -99)
          // is stored like (7, 7), and the haploid evidence is kept in the flag.
          if (values(2, l) == -99) {
            values(2, l) = values(1, l);
            haploid = true;
          } else if (values(2, l) <= 0) {
            // A pair such as (7, 0) counts as missing and gives no ploidy evidence;
            // convertgenotype later stores 0 for both of its codes.
            values(2, l) = 0;
            ++missing;
          } else {
            diploid = true;
          }
        }
      } else {
        // In this branch -99 has no special meaning: any value of 0 or below makes the whole locus
        // missing.
        bool gap = values(1, l) <= 0;
        if (columns(l) == 2 && values(2, l) <= 0) gap = true;
        if (gap) ++missing;
      }
    }
    // Leading blanks go and the ID is padded to 20 characters, so that the text comparisons and
    // the sort see all offspring IDs in one form.
    const auto lead = id.find_first_not_of(' ');
    id = ljust(lead == std::string::npos ? std::string() : id.substr(lead), 20);
    if (missing == nl) stopondataerror("Offspring " + trim(id) + " has no genotype data and should be removed!");
    if (haploid && diploid)
      stopondataerror("Offspring " + trim(id) + " has incorrect genotypes: Unable to determine its ploidy!");

    convertgenotype(values, columns, 0, i);
    // A ploidy given in the file wins. Otherwise an offspring is haploid only if some locus showed
    // it, so one without evidence either way counts as diploid.
    v.offploid(i) = static_cast<std::int8_t>(explicitploidy ? ploid : haploid ? 1 : 2);
    v.smplsizedh(v.offploid(i)) += 1;
    v.offspringid(i) = id;
  }

  v.errmsg(3).clear();
  if (v.smplsizedh(1) + v.smplsizedh(2) != n)
    stopondataerror("Total #offspring not equal to #haploid + #diploid offspring!");
  if (v.numsex == 1 && v.smplsizedh(1) > 0) stopondataerror("For monoecious, no haploid offspring is allowed!");
  endprogressline(n);
  setmatingflags();

  // Offspring in ID order (column 2 of crindivloc); no two may share an ID.
  v.crindivloc.allocate(n, 3);
  // The view writes straight into crindivloc, and the order stays there after this check:
  // readexcludedparents walks through it and locateoffspring bisects it.
  const FView<std::int32_t> order = column(v.crindivloc, 2);
  indexch(n, v.offspringid, order);
  for (int k = 2; k <= n; ++k) {
    const int b = order(k - 1), a = order(k);
    if (comparetext(v.offspringid(a), v.offspringid(b)) == 0)
      stopondataerror("Offspring " + itoc(a) + " has the same ID, " + trim(v.offspringid(a)) + ", as offspring " +
                      itoc(b));
  }

  // convertgenotype writes only code 1 at a scored one-column locus. Copying it makes both codes
  // equal for code that reads the pair; missing loci already hold 0 in both.
  if (!allcodominant)
    for (int l = 1; l <= nl; ++l)
      if (v.dominantmarker(l) == 1)
        for (int i = 1; i <= n; ++i) v.indivgtype(2, i, l) = v.indivgtype(1, i, l);
}

// Items 27 and 28: proportions of parents sampled and numbers of candidates.
void readcandidatecounts() {
  auto& v = variables;
  v.errmsg(1) = std::string(kRead) + "Proportions of parents sampled";
  begin();
  v.propprntsampled(1) = real();
  v.propprntsampled(2) = real();
  v.errmsg(1) = std::string(kRead) + "Numbers of candidate parents";
  begin();
  v.numcandidate(1) = integer();
  v.numcandidate(2) = integer();
  if (v.numcandidate(1) < 0 || v.numcandidate(2) < 0) stopondataerror("Number of candidates should be >= 0!");
  // The proportions come first in the file but can be judged only once the counts are known,
  // because a sex without candidates may have any proportion.
  for (int s = 1; s <= 2; ++s)
    if (v.numcandidate(s) > 0 && (v.propprntsampled(s) < 0.001 || v.propprntsampled(s) > 1.0))
      stopondataerror("Probability of a parent included in candidates should be in the range [0.001, 1]!");
  if (v.numsex == 1 && v.numcandidate(1) != v.numcandidate(2))
    stopondataerror("For monoecious, numbers of candidate fathers and mothers should be equal!");
  // Counts whose sum does not fit in 32 bits could never be held in memory.
  const std::int64_t all = std::int64_t{v.numcandidate(1)} + v.numcandidate(2);
  // The sum is formed in 64 bits so that it cannot overflow before the test. Throwing here treats
  // the case like a failed allocation, which readdata answers by closing the file and stopping.
  if (all > 2147483647) throw std::bad_alloc();
  v.allcandidate = static_cast<std::int32_t>(all);
  // Both sexes share one array, fathers first. With 3 fathers, mother 2 is in column 3 + 2 = 5;
  // the base offsets used elsewhere follow this layout.
  v.cndgtype.allocate(2, v.allcandidate, v.numloci);
  // The rows are sized for the larger sex. Row 0 and the surplus rows of the smaller sex keep the
  // 20 blanks.
  v.cndparentid.allocate(Bounds(0, std::max(v.numcandidate(1), v.numcandidate(2))), 2);
  v.cndparentid.fill(std::string(20, ' '));
}

// Item 29: candidate fathers, then candidate mothers.
void readcandidates() {
  auto& v = variables;
  const int nl = v.numloci;
  FArray<std::int32_t, 1> columns{"columns"};
  columns.allocate(nl);
  FArray<std::int32_t, 2> values{"values"};
  values.allocate(2, nl);
  for (int s = 1; s <= 2; ++s) {
    const int nc = v.numcandidate(s);
    if (nc <= 0) continue;
    if (v.displayq == 1) {
      screenline("Reading " + itoc(nc) + " candidate " + (s == 1 ? "fa" : "mo") + "ther genotypes at " + itoc(nl) +
                 " loci...");
      screenline(std::string("  ") + kSexword[s] + " candidates 1 - " + itoc(nc));
    }
    // A haploid sex has one value at every locus, codominant ones included, so the columns are
    // worked out anew for each sex.
    for (int l = 1; l <= nl; ++l) columns(l) = v.ploidy(s) == 1 ? 1 : 2 - v.dominantmarker(l);
    std::int32_t counter = 0;
    for (int c = 1; c <= nc; ++c) {
      v.errmsg(1) = std::string(kRead) + "the ID and genotypes of " + kSexword[s] + " candidate " + itoc(c);
      if (v.displayq == 1) writeprogress(counter, 50);
      begin();
      v.cndparentid(c, s) = ljust(word(20), 20);
      for (int l = 1; l <= nl; ++l) {
        values(1, l) = integer();
        values(2, l) = columns(l) == 2 ? integer() : 0;
      }
      convertgenotype(values, columns, s, c);
    }
    endprogressline(nc);
    // base is 0 for fathers and the number of fathers for mothers. Where one value was read, code
    // 1 is copied into code 2, as for the offspring.
    const int base = (s - 1) * v.numcandidate(1);
    for (int l = 1; l <= nl; ++l)
      if (columns(l) == 1)
        for (int c = 1; c <= nc; ++c) v.cndgtype(2, base + c, l) = v.cndgtype(1, base + c, l);
  }
}

// The checks after the last candidate record.
void checkgenotypes() {
  auto& v = variables;
  const int n = v.smplsize, nl = v.numloci;

  // A locus without any allele gets the allele 1, carried by offspring 1 only.
  FArray<std::uint8_t, 1> filled;
  filled.allocate(nl);
  for (int l = 1; l <= nl; ++l) {
    // Candidates can also introduce alleles, so a count of 0 is final only now that the last
    // candidate has been read.
    if (v.rawallelenum(l) != 0) continue;
    v.rawallelenum(l) = 1;
    v.rawalleleid(l).assign(1, 1);
    v.indivgtype(1, 1, l) = v.indivgtype(2, 1, l) = 1;
    // The mark records that this genotype of offspring 1 was made up here, so that the comparison
    // with a candidate of the same ID can pass over it.
    filled(l) = 1;
  }

  for (int s = 1; s <= 2; ++s) {
    const int nc = v.numcandidate(s);
    if (nc <= 0) continue;
    const int base = (s - 1) * v.numcandidate(1);
    FArray<std::string, 1> ids;
    ids.allocate(nc);
    // Duplicates are sought within one sex only. The same ID among the fathers and the mothers is
    // accepted here, and for monoecious it is required further down.
    for (int c = 1; c <= nc; ++c) ids(c) = v.cndparentid(c, s);
    FArray<std::int32_t, 1> order;
    order.allocate(nc);
    indexch(nc, ids, order);
    for (int k = 2; k <= nc; ++k) {
      const int b = order(k - 1), a = order(k);
      if (comparetext(v.cndparentid(a, s), v.cndparentid(b, s)) == 0)
        stopondataerror(std::string("Candidate ") + kSexword[s] + " " + itoc(a) + " has the same ID, " +
                        trim(v.cndparentid(a, s)) + ", as candidate " + itoc(b));
    }

    // An offspring that is also a candidate is one individual sampled twice.
    FArray<std::string, 1> all;
    all.allocate(n + nc);
    for (int i = 1; i <= n; ++i) all(i) = v.offspringid(i);
    for (int c = 1; c <= nc; ++c) all(n + c) = v.cndparentid(c, s);
    FArray<std::int32_t, 1> both;
    both.allocate(n + nc);
    indexch(n + nc, all, both);
    for (int k = 2; k <= n + nc; ++k) {
      const int p = both(k - 1), q = both(k);
      if (comparetext(all(p), all(q)) != 0) continue;
      // IDs are already unique within each list, so equal neighbours must be one offspring and one
      // candidate, and the offspring has the smaller position. With n = 10, positions 13 and 4
      // mean offspring 4 and candidate 3.
      const int o = std::min(p, q), c = std::max(p, q) - n;
      const std::string id = trim(v.offspringid(o));
      if (v.haplodiploid == 1 && s == 1)
        stopondataerror(std::string("Candidate ") + "male" + " " + itoc(c) + " and offspring " + itoc(o) +
                        " has the same individual ID, " + id + ", which is impossible!");
      for (int l = 1; l <= nl; ++l) {
        // The candidate has no allele at a filled locus, so comparing it with the made-up allele
        // would report a false difference.
        if (o == 1 && filled(l)) continue;
        const int ncol = v.ploidy(s) == 1 ? 1 : 2 - v.dominantmarker(l);
        for (int p2 = 1; p2 <= ncol; ++p2)
          if (v.indivgtype(p2, o, l) != v.cndgtype(p2, base + c, l))
            stopondataerror(std::string("Candidate ") + kSexword[s] + " " + itoc(c) + " and offspring " + itoc(o) +
                            " have the same individual ID, " + id + ", but have different genotypes!");
      }
    }
  }

  // Monoecious: candidate father c and candidate mother c are one individual.
  if (v.numsex == 1) {
    // readcandidatecounts has made sure that both sexes have the same number of candidates, so
    // column nc + c is the mother that matches father c.
    const int nc = v.numcandidate(1);
    for (int c = 1; c <= nc; ++c) {
      if (comparetext(v.cndparentid(c, 1), v.cndparentid(c, 2)) != 0)
        stopondataerror("Candidate father " + itoc(c) + " and candidate mother " + itoc(c) +
                        " should have the same ID for monoecious!");
      for (int l = 1; l <= nl; ++l)
        for (int p = 1; p <= 2; ++p)
          if (v.cndgtype(p, c, l) != v.cndgtype(p, nc + c, l))
            stopondataerror("Candidate father " + itoc(c) + " and candidate mother " + itoc(c) +
                            " should have the same genotype for monoecious!");
    }
  }
}

}  // namespace

void readgenotypes() {
  auto& v = variables;
  const int nl = v.numloci;
  v.droprate.allocate(nl);
  v.othererrorrate.allocate(nl);
  v.dominantmarker.allocate(nl);
  v.markerid.allocate(nl);
  v.rawallelenum.allocate(nl);
  v.rawalleleid.allocate(nl);
  // Two places are enough for a dominant locus, where values above 2 are rejected; convertgenotype
  // enlarges the list when a locus has more names.
  for (int l = 1; l <= nl; ++l) v.rawalleleid(l).reserve(2);

  // The order is fixed by the file and by need: adjustrates uses the marker types, the records use
  // them for their column counts, and candidates are placed by the counts read just before them.
  readmarkerids();
  readmarkertypes();
  readrates("Dropout Rate per locus", v.droprate);
  readrates("Other Error Rate per locus", v.othererrorrate);
  adjustrates();
  readoffspring();
  readcandidatecounts();
  readcandidates();
  checkgenotypes();
}

}  // namespace rd

void convertgenotype(const FArray<std::int32_t, 2>& values, const FArray<std::int32_t, 1>& columns, std::int32_t kind,
                     std::int32_t number) {
  auto& v = variables;
  const int nl = v.numloci;
  const std::int32_t column = kind == 0 ? number : (kind - 1) * v.numcandidate(1) + number;
  FArray<std::int8_t, 3>& gtype = kind == 0 ? v.indivgtype : v.cndgtype;
  for (int l = 1; l <= nl; ++l) {
    if (v.dominantmarker(l) == 1 && values(1, l) > 2) {
      static const char* const who[3] = {"Offspring", "Candidate father", "Candidate mother"};
      v.errmsg(1) = std::string(who[kind]) + " " + itoc(number) + " at dominant locus " + itoc(l) +
                    " has an illegal genotype " + itoc(values(1, l));
      v.errmsg(2) = "Program stops!";
      stoponerror(1, "ConvertGenotype");
    }
    const int ncol = columns(l);
    bool gap = false;
    // One missing allele discards the whole genotype: (7, 0) is stored as 0 and 0, and the name 7
    // is not added to the list on account of this record.
    for (int p = 1; p <= ncol; ++p)
      if (values(p, l) <= 0) gap = true;
    if (gap) {
      gtype(1, column, l) = gtype(2, column, l) = 0;
      continue;
    }
    std::vector<std::int32_t>& names = v.rawalleleid(l);
    for (int p = 1; p <= ncol; ++p) {
      const std::int32_t name = values(p, l);
      // The count is read again for each allele because the first may just have added a name. With
      // names 120 and 118 known, (130, 130) adds 130 once and gives code 3 twice.
      const int known = v.rawallelenum(l);
      // The allele's code is its place in the locus's list of names.
      const auto listed = std::find(names.begin(), names.begin() + known, name);
      int code = listed != names.begin() + known ? static_cast<int>(listed - names.begin()) + 1 : 0;
      if (code == 0) {
        // Codes and the count are stored in 8 signed bits, whose largest value is 127, so the run
        // stops before a 128th name is added.
        if (known == 127) {
          v.errmsg(1) = "The observed # alleles at locus " + itoc(l) + " > 127!";
          stoponerror(1, "ConvertGenotype");
        }
        if (names.size() == names.capacity()) names.reserve(names.size() + 10);
        names.push_back(name);
        code = known + 1;
        v.rawallelenum(l) = static_cast<std::int8_t>(code);
      }
      gtype(p, column, l) = static_cast<std::int8_t>(code);
    }
  }
}

}  // namespace vorpel
