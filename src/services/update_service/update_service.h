#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/app.h"
#include "framework/component_settings.h"
#include "services/update_service/installer.h"
#include "services/update_service/manifest.h"
#include "services/update_service/update_config.h"
#include "state/app_state.h"

// The signed self-update: where it stands (the stored status and its event),
// the check against the channel's manifest, the download of a release and the
// two pending-update files that keep a verified archive across runs.
namespace vorlane::update_service {

inline constexpr std::string_view kStatusEvent = "update-status-changed";

// The largest manifest the check reads.
inline constexpr std::uint64_t kMaxManifestBytes = 1024 * 1024;

// The status a process starts with; `supported` follows the configuration.
UpdateStatus initial_status(bool supported);

// A well-formed public key and an https endpoint, else the reason.
Status check_configured(const UpdateConfig& config);
inline bool updates_supported(const UpdateConfig& config) { return check_configured(config).has_value(); }

// Whether the folder that holds the install may be changed (an install renames
// the install folder inside it). Tests replace it; an empty one restores the
// real probe.
using WritableProbe = std::function<bool(const std::filesystem::path& folder)>;
void set_writable_probe(WritableProbe probe);

// Everything a check and a download need, once the configuration, the install
// folder and its parent have all been found usable.
struct Checker {
  UpdateConfig config;
  framework::UpdatePublicKey key;
};

// The first reason the program cannot update itself, in this order: the
// configuration, the install folder's program and marker, its parent's rights.
Result<Checker> prepare_checker(const UpdateConfig& config);

// The manifest's release when it is newer than `running`, none when not.
Result<std::optional<ReleaseManifest>> check_release(const Checker& checker, const SemVer& running);

// Fetches the archive (https only, within the size cap), calling `on_piece`
// with each piece's length and the declared length, then verifies it against
// the release's signature and the configured key.
using ProgressHandler = std::function<void(std::uint64_t piece, std::optional<std::uint64_t> declared)>;
Result<std::vector<std::uint8_t>> download_release(const Checker& checker, const AvailableUpdate& release,
                                                   const ProgressHandler& on_piece);

// The pending-update files in the application cache folder.
std::optional<std::filesystem::path> pending_update_file_path(std::string_view name);
// The trimmed, non-empty version text when the archive file exists.
std::optional<std::string> read_pending_update_version();
// The archive file, then the version file; every error ignored.
void delete_pending_update_files();
// Removes the old version file, then writes the archive and the version, each
// replacing its file in one step, so a torn archive never counts as pending.
void write_pending_update_files(std::string_view version, std::span<const std::uint8_t> archive);
// The files, then the in-memory copy; the found release stays.
void clear_pending_update(AppState& state);

// Stores the status (skipped when its guard is broken), then emits it.
UpdateStatus set_update_status(framework::AppHandle& app, AppState& state, UpdateStatus status);
// Sends `update-status-changed`; nothing can fail here.
void emit_update_status(framework::AppHandle& app, const UpdateStatus& status);

// The commands' work; `version` is the running program's version text.
UpdateStatus get_update_status(AppState& state, const UpdateConfig& config, const std::string& version);
UpdateStatus check_updates(framework::AppHandle& app, AppState& state, const UpdateConfig& config,
                           const std::string& version);
Result<UpdateStatus> download_update(framework::AppHandle& app, AppState& state, const UpdateConfig& config,
                                     const std::string& version);
// Verifies the found release's archive (from memory, else from disk) again,
// installs it, forgets the pending update and asks the shell to restart once
// it has shut down. Answers only when it fails.
Status install_update(framework::AppHandle& app, AppState& state, const UpdateConfig& config);

}  // namespace vorlane::update_service
