/*
 * Builds the update settings record from the updater settings, the host and the executable's path,
 * and makes the function that replaces this process with the installed program. app_update_config
 * leaves restart unset, so the caller has to fill it in.
 */
#include "services/update_service/update_config.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "base/os_error.h"
#include "framework/component_settings.h"

namespace vorlane::update_service {

std::optional<std::string> latest_version_base(std::string_view host) {
  if (host.empty()) return std::nullopt;
  return "https://" + std::string(host) + "/vorlane";
}

// Works on the path text alone: "/opt/vorlane/bin/vorlane" gives "/opt/vorlane".
std::filesystem::path install_root_of(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path();
}

std::function<void()> exec_installed_program(const std::filesystem::path& install_root,
                                             std::vector<std::string> arguments) {
  return [target = (install_root / "bin" / "vorlane").string(), arguments = std::move(arguments)]() mutable {
    // The pointers refer to strings the lambda owns, so they stay valid up to the exec. execv
    // needs the closing null.
    std::vector<char*> argv{target.data()};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // A successful exec discards whatever stdio still has buffered.
    std::fflush(nullptr);
    ::execv(target.c_str(), argv.data());
    log::Channel{"vorlane_desktop_lib::services::update_service"}.error("Restart failed: could not start " + target +
                                                                       ": " + os_error_text(errno));
    std::fflush(nullptr);
    std::_Exit(1);
  };
}

UpdateConfig app_update_config(const Json& updater_settings, std::string_view host,
                               const std::filesystem::path& executable) {
  UpdateConfig config;
  if (const auto settings = framework::read_updater_settings(updater_settings)) {
    // Only the first endpoint is used.
    if (!settings->endpoints.empty()) config.endpoint = settings->endpoints.front();
    config.public_key = settings->pubkey;
  }
  config.latest_base = latest_version_base(host);
  config.install_root = install_root_of(executable);
  return config;
}

}  // namespace vorlane::update_service
