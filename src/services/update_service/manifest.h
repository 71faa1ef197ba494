#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "services/update_service/semver.h"
#include "services/update_service/texts.h"

// The release manifest `latest.json` as the signed self-update reads it.
namespace vorlane::update_service {

// The platform entry this build downloads from.
inline constexpr std::string_view kPlatformKey = "linux-x86_64";

struct ReleaseManifest {
  std::string version;  // cleaned, and a valid semantic version
  SemVer semver;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as published
  std::optional<DateTime> date;         // parsed, in its own offset
  std::string url;
  std::string signature;
};

// `version`, `notes` and `pub_date`, and `url` and `signature` from the
// platform entry `linux-x86_64`, else from the top level. Anything unusable
// is a check failure with its reason.
Result<ReleaseManifest> read_manifest(std::string_view body);

}  // namespace vorlane::update_service
