/*
 * Runs the self-update as three commands that hand work on through AppState. check_updates stores
 * the release it finds in available_update; download_update needs that and fills pending_update
 * and two cache files; install_update needs both, unpacks the archive and asks for a restart. Each
 * command runs prepare_checker before it contacts a server or installs, to settle that the folder
 * can be replaced and the key parses. Status changes are stored and sent by set_update_status. The
 * archive's signature is checked after the download, when a check finds the archive on disk, and
 * before unpacking.
 */
#include "services/update_service/update_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/text.h"
#include "lib/database.h"
#include "platform/folders.h"
#include "services/update_service/http_client.h"
#include "services/update_service/latest_check.h"
#include "services/update_service/signature.h"
#include "services/update_service/texts.h"

namespace vorlane::update_service {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::services::update_service"};

// A check waits this long for the manifest, a download for the archive.
constexpr auto kManifestTimeLimit = std::chrono::seconds(30);
constexpr auto kDownloadTimeLimit = std::chrono::minutes(30);

// Held while the probe runs, so a probe must not call set_writable_probe: the mutex is not
// recursive and the thread would block on itself.
std::mutex probe_mutex;
WritableProbe& writable_probe() {
  static WritableProbe probe;
  return probe;
}

bool folder_is_writable(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(probe_mutex);
    // An empty probe tests false, and the real permission check below answers instead.
    if (const auto& probe = writable_probe()) return probe(folder);
  }
  // Adding, renaming or removing an entry takes both write and search permission on the folder.
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Linux file names are arbitrary bytes, so they pass through to_valid_utf8 before they enter a
// message.
std::string path_text(const std::filesystem::path& path) { return text::to_valid_utf8(path.string()); }

// The folder as written, made absolute, without a trailing separator.
std::filesystem::path clean_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::path out = std::filesystem::absolute(folder, ignored).lexically_normal();
  // "/opt/vorlane/" has an empty last part, and its parent is "/opt/vorlane". Without this step
  // prepare_checker would take the install folder itself for the folder that holds it. The root
  // "/" stays as it is.
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

// A whole file, or nothing when it cannot be read or is larger than `cap`.
std::optional<std::string> read_file(const std::filesystem::path& path, std::uint64_t cap) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char buffer[1 << 16];
  // The last piece is usually short, which makes read fail although bytes arrived; gcount keeps
  // the loop going for them. 100,000 bytes arrive as 65,536 and then 34,464, and the next round
  // reads 0 and ends.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Counts the bytes actually read, so a file that grows meanwhile is stopped too, at most one
    // buffer past the cap.
    if (bytes.size() > cap) return std::nullopt;
  }
  // End of file also sets the fail state, so only bad tells a real read error from a normal end.
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string trim_white_space(std::string_view text) {
  constexpr std::string_view kWhite = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  // For " 1.2.0" with a line feed after it, the first kept index is 1 and the last is 5, which
  // gives 5 characters.
  return std::string(text.substr(first, text.find_last_not_of(kWhite) - first + 1));
}

// Marks updates as supported; the one status that must say otherwise, "unavailable", resets the
// flag in check_updates. Fields not set here keep their defaults until the caller fills them.
UpdateStatus status_of(std::string state, const std::string& version, std::string message) {
  UpdateStatus status;
  status.state = std::move(state);
  status.current_version = version;
  status.message = std::move(message);
  status.is_update_supported = true;
  return status;
}

std::optional<std::string> release_date_of(const std::optional<std::string>& published) {
  if (!published) return std::nullopt;
  const auto date = parse_rfc3339(*published);
  // A date that does not parse is left out of the status and does not fail the check.
  if (!date) return std::nullopt;
  return release_date_text(*date);
}

// "available" for a found release, as a check reports it before any download.
UpdateStatus available_status(const AvailableUpdate& release, const std::string& version,
                              std::optional<std::string> checked_at) {
  // Also used after a failed download, where checked_at is empty because no check took place.
  UpdateStatus status = status_of("available", version, message::available(release.version));
  status.available_version = release.version;
  status.checked_at = std::move(checked_at);
  status.release_date = release_date_of(release.date);
  status.release_name = update_service::release_name(release.version);
  status.release_notes = release.notes;
  return status;
}

