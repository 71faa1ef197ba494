/*
 * Reads and updates settings.json through the host process and in this process, checking the
 * answers, what the file then holds and the history tables a privacy switch may clear. The tables
 * of cases write a starting file, run one or two commands and compare with the defaults plus the
 * expected changes. Answers hold a value for each setting, while the file holds just the keys that
 * were written, so the two are compared separately. Later tests cover a failed clear, a failed
 * save, updates that overlap and reads made during an update.
 */
#include "commands/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "invoke_host.h"
#include "lib/database.h"
#include "lib/init_database.h"

namespace vorlane {
namespace {

namespace fs = std::filesystem;
using testing_support::run_invoke_host;
using testing_support::read_text;
using testing_support::TempHome;

// Every default, in the order the commands answer them.
const char* const kDefaults =
    R"({"theme":"system","sidebar_width":320,"files_panel_collapsed":false,)"
    R"("workspace_list_thumbnail_scale_percent":100,"workspace_thumbnail_resolution":"medium",)"
    R"("last_used_primary_export_action":"save-one-pdf","last_export_directory":null,"last_image_format":"png",)"
    R"("last_image_optimization_preset":"balanced","last_separate_files_as_zip":true,)"
    R"("last_strip_document_metadata":false,"hide_projects":true,"hide_recent_files":true,"hide_saved_files":true,)"
    R"("organize_page_view":"grid","navigator_view":"files","workspace_grid_column_count_preference":"auto",)"
    R"("last_web_export_preferences":{"output_kind":"one-pdf","scope":"included","separate_files_format":"pdf",)"
    R"("strategy":"individual-pages","custom_ranges":""}})";

// The defaults with `changes` put in place, keeping the answer's key order.
std::string settings_with(const char* changes) {
  // The defaults set the order: assigning to a key that is there leaves it in place, and a new key
  // would go to the end. Values are replaced whole, so a change to the export preferences has to
  // spell out all five members.
  Json settings = Json::parse(kDefaults);
  const Json parsed = Json::parse(changes);
  for (const auto& [key, value] : parsed.items()) settings[key] = value;
  return settings.dump();
}

fs::path settings_file(const TempHome& home) { return home.data_folder() / "settings.json"; }

void write_settings(const TempHome& home, const std::optional<std::string>& text) {
  // No value means no file at all, while an empty text writes an empty file; both are cases of
  // their own.
  if (!text) return;
  fs::create_directories(home.data_folder());
  std::ofstream(settings_file(home), std::ios::binary) << *text;
}

// The file as a key-sorted text: member order has no meaning there, but the
// JSON types do (-5 and -5.0 differ).
std::string stored_settings(const TempHome& home) {
  // nlohmann::json keeps object keys sorted, so two texts with the same members in another order
  // come out the same.
  return nlohmann::json::parse(read_text(settings_file(home))).dump();
}
// Puts an expected text through the same parse and dump, so it can be compared with
// stored_settings.
std::string sorted(const char* json) { return nlohmann::json::parse(json).dump(); }

// Searches the data folder for names containing .tmp-. The folder has to exist, since the iterator
// throws when it can't open it.
std::vector<std::string> leftover_temporary_files(const TempHome& home) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(home.data_folder()))
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) names.push_back(entry.path().filename());
  return names;
}

// The patch is parsed from text, so the form of a number is kept: 320.0 stays a floating-point
// value and 320 an integer.
Json update(const char* patch) { return Json{{"cmd", "update_settings"}, {"args", {{"patch", Json::parse(patch)}}}}; }
Json get() { return Json{{"cmd", "get_settings"}}; }

