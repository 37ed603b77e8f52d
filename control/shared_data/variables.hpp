// Module `variables`: the run data set and the run options, read by every stage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/farray.hpp"
#include "control/kernels.hpp"
#include "control/shared_data/record.hpp"

namespace vorpel {

// Excluded candidates of one offspring and sex: n = 0 nothing excluded, n > 0
// the n excluded candidates, n < 0 the |n| candidates NOT excluded (ascending).
struct ExcludedList {
  std::int32_t n = 0;
  std::vector<std::int32_t> list;
};

// A bit set over offspring numbers stored as 32-bit words with their own lower
// index: only the words from the first to the last nonzero one are kept.
struct BitWords {
  FArray<std::int32_t, 1> words;
  bool allocated() const { return words.allocated(); }
};

// Offspring in conflict with one offspring for one sex: n = 0 none, n > 0 the
// n listed offspring, n < 0 every offspring except the |n| listed (ascending).
struct ConflictList {
  std::int32_t n = 0;
  std::vector<std::int32_t> list;
};

struct Variables {
  VORPEL_MODULE_RECORD(Variables);

  // Processes (filled by initializethreads).
  std::int32_t threadid = 0;
  std::int32_t numthreads = 1;

  // Fatal-error message queue: five lines, blank when unused.
  FArray<std::string, 1> errmsg = farray_of<std::string, 1>(5);

  // Command-line options and the display flags derived from them.
  std::string inputfilename = "vorpel2.dat";
  std::string outputfilename;
  std::int32_t displayq = 0;
  std::int32_t screenq = 1;
  std::int32_t showq = 0;
  std::int32_t runcutshortq = 0;
  std::int32_t chkconfig = 0;
  std::int32_t newseed = 0;
  std::int32_t restart = 1;
  std::int32_t checkmode = 0;
  std::int32_t igui = 0;
  std::int32_t iarchive = 1;
  std::int32_t errestimate = 1;
  std::int32_t allelefreest = 1;
  std::int32_t showversion = 1;
  std::int32_t systemrun = 0;
  std::int32_t simuq = 0;
  std::int32_t compfsprob = 1;
  std::int32_t compdyadprob = 1;
  std::string lineform = "(A,$)";

  // Console: progress-line blanking text, texts of the offspring numbers.
  std::string blkln;
  FArray<std::string, 1> stroffidx{"stroffidx"};

  // ---- Project file: run settings (items 1 to 21) ----
  std::string datasetname;
  std::string fname;
  std::int32_t smplsize = 0;
  std::int32_t numloci = 0;
  std::int32_t i_seed = 0;
  std::int32_t updateallelefre = 0;
  std::int32_t numsex = 2;
  std::int32_t allowinbreeding = 0;
  double inbreeding = 0.0;
  std::int32_t haplodiploid = 0;
  FArray<std::int32_t, 1> ploidy = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 1> maxmatings = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 1> monogamy = farray_of<std::int32_t, 1>(2);
  std::int32_t allmonogamy = 0;
  std::int32_t anymonogamy = 0;
  std::int32_t allowclone = 0;
  std::int32_t fsscaleq = 0;
  std::int32_t priortype = 0;
  FArray<double, 1> ewenmeannumprnt = farray_of<double, 1>(2);
  std::int32_t popallelefreknownq = 0;
  FArray<std::int32_t, 1> popnumallele{"popnumallele"};
  FArray<std::int32_t, 2> popallele{"popallele"};
  FArray<double, 2> popallelefre{"popallelefre"};
  std::int32_t numrun = 0;
  std::int32_t lengthrun = 0;
  std::int32_t monitormethod = 0;
  std::int64_t monitorinterval = 0;
  std::int32_t fulllikelihoodmethodq = 0;
  std::int32_t quicksearchq = 0;
  std::int32_t likelihoodprecision = 0;

