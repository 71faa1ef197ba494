#pragma once

#include <string>

#include "framework/json.h"
#include "lib/product_config.h"
#include "services/update_service/update_config.h"

namespace vorlane::commands {

struct PackageVersion {
  int major = 0, minor = 0, patch = 0;
  std::string pre_release;  // dot-separated identifiers, empty when none
  std::string build;        // build metadata, empty when none
};

std::string version_text(const PackageVersion& version);

// Which program the interface runs in, and the public addresses it links to.
Json get_app_info(const PackageVersion& version, const std::string& name, const PackageConfigInner& config);

// The newest version on the update channel, read without a signature; never fails.
Json check_latest_version(const update_service::UpdateConfig& update, const PackageConfigInner& config,
                          const PackageVersion& version);

}  // namespace vorlane::commands
