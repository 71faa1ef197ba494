/*
 * Reads and patches the settings kept in settings.json, driven by one table that gives each key
 * its type and default. Reading is lenient: a missing or mistyped stored value is answered with
 * its default and left as it is in the file. Patching is strict: the whole patch is type-checked
 * before any of it reaches the store. An update then runs under one lock, changing the store in a
 * single step, saving it, and only then deleting recorded history if a privacy switch has just
 * turned on. The single-key readers at the end go straight to the store and don't use the table's
 * defaults.
 */
#include "commands/settings.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <set>

#include "base/log.h"
#include "commands/recents.h"
#include "framework/store.h"
#include "lib/arguments.h"
#include "lib/database.h"
#include "platform/folders.h"

namespace vorlane::commands {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::commands::settings"};

enum class Kind {
  text,
  optional_text,  // text or null; nothing writes null back
  integer,        // signed 64-bit
  boolean,
};

// One row of the table. Only the default that matches kind is read; an optional_text row has none
// and falls back to null.
struct Setting {
  std::string_view key;
  Kind kind;
  std::string_view text = {};
  std::int64_t integer = 0;
  bool boolean = false;
};

// Keys 1 to 17 in the order they are answered and applied; key 18 is the
// object below.
constexpr Setting kSettings[] = {
    {.key = "theme", .kind = Kind::text, .text = "system"},
    {.key = "sidebar_width", .kind = Kind::integer, .integer = 320},
    {.key = "files_panel_collapsed", .kind = Kind::boolean, .boolean = false},
    {.key = "workspace_list_thumbnail_scale_percent", .kind = Kind::integer, .integer = 100},
    {.key = "workspace_thumbnail_resolution", .kind = Kind::text, .text = "medium"},
    {.key = "last_used_primary_export_action", .kind = Kind::text, .text = "save-one-pdf"},
    {.key = "last_export_directory", .kind = Kind::optional_text},
    {.key = "last_image_format", .kind = Kind::text, .text = "png"},
    {.key = "last_image_optimization_preset", .kind = Kind::text, .text = "balanced"},
    {.key = "last_separate_files_as_zip", .kind = Kind::boolean, .boolean = true},
    {.key = "last_strip_document_metadata", .kind = Kind::boolean, .boolean = false},
    // The privacy switches default to on, so a fresh installation records nothing.
    {.key = "hide_projects", .kind = Kind::boolean, .boolean = true},
    {.key = "hide_recent_files", .kind = Kind::boolean, .boolean = true},
    {.key = "hide_saved_files", .kind = Kind::boolean, .boolean = true},
    {.key = "organize_page_view", .kind = Kind::text, .text = "grid"},
    {.key = "navigator_view", .kind = Kind::text, .text = "files"},
    {.key = "workspace_grid_column_count_preference", .kind = Kind::text, .text = "auto"},
};

// Kept out of the table because its value is an object whose members are defaulted and patched one
// by one.
constexpr std::string_view kWebExportPreferences = "last_web_export_preferences";

struct Member {
  std::string_view key;
  std::string_view fallback;
};

constexpr Member kWebExportMembers[] = {
    {"output_kind", "one-pdf"},
    {"scope", "included"},
    {"separate_files_format", "pdf"},
    {"strategy", "individual-pages"},
    {"custom_ranges", ""},
};

// Serialises whole updates, so two of them never interleave their reads and
// writes (the merge of the export preferences would otherwise lose members).
std::mutex update_mutex;

// A JSON integer that fits i64. 320.0 and 3e2 are floats to the parser, so
// they do not count.
std::optional<std::int64_t> as_int64(const Json& value) {
  // Unsigned numbers come first because the parser's integer test is true for them too. Without
  // this branch 9223372036854775808 would wrap to a negative number instead of being turned down.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Answers null for a non-object as well as for a missing key, so a preferences value that is, say,
// a string reads as if no member were stored.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// Checks the type only, not the range or the wording. A stored sidebar_width of "400" is a string
// and reads as 320, while -5 is an integer and is answered as it stands.
Json read_value(const Setting& setting, const Json* stored) {
  switch (setting.kind) {
    case Kind::text:
      if (stored && stored->is_string()) return *stored;
      return std::string(setting.text);
    case Kind::optional_text:
      if (stored && stored->is_string()) return *stored;
      return nullptr;
    case Kind::integer:
      if (auto n = stored ? as_int64(*stored) : std::nullopt) return *n;
      return setting.integer;
    case Kind::boolean:
      if (stored && stored->is_boolean()) return *stored;
      return setting.boolean;
  }
  return nullptr;
}

// Builds the answer from the tables alone, so unknown stored keys are left out and each known key
// is present. is_on depends on that presence.
Json read_settings(const Json& stored) {
  Json settings = Json::object();
  for (const auto& setting : kSettings)
    settings[std::string(setting.key)] = read_value(setting, member(stored, setting.key));
  const Json* stored_preferences = member(stored, kWebExportPreferences);
  Json preferences = Json::object();
  for (const auto& m : kWebExportMembers) {
    const Json* value = stored_preferences ? member(*stored_preferences, m.key) : nullptr;
    preferences[std::string(m.key)] = value && value->is_string() ? *value : Json(std::string(m.fallback));
  }
  settings[std::string(kWebExportPreferences)] = std::move(preferences);
  return settings;
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + Arguments::describe(value) + ", expected " + std::string(expected);
}

Result<SettingValue> parse_value(const Setting& setting, const Json& value) {
  switch (setting.kind) {
    case Kind::text:
    case Kind::optional_text:
      if (!value.is_string()) return fail(invalid_type(value, "a string"));
      return value.get<std::string>();
    case Kind::integer:
      if (auto n = as_int64(value)) return *n;
      // Reached by whole numbers above the signed range, such as 9223372036854775808: the type is
      // right but the value isn't, hence a different message. A float such as 320.0 gets the type
      // error below.
      if (value.is_number_unsigned()) return fail("invalid value: " + Arguments::describe(value) + ", expected i64");
      return fail(invalid_type(value, "i64"));
    case Kind::boolean:
      if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
      return value.get<bool>();
  }
  return fail(invalid_type(value, "a setting"));
}

Result<std::shared_ptr<framework::JsonStore>> open_settings_store() {
  const auto folder = platform::app_data_folder();
  // A relative folder is refused because the file's location would then depend on the process's
  // working directory.
  if (folder.empty() || !folder.is_absolute()) return fail("unknown path");
  auto store = framework::JsonStore::open(folder / "settings.json");
  // Once used, the store stays open for the rest of the run, so a value whose
  // save failed is still held for the delayed save and the save at exit.
  static std::mutex kept_mutex;
  // Ordered by pointer, so opening a store that is already held adds nothing. The mutex is needed
  // because settings can be read from several threads at once.
  static std::set<std::shared_ptr<framework::JsonStore>> kept;
  std::lock_guard lock(kept_mutex);
  kept.insert(store);
  return store;
}

// at() throws on a missing key, so pass only a record made by read_settings and a key from its
// tables.
bool is_on(const Json& settings, std::string_view key) { return settings.at(std::string(key)) == Json(true); }

Status purge(AppState& state, std::string_view what, std::string_view sql) {
  auto connection = VORLANE_TRY(state.db_pool->acquire());
  const std::int64_t removed = VORLANE_TRY(connection->execute(sql));
  kLog.info("cleared " + std::to_string(removed) + " " + std::string(what));
  return {};
}

}  // namespace

// Answers nothing both when the patch doesn't mention the key and when its value isn't a boolean,
// so a comparison with true holds only for a switch explicitly set on.
std::optional<bool> AppSettingsPatch::flag(std::string_view key) const {
  const auto it = std::ranges::find(values, key, &std::pair<std::string_view, SettingValue>::first);
  if (it == values.end()) return std::nullopt;
  if (const bool* value = std::get_if<bool>(&it->second)) return *value;
  return std::nullopt;
}

// Walks the tables rather than the input, so unknown keys in the patch are ignored. The string
// views stored in the patch come from the static tables and stay valid after the JSON value is
// gone. The first bad value ends the reading, and no partial patch is answered.
Result<AppSettingsPatch> parse_settings_patch(const Json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "struct AppSettingsPatch"));
  AppSettingsPatch patch;
  for (const auto& setting : kSettings) {
    const Json* given = member(value, setting.key);
    if (!given || given->is_null()) continue;  // absent and null both leave the setting alone
    patch.values.emplace_back(setting.key, VORLANE_TRY(parse_value(setting, *given)));
  }
  const Json* preferences = member(value, kWebExportPreferences);
  if (!preferences || preferences->is_null()) return patch;
  if (!preferences->is_object()) return fail(invalid_type(*preferences, "struct WebExportPreferencesPatch"));
  // An empty object still engages the optional. The update then makes sure the stored preferences
  // are an object, without setting a member.
  auto& members = patch.web_export_preferences.emplace();
  for (const auto& m : kWebExportMembers) {
    const Json* given = member(*preferences, m.key);
    if (!given || given->is_null()) continue;
    if (!given->is_string()) return fail(invalid_type(*given, "a string"));
    members.emplace_back(m.key, given->get<std::string>());
  }
  return patch;
}

