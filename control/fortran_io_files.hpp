// The close shared by the two writers of control/fortran_io (not for other
// callers: they close through the writers).
#pragma once

#include <cstdio>
#include <string>

namespace vorpel::fio {

// Closes a file written to path (staged: to its temporary file, which then
// replaces path through commitstaged); false when ok is false or the close or
// the move fails.
bool closewritten(std::FILE*& file, const std::string& path, bool staged, bool ok);

}  // namespace vorpel::fio
