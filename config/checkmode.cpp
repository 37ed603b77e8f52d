// Check mode of the search: every kept total and cache recounted from the
// current configuration itself; the first mismatch is reported on standard
// output with its number and stops the process.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/checks.hpp"
#include "config/fullmoves.hpp"
#include "config/pairscore.hpp"
#include "config/prior.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/parallel.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {

namespace {

using Lines = std::vector<std::string>;

// "Error in running dataset: <fname>." cut to 99 characters, without trailing blanks.
std::string datasetline() {
  // The name is trimmed first, so the full stop follows its last character directly.
  const std::string s = "Error in running dataset: " + trim(variables.fname) + ".";
  // The cut comes before the trim, so a cut that lands just after a blank does not leave that
  // blank at the end.
  return trim(s.substr(0, 99));
}

// The usual report: a blank line, the dataset line, the message and iterate (I10).
Lines report(const std::string& message, std::int64_t iterate) {
  // The empty first element becomes the blank line. Callers append their own tables after these
  // three lines.
  return {"", datasetline(), message + fio::edit("I10", iterate)};
}

// Integers with the edit descriptor w, `per` to a line (format reversion).
Lines rows(const std::vector<std::int64_t>& values, const char* descriptor, std::size_t per) {
  Lines out;
  for (std::size_t k = 0; k < values.size(); ++k) {
    // A new line starts at k = 0, per, 2*per and so on: five values with per = 3 give lines of
    // three and two. No values give no lines, so callers that take element [0] must pass at least
    // one value.
    if (k % per == 0) out.emplace_back();
    out.back() += fio::edit(descriptor, values[k]);
  }
  return out;
}

// Texts with the edit descriptor on one line.
std::string headings(const std::vector<std::string>& texts, const char* descriptor) {
  std::string line;
  for (const auto& t : texts) line += fio::edit(descriptor, t);
  return line;
}

// Writes the lines on the screen and "STOP <code>" on the error stream,
// then stops the process.
[[noreturn]] void stopcheck(const std::string& code, const Lines& lines) {
  for (const auto& line : lines) screenline(line);
  errorline("STOP " + code);
  // The throw leaves the running check at once. The checks rely on this: none of them returns or
  // breaks after calling stopcheck.
  throw FatalStop{1};
}

// #00: the shared scratch arrays are clear.
void checkscratch() {
  const auto& a = annealvariables;
  // The lambda scans the whole storage, not just the entries of parents in use, so a mark left
  // beyond the current counts is found too.
  auto set = [](const auto& q) {
    return std::any_of(q.storage().begin(), q.storage().end(), [](auto x) { return x != 0; });
  };
  // Later tests overwrite k, so when several arrays are dirty the message names the
  // highest-numbered one.
  std::int32_t k = 0;
  if (set(a.selectedprntidxq1)) k = 1;
  if (set(a.selectedprntidxq2)) k = 2;
  if (set(a.selectedprntidxq3)) k = 3;
  if (k > 0) stopcheck("#00", {datasetline(), "SelectedPrntIdxQ" + fio::edit("I1", k) + "(:) <> 0"});
}

// #01: assigned candidates against inferparent2 and the known parents.
void checkinferparent2(std::int64_t iterate) {
  const auto& v = variables;
  for (std::int32_t s = 1; s <= 2; ++s) {
    // A sex without candidates has nothing assigned to compare.
    if (v.numcandidate(s) <= 0) continue;
    for (std::int32_t o = 1; o <= v.smplsize; ++o) {
      const std::int32_t a = v.inferparent(o, s), p = v.inferparent2(o, s), k = v.indivparent(o, s);
      // Three cases are wrong: an assigned a that differs from p or from a known parent k; no
      // assignment although a known k is missing from p; a sex 1 candidate given to a haploid
      // offspring. For example a = 5, p = 5, k = 0 passes, while a = 0, k = 7, p = 0 stops. With
      // both a and k at 0, p is not tested.
      const bool bad = (a > 0 && (a != p || (k > 0 && k != p))) || (a <= 0 && k >= 1 && k != p) ||
                       (v.offploid(o) == 1 && s == 1 && a > 0);
      if (!bad) continue;
      Lines out = report("Error in InferParent2, iterate", iterate);
      // The row reads sex, offspring, assigned candidate, known parent, inferparent2. Five values
      // at six to a line stay on one line.
      const Lines values = rows({s, o, a, k, p}, "I6", 6);
      out.insert(out.end(), values.begin(), values.end());
      stopcheck("#01", out);
    }
  }
}

// #1: parent numbers 1..crnumfamily(s) are all used.
void checkparentindex(std::int64_t iterate) {
  const auto& v = variables;
  for (std::int32_t s = 1; s <= v.numsex; ++s) {
    FArray<std::uint8_t, 1> used{"used parents"};
    // Index 0 exists so that the bounds stay valid when the count is 0. The scan below needs
    // unmarked entries to read as zero.
    used.allocate(Bounds(0, std::max(v.crnumfamily(s), 0)));
    for (std::int32_t o = 1; o <= v.smplsize; ++o)
      for (std::int32_t col = 1; col <= 2; ++col) {
        // With two sexes only column s uses the numbering of sex s. With one sex both columns
        // share a numbering, so a parent used in either role counts as used.
        if (v.numsex == 2 && col != s) continue;
        const std::int32_t p = v.crindivloc(o, col);
        // Numbers outside the range are passed over to protect the index; this check looks only
        // for gaps. With crnumfamily(s) = 3 and parents 1, 3, 3, used(2) stays 0 and the check
        // stops.
        if (p >= 1 && p <= v.crnumfamily(s)) used(p) = 1;
      }
    bool all = true;
    for (std::int32_t p = 1; p <= v.crnumfamily(s); ++p) all = all && used(p) != 0;
    if (!all) stopcheck("#1", report("Config parental index error, iterate", iterate));
  }
}

// #2: a parent of a monogamous sex has one mate (selfed offspring aside).
void checkmonogamy(std::int64_t iterate) {
  const auto& v = variables;
  const bool selfing = selfingmodel();
  for (std::int32_t l = 1; l <= 2; ++l) {
    if (v.monogamy(l) != 1) continue;
    // Maps each parent of sex l to the mate seen with its first offspring. Only sex l is held to
    // one mate here; the other sex is tested on its own turn, if its monogamy flag is set.
    std::map<std::int32_t, std::int32_t> mate;
    for (std::int32_t o = 1; o <= v.smplsize; ++o) {
      const std::int32_t p = v.crindivloc(o, l), q = v.crindivloc(o, 3 - l);
      if (selfing && p == q) continue;
      // insert keeps an existing entry, so it->second is the earlier mate. Offspring with pairs
      // (4,2), (4,2), (4,6) stop at the third, where 2 meets 6.
      const auto [it, isnew] = mate.insert({p, q});
      if (!isnew && it->second != q) stopcheck("#2", report("MonoGamous indiv has multiple mating, iterate", iterate));
    }
  }
}

// #3: a family of haploid offspring only shares neither parent with another
// such family nor with a diploid offspring.
void checkhaploidfamilies(std::int64_t iterate) {
  const auto& v = variables;
  // A new key starts with both counts at zero, since operator[] value-initializes the array.
  std::map<std::pair<std::int32_t, std::int32_t>, std::array<std::int32_t, 2>> family;  // (haploid, diploid)
  for (std::int32_t o = 1; o <= v.smplsize; ++o)
    ++family[{v.crindivloc(o, 1), v.crindivloc(o, 2)}][v.offploid(o) == 1 ? 0 : 1];
  for (std::int32_t s = 1; s <= 2; ++s) {
    // These count families per parent, not offspring. A family with at least one diploid offspring
    // counts as diploid, even if it holds haploid ones too.
    std::map<std::int32_t, std::int32_t> haploidonly, diploid;
    for (const auto& [pair, n] : family) {
      const std::int32_t p = s == 1 ? pair.first : pair.second;
      if (n[1] > 0)
        ++diploid[p];
      else
        ++haploidonly[p];
    }
    // Haploid-only pairs (3,1) and (3,2) give parent 3 a count of two and stop; so does a
    // haploid-only (3,1) beside a diploid (3,2). Haploid offspring of a mother who also has
    // diploid offspring must therefore carry the father number of one of her diploid families.
    for (const auto& [p, n] : haploidonly)
      if (n > 1 || diploid.count(p) != 0) stopcheck("#3", report("Haploid sib config error, iterate", iterate));
  }
}

// #5 and #6: sibshipsizedist against a recount of the sibship sizes, and its total.
void checksibsizes(std::int64_t iterate, const FArray<std::int16_t, 1>& maxsib) {
  const auto& v = variables;
  const std::int32_t n = v.smplsize;
  for (std::int32_t d = 1; d <= v.numsex; ++d) {
    std::map<std::int32_t, std::int32_t> size;
    for (std::int32_t o = 1; o <= n; ++o) {
      ++size[v.crindivloc(o, d)];
      // In a one-sex species a parent's size adds up both roles, so a selfed offspring counts
      // twice for its parent.
      if (v.numsex == 1) ++size[v.crindivloc(o, 2)];
    }
    std::map<std::int32_t, std::int32_t> truth;
    std::int32_t largest = 0;
    for (const auto& [p, k] : size) {
      // Turns sizes per parent into parents per size: parents with 2, 1 and 1 offspring give
      // truth[1] = 2 and truth[2] = 1.
      ++truth[k];
      largest = std::max(largest, k);
    }
    for (std::int32_t z = 1; z <= largest; ++z) {
      const std::int32_t want = truth.count(z) != 0 ? truth[z] : 0;
      // A size beyond the table counts as a kept value of 0, which reports a mismatch instead of
      // reading out of bounds.
      const std::int32_t kept = z <= v.sibshipsizedist.ubound(1) ? v.sibshipsizedist(z, d) : 0;
      if (want == kept) continue;
      Lines out = report("Error in sib size distribution at iterate", iterate);
      out.push_back(headings({"Sex", "SibSize", "Count(True)", "Count(Crrt)"}, "A15"));
      out.push_back(rows({d, z, want, kept}, "I15", 4)[0]);
      stopcheck("#5", out);
    }
  }
  for (std::int32_t d = 1; d <= v.numsex; ++d) {
    std::int64_t sum = 0;
    std::vector<std::int64_t> dist;
    for (std::int32_t z = 1; z <= maxsib(d); ++z) {
      // The cast widens the product to 64 bits before the multiplication. A stray positive count
      // above the largest true size, which the loop for #5 does not visit, shows up here as an
      // excess if it lies within maxsib(d).
      sum += static_cast<std::int64_t>(z) * v.sibshipsizedist(z, d);
      dist.push_back(v.sibshipsizedist(z, d));
    }
    // Each offspring is counted once per sex, or twice in the shared table of a one-sex species.
    // With n = 50 the total must be 50 for two sexes and 100 for one.
    if (sum == static_cast<std::int64_t>(3 - v.numsex) * n) continue;
    Lines out = report("Error in sib size distribution at iterate", iterate);
    out.push_back(headings({"Sex", "SumSibSize", "SmplSize"}, "A15"));
    out.push_back(rows({d, sum, n}, "I15", 3)[0]);
    out.push_back("Sibsize distribution (1~)");
    const Lines values = rows(dist, "I6", 20);
    out.insert(out.end(), values.begin(), values.end());
    stopcheck("#6", out);
  }
}

// #7 and #8: offspring of one known sibship, or of one known parent, have one
// parent of that sex.
void checkknownsibships() {
  const auto& v = variables;
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (v.anyknownsibshipq(s) == 0) continue;
    // The first pass takes positive labels (known sibships), the second negative ones (known
    // parents). Label 0 is skipped in both.
    for (const bool parents : {false, true}) {
      if (parents && v.numknownprnt(s) <= 0) continue;
      std::map<std::int32_t, std::int32_t> parentof;
      for (std::int32_t o = 1; o <= v.smplsize; ++o) {
        const std::int32_t label = v.knownsibship(o, s);
        if (parents ? label >= 0 : label <= 0) continue;
        // The test runs one way only: a label must not be split over several parents, but two
        // labels may share one parent.
        const auto [it, isnew] = parentof.insert({label, v.crindivloc(o, s)});
        if (!isnew && it->second != v.crindivloc(o, s))
          stopcheck(parents ? "#8" : "#7", {datasetline(), "SibShip split error!"});
      }
    }
  }
}

