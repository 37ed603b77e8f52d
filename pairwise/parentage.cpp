// Pairwise parentage: candidates assigned by LOD with a simulated confidence,
// and the paternity and maternity files.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "control/checkdata.hpp"
#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/fortran_io.hpp"
#include "control/kernels.hpp"
#include "control/mergefile.hpp"
#include "control/outputfile.hpp"
#include "control/packedstore.hpp"
#include "control/parallel.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/text.hpp"
#include "control/workshare.hpp"
#include "likelihood/likelihood.hpp"
#include "pairwise/pairwise.hpp"
#include "prep/genotypeprob.hpp"
#include "prep/pairmatrix.hpp"

namespace vorpel {

namespace {

// The suffix of the parentage file of candidates of sex S.
const char* parentagesuffix(int S) {
  return S == 1 ? ".PairwisePaternity" : ".PairwiseMaternity";
}

// ln L of the one-offspring family {i} as loaded (known parents and the
// candidates in inferparent taken into account).
double onefamily(int i, double threshold) {
  // The family is described through shared state: one father slot, one mother slot and one child,
  // with the child's list being a view of familymemtgt(1). Parent candidates are taken from
  // inferparent, so a caller sets or clears that entry before calling.
  auto& v = variables;
  v.familymemtgt(1) = static_cast<std::int16_t>(i);
  v.nparent(1) = v.nparent(2) = 1;
  v.nchild(1, 1) = 1;
  v.familystructure(1, 1) = view(v.familymemtgt, 1, 1);
  v.numberfsfamily = 0;
  double value = kImpossibleLogL;
  familylikelihood(value, threshold, 1, 0, 0);
  return value;
}

// The list names the markers in positions loc(1)+1 to loc(3) of locuscodomnoerror without
// comparing genotypes, hence "possibly" in the message.
[[noreturn]] void mismatchstop(int i, int parent, int S) {
  auto& v = variables;
  std::string loci;
  for (int k = v.locuscodomnoerrorloc(1) + 1; k <= v.locuscodomnoerrorloc(3); ++k) {
    if (!loci.empty()) loci += ",";
    loci += trimboth(v.markerid(v.locuscodomnoerror(k)));
  }
  v.errmsg(1) = ("Offspring " + trim(v.offspringid(i)) + " & known parent " + trim(v.cndparentid(parent, S)) +
                 " have mismatched genotypes, possibly at loci: " + loci + "!")
                    .substr(0, 999);
  v.errmsg(2) = "To run the program, you have to:";
  v.errmsg(3) = "  1. Check and correct the known relationship, or";
  v.errmsg(4) = "  2. Allow for genotyping errors (false alleles) in data";
  v.errmsg(5) = "Program stops!";
  stoponerror(1, "PairwiseInference");
}

// The four locus counts of an assigned pair: offspring typed, candidate
// typed, both typed, both typed without a shared allele.
std::array<int, 4> locuscounts(int i, int cand) {
  // cand is a position in the joint candidate list, not a number within one sex. Loci with fewer
  // than two observed alleles count nowhere.
  const auto& v = variables;
  std::array<int, 4> n{};
  for (int l = 1; l <= v.numloci; ++l) {
    const int K = v.obsnumallele(l);
    if (K < 2) continue;
    std::int16_t go = 0, gc = 0;
    getgtype(go, v.indivgtype2(l), i, K, v.l23g);
    getgtype(gc, v.cndgtype2(l), cand, K, v.l23g);
    n[0] += go > 0 ? 1 : 0;
    n[1] += gc > 0 ? 1 : 0;
    if (go > 0 && gc > 0) {
      ++n[2];
      const int a1 = v.genotypeid(1, go), a2 = v.genotypeid(2, go);
      const int b1 = v.genotypeid(1, gc), b2 = v.genotypeid(2, gc);
      // Offspring 1/2 against candidate 3/3 is counted here; against 2/3 it is not, because allele
      // 2 is shared.
      if (a1 != b1 && a1 != b2 && a2 != b1 && a2 != b2) ++n[3];
    }
  }
  return n;
}

}  // namespace

// d2 and w2 are added to, not reset: d2 gains absolute log-likelihood differences and w2 their
// number, for this process's block of offspring.
void pairwiseparentage(const FArray<double, 1>& unrel, ExactSum& d2, double& w2) {
  auto& v = variables;
  auto& sv = simuvariables;
  const int n = v.smplsize;
  const bool any = v.allcandidate > 0;
  bool own = false;
  FArray<std::uint8_t, 1> excluded{"excluded"};
  if (any) {
    // The tables are summed in place, so each process must arrive with just its own share; a
    // second summation would inflate the thresholds.
    if (v.numthreads > 1)
      for (FArray<double, 2>* t : {&sv.threshold, &sv.threshold2, &sv.thresholdh})
        par::allreduce_sum_ordered(t->data(), t->size());
    singleparentlikelihood(0.0);
    // One flag array serves both sexes, so it is sized for the larger candidate list.
    excluded.allocate(std::max(v.numcandidate(1), v.numcandidate(2)));
    if (!v.familymemtgt.allocated() || v.familymemtgt.size() < 2) v.familymemtgt.reallocate(2);
    if (!v.nchild.allocated()) setfamilystruc(n, 2);
    for (int a = 1; a <= 2; ++a)
      for (int b = 1; b <= 2; ++b) v.nchild(a, b) = 0;
    // Dyad tables already present are reused when pairwiseoptionq is 1. Otherwise they are built
    // here, and own makes sure that only tables built here are released at the end.
    own = !(v.pairwiseoptionq == 1 && v.prbpopair.allocated());
    if (own) {
      if (v.locus2(0) > 0) computegtypefre(0, 0);
      v.inferparent.fill(0);
      v.inferparentprt = view(v.inferparent);
      v.prbpopair.reallocate(n, 2);
      v.prbpopairtgt.reallocate(std::max(v.numcandidate(1), v.numcandidate(2)), n);
    }
  }

  for (int S = 1; S <= 2; ++S) {
    const std::string name = partfilename(outputfile(parentagesuffix(S)));
    fio::RecordWriter out(name);
    if (!out.isopen()) {
      v.errmsg(1) = "Invalid file path & name: " + name;
      stoponerror(1, "PairwiseInference");
    }
    if (v.numcandidate(S) < 1) {
      out.close();
      opendeletefile(name);
      continue;
    }
    if (v.threadid == 0) out.line("OffspringID,CandidateID,Confidence,#OffGtype,#PrntGtype,#PairGtype,#ExcLoci");
    if (own) {
      if (v.displayq == 1) {
        screenline("");
        screenline(std::string("Calculating ") + (S == 1 ? "fa" : "mo") + "ther-offspring dyad likelihood...");
      }
      // With one candidate sex the second pass builds nothing and reads column 1 again.
      if (S <= v.numsex) {
        for (int i = 1; i <= n; ++i) {
          // Both passes place their views on the same columns of prbpopairtgt. The second pass
          // overwrites the values of the first, which has finished with them by then.
          v.prbpopair(i, S) = view(v.prbpopairtgt, 1, i, v.numcandidate(S));
          for (int c = 1; c <= v.numcandidate(S); ++c) v.prbpopair(i, S)(c) = 0.0f;
        }
        v.parallelq = v.numthreads > 1 ? 1 : 0;
        compute_dyad_locus2_logl(v.displayq, 6 + S, relationcoef(6 + S), v.ploidy(S));
      }
    }
    v.parallelq = 0;
    // Known parents are checked on every process before the offspring are
    // split, so a mismatch stops every process alike and process 0 writes the
    // error file whichever process holds the offspring.
    for (int i = 1; i <= n; ++i)
      if (v.indivparent(i, S) > 0 && !(S == 1 && v.offploid(i) == 1) &&
          onefamily(i, kImpossibleLogL) <= static_cast<double>(kImpossibleMark))
        mismatchstop(i, v.indivparent(i, S), S);
    const int col = v.numsex == 2 ? S : 1;
    const int other = 3 - S;
    std::int32_t counter = 0;
    int first = 0, last = 0;
    par::block(n, first, last);
    for (int i = first; i <= last; ++i) {
      // A haploid offspring has no father to assign.
      if (S == 1 && v.offploid(i) == 1) continue;
      int A = 0, level = 0;
      // A known parent skips the search and keeps level 0, which is written as 100%.
      if (v.indivparent(i, S) > 0) {
        A = v.indivparent(i, S);
      } else {
        v.inferparent(i, 1) = v.inferparent(i, 2) = 0;
        const bool knownother = v.indivparent(i, other) >= 1;
        // This is the offspring's value without a candidate of sex S. inferparent must be cleared
        // first, or an earlier candidate would enter it.
        const double basevalue = knownother ? onefamily(i, kImpossibleLogL) : unrel(i);
        static const ExcludedList none;
        const auto& ex = v.excludedparent.allocated() ? v.excludedparent(i, S) : none;
        // A positive n makes the list the excluded candidates; a negative n makes it the only
        // admitted ones. With n = 0 the flags are left over from an earlier offspring, so the loop
        // below tests n before reading them.
        if (ex.n > 0) {
          excluded.fill(0);
          for (const int c : ex.list) excluded(c) = 1;
        } else if (ex.n < 0) {
          excluded.fill(1);
          for (const int c : ex.list) excluded(c) = 0;
        }
        // Starting from zero means that only a positive LOD can take a place, and a lone candidate
        // is measured against 0.
        std::array<double, 3> top{0.0, 0.0, 0.0};
        int best = 0, second = 0;
        const int self = v.offspringincnd.allocated() ? v.offspringincnd(i, S) : 0;
        for (int c = 1; c <= v.numcandidate(S); ++c) {
          if (v.displayq == 1) writeprogress(counter, 10000);
          if ((ex.n != 0 && excluded(c) != 0) || self == c) continue;
          v.inferparent(i, S) = c;
          const double M = knownother ? onefamily(i, static_cast<double>(kImpossibleMark)) : v.prbpopair(i, col)(c);
          if (M > -1e37) {
            d2 += std::fabs(M - unrel(i) - v.candidatelogl(c, S));
            w2 += 1.0;
          }
          // The LOD compares the pair as parent and offspring with the two taken independently.
          const double lod = M - (v.candidatelogl(c, S) + basevalue);
          if (lod > top[0]) {
            // LODs 2, 5, 3 for candidates 1 to 3 give top = 5, 3, 2 with best = 2 and second = 3.
            // The strict comparison leaves a tie with the earlier candidate.
            top = {lod, top[0], top[1]};
            second = best;
            best = c;
          } else if (lod > top[1]) {
            top = {top[0], lod, top[1]};
            second = c;
          } else if (lod > top[2]) {
            top[2] = lod;
          }
        }
        v.inferparent(i, S) = 0;
        double delta = top[0] - top[1];
        A = best;
        // With one candidate sex both parents may stand in the same list, so the margin is taken
        // against the third LOD. For LODs 6, 5, 1 and no known parent, pass 1 takes the best with
        // delta 5 and pass 2 the second with delta 4.
        if (v.numsex == 1) {
          if (S == 1 || v.indivparent(i, 1) >= 1) {
            delta = top[0] - top[2];
          } else {
            delta = top[1] - top[2];
            A = second;
          }
        }
        const FArray<double, 2>& T = knownother ? sv.threshold2 : (v.offploid(i) == 2 ? sv.threshold : sv.thresholdh);
        // T(S, 10) is the loosest threshold; below it no record is written.
        if (A == 0 || delta < T(S, 10)) continue;
        level = 1;
        if (delta < T(S, 1)) {
          // The thresholds are expected to fall as k grows. A delta from T(S, 4) up to just below
          // T(S, 3) stops at k = 3, giving level 4 and 80%.
          for (int k = 9; k >= 1; --k)
            if (T(S, k) > delta) {
              level = k + 1;
              break;
            }
        }
      }
      // Candidates of sex 2 follow those of sex 1 in the joint list: with 40 of sex 1, A = 3 of
      // sex 2 is 43. With one sex the offset is 0.
      const int cand = (std::min(S, v.numsex) - 1) * v.numcandidate(1) + A;
      const auto nl = locuscounts(i, cand);
      out.text(trim(v.offspringid(i)) + "," + trimboth(v.cndparentid(A, S)) + "," + itoc(100 - 5 * level) + "%");
      for (const int x : nl) out.text("," + itoc(x));
      out.endrecord();
    }
    out.finish("PairwiseInference");
    if (v.displayq == 1 && counter > 9999)
      screenwrite(v.blkln.substr(0, std::min<std::size_t>(2, v.blkln.size())), v.lineform);
  }
  if (own) {
    // The views go before the storage they point into.
    v.prbpopair.deallocate();
    v.prbpopairtgt.deallocate();
  }
}

}  // namespace vorpel
