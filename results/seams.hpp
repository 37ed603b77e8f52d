// Calls of the result stage into routines that are built elsewhere and not
// yet in this tree. Each seam has the routine's own arguments; its body in
// seams.cpp stands in for the routine until it lands, and then becomes one
// call of it.
//
// Processes: as the routine each stands for.
#pragma once

#include <array>
#include <cstdint>

#include "control/farray.hpp"

namespace vorpel::seam {

// Cluster probabilities prob(1..btnumfamily(3)) over the archive. All processes.
void findfamilyprob(FArray<double, 1>& prob);
// Inclusive and exclusive probabilities of the full-sib families of the best
// configuration (numbered by their lowest offspring), the selfing estimate and
// its interval (monoecious), and the clone numbers. All processes (collective).
void findfsfamilyprob(FArray<double, 1>& inc, FArray<double, 1>& exc, std::int32_t n, std::array<double, 3>& selfing);
// Inbreeding coefficient from the heterozygote deficit (f in and out).
void initialinbcoe(double& f);
// Selfing rate from identity disequilibrium; below -0.5 when no locus serves.
double identity();
// Genotype inference of the loaded cluster at locus l; counts(1..nallele)
// receives allele counts when countrequest = 1.
void genotypeinference(std::int32_t l, std::int32_t countrequest, std::int32_t store, FArray<double, 1>& counts,
                       std::int32_t nallele, std::int32_t cache);
// Updated frequencies of locus l from the allele counts, into freq(1..K).
void recomputeallelefre(std::int32_t l, const FArray<double, 1>& counts, FView<double> freq);
// Clone genotypes at locus l.
void inferclonegtype(std::int32_t l);
// The inferred genotype files: kind 0 offspring, 1 fathers, 2 mothers; l = 0
// opens the file, l > 0 writes the locus; closeinferredgtype closes all three.
void writeinferredgtype(std::int32_t kind, std::int32_t l);
void closeinferredgtype();
// The marker error-rate estimation; appends its lines to ".ErrorRate". All processes.
void errorrateestimation();

}  // namespace vorpel::seam