// #9: the offspring of one parent share one candidate, and a candidate stands
// behind one parent only.
void checkparentage(std::int64_t iterate) {
  const auto& v = variables;
  for (std::int32_t s = 1; s <= v.numsex; ++s) {
    if (v.numcandidate(s) <= 0) continue;
    std::map<std::int32_t, std::int32_t> candidateof, parentof;
    // With one sex both columns feed the same two maps, because a parent number means the same
    // individual in either column.
    const std::int32_t first = v.numsex == 1 ? 1 : s, last = v.numsex == 1 ? 2 : s;
    for (std::int32_t o = 1; o <= v.smplsize; ++o)
      for (std::int32_t col = first; col <= last; ++col) {
        // A haploid offspring's father column is left out, so it is not required to agree with the
        // candidate of that father number.
        if (v.haplodiploid == 1 && col == 1 && v.offploid(o) == 1) continue;
        const std::int32_t p = v.crindivloc(o, col), c = v.inferparent2(o, col);
        // The candidate is stored even when it is 0, so a parent with some offspring assigned and
        // others not is an error: parent 2 with candidate 5 and then 0 stops.
        const auto [it, isnew] = candidateof.insert({p, c});
        bool bad = !isnew && it->second != c;
        // Only real candidates are tested in this direction, since many parents may have none.
        if (c > 0) {
          const auto [jt, fresh] = parentof.insert({c, p});
          bad = bad || (!fresh && jt->second != p);
        }
        if (bad) stopcheck("#9", report("Parentage assigned error at iterate", iterate));
      }
  }
}