bool memory_holds(AppState& state, const std::string& version) {
  const auto held = state.pending_update.with(
      [&](const std::optional<PendingUpdate>& pending) { return pending && pending->version == version; });
  // Two questions: whether the state could be read at all, then whether the version matched.
  return held && *held;
}

// The pending archive of `version`: the copy in memory, else the files.
std::optional<std::vector<std::uint8_t>> pending_archive(AppState& state, const std::string& version) {
  // The archive is copied inside the callback, so the caller works on bytes that a later change to
  // pending_update cannot touch.
  auto held = state.pending_update.with([&](const std::optional<PendingUpdate>& pending) {
    return pending && pending->version == version ? std::optional(pending->archive) : std::nullopt;
  });
  if (held && *held) return std::move(*held);
  // A missing version compares unequal as well. The bytes read from disk are not verified here;
  // install_update does that before it unpacks them.
  if (read_pending_update_version() != version) return std::nullopt;
  const auto path = pending_update_file_path(kPendingArchiveFile);
  if (!path) return std::nullopt;
  auto archive = read_file(*path, kMaxUpdateArchiveBytes);
  if (!archive) return std::nullopt;
  return std::vector<std::uint8_t>(archive->begin(), archive->end());
}

// The archive on disk counts only when it verifies against the found release.
bool disk_holds_verified(const Checker& checker, const AvailableUpdate& release) {
  // The small version file is compared first, so the large archive is read only when it could be
  // the right one.
  if (read_pending_update_version() != release.version) return false;
  const auto path = pending_update_file_path(kPendingArchiveFile);
  if (!path) return false;
  const auto archive = read_file(*path, kMaxUpdateArchiveBytes);
  if (!archive) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(archive->data());
  // The signature comes from the release just found, not from the cache folder, so the file has to
  // match what the manifest now publishes.
  return verify_archive(checker.key, release.signature, std::span(bytes, archive->size())).has_value();
}

}  // namespace

UpdateStatus initial_status(bool supported) {
  UpdateStatus status;
  status.is_update_supported = supported;
  return status;
}

Status check_configured(const UpdateConfig& config) {
  framework::UpdaterSettings settings;
  // An empty endpoint is left out, so the list is empty instead of holding one empty address.
  if (!config.endpoint.empty()) settings.endpoints.push_back(config.endpoint);
  settings.pubkey = config.public_key;
  return framework::check_updates_configured(settings);
}

void set_writable_probe(WritableProbe probe) {
  std::lock_guard lock(probe_mutex);
  writable_probe() = std::move(probe);
}

Result<Checker> prepare_checker(const UpdateConfig& config) {
  VORLANE_TRY(check_configured(config));
  if (config.install_root.empty()) return fail("The install folder is not known.");
  const std::filesystem::path root = clean_folder(config.install_root);
  std::error_code error;
  // The overload with an error code returns false for a missing or unreadable path instead of
  // throwing.
  if (!std::filesystem::is_regular_file(root / "bin" / "vorlane", error))
    return fail(path_text(root) + " is not a self-contained install folder: it holds no bin/vorlane.");
  if (!read_bundle_marker_version(root))
    return fail(path_text(root) + " is not a self-contained install folder: it holds no " +
                std::string(kBundleMarkerFile) + " with a version.");
  // Replacing a folder changes the entry in its parent, so the parent is the one that must be
  // writable.
  const std::filesystem::path parent = root.parent_path();
  if (!folder_is_writable(parent))
    return fail("The folder " + path_text(parent) + " that holds the install is not writable.");
  // The key is parsed last, so whoever holds a Checker has passed the folder checks and has a
  // usable key.
  return Checker{.config = config, .key = VORLANE_TRY(framework::parse_update_public_key(config.public_key))};
}

Result<std::optional<ReleaseManifest>> check_release(const Checker& checker, const SemVer& running) {
  std::string body;
  const auto response = VORLANE_TRY(http_get(
      {.url = checker.config.endpoint,
       .time_limit = kManifestTimeLimit,
       .user_agent = std::string(kLatestVersionUserAgent),
       .ca_file = checker.config.ca_file,
       .max_bytes = std::nullopt,
       .on_piece = [&body](std::span<const std::uint8_t> piece, auto) -> Status {
         // Tested before appending, so the body never exceeds the limit, whatever length the
         // server declares. max_bytes is empty for this request, which leaves the limit to this
         // callback. The shift by 20 turns bytes into MB for the message.
         if (body.size() + piece.size() > kMaxManifestBytes)
           return fail("The update manifest exceeds maximum size of " + std::to_string(kMaxManifestBytes >> 20) +
                       " MB");
         body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
         return {};
       },
       .success_body_only = true}));
  if (response.status_code < 200 || response.status_code >= 300)
    return fail("Manifest request failed with status: " + response.status);
  ReleaseManifest manifest = VORLANE_TRY(read_manifest(body));
  // Success with an empty optional means there is nothing newer, which callers must keep apart
  // from a failure. The same version and an older one both end here, so a check never offers a
  // downgrade.
  if (!is_newer(manifest.semver, running)) return std::optional<ReleaseManifest>();
  return std::optional<ReleaseManifest>(std::move(manifest));
}

