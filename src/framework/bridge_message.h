#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/log.h"
#include "base/result.h"
#include "framework/json.h"

// What the bridge reads from a page message, every member type-checked: any
// page (or a frame without the bridge) can post one.
namespace vorlane::framework {

// The one argument that may travel as an upload body.
inline constexpr std::string_view kUploadArgument = "dataBase64";

struct BridgeMessage {
  std::string command;
  // The message carried this page load's secret.
  bool has_secret = false;
  Json args = Json::object();
  // The argument whose text follows as an upload instead of in the message;
  // "dataBase64" is the only one, any other value is refused.
  bool upload = false;
};

// "Invalid message." unless the envelope is an object with a text "cmd", and
// "upload" is absent or "dataBase64". A "secret" that is not a text never
// matches.
Result<BridgeMessage> read_bridge_message(const Json& envelope, std::string_view load_secret);

struct ListenArgs {
  std::string event;
  std::int64_t handler = 0;
};

struct UnlistenArgs {
  std::string event;
  std::uint64_t event_id = 0;
};

struct EmitArgs {
  std::string event;
  Json payload;
};

// Each fails with "invalid args for plugin:event|<op>" on a missing or
// mistyped member; listen and emit also refuse event names outside the
// framework's set.
Result<ListenArgs> read_listen_args(const Json& args);
Result<UnlistenArgs> read_unlisten_args(const Json& args);
Result<EmitArgs> read_emit_args(const Json& args);

struct WebLogLine {
  log::Level level = log::Level::info;
  std::string message;
};

// A page's log request: its level as the page's logger numbers them (1 trace …
// 5 error; anything but an integer is Info) and its text as one printable line.
WebLogLine read_web_log_line(const Json& args);

}  // namespace vorlane::framework