  // ---- Project file: markers, error rates, genotypes, candidates (items 22 to 29) ----
  FArray<std::string, 1> markerid{"markerid"};
  FArray<std::int8_t, 1> dominantmarker{"dominantmarker"};
  FArray<double, 1> droprate{"droprate"};
  FArray<double, 1> othererrorrate{"othererrorrate"};
  FArray<std::int8_t, 1> rawallelenum{"rawallelenum"};
  FArray<std::vector<std::int32_t>, 1> rawalleleid{"rawalleleid"};
  FArray<std::int8_t, 3> indivgtype{"indivgtype"};
  FArray<std::string, 1> offspringid{"offspringid"};
  FArray<std::int8_t, 1> offploid{"offploid"};
  FArray<std::int32_t, 1> smplsizedh = farray_of<std::int32_t, 1>(2);
  FArray<double, 1> propprntsampled = farray_of<double, 1>(2);
  FArray<std::int32_t, 1> numcandidate = farray_of<std::int32_t, 1>(2);
  std::int32_t allcandidate = 0;
  FArray<std::string, 2> cndparentid{"cndparentid"};
  FArray<std::int8_t, 3> cndgtype{"cndgtype"};
  FArray<std::int32_t, 2> crindivloc{"crindivloc"};

  // ---- Project file: known and excluded relationships (items 30 to 33) ----
  FArray<std::int32_t, 2> indivparent{"indivparent"};
  FArray<std::int32_t, 2> knownsibship{"knownsibship"};
  FArray<ExcludedList, 2> excludedparent{"excludedparent"};
  FArray<std::int32_t, 1> anyexcludedparentq = farray_of<std::int32_t, 1>(2);
  FArray<BitWords, 2> excludedsib{"excludedsib"};
  FArray<std::int8_t, 1> excludedsibshipq{"excludedsibshipq"};
  FArray<std::int32_t, 1> anyexcludedsibshipq = farray_of<std::int32_t, 1>(2);

  // ---- Random-number streams (state saved in the checkpoint) ----
  // Shared stream ran2: the first generator's state (<= 0 asks for
  // initialisation), the second generator's state, the last shuffle output and
  // the shuffle table. Saved in and restored from the checkpoint.
  std::int32_t idum3 = 0;
  std::int32_t idum2 = 123456789;
  std::int32_t idumiy = 0;
  FArray<std::int32_t, 1> idumiv = farray_of<std::int32_t, 1>(32);
  // Per-process stream ran1 (<= 0 asks for initialisation); not checkpointed.
  std::int32_t idum = 0;
  // Values the generators keep from call to call for the whole run (never
  // saved, never reset): ran1's xorshift and congruential states and scale,
  // gasdev's waiting deviate, poidev's last mean and its derived values,
  // irbit1's shift register.
  std::int32_t ran1ix = -1;
  std::int32_t ran1iy = -1;
  float ran1am = 0.0f;
  std::int32_t gasdeviset = 0;
  float gasdevgset = 0.0f;
  float poidevoldm = -1.0f;
  float poidevg = 0.0f;
  float poidevsq = 0.0f;
  float poidevalxm = 0.0f;
  std::int32_t irbit1iseed = 234533;
  // ---- Minimisers ----
  // Box of admissible error rates for the line minimisation: (1, j) lower and
  // (2, j) upper bound of coordinate j; set by the caller of powell.
  FArray<double, 2> rangeerrorrate = farray_of<double, 2>(2, 2);
  // Error-rate objective of the result stage: (1) the locus whose rates are
  // estimated, (2) what is estimated (1 dropout, 2 other error, 3 both); the
  // number of free rates; the target the objective measures its distance from.
  FArray<std::int32_t, 1> locerrrateupdate = farray_of<std::int32_t, 1>(2);
  std::int32_t numerrorrate = 0;
  double loglerrorrateconst = 0.0;

  // ---- Run-wide initialisation and work space ----
  // Intermediate file names.
  FArray<std::string, 1> midfilename = farray_of<std::string, 1>(5);
  // Pruning thresholds of the layered peeling.
  double prec1 = 0.0;
  double prec2 = 0.0;
  double prec3 = 0.0;
  // Label prefix of unsampled parents of each sex ("*" fathers, "#" mothers).
  FArray<std::string, 1> sexid = farray_of<std::string, 1>(2);
  // logk(k) = ln k (1:W); factorial(k) = ln k! (0:W); W = max(2 smplsize, candidate counts).
  FArray<double, 1> logk{"logk"};
  FArray<double, 1> factorial{"factorial"};
  // (1, s) = ln p, (2, s) = ln(1 - p), p the chance that a parent of sex s is a candidate.
  FArray<double, 2> logprior = farray_of<double, 2>(2, 2);
  // Mean number of admissible candidates per offspring (rounded up); 1 when
  // every offspring has a known parent of the sex.
  FArray<std::int32_t, 1> meannumcandidate = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 1> sibshipdone = farray_of<std::int32_t, 1>(2);
  // Most distinct alleles and homozygotes one full-sib family can show at a locus.
  std::int32_t numallelemax = 0;
  std::int32_t numhomozygotemax = 0;
  // Configuration columns compared when two configurations are tested for equality.
  std::int32_t chkidx1 = 0;
  std::int32_t chkidx2 = 0;
  // Constant full-sib tables of the error-free shortcut codes 1..3.
  FArray<FArray<double, 2>, 1> fsprobdomnoerr{"fsprobdomnoerr"};

