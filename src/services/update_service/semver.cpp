/*
 * Turns version text into numbers and identifier lists, and ranks two versions against each other.
 * parse_semver cuts the text from the right: build metadata first, then the pre-release, then the
 * three numbers, so each step sees only what is left. compare walks the same fields in order of
 * weight and returns at the first difference. Text that breaks the grammar gives an empty
 * optional, not a half-filled version. parse_semver accepts neither white space nor a leading "v",
 * so published text has to go through clean_version_text first.
 */
#include "services/update_service/semver.h"

#include <algorithm>
#include <charconv>

namespace vorlane::update_service {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool has_leading_zero(std::string_view digits) { return digits.size() > 1 && digits.front() == '0'; }

std::optional<std::uint64_t> parse_number(std::string_view s) {
  // from_chars alone would accept "12a" by stopping after "12", so the digits are checked first.
  // It still supplies the range check: 18446744073709551616, one past the 64-bit limit, is refused
  // and not wrapped.
  if (!is_digits(s) || has_leading_zero(s)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool numbers_strict) {
  std::vector<std::string> out;
  for (;;) {
    const auto dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    // Empty parts fail here, which refuses "", "a..b" and "a.". With no dot left, the part is the
    // whole rest of the text.
    if (!is_identifier(part)) return std::nullopt;
    // "rc.01" is refused as a pre-release, while "001" passes as build metadata. A single "0" has
    // no leading zero.
    if (numbers_strict && is_digits(part) && has_leading_zero(part)) return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

// Numeric identifiers of any length compare by value; build metadata may carry
// leading zeros, so those are set aside first, and the text breaks a tie.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  const auto significant = [](std::string_view s) {
    const auto first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
  };
  const auto sa = significant(a), sb = significant(b);
  // Without leading zeros the longer number is the larger one, so "10" beats "9" by length alone
  // and no conversion can overflow.
  if (sa.size() != sb.size()) return sa.size() <=> sb.size();
  if (const auto c = sa.compare(sb); c != 0) return c <=> 0;
  // Equal values with different text still get an order, "01" before "1", so only identical text
  // compares equal.
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) return compare_numeric(a, b);
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;  // ASCII order
}

std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (const auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  return a.size() <=> b.size();
}

// The code point starting at `s[i]` when it is one of Unicode's White_Space
// characters; returns its length in bytes, or 0.
std::size_t space_length_at(std::string_view s, std::size_t i) {
  // Plain char may be signed, which would make bytes from 0x80 up negative in the comparisons
  // below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (c == 0xC2 && i + 1 < s.size() && (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0)) return 2;
  if (i + 2 >= s.size()) return 0;
  const unsigned cp = ((c & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
  // The value above means something only if the three bytes have the UTF-8 form for it. E3 80 80
  // passes and gives 0x3000, a space.
  if ((c & 0xF0) != 0xE0 || (byte(i + 1) & 0xC0) != 0x80 || (byte(i + 2) & 0xC0) != 0x80) return 0;
  const bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
                     cp == 0x202F || cp == 0x205F || cp == 0x3000;
  return space ? 3 : 0;
}

std::string_view trim_unicode_space(std::string_view s) {
  while (!s.empty()) {
    const auto n = space_length_at(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back to the first byte of the last code point.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && s.size() - start < 3) --start;
    const auto n = space_length_at(s, start);
    // The character found must end exactly where the text ends, or the bytes to cut would not be
    // one whole space.
    if (n == 0 || start + n != s.size()) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The plus is looked for before the dash because build metadata may itself hold dashes: in
  // "1.0.0+a-b" there is no pre-release.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), /*numbers_strict=*/false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    text = text.substr(0, plus);
  }
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(text.substr(dash + 1), /*numbers_strict=*/true);
    if (!pre) return std::nullopt;
    v.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* const parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    const auto number = parse_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major <=> b.major;
  if (a.minor != b.minor) return a.minor <=> b.minor;
  if (a.patch != b.patch) return a.patch <=> b.patch;
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (const auto c = compare_lists(a.pre_release, b.pre_release); c != 0) return c;
  // SemVer precedence ignores build metadata, but here it counts: 1.0.0+1 is newer than 1.0.0, so
  // is_newer accepts a release that differs only in its build.
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_lists(a.build, b.build);
}

std::string clean_version_text(std::string_view text) {
  // Trimming comes first so that a "v" behind white space is found. White space after the "v"
  // stays, and parse_semver then refuses the text.
  text = trim_unicode_space(text);
  while (text.starts_with('v')) text.remove_prefix(1);
  return std::string(text);
}

}  // namespace vorlane::update_service
