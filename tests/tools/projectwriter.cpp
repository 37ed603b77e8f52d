// The project file and the truth file of a simulation.
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "simulator.hpp"

namespace vorpel::sim {

namespace {

// Ten significant digits without trailing zeros: 0.5 gives "0.5" and 1.0 gives "1".
std::string real(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10g", x);
  return buf;
}

// One line of the settings, with a remark after the values.
void setting(std::string& out, const std::string& values, const std::string& remark) {
  std::string line = values;
  // Pads short values so the remarks line up. The test matters because resize would cut a longer
  // value.
  if (line.size() < 24) line.resize(24, ' ');
  out += line + " ! " + remark + "\n";
}

// A record: the ID (and for the explicit-ploidy form the ploidy), then the
// values, wrapped after `wrap` values when wrap > 0.
void record(std::string& out, const std::string& head, const std::vector<std::string>& values, int wrap) {
  out += head;
  int onthisline = 0;
  for (const std::string& v : values) {
    // The break is written only when another value follows, so a full last line leaves no empty
    // line behind it. The head is not counted: with wrap 2, values a, b, c give "id a b" and then
    // "c".
    if (wrap > 0 && onthisline == wrap) {
      out += "\n";
      onthisline = 0;
    } else {
      out += " ";
    }
    out += v;
    ++onthisline;
  }
  out += "\n";
}

// Values of one individual's observed genotype at every locus, as names.
std::vector<std::string> genotypevalues(const Simulation& s, const SimIndividual& x, bool explicitploidy) {
  std::vector<std::string> v;
  for (std::size_t l = 0; l < s.loci.size(); ++l) {
    const SimLocus& loc = s.loci[l];
    const Gt& g = x.obs[l];
    // Allele codes count from 1 and index the locus's names, with 0 for missing. With names {120,
    // 124}, code 2 gives "124".
    auto name = [&](int a) {
      return a <= 0 ? std::string("0") : std::to_string(loc.names[static_cast<std::size_t>(a - 1)]);
    };
    // Tested before ploidy, because a dominant locus gives one value for haploid and diploid
    // individuals alike.
    if (loc.dominant) {
      v.push_back(std::to_string(g[0]));  // phenotype 1 or 2, 0 missing
    } else if (x.ploidy == 1 && x.offspring && !explicitploidy) {
      // A haploid offspring: its allele and -99; a missing locus is 0 0.
      v.push_back(name(g[0]));
      v.push_back(g[0] == 0 ? "0" : "-99");
    } else if (x.ploidy == 1) {
      v.push_back(name(g[0]));  // a haploid candidate father: one value
    } else {
      v.push_back(name(g[0]));
      v.push_back(name(g[1]));
    }
  }
  return v;
}

// Individuals refer to each other by index into indiv. A negative index means no parent, so
// callers must test for it first.
const SimIndividual& at(const Simulation& s, int i) {
  return s.indiv[static_cast<std::size_t>(i)];
}

// Mean number of sampled offspring per parent of one sex (1 for fathers, otherwise mothers), over
// parents with at least one. Counts 3, 1, 0 give 4 / 2 = 2. Offspring without that parent are
// skipped, and with no parents at all the result is 1.
double meansibship(const Simulation& s, int sx) {
  std::vector<int> count(s.indiv.size(), 0);
  for (int o : s.offspring) {
    const int p = sx == 1 ? at(s, o).father : at(s, o).mother;
    if (p >= 0) ++count[static_cast<std::size_t>(p)];
  }
  int parents = 0, kids = 0;
  for (int c : count)
    if (c > 0) {
      ++parents;
      kids += c;
    }
  return parents > 0 ? static_cast<double>(kids) / parents : 1.0;
}

}  // namespace

// The appends follow the layout of the file: the 21 numbered items, the locus lines, offspring,
// candidates, then known and excluded relations. Moving one changes the format.
std::string projecttext(const Simulation& s) {
  const SimParams& p = s.par;
  const int L = static_cast<int>(s.loci.size());
  std::string out;
  setting(out, p.name.find(' ') == std::string::npos ? p.name : "'" + p.name + "'", "1 dataset name");
  setting(out, p.output, "2 output name");
  setting(out, std::to_string(s.offspring.size()), "3 offspring");
  setting(out, std::to_string(L), "4 loci");
  setting(out, std::to_string(p.seed), "5 seed");
  setting(out, std::to_string(p.update), "6 update allele frequencies");
  setting(out, std::to_string(p.numsex), "7 dioecious (2) or monoecious (1)");
  setting(out, std::to_string(s.allowinbreeding), "8 inbreeding");
  setting(out, std::to_string(p.haplodiploid), "9 haplodiploid");
  setting(out, std::to_string(p.maxmatings[0]) + " " + std::to_string(p.maxmatings[1]), "10 mates per male, female");
  // A setting of 0 or more is written as given. A negative one is derived: 1 when the simulation
  // makes clones, otherwise 0.
  setting(out, std::to_string(p.cloneinference >= 0 ? p.cloneinference : (p.clones > 0 ? 1 : 0)), "11 clones");
  setting(out, std::to_string(p.scaling), "12 full-sib size scaling");
  // Prior 4 is written with fixed values. Any other prior except 0 gets the mean sibship sizes of
  // the simulated pedigree itself, fathers first.
  if (p.prior == 0)
    setting(out, "0", "13 sibship prior");
  else if (p.prior == 4)
    setting(out, "4 100 1.0", "13 sibship prior, Ne and sex ratio");
  else
    setting(out, std::to_string(p.prior) + " " + real(meansibship(s, 1)) + " " + real(meansibship(s, 2)),
            "13 sibship prior, mean sibship sizes");
  if (p.knownfreq == 0) {
    setting(out, "0", "14 allele frequencies unknown");
  } else {
    setting(out, "1", "14 allele frequencies known");
    std::string counts;
    // One line with the number of alleles per locus, then two lines per locus. Names and
    // frequencies are filled in the same loop, so the k-th frequency belongs to the k-th name.
    for (const SimLocus& x : s.loci) counts += std::to_string(x.K) + " ";
    out += counts + "\n";
    for (const SimLocus& x : s.loci) {
      std::string names, freqs;
      for (int k = 0; k < x.K; ++k) {
        names += std::to_string(x.names[static_cast<std::size_t>(k)]) + " ";
        freqs += real(x.p[static_cast<std::size_t>(k)]) + " ";
      }
      out += names + "\n" + freqs + "\n";
    }
  }
  setting(out, std::to_string(p.runs), "15 runs");
  setting(out, std::to_string(p.length), "16 length of runs");
  setting(out, std::to_string(p.monitor), "17 monitor method");
  setting(out, std::to_string(p.interval), "18 monitor interval");
  setting(out, "0", "19 platform");
  setting(out, std::to_string(p.method), "20 analysis method");
  setting(out, std::to_string(p.precision), "21 likelihood precision");

  // Filled in one pass over the loci, so that the n-th entry of each of the four lines describes
  // the same locus.
  std::string ids, types, drops, errs;
  for (const SimLocus& x : s.loci) {
    ids += x.name + " ";
    types += x.dominant ? "1 " : "0 ";
    drops += real(x.filedr) + " ";
    errs += real(x.filee) + " ";
  }
  out += ids + "\n" + types + "\n" + drops + "\n" + errs + "\n";

  // Offspring records; a haplodiploid species typed at dominant loci only
  // gives each offspring's ploidy explicitly.
  bool alldominant = true;
  for (const SimLocus& x : s.loci) alldominant = alldominant && x.dominant;
  // The -99 that marks a haploid offspring is written only at codominant loci. A single such locus
  // therefore turns the explicit form off.
  const bool explicitploidy = p.haplodiploid == 1 && alldominant;
  for (int o : s.offspring) {
    const SimIndividual& x = at(s, o);
    // With explicit ploidy a haploid offspring o7 starts its record with "o7 1".
    const std::string head = explicitploidy ? x.id + " " + std::to_string(x.ploidy) : x.id;
    record(out, head, genotypevalues(s, x, explicitploidy), p.wrap);
  }

  out += real(s.propsampled[0]) + " " + real(s.propsampled[1]) + "\n";
  out += std::to_string(s.candidates[0].size()) + " " + std::to_string(s.candidates[1].size()) + "\n";
  // Fathers come before mothers, in the order of the two counts just written. Candidates never get
  // an explicit ploidy, hence the false.
  for (const auto& cands : s.candidates)
    for (int c : cands) record(out, at(s, c).id, genotypevalues(s, at(s, c), false), p.wrap);

  // A negative setting falls back to the number of loci, the most at which a pair can mismatch; 0
  // is kept as 0.
  const int mismatch = p.mismatch >= 0 ? p.mismatch : L;
  for (const auto& entries : s.knownparent) {
    // The count line is written even for an empty table, giving for example "0 5" with five loci.
    out += std::to_string(entries.size()) + " " + std::to_string(mismatch) + "\n";
    for (const auto& e : entries) out += at(s, e[0]).id + " " + at(s, e[1]).id + "\n";
  }
  for (const auto& lists : s.knownsib) {
    out += std::to_string(lists.size()) + "\n";
    for (const auto& members : lists) {
      // The count includes all members, as in "3 o1 o2 o5".
      std::string line = std::to_string(members.size());
      for (int m : members) line += " " + at(s, m).id;
      out += line + "\n";
    }
  }
  // Excluded parents come before excluded sibships, and both share one form. Here the count leaves
  // out the leading ID: o1 with two excluded individuals gives "o1 2 m3 m4".
  for (const auto* table : {&s.excludedparent, &s.excludedsib}) {
    for (const auto& entries : *table) {
      out += std::to_string(entries.size()) + "\n";
      for (const auto& [o, list] : entries) {
        std::string line = at(s, o).id + " " + std::to_string(list.size());
        for (int m : list) line += " " + at(s, m).id;
        out += line + "\n";
      }
    }
  }
  return out;
}

// Lists the sampled offspring with their parents, then the individuals not flagged as offspring
// with their true genotypes, not the observed ones. Lines starting with # are headings.
std::string truthtext(const Simulation& s) {
  std::string out = "# True pedigree of " + s.par.name + " (seed " + std::to_string(s.par.seed) + ")\n";
  out += "# offspring father mother ploidy family clone-group ('*' = none)\n";
  for (int o : s.offspring) {
    const SimIndividual& x = at(s, o);
    // Only the father may be absent; the mother must be a valid index.
    out += x.id + " " + (x.father >= 0 ? at(s, x.father).id : "*") + " " + at(s, x.mother).id + " " +
           std::to_string(x.ploidy) + " " + std::to_string(x.family) + " " + std::to_string(x.clonegroup) + "\n";
  }
  out += "# parents: id sex ploidy candidate(0/1) true genotype per locus (allele names)\n";
  for (std::size_t i = 0; i < s.indiv.size(); ++i) {
    const SimIndividual& x = s.indiv[i];
    if (x.offspring) continue;
    // True when the individual's index is in the candidate list of either sex.
    bool cand = false;
    for (const auto& c : s.candidates)
      for (int k : c) cand = cand || k == static_cast<int>(i);
    std::string line = x.id + " " + std::to_string(x.sex) + " " + std::to_string(x.ploidy) + " " + (cand ? "1" : "0");
    for (std::size_t l = 0; l < s.loci.size(); ++l) {
      const auto& names = s.loci[l].names;
      // True genotypes have no missing code, so each allele used must be at least 1 for the
      // subtraction to give a valid index. A diploid gives "120/124", a haploid just "120".
      line += " " + std::to_string(names[static_cast<std::size_t>(x.truth[l][0] - 1)]);
      if (x.ploidy == 2) line += "/" + std::to_string(names[static_cast<std::size_t>(x.truth[l][1] - 1)]);
    }
    out += line + "\n";
  }
  return out;
}

void writefiles(const Simulation& s, const std::string& projectpath, const std::string& truthpath) {
  std::ofstream project(projectpath, std::ios::binary);
  project << projecttext(s);
  // A failed open leaves the stream in a failed state, so this one test after the output catches
  // it too.
  if (!project) throw std::runtime_error("cannot write " + projectpath);
  // An empty path means no truth file is wanted. The project file is already written by then and
  // stays if the truth file fails.
  if (!truthpath.empty()) {
    std::ofstream truth(truthpath, std::ios::binary);
    truth << truthtext(s);
    if (!truth) throw std::runtime_error("cannot write " + truthpath);
  }
}

}  // namespace vorpel::sim