  // Per-locus driver: distinct offspring genotypes per family (2 x capacity) and its capacity.
  FArray<std::int16_t, 2> numfsgenotype{"numfsgenotype"};
  std::int32_t numfsgenotypeub = 0;
  // Two offspring orders of the search, each 1..smplsize at the start.
  FArray<FArray<std::int32_t, 1>, 1> indivordertgt{"indivordertgt"};
  // Archive unpacking targets: parents (n, 2) and family numbers (n, 3).
  FArray<std::int32_t, 2> prnttgt{"prnttgt"};
  FArray<std::int32_t, 2> offtgt{"offtgt"};
  // Family member set of the pair and report stages.
  FArray<std::int16_t, 1> familymemtgt{"familymemtgt"};
  // Likelihood-engine placeholders, re-allocated per family structure.
  FArray<std::int32_t, 1> fsprobloc{"fsprobloc"};
  FArray<std::int16_t, 1> hsfamilysize{"hsfamilysize"};
  FArray<double, 1> scale2{"scale2"};

  // Cluster tables: per slot (1:n+100) the members and family tables of one
  // cluster; indivclusteridx(slot) = -1 marks a free slot.
  FArray<FArray<std::int16_t, 1>, 1> indivcluster{"indivcluster"};
  FArray<std::int16_t, 1> indivclusteridx{"indivclusteridx"};
  FArray<std::int16_t, 1> indivclusterindex{"indivclusterindex"};
  FArray<FArray<std::int16_t, 1>, 1> indivcluster1{"indivcluster1"};
  FArray<FArray<std::int16_t, 1>, 1> indivcluster2{"indivcluster2"};
  FArray<FArray<std::int32_t, 1>, 1> indivclustern{"indivclustern"};
  FArray<FArray<std::int32_t, 1>, 1> indivclusterm{"indivclusterm"};
  FArray<FArray<std::int16_t, 2>, 1> indivclusterf{"indivclusterf"};
  FArray<FArray<std::int16_t, 1>, 1> indivclusterj{"indivclusterj"};

  // Shared scratch vectors of length N = max((3 - numsex) n + max(n, 100), Cmax).
  FArray<std::int32_t, 1> kdxtgt{"kdxtgt"};
  FArray<std::int32_t, 1> ldxtgt{"ldxtgt"};
  // 1, 2, .., 3 smplsize.
  FArray<std::int32_t, 1> number1tgt{"number1tgt"};

  // Per-locus, per-offspring and candidate arrays.
  FArray<std::int32_t, 1> obsnumallele{"obsnumallele"};
  FArray<FView<double>, 1> transrate{"transrate"};
  FArray<std::int32_t, 1> locusorder{"locusorder"};
  FArray<std::int32_t, 2> btindivloc{"btindivloc"};
  FArray<double, 1> indivlogl{"indivlogl"};
  FArray<std::int8_t, 1> locuserror{"locuserror"};
  FArray<double, 1> crfamilylogl{"crfamilylogl"};
  FArray<double, 1> inbindivlogl{"inbindivlogl"};
  FArray<double, 1> inbindivloglself{"inbindivloglself"};
  FArray<double, 1> indivloglself{"indivloglself"};
  FArray<std::int32_t, 2> sibshipsizedist{"sibshipsizedist"};
  FArray<double, 2> transratehaploid{"transratehaploid"};
  FArray<double, 2> candidatelogl{"candidatelogl"};
  FArray<std::int32_t, 2> inferparent{"inferparent"};
  FArray<std::int32_t, 2> inferparent2{"inferparent2"};
  FArray<std::int32_t, 2> btinferparent{"btinferparent"};
  // Fixed column views: column 4 of indivloc1; columns 1, 2, 4 of indivloc2.
  FView<std::int32_t> indivlocptr14;
  FView<std::int32_t> indivlocptr21;
  FView<std::int32_t> indivlocptr22;
  FView<std::int32_t> indivlocptr24;

