// The application's commands: one row each, with its execution mode. A row
// reads the command's arguments in declaration order and calls the family's
// plain function.
#include <chrono>
#include <thread>

#include "commands/app.h"
#include "commands/exports.h"
#include "commands/files.h"
#include "commands/filled_sources.h"
#include "commands/images.h"
#include "commands/logs.h"
#include "commands/print.h"
#include "commands/recents.h"
#include "commands/settings.h"
#include "commands/source_bytes.h"
#include "commands/source_previews.h"
#include "commands/sources.h"
#include "commands/storage.h"
#include "commands/workspaces.h"
#include "lib/app_context.h"
#include "lib/dispatch.h"
#include "lib/menu_state.h"
#include "lib/product_config.h"

namespace vorlane {
namespace {

using framework::ReplyBody;

// The build's three version numbers fill the first fields and the two text fields stay empty. The
// update commands that compare versions and get_app_info all take it from here, so they agree on
// what is running.
commands::PackageVersion running_version() {
  const ProductVersion v = product_version();
  return {v.major, v.minor, v.patch, "", ""};
}

// Needs neither arguments nor the app state, so it answers even where call.state() would fail.
Result<ReplyBody> get_app_info(const Call&) {
  return ReplyBody(commands::get_app_info(running_version(), kProductName, package_config()));
}

Result<ReplyBody> check_latest_version(const Call& call) {
  // Without a managed configuration there is simply nothing to ask.
  const auto update = call.app().state<update_service::UpdateConfig>();
  // The default configuration is the same fallback update_config_of makes. This row does not ask
  // for the app state, so it does not depend on call.state() succeeding as the other update
  // commands do.
  return ReplyBody(commands::check_latest_version(update ? *update : update_service::UpdateConfig{}, package_config(),
                                                  running_version()));
}

// The registered update configuration; without one, a build that cannot update.
update_service::UpdateConfig update_config_of(const Call& call) {
  // The configuration is looked up by its type, and its absence is not an error. The result is
  // returned by value, so a caller gets a complete configuration either way and need not test for
  // a missing one.
  const auto update = call.app().state<update_service::UpdateConfig>();
  return update ? *update : update_service::UpdateConfig{};
}

// The state lookup is the one early return here. The status itself is passed on without
// VORLANE_TRY, so a build that cannot update is described in the answer and does not fail the
// command.
Result<ReplyBody> get_update_status(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(commands::get_update_status(*state, update_config_of(call), running_version()));
}

// As with get_update_status, only a missing state returns early; what the check finds goes to the
// page as an ordinary answer. download_update differs: its failure becomes the command's failure.
Result<ReplyBody> check_updates(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(commands::check_updates(call.app(), *state, update_config_of(call), running_version()));
}

Result<ReplyBody> download_update(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  // The inner VORLANE_TRY turns a failed download into an error reply, so a page that gets an
  // answer knows the call itself succeeded.
  return ReplyBody(VORLANE_TRY(commands::download_update(call.app(), *state, update_config_of(call), running_version())));
}

Result<ReplyBody> install_update(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  // A failed install returns from here, before the endless wait below, so the page still hears of
  // the error. Past this line the function has no way to return.
  VORLANE_TRY(commands::install_update(call.app(), *state, update_config_of(call)));
  // Never answers: the process is replaced once the shell has shut down, and
  // an answer now would tell the page the update was done without a restart.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Both flags are read before the menu is touched, so a call with `canUndo` but no `canRedo` fails
// with the menu left as it was.
Result<ReplyBody> set_undo_redo_enabled(const Call& call) {
  const bool can_undo = VORLANE_TRY(call.args().required<bool>("canUndo"));
  const bool can_redo = VORLANE_TRY(call.args().required<bool>("canRedo"));
  // The vorlane:: prefix is needed: this row has the same name in the unnamed namespace, and an
  // unqualified call would find the row, which takes a Call alone, and not compile.
  return ReplyBody(VORLANE_TRY(vorlane::set_undo_redo_enabled(call.app(), can_undo, can_redo)));
}

Result<ReplyBody> set_print_enabled(const Call& call) {
  const bool enabled = VORLANE_TRY(call.args().required<bool>("enabled"));
  // Qualified for the same reason as in set_undo_redo_enabled: the plain name would mean this row.
  return ReplyBody(VORLANE_TRY(vorlane::set_print_enabled(call.app(), enabled)));
}

// The window's header and menu bars follow the theme the interface takes from these answers.
Json following_theme(const Call& call, Json settings) {
  // A missing or non-string theme leaves the window alone. With {"theme":"dark"} the app is told
  // to follow "dark"; with {"theme":null} nothing is called. The settings are returned unchanged
  // in both cases.
  if (const auto theme = settings.find("theme"); theme != settings.end() && theme->is_string())
    call.app().follow_app_theme(theme->get<std::string>());
  return settings;
}

// Reading the settings has a side effect: the window takes the stored theme each time the
// interface asks, so the two agree from the interface's first read onwards.
Result<ReplyBody> get_settings(const Call& call) {
  return ReplyBody(following_theme(call, VORLANE_TRY(commands::get_settings())));
}

// The theme is applied from the settings the update returned, not from the patch. A patch that
// does not parse, a missing state or a failed update returns earlier and leaves the window's theme
// as it was.
Result<ReplyBody> update_settings(const Call& call) {
  const auto patch = VORLANE_TRY(call.args().required_with("patch", commands::parse_settings_patch));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(following_theme(call, VORLANE_TRY(commands::update_settings(*state, patch))));
}

// An absent or null limit is passed on as an empty optional, so the default is chosen by the
// command's function and not here. A negative number also passes through; 2.5 is refused with
// "invalid type: floating point `2.5`, expected i64".
Result<ReplyBody> list_recent_sources(const Call& call) {
  const auto limit = VORLANE_TRY(call.args().optional<std::int64_t>("limit"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::list_recent_sources(*state->db_pool, limit)));
}

// The path is read before the state is asked for, the order most rows keep: a malformed call is
// then reported as such even when the state is unavailable.
Result<ReplyBody> open_recent_source(const Call& call) {
  const auto path = VORLANE_TRY(call.args().required<std::string>("path"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::open_recent_source(*state, path)));
}

Result<ReplyBody> remove_recent_source(const Call& call) {
  const auto path = VORLANE_TRY(call.args().required<std::string>("path"));
  const auto state = VORLANE_TRY(call.state());
  // Gets the database pool alone, where open_recent_source gets the whole state.
  return ReplyBody(VORLANE_TRY(commands::remove_recent_source(*state->db_pool, path)));
}

// The list is checked as a whole before anything is forgotten: ["a", 3] fails with "invalid type:
// integer `3`, expected a string" and "a" is not forgotten either. An empty list is accepted and
// passed on.
Result<ReplyBody> forget_recent_sources(const Call& call) {
  const auto source_ids = VORLANE_TRY(call.args().required<std::vector<std::string>>("sourceIds"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::forget_recent_sources(*state, source_ids)));
}

Result<ReplyBody> clear_recent_sources(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::clear_recent_sources(*state->db_pool)));
}

Result<ReplyBody> pick_sources(const Call& call) {
  // Absent and null both arrive as an empty optional, so the command's function has to handle a
  // call that names no filter.
  const auto accept = VORLANE_TRY(call.args().optional<std::string>("accept"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::pick_sources(*state, call.app(), accept)));
}

// One entry that is not a string refuses the whole drop before a single path is registered.
Result<ReplyBody> register_dropped_paths(const Call& call) {
  const auto paths = VORLANE_TRY(call.args().required<std::vector<std::string>>("paths"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::register_dropped_paths(*state, paths)));
}

Result<ReplyBody> drain_open_files(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::drain_open_files(*state)));
}

