/*
 * Turns untyped JSON posted by a page into typed structs, so that code after it need not check
 * member types again. One function reads the envelope, the others the arguments of a single
 * operation. They look members up through a shared helper that yields a pointer or null, then copy
 * out what they keep, so a result does not depend on the input's lifetime. No state is held
 * between calls.
 */
#include "framework/bridge_message.h"

#include "base/text.h"
#include "framework/event_name.h"

namespace vorlane::framework {
namespace {

// The pointer refers into `object`, so it is good only while that object lives unchanged. Null
// means the key is absent; a member holding JSON null still gives a pointer.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

Result<std::string> event_member(const Json& args, std::string_view op) {
  // A missing or non-text event arrives here as an empty string, which the name check refuses, so
  // one test covers every bad case.
  std::string event = text_member(args, "event");
  if (!is_valid_event_name(event)) return fail("invalid args for plugin:event|" + std::string(op));
  return event;
}

// Line breaks keep their familiar escapes; every other control goes through
// the common escaping.
std::string printable_line(std::string_view text) {
  // Line breaks are replaced before the common escaping, which would otherwise turn them into its
  // own form first.
  std::string named;
  named.reserve(text.size());
  for (const char c : text) {
    if (c == '\n')
      named += "\\n";
    else if (c == '\r')
      named += "\\r";
    else
      named += c;
  }
  return text::escape_controls(named);
}

}  // namespace

Result<BridgeMessage> read_bridge_message(const Json& envelope, std::string_view load_secret) {
  if (!envelope.is_object()) return fail("Invalid message.");
  const Json* command = member(envelope, "cmd");
  if (!command || !command->is_string()) return fail("Invalid message.");
  const Json* secret = member(envelope, "secret");
  const Json* args = member(envelope, "args");
  const Json* upload = member(envelope, "upload");
  if (upload && !(upload->is_string() && upload->get<std::string>() == kUploadArgument)) return fail("Invalid message.");
  // A wrong or missing secret is not a failure: the message is still returned, with has_secret
  // false for the caller to act on. An empty load_secret matches nothing.
  return BridgeMessage{
      .command = command->get<std::string>(),
      .has_secret = !load_secret.empty() && secret && secret->is_string() && secret->get<std::string>() == load_secret,
      .args = args ? *args : Json::object(),
      .upload = upload != nullptr,
  };
}

Result<ListenArgs> read_listen_args(const Json& args) {
  auto event = event_member(args, "listen");
  const Json* handler = member(args, "handler");
  if (!event || !handler || !handler->is_number_integer()) return fail("invalid args for plugin:event|listen");
  return ListenArgs{.event = std::move(*event), .handler = handler->get<std::int64_t>()};
}

Result<UnlistenArgs> read_unlisten_args(const Json& args) {
  // A name that was never listened to simply matches nothing.
  const Json* id = member(args, "eventId");
  if (!id || !id->is_number_unsigned()) return fail("invalid args for plugin:event|unlisten");
  return UnlistenArgs{.event = text_member(args, "event"), .event_id = id->get<std::uint64_t>()};
}

Result<EmitArgs> read_emit_args(const Json& args) {
  auto event = VORLANE_TRY(event_member(args, "emit"));
  const Json* payload = member(args, "payload");
  // An absent payload becomes JSON null, so emitting without one succeeds.
  return EmitArgs{.event = std::move(event), .payload = payload ? *payload : Json(nullptr)};
}

WebLogLine read_web_log_line(const Json& args) {
  const Json* given = member(args, "level");
  const std::int64_t level = given && given->is_number_integer() ? given->get<std::int64_t>() : 3;
  // Numbers outside the range go to the nearest end: 9 becomes error, 0 and -2 become trace.
  const log::Level mapped = level >= 5   ? log::Level::error
                            : level == 4 ? log::Level::warn
                            : level == 3 ? log::Level::info
                            : level == 2 ? log::Level::debug
                                         : log::Level::trace;
  return {.level = mapped, .message = printable_line(text_member(args, "message"))};
}

}  // namespace vorlane::framework