// #11 to #13: known parents are not reassigned, unassignedcnd and the
// assignment counts equal a recount.
void checkassignments(std::int64_t iterate, const FArray<std::int32_t, 1>& crnumassign) {
  const auto& v = variables;
  const auto& a = annealvariables;
  auto which = [](std::int32_t x, std::int32_t s) {
    return std::string("Error in assignment Parent") + fio::edit("I6", x) + " of Sex" + fio::edit("I6", s);
  };
  for (std::int32_t s = 1; s <= 2; ++s) {
    if (v.numcandidate(s) <= 0) continue;
    std::set<std::int32_t> distinct;
    std::int32_t offspring = 0;
    for (std::int32_t o = 1; o <= v.smplsize; ++o) {
      const std::int32_t c = v.inferparent(o, s);
      if (c > 0 && v.indivparent(o, s) > 0) {
        Lines out = report("Known parent is reassigned at iterate", iterate);
        out.push_back(which(o, s));
        stopcheck("#11", out);
      }
      if (c > 0) {
        // Candidates 7, 7, 9, 0 give two distinct candidates and three assigned offspring, the two
        // numbers compared below.
        distinct.insert(c);
        ++offspring;
      }
    }
    for (std::int32_t c = 1; c <= v.numcandidate(s); ++c) {
      // Candidates flagged as known parents are exempt from the unassignedcnd comparison.
      if (v.knownprntq(c, s) >= 1) continue;
      // Both sides must agree: flag 1 exactly when no offspring has candidate c. This catches a
      // flag left set as well as one left cleared.
      if ((a.unassignedcnd(c, s) == 1) == (distinct.count(c) == 0)) continue;
      Lines out = report("Error in #assigned parents at iterate", iterate);
      out.push_back(which(c, s));
      stopcheck("#12", out);
    }
    const auto ndistinct = static_cast<std::int32_t>(distinct.size());
    // Entries 1 and 2 of crnumassign hold distinct candidates per sex, entries 3 and 4 the
    // assigned offspring.
    if (ndistinct == crnumassign(s) && offspring == crnumassign(s + 2)) continue;
    Lines out = report("Error in #assigned parents at iterate", iterate);
    out.push_back(headings(
        {"Sex", "#AssignedPrnt(True)", "#AssignedPrnt(Crrt)", "#AssignedOff(True)", "#AssignedOff(Crrt)"}, "A20"));
    const Lines values = rows({s, ndistinct, crnumassign(s), offspring, crnumassign(s + 2)}, "I20", 3);
    out.insert(out.end(), values.begin(), values.end());
    stopcheck("#13", out);
  }
}