// No VORLANE_TRY surrounds the result, so a storage figure that cannot be read does not become a
// failed command here; the state lookup is the one early return.
Result<ReplyBody> get_storage_info(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(commands::get_storage_info(*state));
}

// The explicit Json makes this a JSON reply. ReplyBody is also built from raw bytes and from a
// ByteStream in other rows, so the type handed to it decides what the page receives.
Result<ReplyBody> clear_app_cache(const Call&) { return ReplyBody(Json(VORLANE_TRY(commands::clear_app_cache()))); }

Result<ReplyBody> clear_all_history(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  VORLANE_TRY(commands::clear_all_history(*state));
  // A command with nothing to tell answers JSON null once its work has succeeded; failures have
  // already returned through VORLANE_TRY. The other rows that end this way follow the same rule.
  return ReplyBody(Json(nullptr));
}

Result<ReplyBody> thumb_get(const Call& call) {
  const auto key = VORLANE_TRY(call.args().required<std::string>("key"));
  auto bytes = VORLANE_TRY(commands::thumb_get(key));
  // A thumbnail that is not in the cache is a normal answer, null, and not an error. A hit is sent
  // as raw bytes, so the page tells the two apart by the kind of reply.
  if (!bytes) return ReplyBody(Json(nullptr));
  // Moved so the image is not copied into the reply; this is why `bytes` above is not const, since
  // a const value would be copied without a warning.
  return ReplyBody(std::move(*bytes));
}

