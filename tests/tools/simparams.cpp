// Settings of the simulator: key=value parsing and the checks that keep a
// simulation within what a valid project file can hold.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "simulator.hpp"

namespace vorpel::sim {

namespace {

// std::stoi stops at the first character it cannot use and reports how many it took, so the whole
// value counts as an integer only when that number equals its length. "12" takes 2 of 2 and
// passes; "12x" takes 2 of 3 and throws.
int toint(const std::string& key, const std::string& v) {
  std::size_t used = 0;
  int x = 0;
  try {
    x = std::stoi(v, &used);
  } catch (const std::exception&) {
    // Text without digits and a number too large for int both end here, so they share the message
    // below, which names the key.
    used = 0;
  }
  if (used == 0 || used != v.size())
    throw std::invalid_argument("setting " + key + " needs an integer, not '" + v + "'");
  return x;
}

// Same whole-value test as toint. std::stod also takes forms such as "1e-3" and "nan", so the
// ranges are left to checkparams.
double toreal(const std::string& key, const std::string& v) {
  std::size_t used = 0;
  double x = 0.0;
  try {
    x = std::stod(v, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != v.size()) throw std::invalid_argument("setting " + key + " needs a number, not '" + v + "'");
  return x;
}

using Setter = std::function<void(SimParams&, const std::string&, const std::string&)>;

// The member pointer is captured by value, so one table of setters serves every SimParams object.
Setter integer(int SimParams::*field) {
  return [field](SimParams& p, const std::string& k, const std::string& v) { p.*field = toint(k, v); };
}
Setter real(double SimParams::*field) {
  return [field](SimParams& p, const std::string& k, const std::string& v) { p.*field = toreal(k, v); };
}
// Text is stored as it stands, even when empty; the key goes unused because nothing can fail here.
Setter text(std::string SimParams::*field) {
  return [field](SimParams& p, const std::string&, const std::string& v) { p.*field = v; };
}

// Built on the first call and then shared. It is returned by reference, so the find and end in
// setparam refer to the same map.
const std::map<std::string, Setter>& setters() {
  static const std::map<std::string, Setter> table = {
      {"seed", [](SimParams& p, const std::string& k, const std::string& v) { p.seed = toint(k, v); }},
      {"name", text(&SimParams::name)},
      {"output", text(&SimParams::output)},
      {"numsex", integer(&SimParams::numsex)},
      {"haplodiploid", integer(&SimParams::haplodiploid)},
      {"haploid", real(&SimParams::haploid)},
      {"selfing", real(&SimParams::selfing)},
      {"inbreeding", integer(&SimParams::inbreeding)},
      {"maxmatings",
       [](SimParams& p, const std::string& k, const std::string& v) {
         // Splits at the first comma: "1,0" gives fathers 1 and mothers 0, while "1,2,3" leaves
         // "2,3" for the second number, which toint rejects.
         const auto comma = v.find(',');
         if (comma == std::string::npos) throw std::invalid_argument("setting maxmatings needs two integers a,b");
         p.maxmatings = {toint(k, v.substr(0, comma)), toint(k, v.substr(comma + 1))};
       }},
      {"fathers", integer(&SimParams::fathers)},
      {"mothers", integer(&SimParams::mothers)},
      {"families", integer(&SimParams::families)},
      {"famsize", real(&SimParams::famsize)},
      {"famdist", text(&SimParams::famdist)},
      {"clones", integer(&SimParams::clones)},
      {"shuffle", integer(&SimParams::shuffle)},
      {"loci", integer(&SimParams::loci)},
      {"alleles", integer(&SimParams::alleles)},
      {"dominant", integer(&SimParams::dominant)},
      {"freq", text(&SimParams::freq)},
      {"domfreq", real(&SimParams::domfreq)},
      {"dropout", real(&SimParams::dropout)},
      {"error", real(&SimParams::error)},
      {"missing", real(&SimParams::missing)},
      {"filedropout", real(&SimParams::filedropout)},
      {"fileerror", real(&SimParams::fileerror)},
      {"wrap", integer(&SimParams::wrap)},
      {"candfathers", real(&SimParams::candfathers)},
      {"candmothers", real(&SimParams::candmothers)},
      {"decoyfathers", integer(&SimParams::decoyfathers)},
      {"decoymothers", integer(&SimParams::decoymothers)},
      {"knownfathers", integer(&SimParams::knownfathers)},
      {"knownmothers", integer(&SimParams::knownmothers)},
      {"mismatch", integer(&SimParams::mismatch)},
      {"knownpatsibs", integer(&SimParams::knownpatsibs)},
      {"knownmatsibs", integer(&SimParams::knownmatsibs)},
      {"exclfathers", integer(&SimParams::exclfathers)},
      {"exclmothers", integer(&SimParams::exclmothers)},
      {"exclpatsibs", integer(&SimParams::exclpatsibs)},
      {"exclmatsibs", integer(&SimParams::exclmatsibs)},
      {"update", integer(&SimParams::update)},
      {"cloneinference", integer(&SimParams::cloneinference)},
      {"scaling", integer(&SimParams::scaling)},
      {"prior", integer(&SimParams::prior)},
      {"knownfreq", integer(&SimParams::knownfreq)},
      {"runs", integer(&SimParams::runs)},
      {"length", integer(&SimParams::length)},
      {"monitor", integer(&SimParams::monitor)},
      {"interval", integer(&SimParams::interval)},
      {"method", integer(&SimParams::method)},
      {"precision", integer(&SimParams::precision)},
  };
  return table;
}

void require(bool ok, const std::string& what) {
  if (!ok) throw std::invalid_argument(what);
}

bool isword(const std::string& s) {
  if (s.empty() || s.size() > 20) return false;
  for (char c : s)
    if (c == ' ' || c == ',' || c == '/' || c == '\'' || c == '"' || c == '\t') return false;
  return true;
}

}  // namespace

// Checks only the form of one setting. Ranges wait for checkparams, since some depend on other
// settings that may come later. A repeated key overwrites the earlier value.
void setparam(SimParams& par, const std::string& keyvalue) {
  // The first equals sign ends the key, so a text value may contain more of them.
  const auto eq = keyvalue.find('=');
  if (eq == std::string::npos) throw std::invalid_argument("expected key=value, not '" + keyvalue + "'");
  const std::string key = keyvalue.substr(0, eq);
  const auto it = setters().find(key);
  if (it == setters().end()) throw std::invalid_argument("unknown setting '" + key + "'");
  it->second(par, key, keyvalue.substr(eq + 1));
}

// simulate calls this before it draws anything, so the code there relies on these ranges. The
// first rule that fails throws.
void checkparams(const SimParams& p) {
  require(p.numsex == 1 || p.numsex == 2, "numsex must be 1 or 2");
  require(p.haplodiploid == 0 || p.haplodiploid == 1, "haplodiploid must be 0 or 1");
  require(!(p.numsex == 1 && p.haplodiploid == 1), "a monoecious species is diploid");
  // Real ranges are written as what must hold, so a NaN compares false and is rejected.
  require(p.haploid >= 0.0 && p.haploid <= 1.0, "haploid must be a share in [0, 1]");
  require(p.selfing >= 0.0 && p.selfing <= 1.0, "selfing must be a share in [0, 1]");
  require(p.selfing == 0.0 || p.numsex == 1, "selfing needs a monoecious species");
  // With -1, simulate allows inbreeding exactly when selfing is above 0.
  require(p.inbreeding >= -1 && p.inbreeding <= 1, "inbreeding must be 0 or 1 (or -1)");
  require(p.maxmatings[0] >= 0 && p.maxmatings[1] >= 0, "maxmatings must be >= 0");
  // A size of 0 is valid: defaultpool then derives the pool from the mating limit and the number
  // of families.
  require(p.fathers >= 0 && p.mothers >= 0, "pool sizes must be >= 0");
  require(p.families >= 1, "families must be >= 1");
  // Family sizes are drawn as 1 plus a Poisson count of mean famsize - 1, or 1 plus a geometric
  // count with success probability 1 / famsize. Below 1 the mean would be negative or the
  // probability above 1.
  require(p.famsize >= 1.0, "famsize must be >= 1");
  require(p.famdist == "fixed" || p.famdist == "poisson" || p.famdist == "geometric",
          "famdist must be fixed, poisson or geometric");
  // No upper limit is needed, as sample returns at most all the offspring.
  require(p.clones >= 0, "clones must be >= 0");
  require(p.loci >= 1, "loci must be >= 1");
  require(p.alleles >= 2 && p.alleles <= 127, "alleles must be in [2, 127]");
  require(p.dominant >= 0 && p.dominant <= p.loci, "dominant must be in [0, loci]");
  // A negative value asks makeloci for a random frequency. The open interval keeps both alleles
  // possible, as the second gets 1 - domfreq.
  require(p.domfreq < 0.0 || (p.domfreq > 0.0 && p.domfreq < 1.0), "domfreq must be in (0, 1)");
  // A rate of 1 must stay out: with dropout 1, observe would lose both copies on every try and its
  // redraw loop would never end.
  for (double r : {p.dropout, p.error, p.missing})
    require(r >= 0.0 && r < 1.0, "dropout, error and missing must be in [0, 1)");
  // There is no lower bound because a negative file rate means the rate used for the genotypes.
  require(p.filedropout <= 1.0 && p.fileerror <= 1.0, "file rates must be at most 1");
  require(p.wrap >= 0, "wrap must be >= 0");
  for (double r : {p.candfathers, p.candmothers}) require(r >= 0.0 && r <= 1.0, "candidate shares must be in [0, 1]");
  // mismatch is absent from this list because its negative default has a meaning of its own.
  for (int n : {p.decoyfathers, p.decoymothers, p.knownfathers, p.knownmothers, p.knownpatsibs, p.knownmatsibs,
                p.exclfathers, p.exclmothers, p.exclpatsibs, p.exclmatsibs})
    require(n >= 0, "counts must be >= 0");
  // With one sex, simulate draws candidates once from the father settings and copies them to the
  // second list, so mother values would be silently ignored.
  require(p.numsex == 2 || (p.candmothers == 0.0 && p.decoymothers == 0),
          "a monoecious species takes its candidates from candfathers and decoyfathers");
  require(isword(p.output), "output must be one word of at most 20 characters");
  require(p.prior >= 0 && p.prior <= 4, "prior must be in [0, 4]");
  require(p.method >= 0 && p.method <= 2, "method must be 0, 1 or 2");
  require(p.precision >= 0 && p.precision <= 3, "precision must be in [0, 3]");
  require(p.length >= 0 && p.length <= 4, "length must be in [0, 4]");
  require(p.runs >= 1 && p.interval >= 1, "runs and interval must be >= 1");
}

}  // namespace vorpel::sim
