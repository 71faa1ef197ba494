/*
 * Turns files that come from a panel, a drop or the system's open-with into registered sources,
 * and picks, creates and reveals folders. The three source entry points differ in how strict they
 * are, but each ends by recording what was registered as recent and returning those records as
 * JSON. Folders go through `state.output_directories`: picking or creating one adds its canonical
 * path, and creating a subfolder first requires a parent that validates against that set.
 * Revealing a path consults the same set, then the source registry, then the general user-path
 * rule.
 */
#include "commands/files.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unordered_set>

#include "base/file_names.h"
#include "base/log.h"
#include "base/os_error.h"
#include "commands/recents.h"
#include "commands/settings.h"
#include "commands/user_path.h"
#include "platform/desktop_open.h"
#include "state/output_directories.h"

namespace vorlane::commands {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::commands::files"};

framework::FileFilter pdf_filter() { return {.name = "PDF Documents", .extensions = {"pdf"}}; }

framework::FileFilter image_filter() {
  return {.name = "Images", .extensions = {kImageExtensions.begin(), kImageExtensions.end()}};
}

// Exact repeats go; the first of each stays, in order.
std::vector<std::string> without_repeats(std::vector<std::string> paths) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> kept;
  // `insert` is handed an lvalue and so copies the string into the set, which leaves `path` intact
  // for the move. For a, b, a the result is a, b.
  for (auto& path : paths)
    if (seen.insert(path).second) kept.push_back(std::move(path));
  return kept;
}

}  // namespace

// Any value other than "pdf" or "image", the empty string included, gives the combined filter
// followed by the two single ones.
std::vector<framework::FileFilter> source_filters(std::string_view accept) {
  if (accept == "pdf") return {pdf_filter()};
  if (accept == "image") return {image_filter()};
  // A GTK panel shows one filter at a time: the first one takes every allowed
  // type, as a panel that shows them all at once would.
  framework::FileFilter both{.name = "PDFs and images", .extensions = pdf_filter().extensions};
  for (auto& extension : image_filter().extensions) both.extensions.push_back(std::move(extension));
  return {std::move(both), pdf_filter(), image_filter()};
}

// One bad path doesn't stop the rest: three paths with a failing second one give two records and
// one error, both lists in input order. The caller decides whether that counts as failure.
PathRegistration register_paths_as_sources(AppState& state, std::span<const std::string> paths, UserPathRule rule) {
  PathRegistration out;
  for (const auto& path : paths) {
    auto record = register_existing_path(state, path, rule);
    if (record)
      out.records.push_back(std::move(*record));
    else
      out.errors.push_back(std::move(record).error());
  }
  return out;
}

std::string join_errors(std::span<const std::string> errors) {
  std::string joined;
  for (const auto& error : errors) {
    // The separator goes in only once there is text before it, so "a" and "b" become "a; b" and an
    // empty list gives an empty string.
    if (!joined.empty()) joined += "; ";
    joined += error;
  }
  return joined;
}

// An absent `accept` is treated as the empty string and so offers all three filters. When a path
// fails, the function returns before the recents are touched.
Result<Json> pick_sources(AppState& state, framework::AppHandle& app, const std::optional<std::string>& accept) {
  const framework::FilePanel panel{.filters = source_filters(accept.value_or("")), .multiple = true};
  const auto chosen = VORLANE_TRY(app.show_file_panel(panel));
  std::vector<RegisteredSourceRecord> records;
  // The user chose these in the system's own panel: no existence test and no
  // user-path rule, and the first failure ends the pick.
  for (const auto& path : chosen) records.push_back(VORLANE_TRY(register_source(state, path)));
  record_recent_source(*state.db_pool, records);
  return registered_sources_to_json(records);
}

// Fails only when there were errors and not one path registered. With a mix, the registered ones
// are returned as a success; an empty input gives an empty result, not an error.
Result<Json> register_dropped_paths(AppState& state, std::span<const std::string> paths) {
  auto registered = register_paths_as_sources(state, paths, UserPathRule::applied);
  if (registered.records.empty() && !registered.errors.empty())
    return fail("No valid files could be registered. Errors: " + join_errors(registered.errors));
  record_recent_source(*state.db_pool, registered.records);
  return registered_sources_to_json(registered.records);
}

Result<Json> drain_open_files(AppState& state) {
  // Swapping in an empty list inside the callback takes the waiting paths exactly once, and
  // registration then runs after the callback has ended. A failure further down doesn't put them
  // back.
  auto taken = VORLANE_TRY(state.pending_open_paths.with([](std::vector<std::string>& waiting) {
    return std::exchange(waiting, {});
  }));
  if (taken.empty()) return Json::array();
  const auto paths = without_repeats(std::move(taken));
  auto registered = register_paths_as_sources(state, paths, UserPathRule::not_applied);
  if (registered.records.empty() && !registered.errors.empty())
    return fail("Could not open file. " + join_errors(registered.errors));
  record_recent_source(*state.db_pool, registered.records);
  kLog.info("OS open-with: registered " + std::to_string(registered.records.size()) + " source(s)");
  return registered_sources_to_json(registered.records);
}

}  // namespace vorlane::commands