Result<std::vector<std::uint8_t>> download_release(const Checker& checker, const AvailableUpdate& release,
                                                   const ProgressHandler& on_piece) {
  if (!release.download_url.starts_with("https://"))
    return fail("The update download address does not use https: " + text::to_valid_utf8(release.download_url));
  std::vector<std::uint8_t> archive;
  const auto response = VORLANE_TRY(http_get(
      {.url = release.download_url,
       .time_limit = kDownloadTimeLimit,
       .user_agent = std::string(kLatestVersionUserAgent),
       .ca_file = checker.config.ca_file,
       .max_bytes = kMaxUpdateArchiveBytes,
       .on_piece = [&](std::span<const std::uint8_t> piece, std::optional<std::uint64_t> declared) -> Status {
         // Space is reserved once, before the first bytes. A declared length above the cap
         // reserves nothing, so a wrong header cannot force a huge allocation.
         if (archive.empty() && declared && *declared <= kMaxUpdateArchiveBytes) archive.reserve(*declared);
         archive.insert(archive.end(), piece.begin(), piece.end());
         // Passes the size of this piece, not a running total; the handler has to add the pieces
         // up.
         on_piece(piece.size(), declared);
         return {};
       },
       .success_body_only = true}));
  // The status is tested before the signature, so a missing file is reported by its status and not
  // as a signature mismatch.
  if (response.status_code < 200 || response.status_code >= 300) return fail(error::download_status(response.status));
  // The archive leaves this function only after it verified, which is why download_update can
  // store it without another check.
  VORLANE_TRY(verify_archive(checker.key, release.signature, archive));
  return archive;
}

std::optional<std::filesystem::path> pending_update_file_path(std::string_view name) {
  const std::filesystem::path folder = platform::app_cache_folder();
  // A relative folder would change its meaning with the working directory, so it counts as no
  // cache folder.
  if (folder.empty() || !folder.is_absolute()) return std::nullopt;
  return folder / name;
}

std::optional<std::string> read_pending_update_version() {
  const auto archive = pending_update_file_path(kPendingArchiveFile);
  const auto version = pending_update_file_path(kPendingVersionFile);
  if (!archive || !version) return std::nullopt;
  struct stat info{};
  // Only the presence of the archive is checked here. A version file left without its archive
  // counts as nothing pending.
  if (::stat(archive->c_str(), &info) != 0) return std::nullopt;
  const auto text = read_file(*version, 64 * 1024);
  // Text that to_valid_utf8 would change was not valid UTF-8, and such a version is ignored.
  if (!text || text::to_valid_utf8(*text) != *text) return std::nullopt;
  std::string trimmed = trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

void delete_pending_update_files() {
  for (const auto name : {kPendingArchiveFile, kPendingVersionFile}) {
    // The result of unlink is ignored, so calling this with nothing pending does no harm. If it is
    // interrupted after the archive is gone, the version file left behind does not count as
    // pending.
    if (const auto path = pending_update_file_path(name)) ::unlink(path->c_str());
  }
}

void write_pending_update_files(std::string_view version, std::span<const std::uint8_t> archive) {
  const auto archive_path = pending_update_file_path(kPendingArchiveFile);
  const auto version_path = pending_update_file_path(kPendingVersionFile);
  if (!archive_path || !version_path) return;
  std::error_code ignored;
  // An error here is ignored because a folder that could not be created makes the write below
  // fail, and that is logged.
  std::filesystem::create_directories(archive_path->parent_path(), ignored);
  // Without its version file an archive never counts as pending, so a crash
  // between the two writes leaves nothing that is trusted.
  ::unlink(version_path->c_str());
  const auto written = write_file_atomically(
      *archive_path, std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()));
  if (!written) {
    // A failed cache write is only a warning, since download_update still keeps the archive in
    // memory and an install can use that copy.
    kLog.warn(error::cache_write_failed(written.error()));
    return;
  }
  (void)write_file_atomically(*version_path, version);
}

