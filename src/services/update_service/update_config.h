#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"

// Where updates come from and go: one record, managed once per process, that
// every update command reads.
namespace vorlane::update_service {

struct UpdateConfig {
  std::string endpoint;                         // the manifest's address; empty: none
  std::optional<std::string> latest_base;       // "https://<host>/vorlane"; none without a host
  std::string public_key;                       // Base64 minisign public key; empty: none
  std::optional<std::filesystem::path> ca_file;  // none: the system's CAs
  std::filesystem::path install_root;           // the folder an install checks and replaces
  std::function<void()> restart;                // starts the installed program again
};

// The latest-version base for an update host: none without one.
std::optional<std::string> latest_version_base(std::string_view host);

// The folder that holds `bin/<program>` for the running executable.
std::filesystem::path install_root_of(const std::filesystem::path& executable);

// Replaces the process with `<install_root>/bin/vorlane`, given `arguments`.
// It returns only by ending the process when the exec fails (logged).
std::function<void()> exec_installed_program(const std::filesystem::path& install_root,
                                             std::vector<std::string> arguments);

// The app's record: endpoint and key from the updater component's settings,
// the latest-version base from the build's update host, the system's CAs and
// the install folder of `executable`. Settings that cannot be read leave the
// endpoint and key empty, which the service reports as unavailable.
UpdateConfig app_update_config(const Json& updater_settings, std::string_view host,
                               const std::filesystem::path& executable);

}  // namespace vorlane::update_service