Result<ReplyBody> thumb_put(const Call& call) {
  const auto key = VORLANE_TRY(call.args().required<std::string>("key"));
  // The interface sends base64 text, which the bridge moves as one string (or
  // an upload body); the number list stays for older callers.
  const bool as_text = VORLANE_TRY(call.args().optional<Json>("dataBase64")).has_value();
  // Only the chosen reader runs. A null `dataBase64` reads as absent and falls back to `bytes`,
  // while a non-null value of the wrong type, such as 5, still takes the text route and is judged
  // by parse_base64_bytes. With neither key given, the error names `bytes` as the missing one.
  const auto bytes = VORLANE_TRY(as_text ? call.args().required_with("dataBase64", commands::parse_base64_bytes)
                                         : call.args().required_with("bytes", commands::parse_byte_array));
  VORLANE_TRY(commands::thumb_put(key, bytes));
  return ReplyBody(Json(nullptr));
}

// Takes a source id, where thumb_get and thumb_put take a cache key; the two are separate
// arguments and the row does not turn one into the other.
Result<ReplyBody> thumb_evict(const Call& call) {
  const auto source_id = VORLANE_TRY(call.args().required<std::string>("sourceId"));
  VORLANE_TRY(commands::thumb_evict(source_id));
  return ReplyBody(Json(nullptr));
}

// Like the other thumbnail rows it does not use the app state, so the cache can be cleared even
// where call.state() would fail.
Result<ReplyBody> thumb_clear(const Call&) {
  VORLANE_TRY(commands::thumb_clear());
  return ReplyBody(Json(nullptr));
}

// The three log rows take no arguments and no state, so the logs stay within reach when the app
// state is unavailable.
Result<ReplyBody> get_logs_info(const Call&) { return ReplyBody(VORLANE_TRY(commands::get_logs_info())); }

Result<ReplyBody> clear_logs(const Call&) {
  VORLANE_TRY(commands::clear_logs());
  return ReplyBody(Json(nullptr));
}

Result<ReplyBody> reveal_logs(const Call&) {
  VORLANE_TRY(commands::reveal_logs());
  return ReplyBody(Json(nullptr));
}

// The page names the image by source id and sends no path; the state goes along with the id to the
// command's function.
Result<ReplyBody> decode_image_to_jpeg(const Call& call) {
  const auto source_id = VORLANE_TRY(call.args().required<std::string>("sourceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::decode_image_to_jpeg(*state, source_id)));
}

// The save keys, read in the order the client sends them.
Result<commands::WorkspaceSaveArgs> read_workspace_save_args(const Arguments& args) {
  // Shared by the three save rows, so they accept the same keys. Reading stops at the first bad
  // key: if both `title` and `snapshotJson` are missing, the message names `title` alone.
  commands::WorkspaceSaveArgs out;
  out.title = VORLANE_TRY(args.required<std::string>("title"));
  out.snapshot_json = VORLANE_TRY(args.required<std::string>("snapshotJson"));
  // An absent or null key leaves the member at the default WorkspaceSaveArgs gives it, so that
  // default lives in one place. An empty string is a value and does replace it.
  if (auto v = VORLANE_TRY(args.optional<std::string>("customRanges"))) out.custom_ranges = std::move(*v);
  if (auto v = VORLANE_TRY(args.optional<std::string>("primaryExportAction"))) out.primary_export_action = std::move(*v);
  if (auto v = VORLANE_TRY(args.optional<std::string>("multiExportStrategy"))) out.multi_export_strategy = std::move(*v);
  // Kept optional, unlike the texts around it, so the save can tell "no page selected" from a key.
  out.selected_page_key = VORLANE_TRY(args.optional<std::string>("selectedPageKey"));
  if (auto v = VORLANE_TRY(args.optional<std::string>("sourceFileNamesJson"))) out.source_file_names_json = std::move(*v);
  // Absent and null counts become 0. The value is the page's own count and is not compared here
  // with the ids or the snapshot.
  out.source_file_count = VORLANE_TRY(args.optional<std::int64_t>("sourceFileCount")).value_or(0);
  out.page_count = VORLANE_TRY(args.optional<std::int64_t>("pageCount")).value_or(0);
  // Stays optional because an absent list and an empty one are different inputs: [] arrives as a
  // list with no entries, a missing key as no list at all.
  out.workspace_source_ids = VORLANE_TRY(args.optional<std::vector<std::string>>("workspaceSourceIds"));
  return out;
}

// Takes no workspace id, and a `workspaceId` sent by mistake is ignored, since arguments are
// looked up by name and unknown ones are not refused.
Result<ReplyBody> save_workspace_as_new(const Call& call) {
  const auto args = VORLANE_TRY(read_workspace_save_args(call.args()));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::save_workspace_as_new(*state, args)));
}

