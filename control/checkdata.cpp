// The data snapshot: the text file fname.data and the binary file
// fname.GtypeData hold the data of the start that wrote them. A later start
// compares its data with them to decide whether the intermediate files left
// beside the results still belong to the same data.
//
// The snapshot is described once, as a list of steps in the order in which
// the comparison reads them: groups of values of the text file (each group one
// list-directed read) and records of the binary file. Writing renders the same
// steps, so the writer and the comparison cannot drift apart.
#include "control/checkdata.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/outputfile.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel {
namespace {

// Real values (frequencies, rates, proportions) match within this tolerance;
// everything else must be equal.
constexpr double realtolerance = 1e-5;

// One value of the text file: written as Iw or Fw.d, compared as an integer or
// as a real.
struct Value {
  double x = 0;
  bool real = false;
  fio::Edit form;
};

Value ival(std::int64_t i, int w) {
  return Value{static_cast<double>(i), false, fio::Edit{'I', w}};
}
Value fval(double x, int w, int d) {
  return Value{x, true, fio::Edit{'F', w, d}};
}
// A real written as a zero integer: rates of a group without any error.
Value zeroval(double x, int w) {
  return Value{x, true, fio::Edit{'I', w}};
}

enum class Layout {
  fixed,      // fixed-width fields, perline to a line (0: all on one line)
  commalist,  // each value followed by ",", perline to a line; nothing when empty
  commaline,  // values separated by commas on one line
};

struct Step {
  bool text = true;
  // Text group.
  std::vector<Value> values;
  Layout layout = Layout::fixed;
  int perline = 0;
  // Binary record; idrecord: IDs of 20 characters compared left-adjusted.
  std::vector<std::int8_t> bytes;
  bool idrecord = false;
};

Step group(std::vector<Value> values, Layout layout, int perline) {
  Step s;
  s.values = std::move(values);
  s.layout = layout;
  s.perline = perline;
  return s;
}

Step record(std::vector<std::int8_t> bytes, bool idrecord = false) {
  Step s;
  s.text = false;
  s.bytes = std::move(bytes);
  s.idrecord = idrecord;
  return s;
}

std::vector<Value> ints(const std::vector<std::int64_t>& v, int w) {
  std::vector<Value> out;
  for (auto i : v) out.push_back(ival(i, w));
  return out;
}

Step commalist(const std::vector<std::int64_t>& v) {
  return group(ints(v, 0), Layout::commalist, 20);
}

std::vector<std::int8_t> idbytes(const FArray<std::string, 1>& ids, int n) {
  std::vector<std::int8_t> out;
  for (int i = 1; i <= n; ++i)
    for (char c : ljust(ids(i), 20)) out.push_back(static_cast<std::int8_t>(c));
  return out;
}

// Text items 1 to 5.
void textitems1to5(std::vector<Step>& plan) {
  const auto& v = variables;
  plan.push_back(
      group({ival(v.smplsize, 10), ival(v.numloci, 10), ival(v.maxmatings(1), 10), ival(v.maxmatings(2), 10),
             ival(v.numsex, 3), ival(v.allowinbreeding, 3), ival(v.haplodiploid, 3), ival(v.popallelefreknownq, 3)},
            Layout::fixed, 0));
  if (v.popallelefreknownq == 1) {
    for (int l = 1; l <= v.numloci; ++l) {
      std::vector<Value> names, fres;
      for (int k = 1; k <= v.popnumallele(l); ++k) {
        names.push_back(ival(v.popallele(l, k), 10));
        fres.push_back(fval(v.popallelefre(l, k), 10, 7));
      }
      plan.push_back(group(names, Layout::fixed, 10));
      plan.push_back(group(fres, Layout::fixed, 10));
    }
  }
  std::vector<Value> types;
  for (int l = 1; l <= v.numloci; ++l) types.push_back(ival(v.dominantmarker(l), 2));
  plan.push_back(group(types, Layout::fixed, 20));
  for (const auto* rates : {&v.droprate, &v.othererrorrate}) {
    for (int l0 = 1; l0 <= v.numloci; l0 += 10) {
      const int l1 = std::min(l0 + 9, v.numloci);
      bool any = false;
      for (int l = l0; l <= l1; ++l) any = any || (*rates)(l) > kTinyProb;
      std::vector<Value> g;
      for (int l = l0; l <= l1; ++l) g.push_back(any ? fval((*rates)(l), 10, 7) : zeroval((*rates)(l), 2));
      plan.push_back(group(g, Layout::fixed, 10));
    }
  }
}

// Genotype items 1 and 2: the offspring at every locus, then their IDs.
void gtypeitems1and2(std::vector<Step>& plan) {
  const auto& v = variables;
  for (int l = 1; l <= v.numloci; ++l) {
    std::vector<std::int8_t> r;
    for (int i = 1; i <= v.smplsize; ++i) {
      if (v.dominantmarker(l) == 1) {
        r.push_back(v.indivgtype(1, i, l));
      } else if (v.obsnumallele(l) > 2) {
        for (int k = 1; k <= v.offploid(i); ++k) r.push_back(v.indivgtype(k, i, l));
      } else {
        r.push_back(static_cast<std::int8_t>(v.indivgtype(1, i, l) + v.indivgtype(2, i, l)));
      }
    }
    plan.push_back(record(std::move(r)));
  }
  plan.push_back(record(idbytes(v.offspringid, v.smplsize), true));
}

// Genotype item 3: the candidates of each sex at every locus, then their IDs.
void gtypeitem3(std::vector<Step>& plan) {
  const auto& v = variables;
  for (int s = 1; s <= 2; ++s) {
    const int n = v.numcandidate(s);
    if (n <= 0) continue;
    const int offset = (s - 1) * v.numcandidate(1);
    const int ploidy = v.ploidy(s);
    for (int l = 1; l <= v.numloci; ++l) {
      std::vector<std::int8_t> r;
      for (int c = offset + 1; c <= offset + n; ++c) {
        if (v.dominantmarker(l) == 1) {
          r.push_back(v.cndgtype(1, c, l));
        } else if (v.obsnumallele(l) > 2) {
          for (int k = 1; k <= ploidy; ++k) r.push_back(v.cndgtype(k, c, l));
        } else {
          int sum = 0;
          for (int k = 1; k <= ploidy; ++k) sum += v.cndgtype(k, c, l);
          r.push_back(static_cast<std::int8_t>(sum));
        }
      }
      plan.push_back(record(std::move(r)));
    }
    std::vector<std::int8_t> ids;
    for (int c = 1; c <= n; ++c)
      for (char ch : ljust(v.cndparentid(c, s), 20)) ids.push_back(static_cast<std::int8_t>(ch));
    plan.push_back(record(std::move(ids), true));
  }
}

// Text items 7 to 9: known parents and sibships, excluded parents, excluded sibships.
void textitems7to9(std::vector<Step>& plan) {
  const auto& v = variables;
  for (const auto* table : {&v.indivparent, &v.knownsibship}) {
    for (int s = 1; s <= 2; ++s) {
      std::vector<std::int64_t> who, entry;
      if (table->allocated())
        for (int i = 1; i <= v.smplsize; ++i)
          if ((*table)(i, s) > 0) {
            who.push_back(i);
            entry.push_back((*table)(i, s));
          }
      plan.push_back(group({ival(static_cast<std::int64_t>(who.size()), 10)}, Layout::fixed, 0));
      if (!who.empty()) {
        plan.push_back(commalist(who));
        plan.push_back(commalist(entry));
      }
    }
  }
  // Each entry carries its offspring number and its signed count, so that an
  // exclusion moved to another offspring, or a list turned from "excluded"
  // into "not excluded", is a change of data.
  if (v.excludedparent.allocated()) {
    for (int s = 1; s <= 2; ++s)
      for (int i = 1; i <= v.smplsize; ++i) {
        const auto& e = v.excludedparent(i, s);
        if (e.n == 0) continue;
        plan.push_back(group(ints({i, e.n}, 0), Layout::commaline, 0));
        const std::size_t m = static_cast<std::size_t>(std::abs(e.n));
        std::vector<std::int64_t> list;
        for (std::size_t k = 0; k < m; ++k) list.push_back(k < e.list.size() ? e.list[k] : 0);
        plan.push_back(commalist(list));
      }
  }
  if (v.excludedsib.allocated()) {
    for (int s = 1; s <= 2; ++s) {
      if (v.anyexcludedsibshipq(s) != 1) continue;
      for (int i = 1; i <= v.smplsize; ++i) {
        const auto& set = v.excludedsib(i, s);
        if (!set.allocated()) continue;
        const auto lb = set.words.lbound(1), ub = set.words.ubound(1);
        plan.push_back(group(ints({i, lb, ub}, 0), Layout::commaline, 0));
        std::vector<std::int64_t> words;
        for (auto k = lb; k <= ub; ++k) words.push_back(set.words(k));
        plan.push_back(commalist(words));
      }
    }
  }
}

// Every step of the snapshot, in the order of the comparison.
std::vector<Step> snapshotplan() {
  const auto& v = variables;
  std::vector<Step> plan;
  textitems1to5(plan);
  gtypeitems1and2(plan);
  plan.push_back(group({fval(v.propprntsampled(1), 10, 7), fval(v.propprntsampled(2), 10, 7),
                        ival(v.numcandidate(1), 10), ival(v.numcandidate(2), 10)},
                       Layout::fixed, 0));
  gtypeitem3(plan);
  textitems7to9(plan);
  return plan;
}

// Writes one group of the text file.
void writegroup(fio::RecordWriter& out, const Step& s) {
  if (s.layout == Layout::fixed) {
    // Each value with its own descriptor, perline to a record; an empty
    // group is one empty record.
    const std::size_t n = s.values.size();
    const std::size_t perline = s.perline > 0 ? static_cast<std::size_t>(s.perline) : n;
    for (std::size_t k = 0; k < n; ++k) {
      const Value& x = s.values[k];
      if (x.form.kind == 'F')
        out.put(x.form, x.x);
      else
        out.put(x.form, static_cast<std::int64_t>(x.x));
      if ((k + 1) % perline == 0 && k + 1 < n) out.endrecord();
    }
    out.endrecord();
    return;
  }
  std::vector<std::int64_t> list;
  for (const Value& x : s.values) list.push_back(static_cast<std::int64_t>(x.x));
  if (s.layout == Layout::commalist)
    out.commalist(list, s.perline);
  else
    out.commaline(list);
}

std::string datafilename() {
  return outputfile(".data");
}
std::string gtypefilename() {
  return outputfile(".GtypeData");
}

[[noreturn]] void stopopening(const std::string& name) {
  variables.errmsg(1) = ("Failed openning " + name).substr(0, 999);
  stoponerror(1, "SetStartLoc");
}

bool sametext(fio::ListReader& text, const Step& s) {
  // An empty comma list was not written, so it is not read either.
  if (s.layout == Layout::commalist && s.values.empty()) return true;
  using Status = fio::ListReader::Status;
  text.begin();
  for (const Value& x : s.values) {
    if (x.real) {
      double stored = 0;
      if (text.real(stored) != Status::ok || !(std::fabs(stored - x.x) <= realtolerance)) return false;
    } else {
      std::int32_t stored = 0;
      if (text.integer(stored) != Status::ok || stored != static_cast<std::int64_t>(x.x)) return false;
    }
  }
  return true;
}

bool samerecord(fio::UnformattedReader& gtype, const Step& s) {
  std::vector<std::uint8_t> stored;
  if (!gtype.read(stored) || stored.size() != s.bytes.size()) return false;
  if (!s.idrecord) {
    for (std::size_t k = 0; k < stored.size(); ++k)
      if (static_cast<std::int8_t>(stored[k]) != s.bytes[k]) return false;
    return true;
  }
  // The stored ID, left-adjusted, must equal the current one (trailing blanks ignored).
  for (std::size_t k = 0; k < stored.size(); k += 20) {
    const auto at = [k](const auto& v) { return v.begin() + static_cast<std::ptrdiff_t>(k); };
    const std::string a(at(stored), at(stored) + 20), b(at(s.bytes), at(s.bytes) + 20);
    if (!sameblank(adjustl(a), b)) return false;
  }
  return true;
}

// Compares the current data with the snapshot files; 1 when everything matched
// and neither file holds anything more.
std::int32_t comparesnapshot() {
  fio::ListReader text;
  if (!text.open(datafilename())) stopopening(datafilename());
  fio::UnformattedReader gtype(gtypefilename());
  if (!gtype.isopen()) stopopening(gtypefilename());
  for (const Step& s : snapshotplan())
    if (!(s.text ? sametext(text, s) : samerecord(gtype, s))) return 0;
  // Whatever the earlier data had beyond the current data (more excluded
  // entries or sets, say) is a difference too.
  std::vector<std::uint8_t> extra;
  std::string more;
  text.begin();
  if (text.text(more, 1) != fio::ListReader::Status::end || gtype.read(extra)) return 0;
  return 1;
}

void writesnapshot() {
  const auto plan = snapshotplan();
  fio::RecordWriter text(datafilename(), fio::RecordWriter::Mode::staged);
  if (!text.isopen()) stopopening(datafilename());
  fio::UnformattedWriter gtype(gtypefilename(), true);
  if (!gtype.isopen()) stopopening(gtypefilename());
  if (variables.displayq == 1) screenline("Writing data to files...");
  for (const Step& s : plan) {
    if (s.text)
      writegroup(text, s);
    else
      gtype.write(std::span<const std::int8_t>(s.bytes));
  }
  text.finish("SetStartLoc");
  gtype.finish("SetStartLoc");
}

bool fileexists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(name, ec);
}

}  // namespace

