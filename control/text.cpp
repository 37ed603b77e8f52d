/*
 * Builds new strings from blank-padded texts and compares such texts. Only the space character
 * counts as blank; tabs and line ends are ordinary text.
 */
#include "control/text.hpp"

#include <algorithm>
#include <cctype>

namespace vorpel {

std::string trim(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

std::string trimboth(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  // For an all-blank text b equals s.size(), still a valid start for substr, and the result is
  // empty.
  return trim(s.substr(b));
}

std::string adjustl(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return std::string(s.substr(b)) + std::string(b, ' ');
}

std::string rjust(std::string_view s, std::size_t w) {
  if (s.size() >= w) return std::string(s.substr(0, w));
  return std::string(w - s.size(), ' ') + std::string(s);
}

std::string ljust(std::string_view s, std::size_t w) {
  if (s.size() >= w) return std::string(s.substr(0, w));
  return std::string(s) + std::string(w - s.size(), ' ');
}

bool isblank(std::string_view s) {
  return s.find_first_not_of(' ') == std::string_view::npos;
}

bool sameblank(std::string_view a, std::string_view b) {
  return trim(a) == trim(b);
}

int comparetext(std::string_view a, std::string_view b) {
  const std::size_t len = std::max(a.size(), b.size());
  // "ab" equals "ab  " but sorts after "ab" plus a tab, since a tab ranks below the filled-in
  // blank.
  for (std::size_t c = 0; c < len; ++c) {
    // Unsigned bytes rank characters above 127 after ASCII even where char is signed.
    const auto ca = static_cast<unsigned char>(c < a.size() ? a[c] : ' ');
    const auto cb = static_cast<unsigned char>(c < b.size() ? b[c] : ' ');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

std::string upper(std::string_view s) {
  std::string r(s);
  // toupper is undefined for negative values other than EOF, hence the inner cast.
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace vorpel
