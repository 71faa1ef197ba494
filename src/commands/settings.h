#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "framework/json.h"
#include "state/app_state.h"

// The user's settings in settings.json: reading them with their defaults,
// patching them, and the privacy switches that other families consult.
namespace vorlane::commands {

using SettingValue = std::variant<std::string, std::int64_t, bool>;

// A checked partial update. Every value already has its key's JSON type; the
// keys are among the first 17 settings, in table order.
struct AppSettingsPatch {
  std::vector<std::pair<std::string_view, SettingValue>> values;
  // The members of last_web_export_preferences it sets, in member order.
  std::optional<std::vector<std::pair<std::string_view, std::string>>> web_export_preferences;

  // The boolean the patch sets for `key`, if any.
  std::optional<bool> flag(std::string_view key) const;
};

// Reads the `patch` argument strictly; the error is the reader's message
// ("invalid type: string \"x\", expected a boolean", ...).
Result<AppSettingsPatch> parse_settings_patch(const Json& value);

// The 18 settings as a snake_case record in table order, each by its read rule.
Result<Json> get_settings();

// Applies the patch, saves the file, deletes the recent files or the export
// history when their switch turns on, and answers the settings read back.
Result<Json> update_settings(AppState& state, const AppSettingsPatch& patch);

// A boolean key of the settings file (hide_projects, hide_recent_files,
// hide_saved_files). Anything but a stored boolean reads as true, the side
// that keeps no history. Read afresh on every call; never fails, never writes.
bool read_setting_flag(std::string_view key);

// The stored value of `key` when it is a JSON string; nothing when the file
// cannot be opened or the key is missing or of another type. Never writes.
std::optional<std::string> read_setting_text(std::string_view key);

}  // namespace vorlane::commands
