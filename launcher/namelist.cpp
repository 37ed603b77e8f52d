// The launcher's list file: the first item of each line.
#include "launcher/namelist.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vorpel {
namespace {

bool isblankchar(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}
// Characters that end an unquoted item.
bool endsitem(char c) {
  return isblankchar(c) || c == ',' || c == '/' || c == '\n';
}

}  // namespace

NameList firstitems(std::string_view text) {
  NameList list;
  auto& names = list.names;
  const std::size_t n = text.size();
  std::size_t pos = 0;  // start of the next line to read
  int line = 0;         // number of the line that starts at pos
  while (pos < n) {
    ++line;
    std::size_t cur = pos;
    while (cur < n && (isblankchar(text[cur]) || text[cur] == ',')) ++cur;
    if (cur >= n || text[cur] == '\n' || text[cur] == '/') {
      // No item on this line.
    } else if (text[cur] == '\'' || text[cur] == '"') {
      const char q = text[cur++];
      std::string name;
      bool closed = false;
      while (cur < n) {
        const char c = text[cur];
        if (c == q) {
          if (cur + 1 < n && text[cur + 1] == q) {
            name += q;
            cur += 2;
            continue;
          }
          ++cur;
          closed = true;
          break;
        }
        // A line end inside the quotes adds nothing to the name.
        if (c == '\r' && cur + 1 < n && text[cur + 1] == '\n') {
          ++cur;
        } else if (c != '\n') {
          name += c;
        }
        ++cur;
      }
      if (!closed || (cur < n && !endsitem(text[cur]))) {
        list.badline = line;
        break;
      }
      // The lines the name went over are behind the reading now.
      line += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(pos),
                                          text.begin() + static_cast<std::ptrdiff_t>(cur), '\n'));
      names.push_back(std::move(name));
    } else {
      const std::size_t first = cur;
      while (cur < n && !endsitem(text[cur])) ++cur;
      names.emplace_back(text.substr(first, cur - first));
    }
    const std::size_t eol = text.find('\n', cur);
    pos = eol == std::string_view::npos ? n : eol + 1;
  }
  return list;
}

bool readnamelist(const std::string& path, NameList& list) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return false;
  list = firstitems(text);
  return true;
}

}  // namespace vorpel
