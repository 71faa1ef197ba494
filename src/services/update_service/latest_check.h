#pragma once

#include <string>
#include <string_view>

#include "lib/product_config.h"
#include "services/update_service/latest_version.h"
#include "services/update_service/update_config.h"

// The key-independent check: which version the channel's manifest names, with
// no signature involved. It never fails and writes no log.
namespace vorlane::update_service {

inline constexpr std::string_view kLatestVersionUserAgent = "Vorlane/1.0.4";

// The configured downloads page, else the web site, else the built-in site.
std::string download_url(const PackageConfigInner& config);

// The manifest's address for a latest-version base and channel.
std::string latest_manifest_url(std::string_view base, std::string_view channel);

// Reads a manifest body as the check does: a usable `version` text or nothing.
LatestVersionInfo read_latest_version(std::string_view body, std::string current_version, std::string download_url);

// Asks the configuration's latest-version base; without one nothing is asked.
LatestVersionInfo check_latest_version(const UpdateConfig& update, const PackageConfigInner& config,
                                       std::string current_version);

}  // namespace vorlane::update_service
