#pragma once

#include <optional>
#include <string>

#include "framework/json.h"

// The key-independent latest-version check's answer.
namespace vorlane::update_service {

struct LatestVersionInfo {
  std::string current_version;
  std::optional<std::string> latest_version;
  bool update_available = false;
  std::string download_url;
  bool checked = false;

  bool operator==(const LatestVersionInfo&) const = default;
};

// camelCase keys in their fixed order, `latestVersion` null when none was read.
Json to_json(const LatestVersionInfo& info);

}  // namespace vorlane::update_service