  // This process's range (first, last) of the items last divided among the processes.
  FArray<std::int32_t, 1> l2thread = farray_of<std::int32_t, 1>(2);

  // ---- Data checks, allele recoding, allele frequencies, candidate identities ----
  // Largest number of observed alleles K and of genotypes K(K+1)/2.
  std::int32_t maxobsnumallele = 0;
  std::int32_t maxnumgenotype = 0;
  // Backing store of the working allele frequencies; obsallelefre(l) views
  // max(2, n_l) consecutive values of it; obsallelefre0(1:K, l) the starting values.
  FArray<double, 1> obsallelefretgt{"obsallelefretgt"};
  FArray<FView<double>, 1> obsallelefre{"obsallelefre"};
  FArray<double, 2> obsallelefre0{"obsallelefre0"};
  // Raw allele name of each code after recoding, (-1:n_l); entry -1 = -1, entry 0 = 0.
  FArray<FArray<std::int32_t, 1>, 1> rawallele{"rawallele"};
  // Alleles of each genotype id (1:2, 0:maxnumgenotype) and the id of each pair (0:K, 0:K).
  FArray<std::int8_t, 2> genotypeid{"genotypeid"};
  FArray<std::int16_t, 2> genotypeid2{"genotypeid2"};
  // Start of the partner-genotype loop of pair tables: g, or 1 for haplodiploid data.
  FArray<std::int32_t, 1> idxgtype{"idxgtype"};
  // Packed heterozygote code and the id it stands for: (3, K+1) when K >= 3, else (0, 0).
  FArray<std::int16_t, 1> l23g = farray_of<std::int16_t, 1>(2);
  // Single-genotype probabilities of the two-allele loci (1:3, 1:N2).
  FArray<double, 2> locus2logl{"locus2logl"};

  // Candidate identities: the candidate of the other sex with the same ID,
  // the offspring with the same ID, and the reverse map; 0 = none.
  FArray<std::int32_t, 2> cndinothersex{"cndinothersex"};
  FArray<std::int32_t, 1> numcndinothersex = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 2> cndinoffspring{"cndinoffspring"};
  FArray<std::int32_t, 2> offspringincnd{"offspringincnd"};
  FArray<std::int32_t, 1> numcndinoffspring = farray_of<std::int32_t, 1>(2);
  std::int32_t unknowngen = 0;
  // Parent conflicts per sex: the count of prntconflict(i, s) belongs to
  // offspring i; the list of prntconflict(k, s) is the k-th distinct list of
  // sex s; prntconflictid(i, s) = k.
  FArray<std::int32_t, 1> anyprntconflictq = farray_of<std::int32_t, 1>(2);
  FArray<ConflictList, 2> prntconflict{"prntconflict"};
  FArray<std::int16_t, 2> prntconflictid{"prntconflictid"};

