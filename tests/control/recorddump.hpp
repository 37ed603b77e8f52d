// A text dump of every record the project-file reader fills, for comparing
// the records of two reads exactly (reals in hexadecimal).
#pragma once

#include <cstdio>
#include <string>

#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel::testing {

namespace dumpdetail {
// Turns the global records in variables and annealvariables into one string, so that two reads can
// be compared with a plain string comparison. The num overloads format single values, put writes
// an array with its bounds and values, and dumpprojectrecords joins them in a fixed order, with
// loops of its own for arrays whose elements are lists. The string is independent of the globals,
// so a dump has to be taken after one read and before the next replaces the records.
inline std::string num(double x) {
  // The longest finite form, such as -0x1.fffffffffffffp+1023, takes 24 characters and the
  // terminator, so nothing is cut off.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", x);
  return buf;
}
inline std::string num(std::int64_t x) {
  return std::to_string(x);
}
inline std::string num(std::int32_t x) {
  return std::to_string(x);
}
// to_string promotes the value to int, so 65 is written as "65"; streaming an 8-bit value could
// print the character A.
inline std::string num(std::int8_t x) {
  return std::to_string(x);
}
inline std::string num(std::uint8_t x) {
  return std::to_string(x);
}
// The brackets make trailing blanks and empty strings visible: "7    " becomes "[7    ]".
inline std::string num(const std::string& s) {
  return "[" + s + "]";
}

// Writes one line: the name, lower:upper for each dimension, then the values in storage order. The
// bounds matter because a 2 by 3 and a 3 by 2 array can hold the same sequence of values.
template <typename T, int R>
void put(std::string& out, const char* name, const FArray<T, R>& a) {
  out += name;
  // An unallocated array has its own mark, which keeps it apart from an allocated one without
  // elements; that one still prints bounds and "=".
  if (!a.allocated()) {
    out += " unallocated\n";
    return;
  }
  for (int d = 1; d <= R; ++d) out += " " + std::to_string(a.lbound(d)) + ":" + std::to_string(a.ubound(d));
  out += " =";
  for (const auto& x : a.storage()) out += " " + num(x);
  out += "\n";
}
}  // namespace dumpdetail

inline std::string dumpprojectrecords() {
  using dumpdetail::num;
  using dumpdetail::put;
  const auto& v = variables;
  std::string s;
  s += "datasetname " + num(v.datasetname) + "\nfname " + num(v.fname) + "\nblkln " + num(v.blkln) + "\n";
  // The first entry is written as std::pair because it fixes the element type of the list; the
  // other braces are converted to that type.
  for (auto [name, x] : {std::pair{"smplsize", v.smplsize},
                         {"numloci", v.numloci},
                         {"i_seed", v.i_seed},
                         {"updateallelefre", v.updateallelefre},
                         {"numsex", v.numsex},
                         {"allowinbreeding", v.allowinbreeding},
                         {"haplodiploid", v.haplodiploid},
                         {"allmonogamy", v.allmonogamy},
                         {"anymonogamy", v.anymonogamy},
                         {"allowclone", v.allowclone},
                         {"fsscaleq", v.fsscaleq},
                         {"priortype", v.priortype},
                         {"popallelefreknownq", v.popallelefreknownq},
                         {"numrun", v.numrun},
                         {"lengthrun", v.lengthrun},
                         {"monitormethod", v.monitormethod},
                         {"fulllikelihoodmethodq", v.fulllikelihoodmethodq},
                         {"quicksearchq", v.quicksearchq},
                         {"likelihoodprecision", v.likelihoodprecision},
                         {"allcandidate", v.allcandidate}})
    s += std::string(name) + " " + num(x) + "\n";
  s += "inbreeding " + num(v.inbreeding) + "\nmonitorinterval " + num(v.monitorinterval) + "\n";
  put(s, "stroffidx", v.stroffidx);
  put(s, "ploidy", v.ploidy);
  put(s, "maxmatings", v.maxmatings);
  put(s, "monogamy", v.monogamy);
  put(s, "ewenmeannumprnt", v.ewenmeannumprnt);
  put(s, "popnumallele", v.popnumallele);
  put(s, "popallele", v.popallele);
  put(s, "popallelefre", v.popallelefre);
  put(s, "markerid", v.markerid);
  put(s, "dominantmarker", v.dominantmarker);
  put(s, "droprate", v.droprate);
  put(s, "othererrorrate", v.othererrorrate);
  put(s, "rawallelenum", v.rawallelenum);
  // The elements are lists of varying length, which put cannot format. Parentheses keep their
  // borders: (1 2)(3) and (1)(2 3) would otherwise look alike.
  s += "rawalleleid";
  if (v.rawalleleid.allocated())
    for (const auto& list : v.rawalleleid.storage()) {
      s += " (";
      for (auto x : list) s += " " + num(x);
      s += " )";
    }
  s += "\n";
  put(s, "indivgtype", v.indivgtype);
  put(s, "offspringid", v.offspringid);
  put(s, "offploid", v.offploid);
  put(s, "smplsizedh", v.smplsizedh);
  put(s, "propprntsampled", v.propprntsampled);
  put(s, "numcandidate", v.numcandidate);
  put(s, "cndparentid", v.cndparentid);
  put(s, "cndgtype", v.cndgtype);
  put(s, "crindivloc", v.crindivloc);
  put(s, "indivparent", v.indivparent);
  put(s, "knownsibship", v.knownsibship);
  s += "excludedparent";
  if (v.excludedparent.allocated())
    for (const auto& e : v.excludedparent.storage()) {
      // The count n is stored apart from the list, so both are written and a difference in either
      // one shows.
      s += " (" + num(e.n) + ":";
      for (auto x : e.list) s += " " + num(x);
      s += ")";
    }
  s += "\n";
  put(s, "anyexcludedparentq", v.anyexcludedparentq);
  s += "excludedsib";
  if (v.excludedsib.allocated())
    for (const auto& b : v.excludedsib.storage()) {
      s += " (";
      // An element without storage gives "()", while an allocated one shows its word bounds first,
      // so the two states differ in the dump.
      if (b.allocated()) {
        s += num(b.words.lbound(1)) + ":" + num(b.words.ubound(1));
        for (auto x : b.words.storage()) s += " " + num(x);
      }
      s += ")";
    }
  s += "\n";
  put(s, "excludedsibshipq", v.excludedsibshipq);
  put(s, "anyexcludedsibshipq", v.anyexcludedsibshipq);
  // These last targets come from annealvariables, the second global that belongs to the
  // comparison.
  put(s, "selectedprntq", annealvariables.selectedprntq);
  s += "truetgt " + num(annealvariables.truetgt) + " falsetgt " + num(annealvariables.falsetgt) + "\n";
  put(s, "errmsg", v.errmsg);
  return s;
}

}  // namespace vorpel::testing