// Counts per history table. Zeros are the cleared state, and count_rows uses -1 for a table it
// could not read.
struct Rows {
  std::int64_t recent_sources = 0, recent_jobs = 0, workspaces = 0;
  bool operator==(const Rows&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rows& rows) {
  return out << "{sources " << rows.recent_sources << ", jobs " << rows.recent_jobs << ", workspaces "
             << rows.workspaces << "}";
}

// Has to match what seed_history inserts: two sources, two jobs, one workspace.
constexpr Rows kSeeded{2, 2, 1};

// Two recent files, two exports and one saved workspace, in a migrated
// workbench.db; `extra_sql` runs afterwards.
void seed_history(const TempHome& home, std::string_view extra_sql = "") {
  fs::create_directories(home.data_folder());
  auto pool = init_database(home.database_file());
  ASSERT_TRUE(pool) << pool.error();
  auto connection = (*pool)->acquire();
  ASSERT_TRUE(connection) << connection.error();
  const Status seeded = (*connection)->execute_script(R"(
      INSERT INTO recent_sources (file_path, file_name, file_kind, size_bytes, opened_at)
        VALUES ('/home/u/a.pdf', 'a.pdf', 'pdf', 10, 1), ('/home/u/b.png', 'b.png', 'image', 20, 2);
      INSERT INTO recent_jobs (id, created_at, output_kind, output_name, output_path)
        VALUES ('j1', 1, 'pdf', 'a.pdf', '/home/u/out/a.pdf'), ('j2', 2, 'zip', 'b.zip', '/home/u/out/b.zip');
      INSERT INTO recent_workspaces (id, created_at, updated_at) VALUES ('w1', 1, 1);)");
  ASSERT_TRUE(seeded) << seeded.error();
  // Extra statements run once the rows are in place, so a trigger set here acts on the command
  // under test and not on the seeding.
  if (extra_sql.empty()) return;
  const Status extra = (*connection)->execute_script(extra_sql);
  ASSERT_TRUE(extra) << extra.error();
}

Rows count_rows(const TempHome& home) {
  auto connection = db::Connection::open(home.database_file());
  EXPECT_TRUE(connection) << connection.error();
  if (!connection) return {};
  const auto count = [&](std::string_view table) -> std::int64_t {
    auto statement = connection->prepare("SELECT count(*) FROM " + std::string(table));
    // A query that fails or has no row must not look like an empty table. Minus one can't equal an
    // expected count.
    if (!statement || !*statement->step()) return -1;
    return statement->int64(0);
  };
  return {count("recent_sources"), count("recent_jobs"), count("recent_workspaces")};
}

// ---- reading the file ----

struct StoredCase {
  // Also becomes the test's name, so it may hold letters, digits and underscores and has to be
  // unique in the table.
  const char* name;
  std::optional<std::string> file;  // nullopt: no settings.json
  const char* answer_changes;       // over the defaults
};

void PrintTo(const StoredCase& c, std::ostream* out) { *out << c.name; }

class StoredFile : public testing::TestWithParam<StoredCase> {};

TEST_P(StoredFile, ReadsEveryKeyByItsRule) {
  TempHome home;
  write_settings(home, GetParam().file);
  // One read in a new host, so the answer comes from the file and not from a value kept in memory.
  const auto run = run_invoke_host(home, {get()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 1u);
  // The compared texts include key order and number form, so a value in the wrong place or a 5.0
  // for a 5 fails.
  EXPECT_EQ(run.lines[0].dump(), (Json{{"ok", Json::parse(settings_with(GetParam().answer_changes))}}.dump()));
}

// A file that is empty, cut short or not an object answers all defaults. A value of the wrong type
// gives that key's default, but texts are taken as they are, even an unknown theme. Integers have
// to be written as integers within 64 bits: 400.0 and 3e2 fall back, 9223372036854775807 is kept
// and one more falls back. The preferences are read member by member: strategy 7 becomes
// individual-pages while scope and custom_ranges stay, and the unknown extra is left out of the
// answer.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredFile,
    testing::Values(
        StoredCase{"absent", std::nullopt, "{}"},
        StoredCase{"cut_short", R"({"theme": "dark")", "{}"},
        StoredCase{"empty_file", "", "{}"},
        StoredCase{"not_an_object", R"(["dark"])", "{}"},
        StoredCase{"wrong_type_for_every_key",
                   R"({"theme":3,"sidebar_width":"wide","files_panel_collapsed":"yes",)"
                   R"("workspace_list_thumbnail_scale_percent":true,"workspace_thumbnail_resolution":null,)"
                   R"("last_used_primary_export_action":{},"last_export_directory":5,"last_image_format":false,)"
                   R"("last_image_optimization_preset":[],"last_separate_files_as_zip":0,)"
                   R"("last_strip_document_metadata":"true","hide_projects":null,"hide_recent_files":1,)"
                   R"("hide_saved_files":"no","organize_page_view":1.5,"navigator_view":["pages"],)"
                   R"("workspace_grid_column_count_preference":4,"last_web_export_preferences":"one-pdf"})",
                   "{}"},
        // Written in another order than the answer's; texts are not checked against known values.
        StoredCase{"stored_values_in_table_order",
                   R"({"last_web_export_preferences":{"custom_ranges":"1-3","strategy":"custom-ranges",)"
                   R"("separate_files_format":"jpeg","scope":"selected","output_kind":"separate-files"},)"
                   R"("hide_saved_files":false,"hide_recent_files":false,"hide_projects":false,"theme":"neon",)"
                   R"("sidebar_width":280,"files_panel_collapsed":true,"workspace_list_thumbnail_scale_percent":85,)"
                   R"("workspace_thumbnail_resolution":"high",)"
                   R"("last_used_primary_export_action":"create-separate-pdfs",)"
                   R"("last_export_directory":"/home/u/out","last_image_format":"jpeg",)"
                   R"("last_image_optimization_preset":"detail","last_separate_files_as_zip":false,)"
                   R"("last_strip_document_metadata":true,"organize_page_view":"list","navigator_view":"pages",)"
                   R"("workspace_grid_column_count_preference":"4"})",
                   R"({"theme":"neon","sidebar_width":280,"files_panel_collapsed":true,)"
                   R"("workspace_list_thumbnail_scale_percent":85,"workspace_thumbnail_resolution":"high",)"
                   R"("last_used_primary_export_action":"create-separate-pdfs","last_export_directory":"/home/u/out",)"
                   R"("last_image_format":"jpeg","last_image_optimization_preset":"detail",)"
                   R"("last_separate_files_as_zip":false,"last_strip_document_metadata":true,"hide_projects":false,)"
                   R"("hide_recent_files":false,"hide_saved_files":false,"organize_page_view":"list",)"
                   R"("navigator_view":"pages","workspace_grid_column_count_preference":"4",)"
                   R"("last_web_export_preferences":{"output_kind":"separate-files","scope":"selected",)"
                   R"("separate_files_format":"jpeg","strategy":"custom-ranges","custom_ranges":"1-3"}})"},
        StoredCase{"negative_and_zero_integers", R"({"sidebar_width":-5,"workspace_list_thumbnail_scale_percent":0})",
                   R"({"sidebar_width":-5,"workspace_list_thumbnail_scale_percent":0})"},
        StoredCase{"fraction", R"({"sidebar_width":320.5})", "{}"},
        StoredCase{"whole_number_with_point",
                   R"({"sidebar_width":400.0,"workspace_list_thumbnail_scale_percent":120.0})", "{}"},
        StoredCase{"exponent", R"({"sidebar_width":3e2,"workspace_list_thumbnail_scale_percent":9E1})", "{}"},
        StoredCase{"i64_limits",
                   R"({"sidebar_width":9223372036854775807,)"
                   R"("workspace_list_thumbnail_scale_percent":-9223372036854775808})",
                   R"({"sidebar_width":9223372036854775807,)"
                   R"("workspace_list_thumbnail_scale_percent":-9223372036854775808})"},
        StoredCase{"beyond_i64",
                   R"({"sidebar_width":9223372036854775808,)"
                   R"("workspace_list_thumbnail_scale_percent":18446744073709551616})",
                   "{}"},
        StoredCase{"below_i64", R"({"sidebar_width":-9223372036854775809})", "{}"},
        StoredCase{"export_preferences_read_member_by_member",
                   R"({"last_web_export_preferences":)"
                   R"({"scope":"selected","strategy":7,"custom_ranges":"2-4","extra":"x"}})",
                   R"({"last_web_export_preferences":{"output_kind":"one-pdf","scope":"selected",)"
                   R"("separate_files_format":"pdf","strategy":"individual-pages","custom_ranges":"2-4"}})"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- patches that apply ----

struct PatchCase {
  const char* name;
  std::optional<std::string> file;
  const char* patch;
  // The answer fills unwritten keys with defaults, whereas stored below lists just what the file
  // may hold. An unknown member of the file appears in stored and not here.
  const char* answer_changes;
  const char* stored;  // the whole file afterwards
};

void PrintTo(const PatchCase& c, std::ostream* out) { *out << c.name; }

class AppliedPatch : public testing::TestWithParam<PatchCase> {};

TEST_P(AppliedPatch, AnswersAndStores) {
  const auto& c = GetParam();
  TempHome home;
  write_settings(home, c.file);
  // Both commands go to one host: the update's own answer and a later read must agree.
  const auto run = run_invoke_host(home, {update(c.patch), get()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 2u);
  const std::string expected = Json{{"ok", Json::parse(settings_with(c.answer_changes))}}.dump();
  EXPECT_EQ(run.lines[0].dump(), expected);
  EXPECT_EQ(run.lines[1].dump(), expected);
  EXPECT_EQ(stored_settings(home), sorted(c.stored));
  // A save has to leave no temporary file beside the settings.
  EXPECT_EQ(leftover_temporary_files(home), std::vector<std::string>{});
}

// An empty patch still creates the file, as {}. A null or an unknown key in a patch changes
// nothing, while unknown members already in the file survive a save. A file that can't be parsed
// counts as empty and is replaced. Preferences are merged into the stored object: output_kind and
// extra stay, scope is added, zoom and the null strategy are dropped. A stored text in their place
// gives way to a new object with custom_ranges alone, and the answer fills in the other four
// members.
INSTANTIATE_TEST_SUITE_P(
    Table, AppliedPatch,
    testing::Values(
        PatchCase{"empty_patch_still_saves", std::nullopt, "{}", "{}", "{}"},
        PatchCase{"cut_short_file_is_replaced_by_the_written_keys", R"({"theme": "dark")",
                  R"({"navigator_view":"pages"})", R"({"navigator_view":"pages"})", R"({"navigator_view":"pages"})"},
        PatchCase{"unknown_members_of_the_file_are_kept", R"({"zoom":3,"theme":"dark"})",
                  R"({"navigator_view":"pages"})", R"({"theme":"dark","navigator_view":"pages"})",
                  R"({"zoom":3,"theme":"dark","navigator_view":"pages"})"},
        PatchCase{"null_and_unknown_keys_change_nothing", R"({"last_export_directory":"/srv/out"})",
                  R"({"last_export_directory":null,"zoom":3,"last_web_export_preferences":null})",
                  R"({"last_export_directory":"/srv/out"})", R"({"last_export_directory":"/srv/out"})"},
        PatchCase{"each_type_is_written_as_its_json_type", R"({"sidebar_width":"wide"})",
                  R"({"theme":"dark","sidebar_width":-5,"files_panel_collapsed":true,)"
                  R"("workspace_list_thumbnail_scale_percent":9223372036854775807,)"
                  R"("last_export_directory":"/srv/out","last_separate_files_as_zip":false,)"
                  R"("workspace_grid_column_count_preference":"4"})",
                  R"({"theme":"dark","sidebar_width":-5,"files_panel_collapsed":true,)"
                  R"("workspace_list_thumbnail_scale_percent":9223372036854775807,)"
                  R"("last_export_directory":"/srv/out","last_separate_files_as_zip":false,)"
                  R"("workspace_grid_column_count_preference":"4"})",
                  R"({"theme":"dark","sidebar_width":-5,"files_panel_collapsed":true,)"
                  R"("workspace_list_thumbnail_scale_percent":9223372036854775807,)"
                  R"("last_export_directory":"/srv/out","last_separate_files_as_zip":false,)"
                  R"("workspace_grid_column_count_preference":"4"})"},
        PatchCase{"preferences_merge_into_the_stored_object",
                  R"({"last_web_export_preferences":{"output_kind":"separate-files","extra":1}})",
                  R"({"last_web_export_preferences":{"scope":"selected","zoom":2,"strategy":null}})",
                  R"({"last_web_export_preferences":{"output_kind":"separate-files","scope":"selected",)"
                  R"("separate_files_format":"pdf","strategy":"individual-pages","custom_ranges":""}})",
                  R"({"last_web_export_preferences":{"output_kind":"separate-files","extra":1,"scope":"selected"}})"},
        PatchCase{"preferences_over_a_stored_non_object", R"({"last_web_export_preferences":"one-pdf"})",
                  R"({"last_web_export_preferences":{"custom_ranges":"2-4"}})",
                  R"({"last_web_export_preferences":{"output_kind":"one-pdf","scope":"included",)"
                  R"("separate_files_format":"pdf","strategy":"individual-pages","custom_ranges":"2-4"}})",
                  R"({"last_web_export_preferences":{"custom_ranges":"2-4"}})"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- patches that are refused ----

struct RefusedCase {
  const char* name;
  // The whole args object, not just the patch, so that a case can leave the patch out.
  const char* args;
  const char* error;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedPatch : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPatch, ChangesNothing) {
  TempHome home;
  // Both history switches start at false, so turning one on by mistake would empty its table and
  // show in the counts.
  const std::string before = R"({"theme":"light","hide_recent_files":false,"hide_saved_files":false})";
  write_settings(home, before);
  seed_history(home);
  const auto run =
      run_invoke_host(home, {Json{{"cmd", "update_settings"}, {"args", Json::parse(GetParam().args)}}, get()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0].dump(), (Json{{"error", GetParam().error}}.dump()));
  EXPECT_EQ(run.lines[1]["ok"]["theme"], "light");
  // Compared as text: even a rewrite with the same values would fail if it changed the layout.
  EXPECT_EQ(read_text(settings_file(home)), before);
  EXPECT_EQ(count_rows(home), kSeeded);
}

// The patch is checked before it has any effect, and a type error names what was found and what
// was wanted. An integer outside 64 bits is an invalid value, while 320.5, and also 320.0, is an
// invalid type. A bad member inside the preferences is reported under patch, not under its own
// name. In the last case the true for hide_recent_files is valid, yet the bad width stops the
// whole patch before the clear.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedPatch,
    testing::Values(
        RefusedCase{"missing", "{}", "command update_settings missing required key patch"},
        RefusedCase{"null", R"({"patch":null})",
                    "invalid args `patch` for command `update_settings`: invalid type: null, expected struct "
                    "AppSettingsPatch"},
        RefusedCase{"text", R"({"patch":"dark"})",
                    "invalid args `patch` for command `update_settings`: invalid type: string \"dark\", expected "
                    "struct AppSettingsPatch"},
        RefusedCase{"text_for_boolean", R"({"patch":{"hide_saved_files":"yes"}})",
                    "invalid args `patch` for command `update_settings`: invalid type: string \"yes\", expected a "
                    "boolean"},
        RefusedCase{"number_for_text", R"({"patch":{"theme":3}})",
                    "invalid args `patch` for command `update_settings`: invalid type: integer `3`, expected a string"},
        RefusedCase{"fraction_for_integer", R"({"patch":{"sidebar_width":320.5}})",
                    "invalid args `patch` for command `update_settings`: invalid type: floating point `320.5`, "
                    "expected i64"},
        RefusedCase{"whole_number_with_point_for_integer", R"({"patch":{"sidebar_width":320.0}})",
                    "invalid args `patch` for command `update_settings`: invalid type: floating point `320.0`, "
                    "expected i64"},
        RefusedCase{"beyond_i64", R"({"patch":{"workspace_list_thumbnail_scale_percent":9223372036854775808}})",
                    "invalid args `patch` for command `update_settings`: invalid value: integer "
                    "`9223372036854775808`, expected i64"},
        RefusedCase{"preferences_not_an_object", R"({"patch":{"last_web_export_preferences":["pdf"]}})",
                    "invalid args `patch` for command `update_settings`: invalid type: sequence, expected struct "
                    "WebExportPreferencesPatch"},
        RefusedCase{"preferences_member_not_text", R"({"patch":{"last_web_export_preferences":{"scope":true}}})",
                    "invalid args `patch` for command `update_settings`: invalid type: boolean `true`, expected a "
                    "string"},
        // The valid switch in it must neither be written nor clear anything.
        RefusedCase{"one_bad_value_among_good_ones",
                    R"({"patch":{"hide_recent_files":true,"theme":"dark","sidebar_width":"wide"}})",
                    "invalid args `patch` for command `update_settings`: invalid type: string \"wide\", expected i64"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- the privacy switches ----

struct SwitchCase {
  const char* name;
  std::optional<std::string> file;
  const char* patch;
  // In the order sources, jobs, workspaces: {0, 2, 1} means the recent files alone were cleared.
  Rows left;
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class HistorySwitch : public testing::TestWithParam<SwitchCase> {};

TEST_P(HistorySwitch, ClearsOnlyWhenTurnedOn) {
  TempHome home;
  write_settings(home, GetParam().file);
  seed_history(home);
  const auto run = run_invoke_host(home, {update(GetParam().patch)});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_TRUE(run.lines[0].contains("ok")) << run.lines[0].dump();
  EXPECT_EQ(count_rows(home), GetParam().left);
}

// All three switches are stored as false, the starting point a clear needs, because a switch that
// is absent already reads as on.
const std::string kBothOff = R"({"hide_recent_files":false,"hide_saved_files":false,"hide_projects":false})";

// A history table is cleared when its switch goes from a stored false to true. If the switch was
// true before, never written or not a boolean, it already read as on, so the patch turns nothing
// on and the rows stay. hide_projects clears nothing even on that change: the workspace remains.
// Turning switches off deletes nothing either.
INSTANTIATE_TEST_SUITE_P(
    Table, HistorySwitch,
    testing::Values(
        SwitchCase{"recent_files_on_from_off", kBothOff, R"({"hide_recent_files":true})", {0, 2, 1}},
        SwitchCase{"saved_files_on_from_off", kBothOff, R"({"hide_saved_files":true})", {2, 0, 1}},
        SwitchCase{"both_on_from_off", kBothOff, R"({"hide_recent_files":true,"hide_saved_files":true})", {0, 0, 1}},
        SwitchCase{"projects_on_keeps_workspaces", kBothOff, R"({"hide_projects":true})", kSeeded},
        SwitchCase{"on_again", R"({"hide_recent_files":true,"hide_saved_files":true})",
                   R"({"hide_recent_files":true,"hide_saved_files":true})", kSeeded},
        SwitchCase{"on_when_never_written", std::nullopt, R"({"hide_recent_files":true,"hide_saved_files":true})",
                   kSeeded},
        SwitchCase{"on_over_a_non_boolean", R"({"hide_recent_files":"off","hide_saved_files":0})",
                   R"({"hide_recent_files":true,"hide_saved_files":true})", kSeeded},
        SwitchCase{"turning_off", R"({"hide_recent_files":true})",
                   R"({"hide_recent_files":false,"hide_saved_files":false})", kSeeded}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(HistorySwitch, FailedClearOfRecentFilesKeepsTheExportHistoryAndTheFile) {
  TempHome home;
  write_settings(home, kBothOff);
  // The trigger makes SQLite abort a delete of a row in recent_sources, while recent_jobs could
  // still be emptied.
  seed_history(home, "CREATE TRIGGER keep_recent BEFORE DELETE ON recent_sources "
                     "BEGIN SELECT RAISE(ABORT, 'recent files are locked'); END;");
  const auto run = run_invoke_host(home, {update(R"({"hide_recent_files":true,"hide_saved_files":true})"), get()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0].dump(), R"({"error":"error returned from database: recent files are locked"})");
  // The exports stay too, although their switch was turned on in the same patch: the failure ends
  // the clearing for both.
  EXPECT_EQ(count_rows(home), kSeeded);
  // The error answer doesn't undo the save: the new switches are in the file, and the read that
  // follows sees them.
  EXPECT_EQ(stored_settings(home),
            sorted(R"({"hide_recent_files":true,"hide_saved_files":true,"hide_projects":false})"));
  EXPECT_EQ(run.lines[1]["ok"]["hide_saved_files"], true);
}

TEST(SettingsFile, FailedSaveAnswersTheSystemTextAndKeepsTheValueInMemory) {
  TempHome home;
  // A folder in the file's place: it reads as empty and every rename onto it fails.
  fs::create_directories(settings_file(home) / "occupied");
  // The read has to go to the same host, as the new theme exists in its memory alone.
  const auto run = run_invoke_host(home, {update(R"({"theme":"dark"})"), get()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), 2u);
  // Error 21 is the system's answer to renaming a file onto a folder.
  EXPECT_EQ(run.lines[0].dump(), (Json{{"error", "Is a directory (os error 21)"}}.dump()));
  EXPECT_EQ(run.lines[1]["ok"]["theme"], "dark");
  // The temporary file has to go even when the rename fails.
  EXPECT_EQ(leftover_temporary_files(home), std::vector<std::string>{});
  const std::string log = read_text(home.root() / "state" / "com.dralix.vorlane" / "logs" / "Vorlane.log");
  // The same text is logged, with the command's name before it.
  EXPECT_NE(log.find("update_settings failed: Is a directory (os error 21)"), std::string::npos) << log;
}

TEST(SettingsFile, ConcurrentUpdatesKeepEachOthersKeys) {
  // Each round runs five updates at once, each with its own key and its own
  // member of the export preferences, whose merge reads the stored object and
  // writes it back.
  const std::pair<const char*, const char*> owned[] = {
      {"theme", "output_kind"},
      {"navigator_view", "scope"},
      {"organize_page_view", "separate_files_format"},
      {"last_image_format", "strategy"},
      {"workspace_grid_column_count_preference", "custom_ranges"},
  };
  constexpr int kRounds = 8;
  // Five updates and two reads, so a round takes seven lines.
  constexpr std::size_t kLinesPerRound = std::size(owned) + 2;
  TempHome home;
  std::vector<Json> requests;
  std::vector<Json> expected;
  for (int round = 0; round < kRounds; ++round) {
    // A new value in each round, so a key left over from an earlier round would show.
    const std::string value = "round-" + std::to_string(round);
    Json changes = Json::object();
    // The default object comes first because settings_with replaces the preferences whole; the
    // loop then sets all five members, one per update.
    changes["last_web_export_preferences"] = Json::parse(kDefaults)["last_web_export_preferences"];
    for (const auto& [key, member] : owned) {
      // The async mark lets the host run these side by side, so an update that wrote back an old
      // copy of the file would lose another's key.
      requests.push_back({{"cmd", "update_settings"},
                          {"async", true},
                          {"args", {{"patch", {{key, value}, {"last_web_export_preferences", {{member, value}}}}}}}});
      changes[key] = value;
      changes["last_web_export_preferences"][member] = value;
    }
    // The host reads past a request only once everything before it has been
    // answered, so the second reading sees the whole round.
    requests.push_back(get());
    requests.push_back(get());
    expected.push_back(Json{{"ok", Json::parse(settings_with(changes.dump().c_str()))}});
  }
  const auto run = run_invoke_host(home, requests);
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  ASSERT_EQ(run.lines.size(), requests.size());
  for (const auto& line : run.lines) EXPECT_TRUE(line.contains("ok")) << line.dump();
  // The second read is the last line of its round: index 6 for round 0 and 55 for round 7 of the
  // 56 lines.
  for (int round = 0; round < kRounds; ++round)
    EXPECT_EQ(run.lines[(round + 1) * kLinesPerRound - 1].dump(), expected[round].dump()) << "round " << round;
  const Json& last = expected.back()["ok"];
  // The file holds just the keys and members the updates wrote, so the expected text is built from
  // those and not from the full answer.
  Json stored = Json::object();
  for (const auto& [key, member] : owned) {
    stored[key] = last[key];
    stored["last_web_export_preferences"][member] = last["last_web_export_preferences"][member];
  }
  EXPECT_EQ(stored_settings(home), sorted(stored.dump().c_str()));
}

// ---- the flag other families read ----

struct FlagCase {
  const char* name;
  std::optional<std::string> file;
  bool expected;
};

void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }

class SettingFlag : public testing::TestWithParam<FlagCase> {};

TEST_P(SettingFlag, OnlyAStoredBooleanCounts) {
  TempHome home;
  write_settings(home, GetParam().file);
  // No home is passed: the call runs in this process and has to find the folder of the TempHome
  // above, which must stay alive meanwhile.
  EXPECT_EQ(commands::read_setting_flag("hide_projects"), GetParam().expected);
  EXPECT_EQ(fs::exists(settings_file(home)), GetParam().file.has_value()) << "the flag reader never writes";
}

// A stored false is the one input here that gives false. The other seven cases read as true, so a
// damaged or missing setting keeps things hidden: the text "false" and the number 0 count as true
// as well.
INSTANTIATE_TEST_SUITE_P(Table, SettingFlag,
                         testing::Values(FlagCase{"absent_file", std::nullopt, true},
                                         FlagCase{"unparsable_file", R"({"hide_projects": false)", true},
                                         FlagCase{"key_missing", R"({"hide_saved_files":false})", true},
                                         FlagCase{"null", R"({"hide_projects":null})", true},
                                         FlagCase{"number", R"({"hide_projects":0})", true},
                                         FlagCase{"text", R"({"hide_projects":"false"})", true},
                                         FlagCase{"false", R"({"hide_projects":false})", false},
                                         FlagCase{"true", R"({"hide_projects":true})", true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SettingFlag, SeesAnUpdateWithoutARestart) {
  TempHome home;
  fs::create_directories(home.data_folder());
  auto pool = init_database(home.database_file());
  ASSERT_TRUE(pool) << pool.error();
  AppState state(*pool);
  // Nothing is stored yet, so the flag starts from its default, true.
  EXPECT_TRUE(commands::read_setting_flag("hide_saved_files"));
  // False goes first so that both rounds change the value; a flag remembered from before would
  // fail.
  for (const bool value : {false, true}) {
    const auto patch = commands::parse_settings_patch(Json{{"hide_saved_files", value}});
    ASSERT_TRUE(patch) << patch.error();
    const auto updated = commands::update_settings(state, *patch);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(commands::read_setting_flag("hide_saved_files"), value);
  }
}

TEST(SettingsUpdate, AReadSeesAPatchWholeOrNotAtAll) {
  TempHome home;
  fs::create_directories(home.data_folder());
  auto pool = init_database(home.database_file());
  ASSERT_TRUE(pool) << pool.error();
  AppState state(*pool);
  // Two patches of the same eight keys; every answer must hold one of them.
  const auto patch = [](bool on) {
    return *commands::parse_settings_patch(Json{
        {"theme", on ? "dark" : "light"}, {"sidebar_width", on ? 400 : 300}, {"files_panel_collapsed", on},
        {"workspace_list_thumbnail_scale_percent", on ? 150 : 50}, {"workspace_thumbnail_resolution", on ? "high" : "low"},
        {"last_image_format", on ? "jpeg" : "png"}, {"last_separate_files_as_zip", on}, {"organize_page_view", on ? "list" : "grid"}});
  };
  // One result per key of the patch, in the same order; a key added to one list has to be added to
  // the other, or a torn read of it goes unseen.
  const auto is_on = [](const Json& s) {
    return std::vector<bool>{s["theme"] == "dark", s["sidebar_width"] == 400, s["files_panel_collapsed"] == true,
                             s["workspace_list_thumbnail_scale_percent"] == 150, s["workspace_thumbnail_resolution"] == "high",
                             s["last_image_format"] == "jpeg", s["last_separate_files_as_zip"] == true,
                             s["organize_page_view"] == "list"};
  };
  // All eight keys are stored before reading starts. From the defaults a read would look mixed:
  // last_separate_files_as_zip is true there, like the on patch, while the theme is system and
  // counts as off.
  ASSERT_TRUE(commands::update_settings(state, patch(false)));
  const auto patches = std::array{patch(false), patch(true)};
  std::atomic<bool> done = false;
  std::thread writer([&] {
    // Even rounds write the off patch and odd ones the on patch, so from the second round on the
    // values flip each time.
    for (int i = 0; i < 300; ++i) (void)commands::update_settings(state, patches[i % 2]);
    done = true;
  });
  int reads = 0, mixed = 0;
  while (!done) {
    const auto settings = commands::get_settings();
    ASSERT_TRUE(settings) << settings.error();
    const auto flags = is_on(*settings);
    ++reads;
    // A whole patch makes all eight flags equal to the first, so the count is 8. Seven equal and
    // one different gives 7 or 1, and the read counts as mixed.
    mixed += std::ranges::count(flags, flags.front()) != static_cast<long>(flags.size());
  }
  // The writer uses state, patches and done by reference, so it has to end before they go out of
  // scope.
  writer.join();
  EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
}

}  // namespace
}  // namespace vorlane
