// The application's commands: one row each, with its execution mode. A row
// reads the command's arguments in declaration order and calls the family's
// plain function.
#include "commands/app.h"
#include "commands/files.h"
#include "commands/images.h"
#include "commands/logs.h"
#include "commands/recents.h"
#include "commands/settings.h"
#include "commands/storage.h"
#include "lib/app_context.h"
#include "lib/dispatch.h"
#include "lib/menu_state.h"
#include "lib/product_config.h"

namespace vorlane {
namespace {

using framework::ReplyBody;

Result<ReplyBody> get_app_info(const Call&) {
  return ReplyBody(commands::get_app_info({kVersionMajor, kVersionMinor, kVersionPatch, "", ""}, kProductName,
                                          package_config()));
}

Result<ReplyBody> check_latest_version(const Call& call) {
  // Without a managed configuration there is simply nothing to ask.
  const auto update = call.app().state<update_service::UpdateConfig>();
  return ReplyBody(commands::check_latest_version(update ? *update : update_service::UpdateConfig{}, package_config(),
                                                  {kVersionMajor, kVersionMinor, kVersionPatch, "", ""}));
}

Result<ReplyBody> set_undo_redo_enabled(const Call& call) {
  const bool can_undo = VORLANE_TRY(call.args().required<bool>("canUndo"));
  const bool can_redo = VORLANE_TRY(call.args().required<bool>("canRedo"));
  return ReplyBody(VORLANE_TRY(vorlane::set_undo_redo_enabled(call.app(), can_undo, can_redo)));
}

Result<ReplyBody> set_print_enabled(const Call& call) {
  const bool enabled = VORLANE_TRY(call.args().required<bool>("enabled"));
  return ReplyBody(VORLANE_TRY(vorlane::set_print_enabled(call.app(), enabled)));
}

Result<ReplyBody> get_settings(const Call&) { return ReplyBody(VORLANE_TRY(commands::get_settings())); }

Result<ReplyBody> update_settings(const Call& call) {
  const auto patch = VORLANE_TRY(call.args().required_with("patch", commands::parse_settings_patch));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::update_settings(*state, patch)));
}

Result<ReplyBody> list_recent_sources(const Call& call) {
  const auto limit = VORLANE_TRY(call.args().optional<std::int64_t>("limit"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::list_recent_sources(*state->db_pool, limit)));
}

Result<ReplyBody> open_recent_source(const Call& call) {
  const auto path = VORLANE_TRY(call.args().required<std::string>("path"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::open_recent_source(*state, path)));
}

Result<ReplyBody> remove_recent_source(const Call& call) {
  const auto path = VORLANE_TRY(call.args().required<std::string>("path"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::remove_recent_source(*state->db_pool, path)));
}

Result<ReplyBody> forget_recent_sources(const Call& call) {
  const auto source_ids = VORLANE_TRY(call.args().required<std::vector<std::string>>("sourceIds"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::forget_recent_sources(*state, source_ids)));
}

Result<ReplyBody> clear_recent_sources(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::clear_recent_sources(*state->db_pool)));
}

Result<ReplyBody> get_storage_info(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(commands::get_storage_info(*state));
}

Result<ReplyBody> clear_app_cache(const Call&) { return ReplyBody(Json(VORLANE_TRY(commands::clear_app_cache()))); }

Result<ReplyBody> clear_all_history(const Call& call) {
  const auto state = VORLANE_TRY(call.state());
  VORLANE_TRY(commands::clear_all_history(*state));
  return ReplyBody(Json(nullptr));
}

Result<ReplyBody> get_logs_info(const Call&) { return ReplyBody(VORLANE_TRY(commands::get_logs_info())); }

Result<ReplyBody> clear_logs(const Call&) {
  VORLANE_TRY(commands::clear_logs());
  return ReplyBody(Json(nullptr));
}

Result<ReplyBody> reveal_logs(const Call&) {
  VORLANE_TRY(commands::reveal_logs());
  return ReplyBody(Json(nullptr));
}

Result<ReplyBody> decode_image_to_jpeg(const Call& call) {
  const auto source_id = VORLANE_TRY(call.args().required<std::string>("sourceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::decode_image_to_jpeg(*state, source_id)));
}

Result<ReplyBody> create_output_subfolder(const Call& call) {
  const auto parent_dir = VORLANE_TRY(call.args().required<std::string>("parentDir"));
  const auto name = VORLANE_TRY(call.args().required<std::string>("name"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(Json(VORLANE_TRY(commands::create_output_subfolder(*state, parent_dir, name))));
}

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

constexpr CommandSpec kCommands[] = {
    // app
    {"get_app_info", Mode::spawned, get_app_info},
    {"check_latest_version", Mode::spawned, check_latest_version},
    // menu state
    {"set_undo_redo_enabled", Mode::synchronous, set_undo_redo_enabled},
    // print
    {"set_print_enabled", Mode::synchronous, set_print_enabled},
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
    // storage
    {"get_storage_info", Mode::spawned, get_storage_info},
    {"clear_app_cache", Mode::spawned, clear_app_cache},
    {"clear_all_history", Mode::spawned, clear_all_history},
    // logs
    {"get_logs_info", Mode::spawned, get_logs_info},
    {"clear_logs", Mode::spawned, clear_logs},
    {"reveal_logs", Mode::spawned, reveal_logs},
    // images
    // It decodes: the decoding slots are waited for on the blocking pool.
    {"decode_image_to_jpeg", Mode::blocking, decode_image_to_jpeg},
    // files
    {"create_output_subfolder", Mode::synchronous, create_output_subfolder},
    // They stat the path and wait for the file manager's answer on the bus.
    {"reveal_in_folder", Mode::blocking, reveal_in_folder},
    {"reveal_source_in_folder", Mode::blocking, reveal_source_in_folder},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

}  // namespace vorlane