  // ---- Locus classes, per-process ranges and table set-up ----
  // Locus classes: element 0 holds the count.
  FArray<std::int32_t, 1> locus2{"locus2"};
  // locus1: loci with at most one observed allele; locus3: loci with more than two.
  FArray<std::int32_t, 1> locus1{"locus1"};
  FArray<std::int32_t, 1> locus3{"locus3"};
  // Position of each locus in locus2 and locus3, 0 if none.
  FArray<std::int32_t, 1> locus2loc{"locus2loc"};
  FArray<std::int32_t, 1> locus3loc{"locus3loc"};
  // Dominant two-allele loci: their number and, in the first entries, the loci.
  std::int32_t numdommarkers = 0;
  FArray<std::int32_t, 1> domlocusidx{"domlocusidx"};
  // Loci with at least two observed alleles.
  std::int32_t numloci23 = 0;
  // First and last dominant, then first and last codominant position in locus2.
  FArray<std::int32_t, 1> snploc = farray_of<std::int32_t, 1>(4);
  std::int32_t alldommarkers = 0;
  std::int32_t allcodommarkers = 0;
  // genotypenum(n) = n(n+1)/2; numestgenotype = min(5, K(K+1)/2).
  FArray<std::int32_t, 1> genotypenum{"genotypenum"};
  std::int32_t numestgenotype = 0;
  // Error-free loci: any; dominant ones; codominant ones grouped by allele
  // count 0, 1, 2, 3+ with the groups' last positions in locuscodomnoerrorloc(0:3).
  std::int32_t anymarkererrorfreeq = 0;
  FArray<std::int32_t, 1> locusdomnoerror{"locusdomnoerror"};
  FArray<std::int32_t, 1> locuscodomnoerror{"locuscodomnoerror"};
  FArray<std::int32_t, 1> locuscodomnoerrorloc{"locuscodomnoerrorloc"};
  std::int32_t genotypecheckq = 0;
  // Error class of each codominant (at least two alleles) and each dominant
  // locus, 0 = none; element 0 the number of classes.
  FArray<std::int32_t, 1> codominantloci{"codominantloci"};
  FArray<std::int32_t, 1> dominantloci{"dominantloci"};
  // Dominant two-allele loci of the latest set-up call, count in element 0.
  FArray<std::int32_t, 1> locusdom{"locusdom"};
  // This process's ranges: (1:2) dominant and (3:4) codominant positions of
  // locus2; l3thread the positions of locus3.
  FArray<std::int32_t, 1> l1thread = farray_of<std::int32_t, 1>(4);
  FArray<std::int32_t, 1> l3thread = farray_of<std::int32_t, 1>(2);
  // Packed genotype stores: one column view per locus into one backing store.
  FArray<FView<std::int16_t>, 1> indivgtype2{"indivgtype2"};
  FArray<std::int16_t, 1> indivgtype2tgt{"indivgtype2tgt"};
  FArray<FView<std::int16_t>, 1> cndgtype2{"cndgtype2"};
  FArray<std::int16_t, 1> cndgtype2tgt{"cndgtype2tgt"};
  // Known relationships: candidates named as known parents, the counts of such
  // candidates (1:2) and of offspring with a known parent (3:4) per sex.
  FArray<std::int8_t, 2> knownprntq{"knownprntq"};
  FArray<std::int32_t, 1> numknownprnt = farray_of<std::int32_t, 1>(4);
  FArray<std::int32_t, 1> anyknownprntq = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 1> anyknownsibshipq = farray_of<std::int32_t, 1>(2);
  // Per sex and offspring, the number of offspring sharing its sibship label.
  FArray<std::int32_t, 2> knownsibshipsize{"knownsibshipsize"};
  std::int32_t pairwiseoptionq = 0;
  // Screening aids: loci every family passes (unallocated = all pass), loci
  // with a missing offspring genotype, and whether all (1), none (-1) or some (0) have one.
  FArray<std::uint8_t, 1> passlocusq{"passlocusq"};
  FArray<std::int8_t, 1> offmissdata{"offmissdata"};
  std::int8_t alloffmissdata = 0;
  std::int32_t converseq = 0;
  // Engine work tables created with minimal bounds, regrown per family structure.
  FArray<std::int16_t, 1> familyindiv{"familyindiv"};
  FArray<std::int16_t, 2> familyindivll{"familyindivll"};
  FArray<double, 2> locus2gtypefre{"locus2gtypefre"};
  // (1) the first locus2 position held by locus2gtypefre, (2) its diploid rows.
  FArray<std::int32_t, 1> l2lb = farray_of<std::int32_t, 1>(2);
  FArray<std::int32_t, 1> domfsibsave{"domfsibsave"};
  FArray<double, 1> domconstlogl{"domconstlogl"};
  FArray<std::int16_t, 4> fsfamilygtype{"fsfamilygtype"};
  // Scratch marks over genotype ids and alleles, all zero between uses.
  FArray<std::int16_t, 1> indexgtype{"indexgtype"};
  FArray<std::int8_t, 1> indexallele{"indexallele"};
  // Bit masks of the error-free kernels (16-bit words).
  FArray<std::int16_t, 1> equirowsavedom{"equirowsavedom"};
  FArray<std::int16_t, 1> equicolsavedom{"equicolsavedom"};
  FArray<std::int16_t, 1> equirowsave{"equirowsave"};
  FArray<std::int16_t, 1> equirowsave1{"equirowsave1"};
  FArray<std::int16_t, 1> equicolsave{"equicolsave"};
  // Per-family index tables of the error kernel, one per family allele count, built on demand.
  FArray<FArray<std::int16_t, 2>, 1> prbindex{"prbindex"};
  // Loci whose per-class tables are valid: (0, 0) after the full set-up, the
  // range of the latest single-locus rebuild afterwards.
  FArray<std::int32_t, 1> classtablerange = farray_of<std::int32_t, 1>(2);

