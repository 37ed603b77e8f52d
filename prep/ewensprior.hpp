// Parent-sampling weights and the Ewens sibship-size prior of the search.
//
// Processes: every process calls setewenprior and scaleewenprior once, on its
// own copy of the records; ewenfunc may be called by any process.
#pragma once

namespace vorpel {

// Turns the prior settings of the project file into the constants of the
// configuration prior: parent-sampling weights and log probabilities, and,
// under a sibship-size prior, its weight and the Ewens parameter of each sex
// fitted to the expected number of distinct parents. Every process, once.
void setewenprior();

// Lowers the weight of the sibship-size prior by the share of dominant loci.
void scaleewenprior();

// Squared difference between the expected number of distinct parents among
// the smplsize offspring under the Ewens sampling formula with parameter
// theta and the target of the given sex.
double ewenfunc(double theta, int sex);

}  // namespace vorpel
