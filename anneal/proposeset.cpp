// The moving set of an offspring move (known sibs elsewhere, the mover's own
// full-sib family), the move work arrays and index lists, the parentage
// proposal and the validity check; and the attempt loop of a proposal.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "anneal/annealloop.hpp"
#include "anneal/proposal.hpp"
#include "config/config.hpp"
#include "config/configwork.hpp"
#include "control/random.hpp"
#include "control/selfing.hpp"
#include "control/shared_data/annealvariables.hpp"
#include "control/shared_data/variables.hpp"

namespace vorpel {

namespace {

using offspringmove::existing;
using offspringmove::lastparent;

// Local index of global parent g among the parents of sex s of focal slot 1, 0 none.
std::int32_t local1(std::int32_t s, std::int32_t g) {
  // A linear scan; the result runs from 1 to nparent1(s), and 0 tells touchindividual that g has
  // no families in this role.
  const auto& a = annealvariables;
  for (std::int32_t c = 1; c <= a.nparent1(s); ++c)
    if (focalparent(1, s, c) == g) return c;
  return 0;
}
// A genotype number of 0 or less holds no allele, so an untyped offspring never matches here.
bool holds(std::int16_t g, std::int32_t allele) {
  const auto& v = variables;
  return g > 0 && (v.genotypeid(1, g) == allele || v.genotypeid(2, g) == allele);
}
bool heterozygote(std::int16_t g) {
  const auto& v = variables;
  return g > 0 && v.genotypeid(1, g) != v.genotypeid(2, g);
}

// The proposal's working lists.
struct MoveSet {
  std::vector<std::int32_t> touched;             // touchedfams, each family once
  FArray<std::uint8_t, 1> moves{"moves"};        // per fslist entry: moves
  FArray<std::int32_t, 1> follower{"follower"};  // per offspring: 1 = a known sib that moves along
  FArray<std::int32_t, 1> newfather{"newfather"}, newmother{"newmother"};  // proposed parents of the followers
  std::int32_t nmovers = 0;
  // Set only when some families of the cluster were not touched; its value is then the work array
  // (1 or 2) that takes the touched families' rows when nothing about them changes.
  std::int32_t clusterrest = 0;
};

// selectedfamily is the "already listed" mark, so a family reached through both parents enters the
// list once. Numbers below 1 are ignored.
void touch(MoveSet& ms, std::int32_t f) {
  auto& a = annealvariables;
  if (f < 1 || a.selectedfamily(f) == 1) return;
  a.selectedfamily(f) = 1;
  ms.touched.push_back(f);
}

// All families of the individual with global number g, in each role it has in focal slot 1.
void touchindividual(MoveSet& ms, std::int32_t s, std::int32_t g, bool bothroles) {
  // Without bothroles only role s is searched. Monoecious callers pass true where one individual
  // may be father in some families and mother in others.
  const auto& a = annealvariables;
  for (std::int32_t r = 1; r <= 2; ++r) {
    if (r != s && !bothroles) continue;
    const std::int32_t c = local1(r, g);
    if (c == 0) continue;
    // The entries off + 1 to off + numpartner1(c, r) of partner1 are family numbers; lparent1(r)
    // shifts c to the part of the offset table that belongs to role r.
    const std::int32_t off = (*a.locpartner1)(a.lparent1(r) + c);
    const auto& part = *a.partner1;
    for (std::int32_t k = off + 1; k <= off + a.numpartner1(c, r); ++k) touch(ms, part(k));
  }
}

// Members of family f sit at sibloc1(f - 1) + 1 to sibloc1(f) of familymember1. Full sibs share
// both parents, so the first one can stand for the family when parents are looked up.
std::int32_t firstof(std::int32_t f) {
  const auto& a = annealvariables;
  return a.familymember1(a.sibloc1(f - 1) + 1);
}

// Appends a row to work array w (1 or 2) and lists it in column col (0: none).
void row(std::int32_t w, std::int32_t father, std::int32_t mother, std::int32_t offspring, std::int32_t col) {
  // Rows are numbered in order of the calls, which makes that order matter: movingset relies on
  // the movers' rows coming first. Column 1 is used for rows of array 1, columns 2 and 3 for rows
  // of array 2: 3 for changed parents, 2 for kept ones.
  auto& a = annealvariables;
  auto& t = w == 1 ? a.indivloc1 : a.indivloc2;
  const std::int32_t r = ++a.numindiv(w);
  t(r, 1) = father;
  t(r, 2) = mother;
  t(r, 3) = 0;
  t(r, 4) = offspring;
  if (col >= 1) a.indivlocidx(++a.numindivlocidx(col), col) = r;
}

// Rule 3: whether the whole full-sib family moves with the mover.
bool wholefamily(const Attempt& at) {
  // The cases are tried in order and the first that applies decides, with at most one random draw.
  // Moving a case up or down changes the probabilities.
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  const std::int32_t m1 = a.movefamily(1), m2 = a.movefamily(2);
  const std::int32_t h1 = a.hostfamily(1), h2 = a.hostfamily(2);
  const bool own = at.hostkind == 1;
  // One parent stays and the other is replaced by a new one. A counts the mover's inferred
  // parents, 0 to 2.
  if (own && ((h1 == m1 && !existing(2, h2)) || (h2 == m2 && !existing(1, h1)))) {
    std::int32_t A = 0;
    for (std::int32_t s = 1; s <= 2; ++s)
      if (v.inferparent2.allocated() && v.inferparent2(i, s) > 0) ++A;
    // With one inferred parent and a family of 4 this is 0.5 / 4 = 0.125.
    return ran2() < (0.25 * A + 0.25) / at.fssize;
  }
  if (at.hostkind == 3 && at.fssize >= at.sizes(3)) return false;
  if (own && v.haplodiploid == 1 && h2 == m2 && v.smplsizedh(1) > 0) {
    bool haploid = false;
    for (std::int32_t j = at.fsfirst; j <= at.fslast; ++j) haploid = haploid || v.offploid(a.familymember1(j)) == 1;
    if (haploid) return ran2() < 0.85;
  }
  // One parent stays and the other becomes an existing parent; the new-parent case has returned
  // above. A family of 4 moves whole with probability 0.25.
  if (own && ((h1 == m1 && existing(2, h2)) || (h2 == m2 && existing(1, h1)))) return ran2() < 1.0 / at.fssize;
  std::int32_t f = 0;
  for (std::int32_t s = 1; s <= 2 && f == 0; ++s) {
    if (v.numcandidate(s) < 1) continue;
    // Without known parentage for sex s only the first member is looked at, otherwise the whole
    // family is.
    const std::int32_t last = v.anyknownprntq(s) != 0 ? at.fslast : at.fsfirst;
    for (std::int32_t j = at.fsfirst; j <= last; ++j)
      if (v.inferparent(a.familymember1(j), s) >= 1) f = 1;
  }
  // For example, a move within the cluster with rate 0.5, family size 5 and f = 1 gives (0.2 + 0.1
  // + 0.1) / 2 = 0.2, and half of that when the host parents are one selfing individual.
  const double t = own ? 0.2 : 0.1;
  const double d = selfingmodel() && h1 == h2 ? 4.0 : 2.0;
  return ran2() < (t + a.rate / at.fssize + 0.1 * f) / d;
}

// Rule 5: the genotype-guided part of the family.
void genotypeguided(const ChainState& st, const Attempt& at, MoveSet& ms) {
  // The mover is already marked by movingset, so each early return leaves it moving alone.
  const auto& v = variables;
  const auto& a = annealvariables;
  const std::int32_t i = a.moveindiv;
  const std::int32_t n = at.fssize;
  if (!typedatofferedlocus(i)) return;
  const std::int32_t w = v.offploid(i);
  const double u = ran2();
  // With offploid 1, rate 1 and lociperallele 2 the first factor is (3 + 1) * 0.25 = 1, cut to
  // 0.95, and the limit becomes 0.95 / 5 = 0.19.
  if (u > std::min((5 - 2 * w + a.rate) * 0.25, 0.95) / (2 * st.lociperallele + 1)) return;
  std::int32_t member = 1;
  std::int16_t g0 = 0;
  std::int32_t locus = 0;
  findlocus(at.movercluster, at.sizes(4), member, g0, locus);
  std::int32_t mode = 1;
  std::int32_t allele = 0;
  // A dominant marker keeps mode 1, the mover's own genotype only. Otherwise mode 1 has
  // probability 0.5, the next 0.35 goes to mode 2 for a homozygous mover or 3 for a heterozygous
  // one, then 0.1 to mode 4 and 0.05 to mode 5.
  if (v.dominantmarker(locus) == 0) {
    const double x = ran2();
    if (x < 0.5) {
      mode = 1;
    } else if (x < 0.85 && !heterozygote(g0)) {
      mode = 2;
      // A homozygote's genotype number serves as its allele number; the test g == allele in
      // matches rests on the same numbering.
      allele = g0;
    } else {
      mode = x < 0.85 ? 3 : (x < 0.95 ? 4 : 5);
      allele = v.genotypeid(ran2() < 0.5 ? 1 : 2, g0);
    }
  }
  std::int16_t g1 = 0;
  if (mode >= 2 && mode <= 4) {
    const auto p = static_cast<std::int32_t>(std::floor(ran2() * n + 1));
    // Looks for a second genotype g1 to move along with g0: in mode 3 the homozygote of the chosen
    // allele, in modes 2 and 4 a heterozygote that carries it. A 7/7 mover can thus take its 7/9
    // sibs along.
    auto matches = [&](std::int32_t k) {
      const std::int16_t g = offspringgtype(a.familymember1(at.fsfirst + k - 1), locus);
      if (g <= 0 || g == g0) return false;
      const bool ok = mode == 3 ? g == allele : heterozygote(g) && holds(g, allele);
      if (ok) g1 = g;
      return ok;
    };
    // The search starts at a random member, goes down to 1 and then up from p + 1. With n = 5 and
    // p = 3 the order is 3, 2, 1, 4, 5, so no member is tried twice.
    bool found = false;
    for (std::int32_t k = p; k >= 1 && !found; --k) found = matches(k);
    for (std::int32_t k = p + 1; k <= n && !found; ++k) found = matches(k);
    if (!found) mode = 1;
  }
  // A mover with offploid 1 draws a random limit from 1 to n; for others the limit n never binds.
  // The mover itself goes whatever the limit.
  const std::int32_t cap = w == 1 ? static_cast<std::int32_t>(std::floor(ran2() * n + 1)) : n;
  std::int32_t moving = 0;
  for (std::int32_t k = 1; k <= n; ++k) {
    const std::int32_t m = a.familymember1(at.fsfirst + k - 1);
    bool go = m == i;
    if (!go && moving <= cap) {
      const std::int16_t g = offspringgtype(m, locus);
      go = mode == 1 ? g > 0 && g == g0 : (mode == 5 ? holds(g, allele) : g > 0 && (g == g0 || g == g1));
    }
    if (go) {
      ms.moves(k) = 1;
      ++moving;
    }
  }
}

// Rules 1 to 6 and the work arrays of an offspring move.
void movingset(const ChainState& st, Attempt& at, MoveSet& ms) {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  const std::int32_t m1 = a.movefamily(1), m2 = a.movefamily(2);
  const std::int32_t h1 = a.hostfamily(1), h2 = a.hostfamily(2);
  const std::int32_t ds = at.drivesex;
  const bool own = at.hostkind == 1;
  const bool monoecious = v.numsex == 1;
  const std::int32_t ownfam = at.moverlocal(0);
  ms.follower.reallocate(n);
  ms.newfather.reallocate(n);
  ms.newmother.reallocate(n);

  // Families the move touches.
  touch(ms, ownfam);
  if (own && monoecious) {
    // Here any of the four may be a parent in both roles. New parents have no families yet and are
    // skipped; repeated numbers do no harm because touch drops duplicates.
    for (const std::int32_t g : {m1, m2, h1, h2})
      if (existing(1, g)) touchindividual(ms, 1, g, true);
  } else {
    for (std::int32_t s = 1; s <= 2; ++s) {
      touchindividual(ms, s, a.movefamily(s), monoecious);
      if (own && a.hostfamilyid(s) <= a.nparent1(s) && a.hostfamilyid(s) != at.moverlocal(s))
        touchindividual(ms, s, focalparent(1, s, a.hostfamilyid(s)), false);
    }
  }

  // Rule 1: known sibs of other families.
  if (ds >= 1) {
    const std::int32_t o = 3 - ds;
    const std::int32_t L = at.moverlabel(ds);
    if (!own) {
      // Number for the first new parent of the other sex, above both the existing parents and the
      // host's own. With lastparent 7 and host parent 8 it is 9, or 10 if a monoecious host's
      // driving parent is new too, as both roles then share one numbering.
      std::int32_t next = std::max(a.hostfamily(o), lastparent(o)) + 1;
      if (monoecious && !existing(ds, a.hostfamily(ds))) ++next;
      // A copy, because touchindividual below appends to ms.touched, which would invalidate the
      // iterators of a loop over it.
      const std::vector<std::int32_t> families = ms.touched;
      for (const std::int32_t f : families) {
        if (f == ownfam) continue;
        const std::int32_t x = firstof(f);
        // Only half-sib families through the driving parent qualify: they share that parent with
        // the mover but not the other one.
        if (v.crindivloc(x, ds) != a.movefamily(ds) || v.crindivloc(x, o) == a.movefamily(o)) continue;
        bool any = false;
        for (std::int32_t j = a.sibloc1(f - 1) + 1; j <= a.sibloc1(f); ++j) {
          const std::int32_t m = a.familymember1(j);
          if (v.knownsibship(m, ds) != L) continue;
          any = true;
          ms.follower(m) = 1;
          // Without a new mating the followers of one family share one new parent, and next rises
          // after each such family, so followers from different families do not become full sibs.
          const std::int32_t other = at.newmating == 1 ? v.crindivloc(m, o) : next;
          (ds == 1 ? ms.newfather : ms.newmother)(m) = a.hostfamily(ds);
          (ds == 1 ? ms.newmother : ms.newfather)(m) = other;
        }
        if (any) {
          if (at.newmating != 1) ++next;
          touchindividual(ms, o, v.crindivloc(x, o), monoecious);
        }
      }
    } else {
      // Nothing is touched inside this loop, so the list can be walked directly.
      for (const std::int32_t f : ms.touched) {
        if (f == ownfam) continue;
        for (std::int32_t j = a.sibloc1(f - 1) + 1; j <= a.sibloc1(f); ++j) {
          const std::int32_t m = a.familymember1(j);
          bool go = false;
          for (std::int32_t x = 1; x <= 2 && !go; ++x) {
            const std::int32_t Lx = at.moverlabel(x);
            // Label 0 means no known sibship. A sib already under the host parent needs no move.
            go = Lx != 0 && v.knownsibship(m, x) == Lx && v.crindivloc(m, x) != a.hostfamily(x);
          }
          if (!go) continue;
          ms.follower(m) = 1;
          std::int32_t nf = v.crindivloc(m, 1), nm = v.crindivloc(m, 2);
          if (!monoecious) {
            (ds == 1 ? nf : nm) = a.hostfamily(ds);
          } else if (v.knownsibship(m, 1) == L && v.knownsibship(m, 2) == L && L < 0) {
            nf = nm = a.hostfamily(ds);
          } else if (v.knownsibship(m, 1) == L) {
            nf = a.hostfamily(ds);
          } else {
            nm = a.hostfamily(ds);
          }
          ms.newfather(m) = nf;
          ms.newmother(m) = nm;
        }
      }
    }
  }

  // Rules 2 to 6: who of the mover's own family moves.
  const std::int32_t fs = at.fssize;
  ms.moves.reallocate(fs);
  auto moveall = [&] { ms.moves.fill(1); };
  const std::int32_t pos = at.moverpos;
  ms.moves(pos) = 1;
  if (at.newmating == 1) {
    moveall();
  } else if (fs > 1) {
    if (wholefamily(at)) {
      moveall();
    } else if (ds >= 1) {
      if (ds != st.wholesibsex) {
        // When a monoecious move merely swaps the two parents, only the driving role is examined.
        const std::int32_t x0 = monoecious && h1 == m2 && h2 == m1 ? ds : 0;
        // The draw advances the random sequence; without it all later draws, and so the run for a
        // given seed, would differ.
        ran2();  // drawn and not used
        for (std::int32_t k = 1; k <= fs; ++k) {
          if (k == pos) continue;
          const std::int32_t m = a.familymember1(at.fsfirst + k - 1);
          for (std::int32_t x = x0 >= 1 ? x0 : 1; x <= (x0 >= 1 ? x0 : 2); ++x) {
            const std::int32_t Lx = at.moverlabel(x);
            if (Lx == 0 || a.hostfamily(x) == a.movefamily(x) || v.knownsibship(m, x) != Lx) continue;
            const std::int32_t y = 3 - x;
            const std::int32_t Ly = at.moverlabel(y);
            const bool alike = Ly != 0 && Ly == v.knownsibship(m, y);
            // A sib that shares both known labels always moves, without a draw; one that shares
            // only the changed parent's label moves with probability 0.5. The break lets the first
            // fitting role decide alone.
            if (alike || ran2() >= 0.5) ms.moves(k) = 1;
            break;
          }
        }
      }
    } else {
      genotypeguided(st, at, ms);
    }
  }

  // Work arrays.
  const std::int32_t nfam = a.numberfsfamily1;
  FArray<std::int32_t, 1> pf = filledarray(fs, h1), pm = filledarray(fs, h2);
  std::int32_t moving = 0;
  for (std::int32_t k = 1; k <= fs; ++k) moving += ms.moves(k);
  // A selfed family moving to at least one new parent may split: each moving sib but the mover
  // becomes, with probability 0.5, a selfed offspring of the higher-numbered host parent. With h1
  // = 4 and h2 = 9 such a sib gets 9 and 9.
  if (own && selfingmodel() && moving >= 2 && (!existing(1, h1) || !existing(2, h2)) && m1 == m2) {
    for (std::int32_t k = 1; k <= fs; ++k) {
      if (k == pos || ms.moves(k) == 0) continue;
      if (ran2() <= 0.5) pf(k) = pm(k) = std::max(h1, h2);
    }
  }
  auto mapped = [&](std::int32_t x, std::int32_t& f, std::int32_t& m) {
    f = v.crindivloc(x, 1);
    m = v.crindivloc(x, 2);
    if (f == m1) f = h1;
    if (m == m2) m = h2;
  };
  if (!own) {
    // Outside the mover's own cluster array 2 collects what leaves and array 1 what stays.
    for (std::int32_t k = 1; k <= fs; ++k) {
      const std::int32_t m = a.familymember1(at.fsfirst + k - 1);
      if (ms.moves(k) != 0)
        row(2, h1, h2, m, 3);
      else
        row(1, m1, m2, m, 1);
    }
    for (const std::int32_t f : ms.touched) {
      if (f == ownfam) continue;
      const std::int32_t x = firstof(f);
      std::int32_t mf = 0, mm = 0;
      mapped(x, mf, mm);
      // If father 3 is replaced by 8, family 3 x 5 becomes 8 x 5 and its rows go to column 3; a
      // family without either replaced parent keeps its numbers and goes to column 2.
      const bool changes = mf != v.crindivloc(x, 1) || mm != v.crindivloc(x, 2);
      for (std::int32_t j = a.sibloc1(f - 1) + 1; j <= a.sibloc1(f); ++j) {
        const std::int32_t m = a.familymember1(j);
        if (ds >= 1 && ms.follower(m) == 1)
          row(2, ms.newfather(m), ms.newmother(m), m, 3);
        else if (at.newmating == 1)
          row(2, mf, mm, m, changes ? 3 : 2);
        else
          row(1, v.crindivloc(m, 1), v.crindivloc(m, 2), m, 1);
      }
    }
    if (ds >= 1 && static_cast<std::int32_t>(ms.touched.size()) < nfam) ms.clusterrest = at.newmating == 1 ? 2 : 1;
    // Must be taken before the host cluster's rows are added below, since numindiv(2) would count
    // them as movers.
    ms.nmovers = ds >= 1 && at.newmating == 1 ? at.sizes(3) : a.numindiv(2);
    if (at.hostkind == 2) {
      const bool allmono = v.allmonogamy == 1 && v.numsex == 2;
      for (std::int32_t f = 1; f <= a.numberfsfamily2; ++f) {
        const std::int32_t first = a.familymember2(a.familymemberloc2(f) + 1);
        const std::int32_t pa = v.crindivloc(first, 1), pb = v.crindivloc(first, 2);
        const bool shares = monoecious ? (pa == h1 || pa == h2 || pb == h1 || pb == h2) : (pa == h1 || pb == h2);
        // Without a driving sex only families that share a host parent are listed, unless all are
        // monogamous. With one, every host family gets rows, but those sharing no parent enter no
        // column.
        if (ds == 0 && !shares && !allmono) continue;
        for (std::int32_t j = a.familymemberloc2(f) + 1; j <= a.familymemberloc2(f + 1); ++j) {
          const std::int32_t m = a.familymember2(j);
          if (allmono && ds == 0)
            row(2, pa, pa, m, 2);
          else
            row(2, pa, pb, m, shares ? 2 : 0);
        }
      }
    }
  } else {
    // Within the cluster everything goes to array 2. Movers and stayers take two loops so that
    // rows 1 to nmovers are exactly the moving members of the mover's family.
    for (std::int32_t k = 1; k <= fs; ++k)
      if (ms.moves(k) != 0) row(2, pf(k), pm(k), a.familymember1(at.fsfirst + k - 1), 3);
    ms.nmovers = moving;
    for (std::int32_t k = 1; k <= fs; ++k)
      if (ms.moves(k) == 0) row(2, m1, m2, a.familymember1(at.fsfirst + k - 1), 2);
    for (const std::int32_t f : ms.touched) {
      if (f == ownfam) continue;
      for (std::int32_t j = a.sibloc1(f - 1) + 1; j <= a.sibloc1(f); ++j) {
        const std::int32_t m = a.familymember1(j);
        if (ds >= 1 && ms.follower(m) == 1)
          row(2, ms.newfather(m), ms.newmother(m), m, 3);
        else
          row(2, v.crindivloc(m, 1), v.crindivloc(m, 2), m, 2);
      }
    }
    if (ds >= 1 && static_cast<std::int32_t>(ms.touched.size()) < nfam && at.groupmovesex == 0) ms.clusterrest = 2;
  }
  // Runs last because it needs the finished rows and lists.
  if (v.smplsizedh(1) >= 1 && a.numindivlocidx(2) >= 1) adjusthapconfig();
}

}  // namespace

Step finishproposal(ChainState& st, Attempt& at) {
  const auto& v = variables;
  auto& a = annealvariables;
  const std::int32_t n = v.smplsize;
  // The counters and family marks must be cleared for each attempt: row appends to them and touch
  // skips marked families, so remnants of a refused attempt would mix into this one.
  a.numindiv.fill(0);
  configwork::growrows(a.indivlocidx, std::max(n, 1), 3);
  a.numindivlocidx.reallocate(3);
  a.numindivlocidx.fill(0);
  configwork::growto(a.selectedfamily, 1, std::max(a.numberfsfamily1, 1));
  a.selectedfamily.fill(0);
  at.nmovers = 0;
  at.clusterrest = 0;
  if (a.movingtype == 1) {
    MoveSet ms;
    movingset(st, at, ms);
    at.nmovers = ms.nmovers;
    at.clusterrest = ms.clusterrest;
  }

  // The candidate parents after the move, then the whole proposal's check.
  FArray<std::int32_t, 1> cndchange = farray_of<std::int32_t, 1>(3);
  cndchange(3) = at.parentsex;
  std::int32_t ok = 0;
  // Comes after movingset, whose work arrays must describe the proposal by now; a zero ok refuses
  // it before the costlier steps of scoring.
  parentageassign(at.sizes, st.crnumassign, at.hostkind, at.moverlocal, cndchange,
                  static_cast<std::int32_t>(st.freecnd.ubound(1)), st.freecnd, at.drivesex, st.numfreecnd, ok);
  if (ok == 0) return Step::refuse;
  at.cndchange = {cndchange(1), cndchange(2), cndchange(3)};
  checkconfiguration(ok, at.drivesex, at.hostkind, static_cast<std::int8_t>(st.wholesibsex));
  if (ok == 0) return Step::refuse;
  // A negative guard stops the counting in proposemove, so the attempt limit applies only until a
  // first proposal succeeds.
  st.proposalguard = -1;
  ++st.moverstats(2, a.moveindiv);
  return Step::go;
}

bool proposemove(ChainState& st, Attempt& at) {
  while (true) {
    // Starting from 0, the guard lets 999999 attempts fail and gives up at the start of the next
    // one.
    if (st.proposalguard >= 0 && ++st.proposalguard >= 1000000) return false;
    // The same Attempt serves all tries, so choices of a refused try are reset here. The stages
    // then run in a fixed order, as each uses what the one before has stored in at and
    // annealvariables.
    at.parentsex = 0;
    at.drivesex = 0;
    at.newmating = 0;
    at.partnerhost = false;
    if (kindmoverhost(st, at) == Step::refuse) continue;
    if (annealvariables.movingtype == 1 && hostparents(st, at) == Step::refuse) continue;
    if (finishproposal(st, at) == Step::refuse) continue;
    return true;
  }
}

MoveOutcome movestage(ChainState& st) {
  // Only an accepted proposal is scored; when the guard runs out, the outcome carries guardexit
  // and scoremove is not called.
  Attempt at;
  if (!proposemove(st, at)) {
    MoveOutcome m;
    m.guardexit = true;
    return m;
  }
  return scoremove(st, at);
}

}  // namespace vorpel