void setstartloc(std::int32_t mode, std::int32_t& result) {
  if (mode == 2) {
    writesnapshot();
    return;
  }
  result = -1;
  if (!fileexists(datafilename()) || !fileexists(gtypefilename())) return;
  result = comparesnapshot();
}

void opendeletefile(std::string_view name) {
  const std::string file = trim(name);
  if (file.empty()) return;
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && !std::filesystem::is_directory(file, ec)) std::filesystem::remove(file, ec);
}

void checkdata() {
  auto& v = variables;
  std::int32_t result = 0;
  setstartloc(1, result);
  if (result == 1) return;
  for (int k = 1; k <= 5; ++k) opendeletefile(v.midfilename(k));
  opendeletefile("Vorpel2.ErrorMessage");
  // The pair files of selfing and parent-offspring pairs are as stale as the
  // others after a change of data, so they go too.
  for (const char* suffix :
       {".FSDyadLogL", ".HSDyadLogL", ".DadDyadLogL", ".MumDyadLogL", ".BestPrntCND", ".PairCluster", ".MHSDyadLogL",
        ".InbAlleleFr", ".SelfOutLogL", ".SelfSelfLogL", ".PrtDyadLogL"})
    opendeletefile(outputfile(suffix));
  setstartloc(2, result);
}

}  // namespace vorpel
