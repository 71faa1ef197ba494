/*
 * Turns a name from outside into a single path component, or refuses it when nothing visible is
 * left. NULs are dropped first, then separators and double dots are replaced, and the blank test
 * runs last, on the result.
 */
#include "base/file_names.h"

#include <array>

namespace vorlane {
namespace {

// Unicode's white space characters, as UTF-8.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Strips one white space character at a time from the front; empty text counts as white space
// only, which is how empty names get refused.
bool is_white_space_only(std::string_view text) {
  while (!text.empty()) {
    bool matched = false;
    for (std::string_view space : kWhiteSpace) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

}  // namespace

Result<std::string> sanitize_file_name(std::string_view name) {
  // NULs must go before the scan: a NUL between two dots would hide a ".." that appears once it is
  // removed.
  std::string without_nul;
  without_nul.reserve(name.size());
  for (char c : name) {
    if (c != '\0') without_nul += c;
  }
  std::string cleaned;
  cleaned.reserve(without_nul.size());
  for (std::size_t i = 0; i < without_nul.size(); ++i) {
    // "..." becomes "_." and "../a" becomes "__a". At the last character compare() sees a single
    // one, so a final lone dot is kept.
    if (without_nul.compare(i, 2, "..") == 0) {
      cleaned += '_';
      ++i;
    } else if (without_nul[i] == '/' || without_nul[i] == '\\') {
      cleaned += '_';
    } else {
      cleaned += without_nul[i];
    }
  }
  if (is_white_space_only(cleaned)) return fail("File name cannot be empty");
  return cleaned;
}

}  // namespace vorlane