  // ---- Genotyping-error model, transmission and scaling tables ----
  // Error-model probabilities: transrate(l) views a class's block of this store
  // (7 entries per codominant class, then 3 per dominant class).
  FArray<double, 1> transratetgt{"transratetgt"};
  // Observation tables of error-prone loci with more than two alleles: the
  // locus's running number, then (0:2, m) homozygote and (0:3, m) heterozygote rows.
  FArray<std::int32_t, 1> markererror3{"markererror3"};
  FArray<double, 2> prbgtophom{"prbgtophom"};
  FArray<double, 2> prbgtophet{"prbgtophet"};
  // Selfing tables per error class (views into one store with a spare last block)
  // and their two log constants.
  FArray<FView<double>, 1> prbgtopself{"prbgtopself"};
  FArray<double, 1> prbgtopselftgt{"prbgtopselftgt"};
  FArray<FView<double>, 1> prbgtopselfconst{"prbgtopselfconst"};
  FArray<double, 1> prbgtopselfconsttgt{"prbgtopselfconsttgt"};
  // Scaling: the run-wide constant, the error weight of scale2 (-1 = not yet
  // computed) and the coefficients of the loci with more than two alleles.
  double scale2const = 0.0;
  double scale2weight = -1.0;
  FArray<double, 1> scaleloc{"scaleloc"};
  // Full-sib tables per codominant class: log maxima (1:2, c); homozygote and
  // heterozygote tables with kernel-cache slices 2..5; log copies for more
  // than 8 alleles.
  FArray<double, 2> fsprobconst1{"fsprobconst1"};
  FArray<double, 4> probgtypehom2{"probgtypehom2"};
  FArray<double, 4> probgtypehom3{"probgtypehom3"};
  FArray<double, 4> probgtypehet2{"probgtypehet2"};
  FArray<double, 4> probgtypehet3{"probgtypehet3"};
  FArray<double, 4> probgivengtypehom{"probgivengtypehom"};
  FArray<double, 4> probgivengtypehet{"probgivengtypehet"};
  // One-offspring family values, 100 x ln, per class block from dadmumoffprbloc(c) + 1.
  FArray<double, 1> dadmumoffprb{"dadmumoffprb"};
  FArray<std::int32_t, 1> dadmumoffprbloc{"dadmumoffprbloc"};
  // Codes of the parental pairs per observed genotype of n = 2..8 alleles (views
  // into one byte store) and their bit vectors.
  FArray<FView<std::int8_t>, 1> dadmumoffprbidx{"dadmumoffprbidx"};
  FArray<std::int8_t, 1> dadmumoffprbtgt{"dadmumoffprbtgt"};
  FArray<FArray<std::int32_t, 1>, 1> dadmumoffprbjdx{"dadmumoffprbjdx"};
  FArray<FArray<std::int32_t, 1>, 1> dadmumoffprbkdx{"dadmumoffprbkdx"};
  // Dominant classes: family tables (k, c1, c2, d), their row constants and the
  // logs of the one-offspring entries.
  FArray<double, 4> domprobgivengtype{"domprobgivengtype"};
  FArray<double, 3> domprobgivengtypeconst{"domprobgivengtypeconst"};
  FArray<double, 3> domprobgivengtypelog{"domprobgivengtypelog"};

