// Configuration prior: the prior term of one sex, the whole log prior of a
// configuration with the counts it needs, the sibship-size (Ewens) term and
// the candidate term of the unassigned candidates.
//
// The routines read the module records `variables` and `annealvariables`; the
// configuration under consideration is their argument. None is collective.
#pragma once

#include <array>
#include <cstdint>

#include "config/configview.hpp"
#include "control/farray.hpp"

namespace vorpel {

// Prior term of one sex s: counts = (distinct candidates of sex s assigned,
// offspring with an assigned candidate of sex s); nfam = parents of sex s in
// the configuration; maxsize = length of the sibship-size (Ewens) sum, 0
// leaves that term out; nselfed = selfed offspring (selfing model only).
// Reads the prior tables and, for the Ewens term, sibshipsizedist.
double priorvalue(std::int32_t s, std::array<std::int32_t, 2> counts, std::int32_t nfam, std::int32_t maxsize,
                  std::int32_t nselfed);
// The log prior of configuration c: counts(1..4) receive the assignment
// counts (findassignment); maxhalf = the Ewens lengths per sex; numfamily =
// numbers of fathers and mothers (sibshipsize recounts sibshipsizedist first
// under the sibship-size prior).
void configurationprior(const ConfigView& c, FArray<std::int32_t, 1>& counts, double& prior,
                        std::array<std::int32_t, 2> maxhalf, std::array<std::int32_t, 2> numfamily);
// counts(s) = distinct candidates assigned to sex s, counts(s + 2) = offspring
// with an assigned candidate of sex s, in configuration c.
void findassignment(const ConfigView& c, FArray<std::int32_t, 1>& counts);
// Recounts sibshipsizedist from configuration c. mode 1 (search) counts every
// offspring's father; mode 2 (result summaries) only the diploid offspring's
// when some offspring are haploid.
void sibshipsize(const ConfigView& c, std::array<std::int32_t, 2> numfamily, std::int32_t mode);
// The Ewens sibship-size term of the current sibshipsizedist.
double newewenprior(std::array<std::int32_t, 2> maxhalf);
// Largest half-sib family per sex of the loaded family structure (nparent,
// nchild, parentjdx); running(1..2) is raised to at least those values.
void halfsibsize(std::array<std::int16_t, 2>& largest, FArray<std::int16_t, 1>& running);
// The candidate term of configuration c: the sum of candidatelogl over the
// candidates that no offspring of c has as parent and that are no known parent.
void computeparentlogl(const ConfigView& c, double& term);

}  // namespace vorpel