// Clears files and memory together, because pending_archive falls back to the files when memory
// holds no match.
void clear_pending_update(AppState& state) {
  delete_pending_update_files();
  (void)state.pending_update.with([](std::optional<PendingUpdate>& pending) { pending.reset(); });
}

void emit_update_status(framework::AppHandle& app, const UpdateStatus& status) {
  try {
    app.emit(kStatusEvent, to_json(status));
  } catch (const std::exception&) {
    // An event that cannot be sent changes nothing.
  }
}

UpdateStatus set_update_status(framework::AppHandle& app, AppState& state, UpdateStatus status) {
  (void)state.update_status.with([&](UpdateStatus& stored) { stored = status; });
  // Sent after storing, so a listener that answers the event with get_update_status finds this
  // status or a later one.
  emit_update_status(app, status);
  return status;
}

UpdateStatus get_update_status(AppState& state, const UpdateConfig& config, const std::string& version) {
  auto copy = state.update_status.with([](const UpdateStatus& stored) { return stored; });
  // Without a readable stored status, a fresh one is built whose support flag comes from the
  // configuration.
  UpdateStatus status = copy ? std::move(*copy) : initial_status(updates_supported(config));
  // Fills in the version on the copy only; the stored status stays unchanged.
  if (status.current_version.empty()) status.current_version = version;
  return status;
}

UpdateStatus check_updates(framework::AppHandle& app, AppState& state, const UpdateConfig& config,
                           const std::string& version) {
  set_update_status(app, state, status_of("checking", version, std::string(message::kChecking)));

  const auto checker = prepare_checker(config);
  if (!checker) {
    // Carries no checked_at, since no manifest was requested.
    UpdateStatus unavailable = status_of("unavailable", version, message::unavailable(checker.error()));
    unavailable.is_update_supported = false;
    return set_update_status(app, state, std::move(unavailable));
  }

  const auto running = parse_semver(version);
  // A running version that does not parse becomes an ordinary failed result, so it takes the same
  // error path as a failed request.
  const auto found = running ? check_release(*checker, *running)
                             : Result<std::optional<ReleaseManifest>>(
                                   fail("The running version is not a semantic version: " + version));
  // Taken after the request has ended, and reported for failed checks too.
  const std::string checked_at = checked_at_text(std::chrono::system_clock::now());
  if (!found) {
    UpdateStatus failed = status_of("error", version, message::check_failed(found.error()));
    failed.checked_at = checked_at;
    return set_update_status(app, state, std::move(failed));
  }
  if (!*found) {
    // With nothing newer published, an archive from an earlier download has no release to belong
    // to, so both copies go.
    clear_pending_update(state);
    UpdateStatus current = status_of("up-to-date", version, std::string(message::kUpToDate));
    current.checked_at = checked_at;
    return set_update_status(app, state, std::move(current));
  }

  const ReleaseManifest& manifest = **found;
  // Stored before the final status is sent, so a download started in response to that event finds
  // the release. The date is kept as published and is parsed only for display.
  const AvailableUpdate release{.version = manifest.version,
                                .notes = manifest.notes,
                                .date = manifest.pub_date,
                                .download_url = manifest.url,
                                .signature = manifest.signature,
                                .request_headers = {}};
  (void)state.available_update.with([&](std::optional<AvailableUpdate>& stored) { stored = release; });

  UpdateStatus status = available_status(release, version, checked_at);
  // The copy in memory was verified when it arrived; the one on disk is
  // verified again, since anything may have changed it since.
  if (memory_holds(state, release.version) || disk_holds_verified(*checker, release)) {
    status.state = "downloaded";
    status.download_progress_percent = 100.0;
    status.downloaded_version = release.version;
    status.message = message::downloaded(release.version);
  } else {
    // Reached when nothing is pending, when the pending archive is for another version, or when
    // the file on disk does not verify. A pending 1.1.0 is dropped once 1.2.0 is the release
    // found.
    clear_pending_update(state);
  }
  return set_update_status(app, state, std::move(status));
}

