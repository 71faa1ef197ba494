#pragma once

#include <string>

#include "framework/app.h"
#include "framework/json.h"
#include "lib/product_config.h"
#include "services/update_service/update_config.h"
#include "state/app_state.h"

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

// The signed self-update: its stored status, a check of the channel's manifest,
// and the download of the release that check found. Each status they store is
// also sent as `update-status-changed`.
Json get_update_status(AppState& state, const update_service::UpdateConfig& update, const PackageVersion& version);
Json check_updates(framework::AppHandle& app, AppState& state, const update_service::UpdateConfig& update,
                   const PackageVersion& version);
Result<Json> download_update(framework::AppHandle& app, AppState& state, const update_service::UpdateConfig& update,
                             const PackageVersion& version);

// Installs the downloaded release and restarts into it; answers only a failure.
Status install_update(framework::AppHandle& app, AppState& state, const update_service::UpdateConfig& update);

}  // namespace vorlane::commands