// #14 and #15: the largest parent number is the kept family count, and no number is skipped.
void checkfamilycounts(std::int64_t iterate, const std::array<std::int32_t, 2>& famcount) {
  const auto& v = variables;
  std::int32_t s = 0;
  for (const std::int32_t kept : famcount) {
    // famcount has two entries, but a one-sex species uses only the first.
    if (++s > v.numsex) break;
    std::set<std::int32_t> used;
    for (std::int32_t o = 1; o <= v.smplsize; ++o) {
      used.insert(v.crindivloc(o, s));
      if (v.numsex == 1) used.insert(v.crindivloc(o, 2));
    }
    // The set is ordered, so its last element is the largest parent number.
    const std::int32_t largest = used.empty() ? 0 : *used.rbegin();
    if (largest != kept) {
      Lines out = report("Error in #NewNumFamily at iterate", iterate);
      out.push_back(headings({"Sex", "NewNumFamily(True)", "NewNumFamily(Crrt)"}, "A20"));
      out.push_back(rows({s, largest, kept}, "I20", 3)[0]);
      stopcheck("#14", out);
    }
    // Distinct numbers that start at 1 and are as many as their maximum leave no gap. {1, 2, 4}
    // fails on size (3 against 4); {0, 1, 3} has the right size but fails on its first element.
    if (static_cast<std::int32_t>(used.size()) != largest || (largest > 0 && *used.begin() != 1))
      stopcheck("#15", report("Error in familyID at iterate", iterate));
  }
}