// Reads the same keys as save_workspace_as_new; which workspace is written is settled in the
// command's function, as the row receives no id.
Result<ReplyBody> save_current_workspace(const Call& call) {
  const auto args = VORLANE_TRY(read_workspace_save_args(call.args()));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::save_current_workspace(*state, args)));
}

Result<ReplyBody> save_workspace(const Call& call) {
  // Read before the shared save keys, so a call lacking both the id and the title is told about
  // `workspaceId` first.
  const auto workspace_id = VORLANE_TRY(call.args().required<std::string>("workspaceId"));
  const auto args = VORLANE_TRY(read_workspace_save_args(call.args()));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::save_workspace(*state, workspace_id, args)));
}

Result<ReplyBody> list_workspaces(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::list_workspaces(*state->db_pool)));
}

// An id that is not a string is refused here; whether the workspace exists is for the command's
// function to find out from the database.
Result<ReplyBody> open_workspace(const Call& call) {
  const auto workspace_id = VORLANE_TRY(call.args().required<std::string>("workspaceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::open_workspace(*state->db_pool, workspace_id)));
}

// Takes no arguments: the current workspace is looked up through the database pool, so the page
// need not remember it.
Result<ReplyBody> get_current_workspace_id(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::get_current_workspace_id(*state->db_pool)));
}

Result<ReplyBody> clear_current_workspace(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::clear_current_workspace(*state->db_pool)));
}

