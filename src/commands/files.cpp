#include "commands/files.h"

#include <unordered_set>

#include "base/log.h"
#include "commands/recents.h"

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
  for (auto& path : paths)
    if (seen.insert(path).second) kept.push_back(std::move(path));
  return kept;
}

}  // namespace

std::vector<framework::FileFilter> source_filters(std::string_view accept) {
  if (accept == "pdf") return {pdf_filter()};
  if (accept == "image") return {image_filter()};
  return {pdf_filter(), image_filter()};
}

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
    if (!joined.empty()) joined += "; ";
    joined += error;
  }
  return joined;
}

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

Result<Json> register_dropped_paths(AppState& state, std::span<const std::string> paths) {
  auto registered = register_paths_as_sources(state, paths, UserPathRule::applied);
  if (registered.records.empty() && !registered.errors.empty())
    return fail("No valid files could be registered. Errors: " + join_errors(registered.errors));
  record_recent_source(*state.db_pool, registered.records);
  return registered_sources_to_json(registered.records);
}

Result<Json> drain_open_files(AppState& state) {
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
