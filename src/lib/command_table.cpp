// The application's commands: one row each, with its execution mode. A row
// reads the command's arguments in declaration order and calls the family's
// plain function.
#include "commands/app.h"
#include "commands/images.h"
#include "commands/settings.h"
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

Result<ReplyBody> decode_image_to_jpeg(const Call& call) {
  const auto source_id = VORLANE_TRY(call.args().required<std::string>("sourceId"));
  const auto state = VORLANE_TRY(call.state());
  return ReplyBody(VORLANE_TRY(commands::decode_image_to_jpeg(*state, source_id)));
}

constexpr CommandSpec kCommands[] = {
    // app
    {"get_app_info", Mode::spawned, get_app_info},
    // menu state
    {"set_undo_redo_enabled", Mode::synchronous, set_undo_redo_enabled},
    // print
    {"set_print_enabled", Mode::synchronous, set_print_enabled},
    // settings
    {"get_settings", Mode::spawned, get_settings},
    {"update_settings", Mode::spawned, update_settings},
    // images
    {"decode_image_to_jpeg", Mode::spawned, decode_image_to_jpeg},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

}  // namespace vorlane
