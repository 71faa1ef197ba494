#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Release versions: strict SemVer 2.0.0 text and the ranking both update checks
// use to decide whether a release is newer.
namespace vorlane::update_service {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // identifiers after "-"
  std::vector<std::string> build;        // identifiers after "+"
};

// major.minor.patch with optional "-" pre-release and "+" build metadata,
// nothing else: no leading zeros in numbers, no missing parts ("2.0"), no "v".
std::optional<SemVer> parse_semver(std::string_view text);

// Major, minor, patch; then a pre-release ranks below none; then build metadata
// ranks above none. Identifier lists compare one by one, numeric ones
// numerically and below alphanumeric ones, a shorter list below a longer one
// that starts the same.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

inline bool is_newer(const SemVer& candidate, const SemVer& running) { return compare(candidate, running) > 0; }

// A manifest's version as published: Unicode white space trimmed from both
// ends, then every leading lower-case "v" removed ("vv2.0.0" gives "2.0.0").
std::string clean_version_text(std::string_view text);

}  // namespace vorlane::update_service
