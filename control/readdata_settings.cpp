// Project file, items 1 to 21: the run settings and the settings derived from them.
#include <cstdio>
#include <filesystem>
#include <string>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/outputfile.hpp"
#include "control/readdata_internal.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"

namespace vorpel::rd {
namespace {

// Openings for the error messages: kLine is followed by an item number in the label, while kRead
// is followed by a description only.
constexpr const char* kLine = "Error in reading line ";
constexpr const char* kRead = "Error in reading ";

// Process 0 makes sure that result files can be written under the output name,
// on every start: it creates a file of that name and removes it. The snapshot
// file of an earlier start is left as it is (a temporary file stands for it).
void testoutputpath() {
  auto& v = variables;
  std::string probe = outputfile(".data");
  std::error_code ec;
  if (std::filesystem::exists(probe, ec)) probe = fio::stagedname(probe);
  // The writer is a temporary that is destroyed at the end of this condition, so the probe file is
  // no longer held by it when it is removed below. A false result from close() counts as an
  // unusable output name or path.
  if (!fio::RecordWriter(probe).close()) {
    v.errmsg(1) = "Error in project name or path: " + v.fname;
    projectfile.close();
    stoponerror(1, "ReadData");
  }
  // The error code overload does not throw, so failing to delete the probe does not stop the
  // start.
  std::filesystem::remove(probe, ec);
}

// Item 10: the two maximum numbers of matings, read as words so that the
// message can quote them.
void readmaxmatings() {
  auto& v = variables;
  // The message is stored before anything is read, so it already names the item if the read itself
  // fails; once both words are known, they are added to it.
  v.errmsg(1) = std::string(kLine) + "10, " + "Max numbers of matings per male and female. " + "It must be an integer.";
  begin();
  const std::string w1 = word(17);
  const std::string w2 = word(20);
  v.errmsg(1) = trim(v.errmsg(1)) + " But it reads " + "\"" + trim(w1) + "  " + trim(w2) + "\"" + "\n";
  if (!fio::read_i(w1, 9, v.maxmatings(1)) || !fio::read_i(w2, 9, v.maxmatings(2))) readfailure();
  if (v.maxmatings(1) < 0 || v.maxmatings(2) < 0)
    stopondataerror("Max numbers of matings per male & female should be 0 (Unconstrained) or > 0!");
  // Zero means unconstrained and becomes the sample size, so 0 with 200 offspring is stored as
  // 200. This needs item 3 to have been read already.
  for (int s = 1; s <= 2; ++s)
    if (v.maxmatings(s) == 0) v.maxmatings(s) = v.smplsize;
}

// Item 13: the sibship-size prior; the two reals of a prior are read again
// from the start of the line, after the type.
void readprior() {
  auto& v = variables;
  readintnumber(kLine, "13, Indicator for Sibship Prior. ", v.priortype);
  if (v.priortype < 0 || v.priortype > 4)
    stopondataerror(
        "The indicator for sibship prior should be either 0 (No Prior), 1 (Weak Prior), 2 (Medium Prior), 3 "
        "(Strong Prior), 4 (Optimal Prior for Ne)!");
  // Both values get this huge placeholder first, and type 0 returns with it still in place.
  v.ewenmeannumprnt(1) = 1e99;
  v.ewenmeannumprnt(2) = 1e99;
  if (v.priortype == 0) return;

  // readintnumber has already taken the line holding the type. Going back lets the same line be
  // read as one integer, which is dropped here, and then two reals.
  backspace();
  v.errmsg(1) = std::string(kRead) + (v.priortype == 4 ? "prior Ne & prior male/female ratio!   "
                                                       : "mean paternal & maternal sibship size!");
  begin();
  integer();
  v.ewenmeannumprnt(1) = real();
  v.ewenmeannumprnt(2) = real();
  // The two reals change meaning with the type: for type 4 they are Ne and the male to female
  // ratio, for types 1 to 3 the paternal and maternal mean sibship sizes, which may not exceed the
  // sample size.
  if (v.priortype == 4) {
    if (v.ewenmeannumprnt(1) < 1.0 || v.ewenmeannumprnt(1) > 2147483647.0)
      stopondataerror(std::string("The prior effective size (Ne)") + " is either too big or too small!");
    // The smallest ratio is the single-precision value of 1e-8.
    if (v.ewenmeannumprnt(2) < static_cast<double>(1e-8f) || v.ewenmeannumprnt(2) > 2147483647.0)
      stopondataerror(std::string("The prior male to female sex ratio") + " is either too big or too small!");
  } else {
    for (int s = 1; s <= 2; ++s)
      if (v.ewenmeannumprnt(s) < kTinyProb || v.ewenmeannumprnt(s) > v.smplsize)
        stopondataerror(std::string("The mean sibship size (paternal or maternal)") +
                        " is either too big or too small!");
  }
}

// Item 14: the known population allele frequencies, when the indicator is 1.
void readpopallelefre() {
  auto& v = variables;
  readintnumber(kRead, "indicator population allele frequency. ", v.popallelefreknownq);
  if (v.popallelefreknownq != 0 && v.popallelefreknownq != 1)
    stopondataerror("The indicator for allele frequency should be either 0 (unknown) or 1 (known)!");
  // With unknown frequencies the population tables are not allocated here and the updating choice
  // of item 6 stands.
  if (v.popallelefreknownq != 1) return;

  const int nl = v.numloci;
  v.errmsg(1) = std::string(kRead) + "population allele number per locus";
  v.popnumallele.allocate(nl);
  begin();
  const std::string first = word(20);
  // A count followed by @ stands for all loci: "6@" puts 6 in every entry of popnumallele. Without
  // @, the word was just the first of the per-locus counts, so the line is read again from its
  // start.
  const auto at = first.find('@');
  if (at != std::string::npos) {
    std::int32_t n = 0;
    if (!fio::read_i(first.substr(0, at), 6, n)) readfailure();
    v.popnumallele.fill(n);
  } else {
    backspace();
    begin();
    for (int l = 1; l <= nl; ++l) v.popnumallele(l) = integer();
  }
  // The largest count sets the second dimension of both tables. Counts of 3, 5 and 4 give rows of
  // 5, and the places past a locus's own count are not filled here.
  std::int32_t maxn = 0;
  for (int l = 1; l <= nl; ++l) {
    if (v.popnumallele(l) < 1) stopondataerror("The number of alleles should be > 0!");
    maxn = std::max(maxn, v.popnumallele(l));
  }

  v.errmsg(1) = std::string(kRead) + "population alleles & frequencies per locus";
  v.popallele.allocate(nl, maxn);
  v.popallelefre.allocate(nl, maxn);
  const int n1 = v.popnumallele(1);
  begin();
  // The mark for shared alleles can only follow locus 1's last allele, so that one is read as a
  // word and those before it as integers. With n1 = 3 and "101 103 105@", two integers are read,
  // then "105@" is cut at the mark to give 105. The count check above ensures n1 is at least 1.
  for (int k = 1; k <= n1 - 1; ++k) v.popallele(1, k) = integer();
  const std::string last = word(20);
  const auto at2 = last.find('@');
  if (at2 != std::string::npos) {
    // Locus 1's alleles and frequencies stand for every locus; that needs the
    // same number of alleles everywhere, or some entries would stay unset.
    for (int l = 2; l <= nl; ++l)
      if (v.popnumallele(l) != n1)
        stopondataerror(
            "Population alleles & frequencies given once by @ for all loci, but the numbers of alleles differ "
            "between loci!");
    if (!fio::read_i(last.substr(0, at2), 6, v.popallele(1, n1))) readfailure();
    begin();
    for (int k = 1; k <= n1; ++k) v.popallelefre(1, k) = real();
    for (int l = 2; l <= nl; ++l)
      for (int k = 1; k <= n1; ++k) {
        v.popallele(l, k) = v.popallele(1, k);
        v.popallelefre(l, k) = v.popallelefre(1, k);
      }
  } else {
    // No mark was found, so locus 1 is read again with the others; for each locus the alleles come
    // first and its frequencies start on a new begin().
    backspace();
    for (int l = 1; l <= nl; ++l) {
      begin();
      for (int k = 1; k <= v.popnumallele(l); ++k) v.popallele(l, k) = integer();
      begin();
      for (int k = 1; k <= v.popnumallele(l); ++k) v.popallelefre(l, k) = real();
    }
  }
  // Known frequencies are never updated.
  v.updateallelefre = 0;
}

}  // namespace

// Reads one integer item as text first, so that the message can quote what was found when the
// conversion fails. Only the integer form is checked; the caller must test the range afterwards.
void readintnumber(std::string_view prefix, std::string_view label, std::int32_t& value) {
  auto& v = variables;
  v.errmsg(1) = std::string(prefix) + std::string(label) + "It must be an integer.";
  begin();
  const std::string token = word(20);
  v.errmsg(1) = trim(v.errmsg(1)) + " But it reads " + "\"" + trim(token) + "\"";
  if (!fio::read_i(token, 9, value)) readfailure();
}

// The order follows the project file and also matters for the checks: the sample size, number of
// loci, number of sexes and updating indicator are each used by later items.
void readsettings() {
  auto& v = variables;

  // Items 1 and 2: dataset name and output base name.
  v.errmsg(1) = std::string(kLine) + "1, Dataset Name";
  begin();
  v.datasetname = word(500);
  v.errmsg(1) = std::string(kLine) + "2, Output File Name";
  begin();
  v.fname = trimboth(word(999));
  // A name already present in outputfilename wins over the one in the project file, which is still
  // read to keep the position. The probe comes after this choice, and only process 0 makes it, so
  // processes do not collide on one file.
  if (!isblank(v.outputfilename)) v.fname = trim(v.outputfilename);
  if (v.threadid == 0) testoutputpath();

  // Item 3: sample size, and the texts of the offspring numbers.
  readintnumber(kLine, "3, Offspring Sample Size. ", v.smplsize);
  if (v.smplsize < 1 || v.smplsize > 32767)
    stopondataerror("The offspring sample size should be in the range [1, 32767]!");
  // The range check comes first, so the allocation size is positive and the largest number, 32767,
  // fits the five characters.
  v.stroffidx.allocate(v.smplsize);
  for (int i = 1; i <= v.smplsize; ++i) v.stroffidx(i) = ljust(fio::edit("I0", i), 5);

  readintnumber(kLine, "4, Number of Loci. ", v.numloci);
  if (v.numloci < 1) stopondataerror("The number of loci should be > 0!");

  readintnumber(kLine, "5, Random Number Seed. ", v.i_seed);
  // A nonzero newseed replaces the project file's seed; zero keeps it.
  if (v.newseed != 0) v.i_seed = v.newseed;

  readintnumber(kLine, "6, Indicator for Updating Allele Frequency. ", v.updateallelefre);
  if (v.updateallelefre != 0 && v.updateallelefre != 1)
    stopondataerror("The indicator for updating allele frequency should be either 0 or 1!");

  readintnumber(kLine, "7, Indicator for Monoecious/Dioecious. ", v.numsex);
  if (v.numsex != 1 && v.numsex != 2) stopondataerror("The indicator should be 2/1 for Dioecious/Monoecious!");

  readintnumber(kLine, "8, Indicator for inbreeding (1) or oubreeding (0). ", v.allowinbreeding);
  if (v.allowinbreeding != 0 && v.allowinbreeding != 1)
    stopondataerror("The indicator should be 0/1 for absense/presence of inbreeding!");
  v.inbreeding = 0.0;

  readintnumber(kLine, "9, Indicator (2/1) for Diploid/HaploDiploid. ", v.haplodiploid);
  if (v.haplodiploid != 0 && v.haplodiploid != 1)
    stopondataerror("The indicator for species ploidy should be either 0 (diploid) or 1 (haplodiploid)!");
  if (v.numsex == 1 && v.haplodiploid == 1)
    stopondataerror("For monoecious species, only diploid model is implemented!");
  // Only the first sex can be haploid: two sexes with the haplodiploid indicator at 1 give
  // ploidies 1 and 2, and all other accepted settings give 2 and 2.
  v.ploidy(1) = v.numsex == 2 && v.haplodiploid == 1 ? 1 : 2;
  v.ploidy(2) = 2;

  readmaxmatings();

  readintnumber(kLine, "11, Indicator for clone inference. ", v.allowclone);
  if (v.allowclone != 0 && v.allowclone != 1)
    stopondataerror("The indicator for clone inference should be either 0 for No or 1 for Yes!");
  // When compfsprob is 0, clone inference is turned off whatever item 11 asked for.
  if (v.compfsprob == 0) v.allowclone = 0;

  readintnumber(kLine, "12, Indicator for full sibship size scaling. ", v.fsscaleq);
  if (v.fsscaleq != 0 && v.fsscaleq != 1)
    stopondataerror("The indicator for full sibship size scaling should be either 0 for No or 1 for Yes!");
  // Scaling is dropped for small samples: 14 offspring turn it off, 15 keep it.
  if (v.fsscaleq == 1 && v.smplsize <= 14) v.fsscaleq = 0;

  readprior();
  // Known frequencies reset updateallelefre to 0, so this must follow item 6 and precede the
  // method test below, which reads that value.
  readpopallelefre();

  // runsequence counts krun from 1 up to this number, but may stop sooner when the best log
  // likelihood settles.
  readintnumber(kRead, "Number of Runs. ", v.numrun);
  if (v.numrun < 1) stopondataerror("The number of runs should be > 0!");

  readintnumber(kRead, "Length of Runs. ", v.lengthrun);
  if (v.lengthrun < 0 || v.lengthrun > 4)
    stopondataerror(
        "The length of a run should be either 0 (very short), 1 (short), 2 (medium), 3 (long) or 4 (very long)!");

  readintnumber(kRead, "Indicator of Monitor Method. ", v.monitormethod);
  if (v.monitormethod != 0 && v.monitormethod != 1)
    stopondataerror("The indicator MonitorMethod should be either 0 (by Iterate#) or 1 (by Time in seconds)!");

  std::int32_t interval = 0;
  readintnumber(kRead, "Monitor Interval. ", interval);
  v.monitorinterval = interval;
  if (v.monitorinterval <= 0) stopondataerror("The MonitorInterval should be > 0!");

  std::int32_t platform = 0;
  readintnumber(kRead, "Indicator for Other platform/Windows. ", platform);
  if (platform != 0 && platform != 1)
    stopondataerror("The indicator for platform should be either 1 (Windows) or 0 (Others)!");

  std::int32_t method = 0;
  readintnumber(kRead, "Indicator for PairScore/Full Likelihood Method. ", method);
  if (method < 0 || method > 2)
    stopondataerror(
        "The indicator for analysis method should be 1 (FL: Full Likelihood), 0 (PS: Pairwise Score), or 2 (PS "
        "guided FL)!");
  // Method 0 gives full likelihood 0 and quick search 1, method 1 gives 1 and 0, and method 2
  // gives 1 and 1. The comparison that follows holds only for method 0 with updating at 1; the
  // resulting 2 makes runsequence call readmidresult4 before the runs.
  v.fulllikelihoodmethodq = method > 0 ? 1 : 0;
  v.quicksearchq = method != 1 ? 1 : 0;
  // Updating requested under the pairwise-score method.
  if (method < v.updateallelefre) v.updateallelefre = 2;

  readintnumber(kRead, "Likelihood Precision. ", v.likelihoodprecision);
  if (v.likelihoodprecision < 0 || v.likelihoodprecision > 3)
    stopondataerror("The LikelihoodPrecision should be 0/1/2/3 for low/medium/high/very high precision!");
  // The pairwise-score method always uses precision 1, though the item is still read and must be
  // in range.
  if (v.fulllikelihoodmethodq == 0) v.likelihoodprecision = 1;
}

}  // namespace vorpel::rd
