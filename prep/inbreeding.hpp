// Mating-system estimates from the genotypes alone, without a pedigree: the
// inbreeding coefficient from the heterozygote deficit (with an allowance for
// allelic dropout) and the selfing rate from identity disequilibrium.
//
// Processes: any; every process computes the same values from the same data.
#pragma once

namespace vorpel {

// Inbreeding coefficient from the deficit of heterozygotes at the codominant
// loci, refined by an expectation-maximisation iteration over the homozygotes
// identical by descent; f (in and out) ends in [-0.99, 0.99] or 0, and keeps
// its entry value when the iteration does not converge.
void initialinbcoe(double& f);
// Minus the log likelihood of every diploid offspring and every candidate of a
// diploid sex as unrelated individuals of inbreeding coefficient f; stops
// summing once the sum reaches 1e300.
double inbfunc(double f);
// Selfing rate from the excess of offspring heterozygous at several loci
// together; -1 when fewer than two loci are usable.
double identity();

}  // namespace vorpel
