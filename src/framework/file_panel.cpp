/*
 * Builds the filter pattern one character at a time, giving each ASCII letter a bracket with its
 * lower and upper case.
 */
#include "framework/file_panel.h"

namespace vorlane::framework {

std::string case_insensitive_glob(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (lower || upper) {
      const char l = lower ? c : static_cast<char>(c - 'A' + 'a');
      pattern += '[';
      pattern += l;
      pattern += static_cast<char>(l - 'a' + 'A');
      pattern += ']';
    } else {
      // Other characters are copied unchanged, so "7z" gives "*.7[zZ]".
      pattern += c;
    }
  }
  return pattern;
}

}  // namespace vorlane::framework