Result<UpdateStatus> download_update(framework::AppHandle& app, AppState& state, const UpdateConfig& config,
                                     const std::string& version) {
  // Works on a copy, so a check that replaces the stored release meanwhile cannot mix two releases
  // in one download.
  const auto copy = state.available_update.with([](const std::optional<AvailableUpdate>& stored) { return stored; });
  if (!copy || !*copy) return fail(std::string(error::kNoUpdateToDownload));
  const AvailableUpdate release = std::move(**copy);
  const std::string& v = release.version;

  const auto downloading = [&](double percent, std::string message) {
    UpdateStatus status = status_of("downloading", version, std::move(message));
    status.download_progress_percent = percent;
    status.available_version = v;
    return status;
  };
  set_update_status(app, state, downloading(0, message::downloading(v)));

  std::uint64_t received = 0;
  const auto checker = prepare_checker(config);
  // When prepare_checker fails, its error is put into the same result, so both failures share the
  // recovery below.
  auto archive = checker ? download_release(*checker, release,
                                            [&](std::uint64_t piece, std::optional<std::uint64_t> declared) {
                                              received += piece;
                                              // 3 MB received of a declared 12 MB gives 25.0. With
                                              // an unknown or zero length the percent stays 0,
                                              // which also avoids dividing by zero.
                                              const double percent =
                                                  declared && *declared != 0
                                                      ? static_cast<double>(received) / static_cast<double>(*declared) * 100.0
                                                      : 0.0;
                                              // Progress is sent but not stored, so
                                              // get_update_status still reports 0 percent while a
                                              // download runs.
                                              emit_update_status(app, downloading(percent, message::download_progress(v, percent)));
                                            })
                         : Result<std::vector<std::uint8_t>>(fail(checker.error()));
  if (!archive) {
    // Leave a status the interface can offer the download again from.
    set_update_status(app, state, available_status(release, version, std::nullopt));
    return fail(archive.error());
  }

  // Has to come before the next step, which moves the bytes out of archive and into
  // pending_update.
  write_pending_update_files(v, *archive);
  (void)state.pending_update.with(
      [&](std::optional<PendingUpdate>& pending) { pending = PendingUpdate{v, std::move(*archive)}; });

  UpdateStatus done = status_of("downloaded", version, message::downloaded(v));
  done.download_progress_percent = 100.0;
  done.available_version = v;
  done.downloaded_version = v;
  return set_update_status(app, state, std::move(done));
}

Status install_update(framework::AppHandle& app, AppState& state, const UpdateConfig& config) {
  // One install at a time: a second one waits, then finds nothing pending.
  static std::mutex installing;
  std::lock_guard lock(installing);
  const auto copy = state.available_update.with([](const std::optional<AvailableUpdate>& stored) { return stored; });
  if (!copy || !*copy) return fail(std::string(error::kNoUpdateToInstall));
  const AvailableUpdate release = std::move(**copy);
  // The version must equal that of the release found last. If a later check found a newer one, the
  // earlier archive does not count as downloaded.
  const auto archive = pending_archive(state, release.version);
  if (!archive) return fail(std::string(error::kNotDownloaded));

  // Checked again right before unpacking: the bytes may come from a file
  // anything could have changed since the download. The install folder is
  // checked again too: it is what the swap replaces.
  const auto installed = [&]() -> Status {
    // A failure in these steps returns from the lambda only, so each one reaches the single place
    // below that logs it.
    const Checker checker = VORLANE_TRY(prepare_checker(config));
    VORLANE_TRY(verify_archive(checker.key, release.signature, *archive));
    return install_archive(config.install_root, release.version, *archive);
  }();
  if (!installed) {
    kLog.error(error::install_failed(installed.error()));
    // The pending archive is kept on failure, so the install can be tried again without another
    // download.
    return fail(installed.error());
  }
  (void)state.pending_update.with([](std::optional<PendingUpdate>& pending) { pending.reset(); });
  delete_pending_update_files();
  // Every connection closes before the new program opens the same database.
  app.request_restart([pool = state.db_pool, restart = config.restart] {
    // The pool and the restart function are captured by value, so this can run after
    // install_update has returned and its references are gone.
    if (pool) pool->close(std::chrono::seconds(5));
    // The restart function may be empty, as app_update_config leaves it; then nothing is started
    // here.
    if (restart) restart();
  });
  return {};
}

}  // namespace vorlane::update_service
