// Moves decided by the full likelihood: the screens that reject a proposed
// move cheaply, the rescoring of every cluster of a configuration, and the
// two special moves with their own acceptance test (the parent-role reversal
// of a cluster and the father exchange of one mother's haploid offspring).
//
// Processes: every routine here calls the collective familylikelihood, so
// every process must call it at the same point with the same records; the
// special moves draw from ran2 in a fixed order and number.
#pragma once

#include <array>
#include <cstdint>

#include "config/configview.hpp"
#include "control/farray.hpp"

namespace vorpel {

// ---- Rescoring of every cluster ----

// logl(c), c = 1..N: the full log likelihood of cluster c of configuration
// config (father, mother, cluster), each cluster built alone from rows of
// indivloc1 (overwritten). The engine reads the assigned candidates through
// inferparentprt, which the caller points at config's; indivorder must view
// number1tgt on entry and is restored on return.
// Collective: every process calls it together.
void updatefamilylogl(const ConfigView& c, FView<double> logl, std::int32_t N);

// ---- Full-likelihood move screens ----

// Screens the proposed sibship move in the work tables: r enters as the
// search's margin m and leaves as m + sum(old clusters) - sum(new clusters),
// or an earlier partial value once the outcome is certain (r >= 0 rejects).
// n = numindiv(1) + numindiv(2); limit: the family-size limit; hostcount: the
// search's count of moved individuals. Leaves inferparent at the proposed
// candidates. Collective.
void screen(double& r, std::int32_t n, std::int32_t limit, std::int32_t hostcount);
// The same for a parentage move: the mover's paternal and maternal half-sib
// families of focal slot 1 (localparents: its local father and mother) scored
// with the current and the proposed candidates. Collective.
void screen2(double& r, const std::array<std::int32_t, 2>& localparents, std::int32_t limit);
// Raises limit to the largest full-sib family the structures of the proposed
// sibship move can hold: the host cluster's largest (hostsize >= 1) and the
// largest group of listed rows sharing father and mother. Local.
void findfamilysizelimit(std::int32_t& limit, std::int32_t hostsize);

// ---- Special moves ----

// Parent-role reversal of one cluster: fathers become mothers and mothers
// fathers. lp(1) the current prior term (lp(2) receives the proposal's);
// T the temperature; crnumassign(1..4) the assignment counts; accepted = 1
// when applied; maxsib the largest paternal and maternal sibship sizes;
// ptie the probability of accepting an unchanged likelihood. Collective.
void reversal(std::array<double, 2>& lp, double T, const FArray<std::int32_t, 1>& crnumassign, std::int32_t& accepted,
              FArray<std::int16_t, 1>& maxsib, double ptie);
// Father exchange: the haploid offspring of one mother's family with a first
// father move to her family with a second father of the same cluster.
// Arguments as for reversal. Collective.
void swapdadid(std::array<double, 2>& lp, double T, const FArray<std::int32_t, 1>& crnumassign, std::int32_t& accepted,
               FArray<std::int16_t, 1>& maxsib);

}  // namespace vorpel
