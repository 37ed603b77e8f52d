// The launcher's list file: one project-file name per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorpel {

// What the list reader made of a list: the first item of every line that
// holds one, in order, and the number of the first line it could not read (0
// when it read every line).
struct NameList {
  std::vector<std::string> names;
  int badline = 0;
};

// Reads the first item of every line of text that holds one.
//
// Items are separated by blanks, tabs and commas; separators before the first
// item of a line are skipped; a slash ends the line, so a line whose first
// non-separator is a slash holds no item; whatever follows the first item on
// its line is ignored. A name with blanks, commas or slashes is written in
// single or double quotes (a doubled quote inside stands for one quote); a
// quoted name may go on over the end of its line, the line end adding nothing.
// Every other character is part of a name, so 3*a.dat is a name. A malformed
// item (a quote left open at the end of the text, or a closing quote followed
// by more than a separator) ends the reading; its line, the one where the item
// starts, is the bad line, and the names read before it are kept.
NameList firstitems(std::string_view text);

// Reads the file at path into list; false when the file cannot be read.
bool readnamelist(const std::string& path, NameList& list);

}  // namespace vorpel