  // ---- Genotype probabilities of individuals and pairs, sibship-size prior ----
  // Inbreeding coefficient the entries of locus2logl were computed with; the
  // cache is cleared whenever another one is used (-99: nothing computed yet).
  double locus2loglf = -99.0;
  // Sum over the candidates of each sex of their candidatelogl.
  FArray<double, 1> sumcndlogl = farray_of<double, 1>(2);
  // Parent sampling: (1, s) = ln c, (2, s) = ln(1 - c) with c the clamped share
  // of sampled parents of sex s; the parent-sampling weight per sex.
  FArray<double, 2> prntlogprb = farray_of<double, 2>(2, 2);
  FArray<double, 1> prntweight = farray_of<double, 1>(2);
  // Sibship-size (Ewens) prior per sex: its weight, ln theta and
  // ln N! - sum_{i<N} ln(theta + i), N = (3 - numsex) smplsize.
  FArray<double, 1> ewenpriorfac = farray_of<double, 1>(2);
  FArray<double, 1> logewentheta = farray_of<double, 1>(2);
  FArray<double, 1> logewenconst = farray_of<double, 1>(2);
  // Change list of a move's sibship-size counts (1:2, 1:(3 - numsex) n, 1:numsex),
  // allocated only under the sibship-size prior.
  FArray<std::int16_t, 3> sibsize{"sibsize"};
  // Number of diploid offspring of the family structure being evaluated; the
  // prior fit borrows it as the sex its objective reads.
  std::int32_t numchild = 0;

  // ---- Configurations: the current configuration's counts, the family
  // structure a builder loads for the likelihood engine, the configuration views ----
  // Numbers of fathers, mothers and clusters of the current configuration.
  FArray<std::int32_t, 1> crnumfamily = farray_of<std::int32_t, 1>(3);
  // Family structure: fathers (1) and mothers (2); family sizes nchild(i, j)
  // (its shape may exceed nparent: readers loop to nparent); the members of
  // each family as a view into familymembertgt or familymemtgt; the number of
  // full-sib families; monoecious links between the father and mother entries
  // of one individual (rows 1..max(nparent) or more, 0 = none).
  FArray<std::int32_t, 1> nparent = farray_of<std::int32_t, 1>(2);
  FArray<std::int16_t, 2> nchild{"nchild"};
  FArray<FView<std::int16_t>, 2> familystructure{"familystructure"};
  std::int16_t numberfsfamily = 0;
  FArray<std::int32_t, 2> parentjdx{"parentjdx"};
  // Views the family builders, the cluster tables and the likelihood engine
  // read, pointed by their callers: the rows of the structure being loaded
  // (father, mother, cluster, offspring; 2 to 4 columns), the assigned
  // candidates of the configuration being scored, and the rows a family
  // builder takes. A routine that works on a whole configuration takes it as
  // an argument instead (ConfigView).
  FView2<std::int32_t> indivlocprt;
  FView2<std::int32_t> inferparentprt;
  FView<std::int32_t> indivorder;

  // ---- Move proposals: what the host-family and candidate-parent proposals
  // read besides the configuration (added with the proposals; the best-candidate
  // lists are filled by their own stage) ----
  // Best candidate parents of each offspring, only when a sex has more than 9
  // candidates: slots 1..5 fathers, 6..10 mothers; the kept count per sex; the
  // cumulative shares (the last kept slot 1.00000001); the weight of the lists
  // against a uniform draw.
  FArray<std::int16_t, 2> bestcnd{"bestcnd"};
  FArray<std::int8_t, 2> numbestcnd{"numbestcnd"};
  FArray<double, 2> prbbestcnd{"prbbestcnd"};
  FArray<float, 2> prbbestcnd1{"prbbestcnd1"};
  // Probability that each offspring is selfed (selfing model, set at the start of a run).
  FArray<double, 1> prbself{"prbself"};
  // Partner lists of the pairwise stage: per offspring the offspring it was
  // paired with as a full sib, half sib or clone (increasing numbers); an
  // offspring without a list keeps an unallocated vector.
  FArray<FArray<std::int16_t, 1>, 1> paircluster{"paircluster"};

