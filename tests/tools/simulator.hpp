// Pedigree simulator for test fixtures and end-to-end checks.
//
// Draws parents from allele frequencies, mates them by a chosen mating system
// (monogamy or polygamy of either sex, selfing of a monoecious species,
// haplodiploidy), gives every full-sib family its offspring, draws the
// genotypes that the genotyping reads (missing data, allelic dropout, other
// errors), adds clone replicates, candidate parents (a share of the true
// parents plus unrelated decoys) and known or excluded relationships that agree
// with the true pedigree. It writes a project file for vorpel2p and a truth
// file with the true parents of every offspring and the clone groups.
//
// Random numbers come from the program's shared stream (ran2), seeded from the
// simulation's seed, so a given set of parameters always gives the same files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vorpel::sim {

// Settings of one simulation; every field can be given on the command line of
// vorpel_simulate as key=value (the key is the field name).
struct SimParams {
  std::int32_t seed = 1;
  std::string name = "Simulated";  // item 1
  std::string output = "sim";      // item 2

  // Species and mating system.
  int numsex = 2;                       // 2 dioecious, 1 monoecious
  int haplodiploid = 0;                 // 1: fathers haploid, unfertilised eggs give haploid sons
  double haploid = 0.3;                 // haplodiploid: share of offspring that are haploid sons
  double selfing = 0.0;                 // monoecious: share of families that are selfed
  int inbreeding = -1;                  // item 8; -1: 1 when selfing > 0, else 0
  std::array<int, 2> maxmatings{0, 0};  // mates per father / mother, 0 = unconstrained (item 10)
  int fathers = 0;                      // pool of fathers (monoecious: of parents); 0 = chosen from the mating system
  int mothers = 0;                      // pool of mothers; 0 = chosen from the mating system

  // Families.
  int families = 10;                // number of full-sib families
  double famsize = 3.0;             // mean family size
  std::string famdist = "poisson";  // fixed | poisson (1 + Poisson(famsize - 1)) | geometric
  int clones = 0;                   // offspring that get a clone replicate
  int shuffle = 1;                  // 1: offspring in random order in the file

  // Markers.
  int loci = 8;
  int alleles = 5;              // alleles of a codominant locus (2..127)
  int dominant = 0;             // number of dominant loci (the last loci of the file)
  std::string freq = "random";  // equal | random | a list of frequencies "0.5,0.3,0.2"
  double domfreq = -1.0;        // frequency of the dominant allele; < 0: random in [0.1, 0.5]
  double dropout = 0.0;         // allelic dropout rate used for the genotypes
  double error = 0.0;           // other-error rate used for the genotypes
  double missing = 0.0;         // share of missing genotypes
  double filedropout = -1.0;    // rates written to the file; < 0: the rates used
  double fileerror = -1.0;
  int wrap = 0;  // > 0: at most this many values per line of a genotype record

  // Candidate parents (a monoecious species uses the father settings).
  double candfathers = 0.0;  // share of the true fathers among the candidates
  double candmothers = 0.0;
  int decoyfathers = 0;  // unrelated candidates
  int decoymothers = 0;

  // Known and excluded relationships (numbers of entries per sex).
  int knownfathers = 0, knownmothers = 0;  // item 30
  int mismatch = -1;                       // item 30 mismatch limit; < 0: number of loci
  int knownpatsibs = 0, knownmatsibs = 0;  // item 31 (lists)
  int exclfathers = 0, exclmothers = 0;    // item 32
  int exclpatsibs = 0, exclmatsibs = 0;    // item 33

  // Run settings written to the file.
  int update = 0;           // item 6
  int cloneinference = -1;  // item 11; -1: 1 when clones > 0
  int scaling = 0;          // item 12
  int prior = 0;            // item 13
  int knownfreq = 0;        // item 14: 1 writes the true frequencies
  int runs = 1;             // item 15
  int length = 1;           // item 16
  int monitor = 0;          // item 17
  int interval = 1000;      // item 18
  int method = 1;           // item 20
  int precision = 1;        // item 21
};

// Reads key=value settings; throws std::invalid_argument on an unknown key, a
// value of the wrong form, or settings that cannot make a valid project.
void setparam(SimParams& par, const std::string& keyvalue);
void checkparams(const SimParams& par);

// A genotype at one locus as allele numbers 1..K: diploid (a, b); haploid (a, 0);
// dominant phenotype (q, q) with q = 1 (dominant allele shown) or 2; (0, 0) missing.
using Gt = std::array<int, 2>;

struct SimLocus {
  std::string name;
  bool dominant = false;
  int K = 2;                         // number of alleles (2 at a dominant locus)
  std::vector<double> p;             // frequencies of alleles 1..K
  std::vector<int> names;            // allele names written to the file
  double dr = 0.0, e = 0.0;          // rates used for the genotypes
  double filedr = 0.0, filee = 0.0;  // rates written to the file
};

struct SimIndividual {
  std::string id;
  int sex = 0;  // parents and candidates: 1 father, 2 mother, 0 monoecious; offspring: 0
  int ploidy = 2;
  bool decoy = false;  // an unrelated candidate
  bool offspring = false;
  int father = -1;  // offspring: true parents (indices into indiv); -1 none (haploid sons)
  int mother = -1;
  int family = 0;         // offspring: full-sib family number, from 1
  int clonegroup = 0;     // > 0: the clone group shared with its replicates
  std::vector<Gt> truth;  // true genotype per locus
  std::vector<Gt> obs;    // observed genotype per locus
};

struct Simulation {
  SimParams par;
  std::vector<SimLocus> loci;
  std::vector<SimIndividual> indiv;
  std::vector<int> offspring;                  // offspring in file order
  std::array<std::vector<int>, 2> candidates;  // candidates per sex, file order
  // Relationships as written, by indices into indiv.
  std::array<std::vector<std::array<int, 2>>, 2> knownparent;  // (offspring, candidate)
  std::array<std::vector<std::vector<int>>, 2> knownsib;       // sibship member lists
  std::array<std::vector<std::pair<int, std::vector<int>>>, 2> excludedparent;
  std::array<std::vector<std::pair<int, std::vector<int>>>, 2> excludedsib;
  int allowinbreeding = 0;
  std::array<double, 2> propsampled{1.0, 1.0};
};

// Draws a whole simulation from the settings.
Simulation simulate(const SimParams& par);

// Draws what the genotyping reads of a true genotype: missing with the
// locus-independent share `missing`; a diploid genotype loses each allele copy
// to dropout with rate dr (typed again when both are lost) and one surviving
// copy is shown as a homozygote; every surviving copy is read as a random
// allele of the locus with the effective other-error rate; a dominant locus
// shows phenotype 1 when a read copy is the dominant allele 1.
Gt observe(const SimLocus& locus, const Gt& truth, int ploidy, double missing);

// The project file and the truth file of a simulation.
std::string projecttext(const Simulation& s);
std::string truthtext(const Simulation& s);
void writefiles(const Simulation& s, const std::string& projectpath, const std::string& truthpath);

}  // namespace vorpel::sim