// #16: the prior recomputed from the configuration.
void checkprior(std::int64_t iterate, const FArray<std::int16_t, 1>& maxsib, double kept) {
  const auto& v = variables;
  FArray<std::int32_t, 1> counts = farray_of<std::int32_t, 1>(4);
  double prior = 0.0;
  configurationprior(currentconfig(), counts, prior, {maxsib(1), maxsib(2)}, {v.crnumfamily(1), v.crnumfamily(2)});
  // The tolerance is absolute here, unlike the relative one of #17. Returning on <= means that a
  // NaN fails the test and is reported.
  if (std::fabs(prior - kept) <= 1e-5) return;
  Lines out = report("Error in Prior at iterate", iterate);
  out.push_back(headings({"Prior(True)", "Prior(Crrt)"}, "A15"));
  out.push_back(fio::edit("ES15.5", prior) + fio::edit("ES15.5", kept));
  stopcheck("#16", out);
}

// #17: the log likelihood recomputed (every cluster rescored, or the pair score).
void checkloglikelihood(std::int64_t iterate, double prior, double parentlogl) {
  auto& v = variables;
  // Both views are set before the rescoring calls and are not put back afterwards.
  v.indivorder = view(v.number1tgt);
  v.inferparentprt = view(v.inferparent);
  const bool full = v.fulllikelihoodmethodq == 1;
  FArray<double, 1> logl{"checklogl"};
  // truth starts from the prior because crloglikelihood is compared as prior plus likelihood.
  double p = 0.0, truth = prior;
  if (full) {
    // Every process must reach this barrier and the one after the rescoring, so the choice of this
    // branch has to be the same on all of them.
    if (v.numthreads > 1) par::barrier();
    logl.allocate(std::max(v.crnumfamily(3), 1));
    // The scores go into the local logl, which leaves crfamilylogl untouched for the
    // cluster-by-cluster comparison in the report.
    updatefamilylogl(currentconfig(), view(logl), v.crnumfamily(3));
    computeparentlogl(currentconfig(), p);
    truth += p;
    for (std::int32_t k = 1; k <= v.crnumfamily(3); ++k) truth += logl(k);
    if (v.numthreads > 1) par::barrier();
  } else {
    double score = 0.0;
    calculatecrrtpairlogl(currentconfig(), score);
    truth += score;
  }
  // The tolerance is relative, to allow for rounding in long sums: a truth of -20000 allows a
  // difference of 0.2.
  if (std::fabs(v.crloglikelihood - truth) <= 1e-5 * std::fabs(truth)) return;
  Lines out = report("Error in LogL at iterate", iterate);
  out.push_back(headings({"CrLogLikelihood(True)", "CrLogLikelihood(Crrt)"}, "A25"));
  out.push_back(fio::edit("ES25.5", truth) + fio::edit("ES25.5", v.crloglikelihood));
  // Only the full likelihood has separate terms to list. The report names just the clusters, and
  // the parent term, that differ by more than the same relative tolerance.
  if (full) {
    for (std::int32_t k = 1; k <= v.crnumfamily(3); ++k)
      if (std::fabs(v.crfamilylogl(k) - logl(k)) > 1e-5 * std::fabs(logl(k)))
        out.push_back(fio::edit("I4", k) + fio::edit("ES15.5", logl(k)) + fio::edit("ES15.5", v.crfamilylogl(k)));
    if (std::fabs(parentlogl - p) > 1e-5 * std::fabs(p))
      out.push_back("ParentLogL(Old/New):" + fio::edit("ES25.5", parentlogl) + fio::edit("ES25.5", p));
  }
  stopcheck("#17", out);
}

}  // namespace