// Runs as a spawned command, outside the writer queue that the saves, duplicate_workspace and
// remove_workspace share, so its order relative to them is not set by that queue.
Result<ReplyBody> promote_workspace(const Call& call) {
  const auto workspace_id = VORLANE_TRY(call.args().required<std::string>("workspaceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::promote_workspace(*state->db_pool, workspace_id)));
}

Result<ReplyBody> pin_workspace(const Call& call) {
  const auto workspace_id = VORLANE_TRY(call.args().required<std::string>("workspaceId"));
  // Must be a real boolean: 1 is refused with "invalid type: integer `1`, expected a boolean". It
  // states the wanted result and does not toggle, so sending the same call twice asks for the same
  // thing.
  const bool is_pinned = VORLANE_TRY(call.args().required<bool>("isPinned"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::pin_workspace(*state->db_pool, workspace_id, is_pinned)));
}

// Shares the writer queue with the saves, so a duplicate asked for after a save is queued behind
// it.
Result<ReplyBody> duplicate_workspace(const Call& call) {
  const auto workspace_id = VORLANE_TRY(call.args().required<std::string>("workspaceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::duplicate_workspace(*state->db_pool, workspace_id)));
}

// Also on the writer queue: a removal that ran beside a save of the same workspace could otherwise
// overtake it.
Result<ReplyBody> remove_workspace(const Call& call) {
  const auto workspace_id = VORLANE_TRY(call.args().required<std::string>("workspaceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::remove_workspace(*state->db_pool, workspace_id)));
}

// Gets the whole state and not just the pool as most workspace rows do, since its work goes beyond
// the database to the files' metadata.
Result<ReplyBody> rehydrate_workspace_sources(const Call& call) {
  const auto workspace_id = VORLANE_TRY(call.args().required<std::string>("workspaceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::rehydrate_workspace_sources(*state, workspace_id)));
}

// Both ids are read before the command's function runs, so a malformed call fails without putting
// an open panel in front of the user. The app is passed along for that panel.
Result<ReplyBody> repair_missing_source(const Call& call) {
  const auto workspace_id = VORLANE_TRY(call.args().required<std::string>("workspaceId"));
  const auto source_id = VORLANE_TRY(call.args().required<std::string>("sourceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::repair_missing_source(*state, call.app(), workspace_id, source_id)));
}

// The time this takes grows with the list, as the sources are handled one after another; a single
// entry that is not a string refuses the call before the first file is opened.
Result<ReplyBody> get_sources_metadata(const Call& call) {
  const auto source_ids = VORLANE_TRY(call.args().required<std::vector<std::string>>("sourceIds"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::get_sources_metadata(*state, source_ids)));
}

// A payload text read in place: it can be hundreds of megabytes.
Result<const std::string*> read_payload_text(const Json& value) {
  // The text becomes the reason that required_with wraps. A null payload sent to
  // append_export_artifact reads "invalid args `dataBase64` for command `append_export_artifact`:
  // invalid type: null, expected a string", the same wording required<std::string> gives.
  if (!value.is_string()) return fail("invalid type: " + Arguments::describe(value) + ", expected a string");
  // Points into the call's own arguments, so it is valid only while the invocation lives and must
  // not be kept after the command has answered. required<std::string> would copy the whole text.
  return &value.get_ref<const std::string&>();
}

Result<ReplyBody> write_export_artifact(const Call& call) {
  // Still base64 text at this point; the row passes it on undecoded. Being the first argument
  // read, a bad payload is reported ahead of a missing job id or folder.
  const std::string* data = VORLANE_TRY(call.args().required_with("dataBase64", read_payload_text));
  const auto job_id = VORLANE_TRY(call.args().required<std::string>("jobId"));
  const auto folder = VORLANE_TRY(call.args().required<std::string>("destinationFolder"));
  const auto file_name = VORLANE_TRY(call.args().required<std::string>("fileName"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(Json(VORLANE_TRY(commands::write_export_artifact(*state, *data, job_id, folder, file_name))));
}

// The folder and file name are given here alone; append, finish and discard refer to the file by
// `streamId`. A streamed file starts with this call, takes its pieces through append and ends with
// finish or discard.
Result<ReplyBody> begin_export_artifact(const Call& call) {
  const auto job_id = VORLANE_TRY(call.args().required<std::string>("jobId"));
  const auto folder = VORLANE_TRY(call.args().required<std::string>("destinationFolder"));
  const auto file_name = VORLANE_TRY(call.args().required<std::string>("fileName"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(Json(VORLANE_TRY(commands::begin_export_artifact(*state, job_id, folder, file_name))));
}

Result<ReplyBody> append_export_artifact(const Call& call) {
  // Each piece is borrowed from its own call, so the large text is not copied on the way to the
  // file.
  const std::string* data = VORLANE_TRY(call.args().required_with("dataBase64", read_payload_text));
  const auto stream_id = VORLANE_TRY(call.args().required<std::string>("streamId"));
  const auto state = VORLANE_TRY(call.state());
  VORLANE_TRY(commands::append_export_artifact(*state, *data, stream_id));
  return ReplyBody(Json(nullptr));
}

// Ends a stream and answers with a value, where discard_export_artifact, the other way to end one,
// answers null.
Result<ReplyBody> finish_export_artifact(const Call& call) {
  const auto stream_id = VORLANE_TRY(call.args().required<std::string>("streamId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(Json(VORLANE_TRY(commands::finish_export_artifact(*state, stream_id))));
}

Result<ReplyBody> discard_export_artifact(const Call& call) {
  const auto stream_id = VORLANE_TRY(call.args().required<std::string>("streamId"));
  const auto state = VORLANE_TRY(call.state());
  VORLANE_TRY(commands::discard_export_artifact(*state, stream_id));
  return ReplyBody(Json(nullptr));
}

// The whole list is validated before the first deletion, so a mistyped entry cannot leave half of
// the files removed. The state is passed with the paths to the command's function.
Result<ReplyBody> delete_export_artifacts(const Call& call) {
  const auto paths = VORLANE_TRY(call.args().required<std::vector<std::string>>("paths"));
  const auto state = VORLANE_TRY(call.state());
  VORLANE_TRY(commands::delete_export_artifacts(*state, paths));
  return ReplyBody(Json(nullptr));
}

Result<ReplyBody> complete_export_job(const Call& call) {
  // required_fields checks for repeats before parsing, as a parsed JSON object no longer shows
  // that a field came twice. A `summary` with two `format` fields fails with "duplicate field
  // `format`" and nothing is recorded.
  const auto summary = VORLANE_TRY(call.args().required_fields("summary", commands::parse_complete_export_job_input));
  const auto state = VORLANE_TRY(call.state());
  VORLANE_TRY(commands::complete_export_job(*state->db_pool, summary));
  return ReplyBody(Json(nullptr));
}

// The limit follows the same rule as in list_recent_sources: absent or null is passed on as an
// empty optional.
Result<ReplyBody> list_recent_jobs(const Call& call) {
  const auto limit = VORLANE_TRY(call.args().optional<std::int64_t>("limit"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::list_recent_jobs(*state->db_pool, limit)));
}

// Reads through the database pool alone, so it reports what has been recorded there for the job.
Result<ReplyBody> get_export_status(const Call& call) {
  const auto job_id = VORLANE_TRY(call.args().required<std::string>("jobId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::get_export_status(*state->db_pool, job_id)));
}

Result<ReplyBody> get_source_paths(const Call& call) {
  const auto source_ids = VORLANE_TRY(call.args().required<std::vector<std::string>>("sourceIds"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::get_source_paths(*state, source_ids)));
}

// Needs the app for the folder panel and takes no arguments, so the page cannot suggest a folder
// to start from.
Result<ReplyBody> pick_directory(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::pick_directory(*state, call.app())));
}

Result<ReplyBody> run_export(const Call& call) {
  // The plan is fully parsed before the job starts, so a malformed or repeated field fails the
  // call before a file is written.
  const auto plan = VORLANE_TRY(call.args().required_fields("plan", commands::parse_export_plan));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(Json(VORLANE_TRY(commands::run_export(*state, call.app(), plan))));
}

Result<ReplyBody> export_separate_pdfs(const Call& call) {
  // Braced initialisers are evaluated from top to bottom, so the arguments are read in the order
  // written and the first bad one is the one reported. `zipName` may be absent and stays an empty
  // optional; `keepDocumentInfo` has no default and must be sent.
  commands::SeparatePdfsRequest request{
      .job_id = VORLANE_TRY(call.args().required<std::string>("jobId")),
      .destination_folder = VORLANE_TRY(call.args().required<std::string>("destinationFolder")),
      .source_ids = VORLANE_TRY(call.args().required<std::vector<std::string>>("sourceIds")),
      .files = VORLANE_TRY(call.args().required_with("files", commands::parse_separate_pdf_files)),
      .zip_name = VORLANE_TRY(call.args().optional<std::string>("zipName")),
      .keep_document_info = VORLANE_TRY(call.args().required<bool>("keepDocumentInfo")),
  };
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::export_separate_pdfs(*state, call.app(), request)));
}

// The job id is an argument of its own here, while run_export receives only the plan. The app is
// not passed on either, so this row's function works from the state and the plan.
Result<ReplyBody> assemble_export_pdf(const Call& call) {
  const auto job_id = VORLANE_TRY(call.args().required<std::string>("jobId"));
  const auto plan = VORLANE_TRY(call.args().required_fields("plan", commands::parse_export_plan));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::assemble_export_pdf(*state, job_id, plan)));
}

// run_export answers only once its job has ended, so a cancel arrives while that call is still
// open; the job id and the shared state are what connect the two. The null answer says the request
// was accepted by the command's function.
Result<ReplyBody> cancel_export(const Call& call) {
  const auto job_id = VORLANE_TRY(call.args().required<std::string>("jobId"));
  const auto state = VORLANE_TRY(call.state());
  VORLANE_TRY(commands::cancel_export(*state, job_id));
  return ReplyBody(Json(nullptr));
}

// Parent and name come as separate arguments and are not joined here; the command's function
// builds the path and its result goes back to the page.
Result<ReplyBody> create_output_subfolder(const Call& call) {
  const auto parent_dir = VORLANE_TRY(call.args().required<std::string>("parentDir"));
  const auto name = VORLANE_TRY(call.args().required<std::string>("name"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(Json(VORLANE_TRY(commands::create_output_subfolder(*state, parent_dir, name))));
}

// Takes a path from the page and answers null. reveal_source_in_folder below takes a source id
// instead and passes a value back.
Result<ReplyBody> reveal_in_folder(const Call& call) {
  const auto path = VORLANE_TRY(call.args().required<std::string>("path"));
  const auto state = VORLANE_TRY(call.state());
  VORLANE_TRY(commands::reveal_in_folder(*state, path));
  return ReplyBody(Json(nullptr));
}

Result<ReplyBody> reveal_source_in_folder(const Call& call) {
  const auto source_id = VORLANE_TRY(call.args().required<std::string>("sourceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::reveal_source_in_folder(*state, source_id)));
}

Result<ReplyBody> read_source_bytes(const Call& call) {
  const auto source_id = VORLANE_TRY(call.args().required<std::string>("sourceId"));
  const auto state = VORLANE_TRY(call.state());
  // Wrapping the result in ByteStream selects the streamed reply, unlike thumb_get, which hands
  // over its bytes directly. Without the wrapper the reply's form would follow from the type
  // read_source_bytes returns.
  return ReplyBody(framework::ByteStream{VORLANE_TRY(commands::read_source_bytes(*state, source_id))});
}

// An alternative to read_source_bytes for when the first page is enough: the page receives a small
// document in place of the whole file.
Result<ReplyBody> read_source_first_page(const Call& call) {
  const auto source_id = VORLANE_TRY(call.args().required<std::string>("sourceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::read_first_page_pdf(*state, source_id)));
}

Result<ReplyBody> get_viewer_file(const Call& call) {
  const auto source_id = VORLANE_TRY(call.args().required<std::string>("sourceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::get_viewer_file(*state, source_id)));
}

// The answer is a URL wrapped as a JSON value, so the file's content does not travel in this
// reply.
Result<ReplyBody> get_source_preview_url(const Call& call) {
  const auto source_id = VORLANE_TRY(call.args().required<std::string>("sourceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(Json(VORLANE_TRY(commands::get_source_preview_url(*state, source_id))));
}

Result<ReplyBody> prepare_filled_source(const Call& call) {
  // Borrowed from the call, not copied: a filled document can be very large, and a second copy of
  // its text would stay in memory throughout the write.
  const std::string* data = VORLANE_TRY(call.args().required_with("dataBase64", read_payload_text));
  const auto original_source_id = VORLANE_TRY(call.args().required<std::string>("originalSourceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(Json(VORLANE_TRY(commands::prepare_filled_source(*state, *data, original_source_id))));
}

// The counterpart of prepare_filled_source: it takes the temporary source's id, not the
// original's, and a copy that is never cleaned up is not removed by these two rows.
Result<ReplyBody> cleanup_filled_source(const Call& call) {
  const auto temp_source_id = VORLANE_TRY(call.args().required<std::string>("tempSourceId"));
  const auto state = VORLANE_TRY(call.state());
  VORLANE_TRY(commands::cleanup_filled_source(*state, temp_source_id));
  return ReplyBody(Json(nullptr));
}

// Answers the number of pages handed to the printer, 0 for a cancelled dialog.
Result<ReplyBody> print_pdf(const Call& call) {
  const std::string* data = VORLANE_TRY(call.args().required_with("dataBase64", read_payload_text));
  // Absent and null both become false below, so a caller that does not send `selection` asks for
  // an ordinary print.
  const auto selection = VORLANE_TRY(call.args().optional<bool>("selection"));
  const std::size_t handed_over =
      VORLANE_TRY(commands::print_pdf(call.app(), *data, framework::PrintRequest{.selection = selection.value_or(false)}));
  // A cancelled dialog is a success with 0 and not an error, so the page has to look at the number
  // to know whether something was printed.
  return ReplyBody(Json(handed_over));
}

// Each row ties the name the interface calls to its mode and function. The functions share one
// signature, so the compiler accepts a name paired with the wrong function. Rows that wait on
// files, dialogs or decoding use blocking; a new workspace write whose order matters belongs on
// writer_queue.
constexpr CommandSpec kCommands[] = {
    // app
    {"get_app_info", Mode::spawned, get_app_info},
    {"check_latest_version", Mode::spawned, check_latest_version},
    {"get_update_status", Mode::spawned, get_update_status},
    {"check_updates", Mode::spawned, check_updates},
    {"download_update", Mode::spawned, download_update},
    {"install_update", Mode::spawned, install_update},
    // menu state
    {"set_undo_redo_enabled", Mode::synchronous, set_undo_redo_enabled},
    // print
    {"set_print_enabled", Mode::synchronous, set_print_enabled},
    // It waits for the print dialog, as the open panel's command waits for its panel.
    {"print_pdf", Mode::blocking, print_pdf},
    // settings
    {"get_settings", Mode::spawned, get_settings},
    {"update_settings", Mode::spawned, update_settings},
    // recents
    {"list_recent_sources", Mode::spawned, list_recent_sources},
    // It stats and canonicalises a file that may sit on a slow mount.
    {"open_recent_source", Mode::blocking, open_recent_source},
    {"remove_recent_source", Mode::spawned, remove_recent_source},
    {"forget_recent_sources", Mode::spawned, forget_recent_sources},
    {"clear_recent_sources", Mode::spawned, clear_recent_sources},
    // files: each reads file metadata, and the open panel waits on the user
    {"pick_sources", Mode::blocking, pick_sources},
    {"register_dropped_paths", Mode::blocking, register_dropped_paths},
    {"drain_open_files", Mode::blocking, drain_open_files},
    // storage
    {"get_storage_info", Mode::spawned, get_storage_info},
    {"clear_app_cache", Mode::spawned, clear_app_cache},
    {"clear_all_history", Mode::spawned, clear_all_history},
    // The thumbnail cache reads, writes and removes files.
    {"thumb_get", Mode::blocking, thumb_get},
    {"thumb_put", Mode::blocking, thumb_put},
    {"thumb_evict", Mode::blocking, thumb_evict},
    {"thumb_clear", Mode::blocking, thumb_clear},
    // logs
    {"get_logs_info", Mode::spawned, get_logs_info},
    {"clear_logs", Mode::spawned, clear_logs},
    {"reveal_logs", Mode::spawned, reveal_logs},
    // images
    // It decodes: the decoding slots are waited for on the blocking pool.
    {"decode_image_to_jpeg", Mode::blocking, decode_image_to_jpeg},
    // workspaces: the writes whose order matters share the writer queue
    {"save_workspace", Mode::writer_queue, save_workspace},
    {"save_workspace_as_new", Mode::writer_queue, save_workspace_as_new},
    {"save_current_workspace", Mode::writer_queue, save_current_workspace},
    {"list_workspaces", Mode::spawned, list_workspaces},
    {"open_workspace", Mode::spawned, open_workspace},
    {"remove_workspace", Mode::writer_queue, remove_workspace},
    {"duplicate_workspace", Mode::writer_queue, duplicate_workspace},
    {"pin_workspace", Mode::spawned, pin_workspace},
    {"promote_workspace", Mode::spawned, promote_workspace},
    {"get_current_workspace_id", Mode::spawned, get_current_workspace_id},
    {"clear_current_workspace", Mode::spawned, clear_current_workspace},
    // Each reads file metadata; the repair also waits on the open panel.
    {"rehydrate_workspace_sources", Mode::blocking, rehydrate_workspace_sources},
    {"repair_missing_source", Mode::blocking, repair_missing_source},
    // sources
    // It parses PDFs and reads image headers, one source after another.
    {"get_sources_metadata", Mode::blocking, get_sources_metadata},
    // exports
    {"write_export_artifact", Mode::blocking, write_export_artifact},
    // A file written in pieces (a zip, entry by entry): each opens, writes or claims a file.
    {"begin_export_artifact", Mode::blocking, begin_export_artifact},
    {"append_export_artifact", Mode::blocking, append_export_artifact},
    {"finish_export_artifact", Mode::blocking, finish_export_artifact},
    {"discard_export_artifact", Mode::blocking, discard_export_artifact},
    {"delete_export_artifacts", Mode::blocking, delete_export_artifacts},
    {"complete_export_job", Mode::spawned, complete_export_job},
    {"list_recent_jobs", Mode::spawned, list_recent_jobs},
    {"get_export_status", Mode::spawned, get_export_status},
    {"get_source_paths", Mode::spawned, get_source_paths},
    // The whole job waits on files and the assembly, and answers once it has ended.
    {"run_export", Mode::blocking, run_export},
    {"assemble_export_pdf", Mode::blocking, assemble_export_pdf},
    {"cancel_export", Mode::spawned, cancel_export},
    {"export_separate_pdfs", Mode::blocking, export_separate_pdfs},
    // files
    // The folder panel waits on the user.
    {"pick_directory", Mode::blocking, pick_directory},
    {"create_output_subfolder", Mode::synchronous, create_output_subfolder},
    // They stat the path and wait for the file manager's answer on the bus.
    {"reveal_in_folder", Mode::blocking, reveal_in_folder},
    {"reveal_source_in_folder", Mode::blocking, reveal_source_in_folder},
    // files: source bytes and preview access
    // It reads the whole file.
    {"read_source_bytes", Mode::blocking, read_source_bytes},
    // It parses the file and writes its first page apart.
    {"read_source_first_page", Mode::blocking, read_source_first_page},
    // It resolves the file's path, which may sit on a slow mount.
    {"get_source_preview_url", Mode::blocking, get_source_preview_url},
    // sources: the viewer file is the registry's record alone
    {"get_viewer_file", Mode::spawned, get_viewer_file},
    // They write and delete the temporary copy (up to 500 MB).
    {"prepare_filled_source", Mode::blocking, prepare_filled_source},
    {"cleanup_filled_source", Mode::blocking, cleanup_filled_source},
};

}  // namespace

// The span views the static array without copying it, so it stays valid for the whole run and its
// length follows the rows.
std::span<const CommandSpec> command_table() { return kCommands; }

}  // namespace vorlane