  // ==== Layered peeling of half-sib structures (genotype reduction and the layer recursion) ====
  // Remaining parents: (1) the smaller sex's count, (2) the other, (3) both.
  FArray<std::int32_t, 1> numparent = farray_of<std::int32_t, 1>(3);
  // Sex-search order of the conditioning: first sex, last sex, step.
  FArray<std::int32_t, 1> absorbsex = farray_of<std::int32_t, 1>(3);
  // Layers allowed for the plan (negative: the plan failed).
  std::int32_t numlayer0 = 0;
  // Locus probability accumulated by the peeling, in the scale exp(loglfactor).
  double gtypeprb = 0.0;
  double loglfactor = 0.0;
  // 1 when some remaining parent kept more than 3 genotypes (merging of equivalent genotypes on).
  std::int32_t trimgtypeq = 0;
  // Monoecious data: the row of the same individual in the other role.
  FArray<std::int32_t, 2> parentidx{"parentidx"};
  // Pair tables of the pruning (positions x positions x table) and their totals.
  FArray<double, 3> fsprob2{"fsprob2"};
  FArray<double, 1> fsprob2sum{"fsprob2sum"};
  // ==== end of the layered peeling block ====

  // ==== Configuration likelihood driver: parallel switch and pair matrices ====
  // 1 while a likelihood computation is split over the processes (each sums
  // its own loci, the shares are added by a collective sum), 0 while every
  // process computes alone; switched by the stage drivers.
  std::int32_t parallelq = 0;
  // ==== end of the configuration likelihood driver block ====

  // ==== Pair log-likelihood matrices (filled by calculatepairprob) ====
  // Sums over loci of ln P(both observed genotypes | relationship), single
  // precision; a value at or below -1e38 (any value below -1e30) marks an
  // impossible pair. Square matrices are (1:smplsize, 1:smplsize).
  // Full sibs: while built, (i, j), i < j, full-sib and (j, i) half-sib
  // values; finally symmetric full-sib values with diagonal 0, except that
  // the half-sib values stay in the lower triangle when pairwiseoptionq = 0
  // and allmonogamy = 0.
  FArray<float, 2> prbfspair{"prbfspair"};
  // Half sibs, symmetric, diagonal 0 (pairwiseoptionq = 1, allmonogamy = 0).
  FArray<float, 2> prbhspair{"prbhspair"};
  // Maternal half sibs of a haplodiploid species, symmetric.
  FArray<float, 2> prbmhsibpair{"prbmhsibpair"};
  // Selfing model only: (a, b) = a selfed and b outbred offspring of one
  // parent (ordered, full matrix); two selfed offspring of one parent (symmetric).
  FArray<float, 2> prbselfoutpair{"prbselfoutpair"};
  FArray<float, 2> prbsspair{"prbsspair"};
  // Candidate c of sex s as a parent of offspring i: prbpopair(i, s)(c),
  // c = 1..numcandidate(s), a view of column i of prbpopairtgt from row
  // (s - 1) numcandidate(1) + 1 (monoecious: prbpopair(i, 2) holds c as the
  // parent of selfed offspring i).
  FArray<FView<float>, 2> prbpopair{"prbpopair"};
  FArray<float, 2> prbpopairtgt{"prbpopairtgt"};
  // ==== end of the pair log-likelihood matrices block ====

  // ==== Pairwise score: full-sib row sums ====
  // Full-sib row sums (1:smplsize): the sum of prbfspair(i, j) over the
  // partners j whose pair is possible, negated when i has an impossible
  // partner; built on first need and released whenever prbfspair is remade.
  FArray<double, 1> prbpairsum{"prbpairsum"};
  // Number of impossible full-sib partners of each offspring, kept with prbpairsum.
  FArray<std::int32_t, 1> numimpossiblefs{"numimpossiblefs"};
  // ==== end of the pairwise score block ====

  // Runs.
  std::int32_t krun = 0;
  double bestlogl = kImpossibleLogL;
  double btloglikelihood = kImpossibleLogL;
  // Log likelihood (with prior) of the current configuration.
  double crloglikelihood = kImpossibleLogL;

  // ==== Annealing search: the best configuration of the chain and the archive floor ====
  // Numbers of fathers, mothers and clusters of the best configuration.
  FArray<std::int32_t, 1> btnumfamily = farray_of<std::int32_t, 1>(3);
  // Log prior of the best configuration.
  double btconfigprior = 0.0;
  // Assignment counts of the best configuration: distinct candidates assigned
  // as fathers, as mothers; offspring with an assigned father, mother.
  FArray<std::int32_t, 1> btnumassign = farray_of<std::int32_t, 1>(4);
  // Admission threshold of the archive: bestlogl - 10.
  double minloglikelihood = kImpossibleLogL;
  // ==== end of the annealing search block ====
};

inline Variables variables;

}  // namespace vorpel