// The first mismatch ends the run, so the order decides which number is reported when one error
// breaks several rules. After a proposal that was not accepted, only #00, #01, #2, #4, #9 and #11
// to #13 can be reached.
void checkresult(std::int64_t iterate, const FArray<std::int32_t, 1>& crnumassign,
                 const FArray<std::int16_t, 1>& maxsib, const std::array<std::int32_t, 2>& famcount,
                 const std::array<double, 2>& lp, double parentlogl, std::int32_t accepted) {
  const auto& v = variables;
  const bool moved = accepted == 1;
  checkscratch();
  checkinferparent2(iterate);
  if (moved) checkparentindex(iterate);
  checkmonogamy(iterate);
  if (v.smplsizedh(1) > 0 && moved) checkhaploidfamilies(iterate);
  // Where inbreeding is not allowed in a one-sex species, no offspring may have the same
  // individual in both parent columns.
  if (v.numsex == 1 && v.allowinbreeding == 0)
    for (std::int32_t o = 1; o <= v.smplsize; ++o)
      if (v.crindivloc(o, 1) == v.crindivloc(o, 2)) stopcheck("#4", report("Error in selfer at iterate", iterate));
  // sibshipsizedist is compared only under prior type 1.
  if (v.priortype == 1 && moved) checksibsizes(iterate, maxsib);
  if (moved) checkknownsibships();
  checkparentage(iterate);
  checkassignments(iterate, crnumassign);
  if (!moved) return;
  checkfamilycounts(iterate, famcount);
  // This must come before the likelihood check, which builds its total on lp[0]: once #16 has
  // passed, a #17 stop points to the likelihood terms rather than the prior.
  checkprior(iterate, maxsib, lp[0]);
  if (v.checkmode >= 2) checkloglikelihood(iterate, lp[0], parentlogl);
}

}  // namespace vorpel
