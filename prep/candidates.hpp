// Candidate identities (an individual listed as an offspring and a candidate,
// or as a candidate of both sexes) and the parent-conflict lists of the
// offspring (steps of initialize).
//
// Processes: every process calls these routines, each on its own copy of the
// records; nothing is exchanged.
#pragma once

namespace vorpel {

// Offspring and candidates that are the same individual (by ID).
void setcandidateidentity();
// Per offspring and sex, the offspring it cannot share a parent with.
void setparentconflict();

}  // namespace vorpel
