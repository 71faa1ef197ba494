#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "framework/json.h"
#include "framework/message_json.h"
#include "framework/uri_scheme.h"

namespace vorlane::framework {

using Bytes = std::vector<std::uint8_t>;

// Bytes the interface receives as a list of byte values. Over the web view's
// bridge they travel raw on the byte road (the page makes the typed array);
// a text host writes the JSON array straight from the buffer, never as a JSON
// document of one node per byte. The owner keeps the bytes alive (a vector,
// or a shared rendition).
struct ByteList {
  std::shared_ptr<const void> owner;
  std::span<const std::uint8_t> bytes;

  static ByteList from(Bytes bytes);
};

// Appends "[b0,b1,…]" to `out`.
void append_byte_list_json(std::string& out, std::span<const std::uint8_t> bytes);

// A raw byte reply read piece by piece as it is sent (a file), never held whole.
struct ByteStream {
  std::shared_ptr<const UriBodySource> body;
};

// Reads the whole of `body`; for hosts that answer in one text.
Result<Bytes> read_whole(const UriBodySource& body);

// What a command answers: a JSON value, a raw byte reply (held or streamed), or
// a byte list.
using ReplyBody = std::variant<Json, Bytes, ByteList, ByteStream>;

// The answer handle of one invocation. It is answered exactly once: a second
// answer is dropped, and a handle released unanswered answers with an error so
// the page never waits forever. Safe to answer from any thread.
class Reply {
 public:
  using Sink = std::function<void(Result<ReplyBody>)>;

  Reply() = default;
  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  void resolve(Json value) const { send(ReplyBody(std::move(value))); }
  void resolve_bytes(Bytes bytes) const { send(ReplyBody(std::move(bytes))); }
  void reject(std::string message) const { send(std::unexpected(std::move(message))); }
  void send(Result<ReplyBody> answer) const;

  bool answered() const { return !state_ || state_->answered.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    ~State();
    Sink sink;
    std::atomic<bool> answered = false;
  };
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string command;
  Json args = Json::object();
  // The call carried a raw byte body instead of a JSON argument object.
  bool bytes_payload = false;
  std::string window_label = "main";
  std::string webview_label = "main";
  Reply reply;
  // Keys the message repeated inside `args` (paths relative to it).
  std::vector<DuplicateKey> duplicate_keys;
};

}  // namespace vorlane::framework