// Doesn't take update_mutex, so a read needn't wait for the saving and deleting of an update in
// progress.
Result<Json> get_settings() {
  const auto store = VORLANE_TRY(open_settings_store());
  return read_settings(store->entries());
}

Result<Json> update_settings(AppState& state, const AppSettingsPatch& patch) {
  std::lock_guard lock(update_mutex);
  const auto store = VORLANE_TRY(open_settings_store());
  // Must be read before the store changes, as the purge below compares old and new switches. The
  // defaults apply here too: a switch that was never stored counts as already on, so storing true
  // for it deletes nothing.
  const Json before = read_settings(store->entries());

  // One store step for the whole patch, so get_settings never answers half of it.
  store->update([&](Json& stored) {
    // The visit turns whichever type the variant holds into the matching JSON value, so a boolean
    // is stored as a boolean and not as text.
    for (const auto& [key, value] : patch.values)
      stored[std::string(key)] = std::visit([](const auto& v) { return Json(v); }, value);
    if (!patch.web_export_preferences) return;
    // Members the patch leaves out keep their stored values, unknown ones too.
    Json& preferences = stored[std::string(kWebExportPreferences)];
    // A missing or mistyped stored value is replaced by an empty object, since members can't be
    // set by name on a string or a number.
    if (!preferences.is_object()) preferences = Json::object();
    for (const auto& [key, text] : *patch.web_export_preferences) preferences[std::string(key)] = text;
  });
  // Saving comes before any deletion, so when the file can't be written the recorded history stays
  // untouched.
  if (auto saved = store->save(); !saved) {
    kLog.error("update_settings failed: " + saved.error());
    return fail(saved.error());
  }

  // Only the moment a switch turns on clears what was recorded; recent files
  // go first, and a failure there leaves the export history alone.
  const auto turned_on = [&](std::string_view key) { return patch.flag(key) == true && !is_on(before, key); };
  Status purged;
  // With hide_recent_files going from false to true the rows are deleted; from true to true, or
  // when the patch doesn't name it, nothing happens. The settings are already saved here, so a
  // failed delete answers an error with the new values in place.
  if (turned_on("hide_recent_files")) purged = purge(state, "recent files", kDeleteAllRecentSources);
  if (purged && turned_on("hide_saved_files")) purged = purge(state, "export history rows", "DELETE FROM recent_jobs");
  if (!purged) {
    kLog.error("update_settings failed: " + purged.error());
    return fail(purged.error());
  }
  return read_settings(store->entries());
}

// The fallback is true whatever the table says. A missing files_panel_collapsed would read as true
// here but as false from get_settings, so this suits only keys whose cautious side is true.
bool read_setting_flag(std::string_view key) {
  const auto store = open_settings_store();
  if (!store) return true;
  const auto value = (*store)->get(std::string(key));
  if (value && value->is_boolean()) return value->get<bool>();
  return true;
}

// Applies no default: a missing theme gives nothing here, where get_settings answers "system". The
// caller must supply its own fallback.
std::optional<std::string> read_setting_text(std::string_view key) {
  const auto store = open_settings_store();
  if (!store) return std::nullopt;
  const auto value = (*store)->get(std::string(key));
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

}  // namespace vorlane::commands