namespace vorlane::commands {
namespace fs = std::filesystem;
namespace {

constexpr int kMaxSubfolderNumber = 10000;

// Allowed when it is a registered source's file or the folder holding one.
Result<bool> names_registered_source(AppState& state, const fs::path& path) {
  // The match is on the whole path: with a source at /a/b/c.pdf, both /a/b/c.pdf and /a/b pass,
  // while /a and /a/b/d.pdf do not.
  return state.source_registry.with([&](const SourceRegistry& registry) {
    for (const auto& record : registry) {
      const fs::path file(record.file_path);
      if (path == file || path == file.parent_path()) return true;
    }
    return false;
  });
}

// The stored start folder when it still is a folder; never a reason to fail.
std::string export_start_folder() {
  const auto stored = read_setting_text("last_export_directory");
  if (!stored || stored->empty()) return {};
  std::error_code error;
  // The overload taking an error code returns false instead of throwing, so an unreadable or
  // deleted folder just gives an empty start folder.
  return fs::is_directory(*stored, error) ? *stored : std::string();
}

}  // namespace

Result<Json> pick_directory(AppState& state, framework::AppHandle& app) {
  const framework::FilePanel panel{.target = framework::FilePanel::Target::folder,
                                   .title = "Choose export folder",
                                   .start_folder = export_start_folder()};
  const auto chosen = VORLANE_TRY(app.show_file_panel(panel));
  // An empty choice is not an error: the caller gets JSON null and no folder is registered.
  if (chosen.empty()) return Json(nullptr);
  std::error_code error;
  const fs::path canonical = fs::canonical(fs::path(chosen.front()), error);
  // A name typed into the dialog's location field comes back whether or not
  // it exists; a typo must not make folders, so it is named instead.
  if (error == std::errc::no_such_file_or_directory)
    return fail("The folder " + fs::path(chosen.front()).lexically_normal().string() + " does not exist.");
  if (error) return fail(os_error_text(error));
  VORLANE_TRY(register_output_directory(state.output_directories, canonical));
  return Json(canonical.string());
}

// Creates a new folder under an already accepted parent and returns its canonical path. If "Out"
// and "Out-1" exist, the result is "Out-2"; an existing folder is never reused, even when empty.
Result<std::string> create_output_subfolder(AppState& state, std::string_view parent_dir, std::string_view name) {
  const fs::path parent = VORLANE_TRY(validate_output_directory(state.output_directories, parent_dir));
  const std::string cleaned = VORLANE_TRY(sanitize_file_name(name));
  for (int n = 0; n <= kMaxSubfolderNumber; ++n) {
    const fs::path candidate = parent / (n == 0 ? cleaned : cleaned + "-" + std::to_string(n));
    // One call that fails on any existing entry, so no name is ever taken twice.
    if (::mkdir(candidate.c_str(), 0777) != 0) {
      // Only a name that is already taken moves on to the next number. Other errors, such as a
      // missing permission, would recur for every candidate, so they end the loop at once.
      if (errno == EEXIST) continue;
      return fail("Failed to create output folder: " + os_error_text(std::error_code(errno, std::generic_category())));
    }
    std::error_code error;
    // Registered in canonical form because `reveal_in_folder` resolves its path the same way
    // before comparing it with the set.
    const fs::path canonical = fs::canonical(candidate, error);
    if (error) return fail("Invalid output directory: " + os_error_text(error));
    VORLANE_TRY(register_output_directory(state.output_directories, canonical));
    return canonical.string();
  }
  return fail("Could not find an available output folder name.");
}

Status reveal_in_folder(AppState& state, std::string_view path) {
  std::error_code error;
  // Resolving comes before the checks, so links and ".." are judged by where they lead. It also
  // means a path that doesn't exist fails here.
  const fs::path canonical = fs::canonical(fs::path(path), error);
  if (error) return fail("Invalid path: " + os_error_text(error));
  // One lock at a time: the output folders, then the registry.
  bool allowed = VORLANE_TRY(state.output_directories.with(
      [&](const std::set<fs::path>& folders) { return is_inside_output_directory(folders, canonical); }));
  if (!allowed) allowed = VORLANE_TRY(names_registered_source(state, canonical));
  if (!allowed && !validate_user_path(canonical.native())) return fail("Cannot reveal that path from this app session.");
  return platform::reveal_in_finder(canonical);
}

// An unknown id or a vanished file is reported as a status, not an error: "success" for the file
// itself, "opened-parent" when only its folder could be shown, "missing" otherwise. Errors are
// left for a failing registry access or reveal call.
Result<Json> reveal_source_in_folder(AppState& state, std::string_view source_id) {
  const auto missing = Json{{"status", "missing"}};
  // The path is copied out of the callback, so the record pointer isn't used after it and the file
  // system calls run outside it.
  const auto file = VORLANE_TRY(state.source_registry.with([&](const SourceRegistry& registry) -> std::optional<fs::path> {
    const auto* record = registry.find(source_id);
    if (!record) return std::nullopt;
    return fs::path(record->file_path);
  }));
  if (!file) return missing;
  std::error_code error;
  // The `status` call has to stand left of the `error` test, since it is what sets `error`. A file
  // whose status can't be read is handled like a missing one and falls through to its folder.
  if (fs::status(*file, error).type() != fs::file_type::not_found && !error) {
    VORLANE_TRY(platform::reveal_in_finder(*file));
    return Json{{"status", "success"}};
  }
  const fs::path parent = file->parent_path();
  // A bare file name has an empty parent, and the root directory is its own parent; neither leaves
  // a separate folder to open.
  if (parent.empty() || parent == *file) return missing;
  if (fs::status(parent, error).type() == fs::file_type::not_found || error) return missing;
  VORLANE_TRY(platform::reveal_in_finder(parent));
  return Json{{"status", "opened-parent"}};
}

}  // namespace vorlane::commands
