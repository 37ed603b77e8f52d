// Pair log-likelihood matrices: allocation with the out-of-memory retreat of
// the full-likelihood method, the pairs that known and excluded relationships
// make impossible, one block per relationship (read from its file of an
// earlier start or computed and written), and the final triangles the readers
// expect.
#include "prep/pairmatrix.hpp"

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

#include "control/console.hpp"
#include "control/errorstop.hpp"
#include "control/kernels.hpp"
#include "control/outputfile.hpp"
#include "control/parallel.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/simuvariables.hpp"
#include "control/shared_data/variables.hpp"
#include "control/testhooks.hpp"
#include "control/text.hpp"
#include "prep/genotypeprob.hpp"

namespace vorpel {

namespace {

// Matrix allocations made so far by the current call (for the test seam).
std::int32_t allocations = 0;

template <class Body>
void allocation(Body&& body) {
  ++allocations;
  if (allocations == testhooks::pairmatrixfailalloc) throw std::bad_alloc();
  body();
}

bool selfingpairs() {
  const auto& v = variables;
  return selfingmodel() && v.pairwiseoptionq == 1;
}

bool maternalhalfsibs() {
  const auto& v = variables;
  return v.haplodiploid == 1 && (v.smplsizedh(1) > 0 || v.monogamy(2) == 0);
}

void freepairmatrices() {
  auto& v = variables;
  for (FArray<float, 2>* m : {&v.prbmhsibpair, &v.prbsspair, &v.prbfspair, &v.prbselfoutpair, &v.prbpopairtgt})
    m->deallocate();
  v.prbpopair.deallocate();
}

// Allocates the first matrices; false after the full-likelihood method's
// retreat from a failed allocation (the pairwise option is then off).
bool allocatepairmatrices() {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  try {
    if (maternalhalfsibs()) {
      allocation([&] { v.prbmhsibpair.allocate(n, n); });
    } else if (selfingpairs()) {
      allocation([&] { v.prbsspair.allocate(n, n); });
    }
    allocation([&] { v.prbfspair.allocate(n, n); });
    if (selfingpairs()) allocation([&] { v.prbselfoutpair.allocate(n, n); });
    if (v.allcandidate >= 1 && v.pairwiseoptionq == 1) {
      const std::int64_t C1 = v.numcandidate(1), C = C1 + v.numcandidate(2);
      allocation([&] { v.prbpopairtgt.allocate(C, n); });
      allocation([&] { v.prbpopair.allocate(n, 2); });
      for (std::int32_t i = 1; i <= n; ++i)
        for (std::int32_t s = 1; s <= 2; ++s)
          v.prbpopair(i, s) = view(v.prbpopairtgt, (s - 1) * C1 + 1, i, v.numcandidate(s));
    }
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  if (v.fulllikelihoodmethodq == 1) {
    v.quicksearchq = 0;
    v.pairwiseoptionq = 0;
    freepairmatrices();
    return false;
  }
  v.errmsg(1) = "Too many offspring. Out of memory!";
  stoponerror(1, "CalculatePairProb");
}

bool fileexists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(name, ec);
}

// Mode 1: reads a block's file; true only when every process read every
// record of it, so that all processes compute the block together otherwise.
bool readblock(const std::string& name, std::int32_t display) {
  const auto& v = variables;
  std::int32_t ok = 0;
  if (fileexists(name)) {
    ok = 1;
    readwritedyadlogl(1, name, display, ok, 1);
  }
  if (v.numthreads > 1) ok = par::allreduce_sum(ok) == v.numthreads ? 1 : 0;
  return ok == 1;
}

// One relationship: its file (mode 1) or its computation from the matrix
// that init prepares; the file is written by process 0 (mode 1).
template <class Init>
void pairblock(std::int32_t mode, std::int32_t display, const std::string& message, const char* suffix,
               std::int32_t kind, std::int32_t ploidy, Init&& init) {
  const auto& v = variables;
  const std::string name = outputfile(suffix);
  if (mode == 1 && readblock(name, display)) return;
  init();
  if (display != 0) screenwrite(message, "(A)");
  compute_dyad_locus2_logl(display, kind, relationcoef(kind), ploidy);
  std::int32_t ok = 1;
  if (mode == 1 && v.threadid == 0) readwritedyadlogl(2, name, display, ok, mode);
}

// In a monoecious species, whether the known parent of offspring i in role g
// (its negative sibship label) is the known parent of offspring j in the other
// role: one individual can be a father and a mother.
bool knownacrossroles(std::int32_t i, std::int32_t j, std::int32_t g) {
  const auto& v = variables;
  const std::int32_t k = v.knownsibship(i, g);
  return v.numsex == 1 && k < 0 && k == v.knownsibship(j, 3 - g);
}

// Whether the known or excluded relationships make offspring i < j impossible
// full sibs; parents: the known parents (indivparent as it was on entry).
bool impossiblefullsibs(std::int32_t i, std::int32_t j, bool sibflag, bool parentcheck,
                        const FArray<std::int32_t, 2>& parents) {
  const auto& v = variables;
  if (sibflag) {
    const std::array<std::int32_t, 2> k{v.knownsibship(i, 1), v.knownsibship(i, 2)};
    std::array<std::int32_t, 2> r{};
    sibknownexc(i, j, r, k);
    const bool either = r[0] == -1 || r[1] == -1;
    if (v.numsex == 1 && ((r[0] == -1 && k[0] < 0) || (r[1] == -1 && k[1] < 0))) {
      // A monoecious parent can be either parent: known parents exclude only
      // when both differ, and not when they are the same two in exchanged roles.
      const bool exchanged = knownacrossroles(i, j, 1) && knownacrossroles(i, j, 2);
      if (r[0] == -1 && r[1] == -1 && !exchanged) return true;
    } else if (either) {
      return true;
    }
  }
  if (parentcheck && parents(i, 1) > 0 && parents(i, 2) > 0 && parents(j, 1) > 0 && parents(j, 2) > 0) {
    const bool same = parents(i, 1) == parents(j, 1) && parents(i, 2) == parents(j, 2);
    const bool swapped = parents(i, 1) == parents(j, 2) && parents(i, 2) == parents(j, 1);
    if (!same && !swapped) return true;
  }
  return false;
}

// Mirrors the upper triangle of a square matrix into the lower one and sets
// the diagonal to 0.
void mirror(FArray<float, 2>& m) {
  const std::int32_t n = variables.smplsize;
  for (std::int32_t j = 1; j <= n; ++j) {
    for (std::int32_t i = 1; i < j; ++i) m(j, i) = m(i, j);
    m(j, j) = 0.0f;
  }
}

void stopnoroom() {
  variables.errmsg(1) = "Too many offspring. Out of memory!";
  stoponerror(1, "CalculatePairProb");
}

void pairmatrices(std::int32_t mode) {
  auto& v = variables;
  const std::int32_t n = v.smplsize;
  if (!v.prbfspair.allocated() && !allocatepairmatrices()) return;

  // Known parents stay out of the family likelihoods of the haploid pairs;
  // their copy gives the marks below.
  FArray<std::int32_t, 2> inferred{"inferred"};
  const bool restoreinferred = v.inferparent.allocated();
  if (restoreinferred) inferred = v.inferparent;
  const FArray<std::int32_t, 2> parents = v.indivparent;
  v.indivparent.fill(-1);

  setfamilystruc(n, 2);
  v.nparent(1) = v.nparent(2) = 1;
  v.nchild(1, 1) = 2;
  const std::int32_t display = v.threadid == 0 && v.displayq != 0 ? 1 : 0;
  v.parallelq = v.numthreads > 1 ? 1 : 0;

  const bool sibflag = v.anyknownsibshipq(1) != 0 || v.anyknownsibshipq(2) != 0 || v.anyexcludedsibshipq(1) != 0 ||
                       v.anyexcludedsibshipq(2) != 0;
  const bool parentcheck = v.numknownprnt(1) > 0 && v.numknownprnt(2) > 0 && v.numsex == 1;
  const bool pairwise = v.pairwiseoptionq == 1;

  // Full sibs, with the pairs known to be in different sibships marked.
  pairblock(mode, display, "Calculating full-sib dyad likelihood...", ".FSDyadLogL", 1, 2, [&] {
    std::int32_t counter = 0;
    for (std::int32_t j = 1; j <= n; ++j)
      for (std::int32_t i = 1; i <= j; ++i) v.prbfspair(i, j) = 0.0f;
    for (std::int32_t j = 2; j <= n; ++j)
      for (std::int32_t i = 1; i < j; ++i) {
        if (display != 0) writeprogress(counter, 1000000);
        if (impossiblefullsibs(i, j, sibflag, parentcheck, parents)) v.prbfspair(i, j) = kImpossibleMark;
      }
    if (v.showq == 1 && counter > 999999) screenwrite(v.blkln, "(A)");
  });

  // Half sibs in the lower triangle.
  const bool halfsibs = (v.haplodiploid == 0 && v.allmonogamy == 0) || (v.haplodiploid == 1 && v.monogamy(1) == 0);
  if (halfsibs) {
    pairblock(mode, display, "Calculating half-sib dyad likelihood...", ".HSDyadLogL", 2, 2, [&] {
      for (std::int32_t j = 2; j <= n; ++j)
        for (std::int32_t i = 1; i < j; ++i) {
          std::array<std::int32_t, 2> r{};
          if (sibflag) sibknownexc(i, j, r, {v.knownsibship(i, 1), v.knownsibship(i, 2)});
          // A known monoecious parent shared in different roles leaves half sibs possible.
          const bool shared = sibflag && (knownacrossroles(i, j, 1) || knownacrossroles(i, j, 2));
          v.prbfspair(j, i) = r[0] == -1 && r[1] == -1 && !shared ? kImpossibleMark : 0.0f;
        }
    });
  } else {
    // No half-sib values: the lower triangle holds zeros rather than nothing.
    for (std::int32_t j = 2; j <= n; ++j)
      for (std::int32_t i = 1; i < j; ++i) v.prbfspair(j, i) = 0.0f;
  }

  // The half-sib matrix of the pairwise score, and the symmetric full-sib values.
  if (pairwise && v.allmonogamy == 0) {
    if (!v.prbhspair.allocated()) {
      try {
        allocation([&] { v.prbhspair.allocate(n, n); });
      } catch (const std::bad_alloc&) {
        stopnoroom();
      } catch (const std::length_error&) {
        stopnoroom();
      }
    }
    for (std::int32_t j = 1; j <= n; ++j) {
      for (std::int32_t i = 1; i < j; ++i) v.prbhspair(i, j) = v.prbhspair(j, i) = v.prbfspair(j, i);
      v.prbhspair(j, j) = 0.0f;
    }
  }
  if (pairwise || v.allmonogamy != 0) mirror(v.prbfspair);

  // Maternal half sibs of a haplodiploid species.
  if (v.prbmhsibpair.allocated()) {
    pairblock(mode, display, "Calculating maternal half-sib dyad likelihood...", ".MHSDyadLogL", 3, 2,
              [&] { v.prbmhsibpair.fill(0.0f); });
    mirror(v.prbmhsibpair);
  }

  // Selfed and outbred sibs, two selfed sibs.
  if (selfingpairs()) {
    pairblock(mode, display, "Calculating self-outbred ordered sib dyad likelihood...", ".SelfOutLogL", 4, 2,
              [&] { v.prbselfoutpair.fill(0.0f); });
    pairblock(mode, display, "Calculating self-self sib dyad likelihood...", ".SelfSelfLogL", 5, 2,
              [&] { v.prbsspair.fill(0.0f); });
    mirror(v.prbsspair);
  }

  // Candidates as parents, with the offspring whose known parents rule a candidate out.
  if (pairwise) {
    for (std::int32_t s = 1; s <= v.numsex; ++s) {
      if (v.numcandidate(s) <= 0) continue;
      const std::int32_t G = s == 2 || v.numsex == 1 ? 2 : 1;
      const std::string message =
          std::string("Calculating ") + (s == 1 ? "fa" : "mo") + "ther-offspring dyad likelihood...";
      pairblock(mode, display, message, s == 1 ? ".DadDyadLogL" : ".MumDyadLogL", 6 + s, v.ploidy(s), [&] {
        std::int32_t counter = 0;
        for (std::int32_t c = 1; c <= v.numcandidate(s); ++c)
          for (std::int32_t i = 1; i <= n; ++i) {
            if (display != 0) writeprogress(counter, 100000);
            bool excluded = true;
            for (std::int32_t g = s; g <= G; ++g) excluded = excluded && parents(i, g) > 0 && parents(i, g) != c;
            v.prbpopair(i, s)(c) = excluded ? kImpossibleMark : 0.0f;
          }
        if (v.showq == 1 && counter > 99999) screenwrite(v.blkln, "(A)");
      });
    }
    if (v.numsex == 1 && v.numcandidate(1) > 0) {
      pairblock(mode, display, "Calculating Parent-Selfedoffspring dyad likelihood...", ".PrtDyadLogL", 6, 2, [&] {
        for (std::int32_t i = 1; i <= n; ++i)
          for (std::int32_t c = 1; c <= v.numcandidate(2); ++c) v.prbpopair(i, 2)(c) = 0.0f;
      });
      if (display != 0) screenline("");
    }
  }

  if (restoreinferred) v.inferparent = inferred;
  v.indivparent = parents;
}

}  // namespace

void sibknownexc(std::int32_t i, std::int32_t j, std::array<std::int32_t, 2>& r, const std::array<std::int32_t, 2>& k) {
  const auto& v = variables;
  auto& sibexc = simuvariables.sibexc;
  if (!sibexc.allocated() && (v.anyexcludedsibshipq(1) != 0 || v.anyexcludedsibshipq(2) != 0)) {
    const std::int32_t a = v.anyexcludedsibshipq(1) != 0 ? 1 : 2, b = v.anyexcludedsibshipq(2) != 0 ? 2 : 1;
    sibexc.allocate(v.smplsize, Bounds(a, b));
    for (std::int32_t g = a; g <= b; ++g)
      for (std::int32_t x = 1; x <= v.smplsize; ++x)
        sibexc(x, g) = v.excludedsib.allocated() && v.excludedsib(x, g).allocated() ? 1 : 0;
  }
  // g = 1 paternal, 2 maternal sibships: k and r hold them in that order.
  auto rof = r.begin();
  auto kof = k.begin();
  for (std::int32_t g = 1; g <= 2; ++g, ++rof, ++kof) {
    const std::int32_t kg = *kof;
    std::int32_t& rg = *rof;
    rg = 0;
    if (kg >= 1) {
      if (v.knownsibship(j, g) == kg) rg = 1;
    } else if (kg < 0) {
      if (v.knownsibship(j, g) < 0) rg = v.knownsibship(j, g) == kg ? 1 : -1;
    } else if (v.anyexcludedsibshipq(g) == 1 && sibexc(j, g) == 1) {
      const auto& words = v.excludedsib(j, g).words;
      const std::int64_t w = (i - 1) / 32;
      if (w >= words.lbound(1) && w <= words.ubound(1) &&
          ((static_cast<std::uint32_t>(words(w)) >> ((i - 1) % 32)) & 1u) != 0)
        rg = -1;
    }
  }
}

void calculatepairprob(std::int32_t mode) {
  auto& v = variables;
  const bool twoallelepairs =
      v.numsex != 1 && v.allowinbreeding == 0 && v.maxobsnumallele <= 2 && 10 * std::int64_t{v.numloci} >= v.smplsize;
  if (v.pairwiseoptionq != 1 && !twoallelepairs) return;
  if (v.locus2(0) > 0) computegtypefre(0, 0);
  allocations = 0;
  pairmatrices(mode);
  v.parallelq = v.numthreads > 1 ? 1 : 0;
}

}  // namespace vorpel
