// Marker error rates re-estimated from the best configuration: the objective
// minimised per locus, the estimation runs with their likelihood-profile
// intervals, and the ".ErrorRate" file.
//
// The result-stage driver calls, in its error-rate step (after the current
// configuration has been set to the best one and its clusters, cluster log
// likelihoods and cluster tables rebuilt): errorratefileheader on process 0
// whatever the outcome of its test, then, when the estimation is wanted,
// estimateerrorrates on every process.
//
// Per-locus table (1..8, l): dropout estimate, lower bound, upper bound,
// start; then the same four values of the other-error rate.
//
// Processes: as said at each routine.
#pragma once

#include <cstdint>

#include "control/farray.hpp"

namespace vorpel {

// The objective of one locus (locerrrateupdate): |sum of the free rates - ln L
// of the locus - loglerrorrateconst|, ln L over every cluster of the current
// configuration and every unassigned typed candidate; 1e100 for a point
// outside rangeerrorrate, a value that is not a number, or above 1e100.
// Writes the trial rates into droprate/othererrorrate and rebuilds the
// locus's tables. Local to the calling process.
double loglerrorrate(const FArray<double, 1>& x);

// Writes the dropout and other-error rates of locus l and rebuilds its
// error-model and genotype-probability tables, clearing the locus's entries of
// the single-genotype cache. Local to the calling process.
void setlocusrates(std::int32_t l, double drop, double other);

// The objective the estimation runs minimise: loglerrorrate; tests put a
// stand-in in its place.
inline double (*errorrateobjective)(const FArray<double, 1>&) = &loglerrorrate;

// Monoecious species: links, in parentjdx, the father and mother entries of
// the structure of cluster c (just loaded by familybuild0(c, 0)) that are one
// individual. Local.
void setmonoprnt(std::int32_t c);

// Pruning thresholds of the error-rate objective for a structure of nf
// fathers and nm mothers at a locus of other-error rate e: prec1 and prec3.
void errorrateprecision(std::int32_t nf, std::int32_t nm, double e, double& prec1, double& prec3);

// Creates fname + ".ErrorRate" with its header line. Process 0 only.
void errorratefileheader();

// Appends a line per estimated (or dominant, not estimated) locus from the
// table (1..8, 1..numloci) to ".ErrorRate". Process 0 only.
void errorratefilelines(const FArray<double, 2>& table);

// Estimates the dropout and other-error rates of every locus with their
// intervals, sharing the loci among the processes, and appends the lines to
// ".ErrorRate" on process 0. table receives (1..8, 1..numloci) as above
// (complete on process 0; the other processes hold their own loci). Every
// locus is left with its given rates and error tables, on every process.
// All processes (barrier and gather).
void estimateerrorrates(FArray<double, 2>& table);

}  // namespace vorpel
