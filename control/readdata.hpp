// Reader of the project file.
//
// Processes: every process reads the project file itself.
#pragma once

#include <cstdint>
#include <string>

#include "control/farray.hpp"

namespace vorpel {

// Reads and checks the whole project file into the run data set. All processes.
void readdata();

// Codes one genotype record: values(1:2, l) are the allele names read at locus l,
// columns(l) (1 or 2) how many were given; kind 0 = offspring, 1 = candidate
// father, 2 = candidate mother; number = offspring number or candidate number
// within its sex. Names become codes 1, 2, ... in order of first appearance per
// locus (rawalleleid, rawallelenum); 0 or below is missing. Writes only code 1
// of a locus with one column.
void convertgenotype(const FArray<std::int32_t, 2>& values, const FArray<std::int32_t, 1>& columns, std::int32_t kind,
                     std::int32_t number);

// Position of the first offspring (kind 0) or candidate of sex kind (1, 2)
// whose ID equals id (trailing blanks ignored); stops with a data error when
// there is none.
void findindiv(const std::string& id, std::int32_t kind, std::int32_t& number);

// Bisection search of id (compared on all 20 characters) among the offspring
// taken in the ascending ID order order(1..n); number = the offspring number,
// or 0 when the ID is not there.
void locateoffspring(FView<const std::int32_t> order, std::int32_t n, const std::string& id, std::int32_t& number);

}  // namespace vorpel
