// vorlane-invoke: a headless command host for tests. It prepares the shared
// state against the current HOME/XDG folders exactly as the app does, without a
// window, then reads one JSON line per command from standard input,
//   {"cmd": "get_app_info", "args": {...}}
// and prints one JSON line per answer ({"ok": value}, {"bytes": "<base64>"} or
// {"error": "text"}) and one per emitted event ({"event": name, "payload": …}).
// Each line waits for its answer before the next is read, unless it carries
// "async": true; an "id" member is echoed in its answer. End of input ends the
// host once every answer is printed. A line longer than 64 MiB, or one whose
// members have the wrong types, is answered with an error line instead.
//
// Its arguments are the URLs it was launched with ("Open With").
// Native dialogs are answered from the file named by VORLANE_INVOKE_DIALOGS:
// one JSON value per line, taken in order (for example a list of paths for the
// next open panel, a path for the next folder panel, or null for cancel; for a
// print, null or a failure text).
//
// Update settings come from the environment, here only (the app reads none):
// VORLANE_INVOKE_UPDATE_ENDPOINT (the manifest address), VORLANE_INVOKE_LATEST_BASE
// (the latest-version base), VORLANE_INVOKE_CA_FILE (the CA of a test server),
// VORLANE_INVOKE_UPDATE_PUBKEY (the public key) and VORLANE_INVOKE_INSTALL_ROOT
// (the install folder to check and replace). An installed update restarts the
// host: it stops reading, saves its stores, closes the database and execs
// `<install root>/bin/vorlane` with its own arguments.

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "framework/app.h"
#include "framework/json.h"
#include "framework/store.h"
#include "lib/dispatch.h"
#include "lib/setup_hook.h"
#include "platform/folders.h"
#include "services/update_service/update_config.h"

namespace vorlane {
namespace {

std::mutex out_mutex;

void print_line(const Json& line) {
  std::lock_guard lock(out_mutex);
  std::cout << to_json_text(line) << '\n' << std::flush;
}

// {"id": …, "ok": [b0,b1,…]}: the members before "ok" sort first, as in every
// other line, and the array is written straight from the bytes.
void print_byte_list(const Json& head, const framework::ByteList& list) {
  std::string text = to_json_text(head);
  text.pop_back();
  text += head.empty() ? "\"ok\":" : ",\"ok\":";
  framework::append_byte_list_json(text, list.bytes);
  text += '}';
  std::lock_guard lock(out_mutex);
  std::cout << text << '\n' << std::flush;
}

std::string base64(const framework::Bytes& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

class ScriptedDialogs {
 public:
  ScriptedDialogs() {
    const char* file = std::getenv("VORLANE_INVOKE_DIALOGS");
    if (!file) return;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) answers_.push_back(Json::parse(line, nullptr, false));
  }
  // The next scripted answer; null (cancel) once the script runs out.
  Json next() {
    std::lock_guard lock(mutex_);
    if (answers_.empty()) return nullptr;
    Json answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  }

 private:
  std::mutex mutex_;
  std::deque<Json> answers_;
};

class HeadlessApp final : public framework::AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override {
    print_line(Json{{"event", event}, {"payload", payload}});
  }
  void show_main_window(bool) override {}
  bool has_main_window() const override { return false; }
  void show_message_dialog(framework::MessageKind, std::string_view title, std::string_view text) override {
    std::cerr << "dialog: " << title << ": " << text << std::endl;
    dialogs.next();
  }
  // The next scripted answer: a list of paths (for a folder panel also one
  // path), or null for cancel. An entry that is no absolute path stands for a
  // remote choice, as the shell answers it. What was asked goes to stderr.
  Result<std::vector<std::string>> show_file_panel(const framework::FilePanel& panel) override {
    std::cerr << "panel: " << (panel.title.empty() ? "(untitled)" : panel.title)
              << (panel.start_folder.empty() ? "" : " in " + panel.start_folder) << std::endl;
    Json answer = dialogs.next();
    if (answer.is_null()) return std::vector<std::string>{};
    if (answer.is_string() && panel.target == framework::FilePanel::Target::folder)
      answer = Json::array({std::move(answer)});
    if (!answer.is_array()) return fail("invalid scripted dialog answer: " + answer.dump());
    std::vector<std::string> paths;
    for (const auto& entry : answer) {
      if (!entry.is_string() || !entry.get<std::string>().starts_with('/')) return fail("URL is not a valid path");
      paths.push_back(entry.get<std::string>());
    }
    return paths;
  }
  std::vector<std::string> launch_urls() override { return launch; }
  void on_open_urls(std::function<void(std::string_view)>) override {}
  // The input loop stops, the host shuts down, and then `restart` runs.
  void request_restart(std::function<void()> restart) override {
    {
      std::lock_guard lock(restart_mutex);
      pending_restart = std::move(restart);
    }
    if (on_restart_requested) on_restart_requested();
  }
  std::function<void()> take_restart() {
    std::lock_guard lock(restart_mutex);
    return std::exchange(pending_restart, nullptr);
  }
  // The next scripted answer: null for a cancelled print, a number for the
  // pages a print handed to the printer, a text for a print that failed with
  // it. A selection is said on stderr.
  Result<std::size_t> print_pdf_file(const std::string&, const framework::PrintRequest& request) override {
    if (request.selection) std::cerr << "print: selection" << std::endl;
    const Json answer = dialogs.next();
    if (answer.is_null()) return std::size_t{0};
    if (answer.is_number_unsigned()) return answer.get<std::size_t>();
    if (answer.is_string()) return fail(answer.get<std::string>());
    return fail("invalid scripted dialog answer: " + answer.dump());
  }

  ScriptedDialogs dialogs;
  std::vector<std::string> launch;  // the command-line arguments, as the system's launch URLs
  std::function<void()> on_restart_requested;

 private:
  std::mutex restart_mutex;
  std::function<void()> pending_restart;
};

// Counts the answers still owed, so end of input waits for them.
struct Outstanding {
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
  bool restarting = false;  // a restart was asked for: nothing more is awaited
  void add() {
    std::lock_guard lock(mutex);
    ++count;
  }
  void done() {
    std::lock_guard lock(mutex);
    --count;
    cv.notify_all();
  }
  void restart() {
    std::lock_guard lock(mutex);
    restarting = true;
    cv.notify_all();
  }
  bool restart_requested() {
    std::lock_guard lock(mutex);
    return restarting;
  }
  // False once a restart was asked for.
  bool wait_until(int at_most) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return count <= at_most || restarting; });
    return !restarting;
  }
};

constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

enum class LineRead { line, too_long, end };

// Standard input one line at a time, without the line ends. A line over the
// limit is read to its end and dropped rather than held.
class LineReader {
 public:
  LineRead next(std::string& line) {
    line.clear();
    bool too_long = false, any = false;
    for (;;) {
      if (begin_ == end_ && !fill()) return too_long ? LineRead::too_long : any ? LineRead::line : LineRead::end;
      any = true;
      const char* start = buffer_.data() + begin_;
      const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
      const std::size_t length = newline ? static_cast<std::size_t>(newline - start) : end_ - begin_;
      if (!too_long && line.size() + length > kMaxLineBytes) {
        too_long = true;
        std::string().swap(line);
      }
      if (!too_long) line.append(start, length);
      begin_ += length + (newline ? 1 : 0);
      if (newline) return too_long ? LineRead::too_long : LineRead::line;
    }
  }

 private:
  // read(2), not fread: a pipe must hand over each line as it arrives, not
  // once a whole buffer has filled, so a caller can answer between lines.
  bool fill() {
    begin_ = end_ = 0;
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buffer_.data(), buffer_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
  }

  std::array<char, 1 << 16> buffer_{};
  std::size_t begin_ = 0, end_ = 0;
};

struct Request {
  framework::Invocation invocation;
  bool async = false;
};

// One request line, each member type-checked; its "id" goes to `id` even when
// the rest is refused. The line's text is released once parsed.
Result<Request> read_request(std::string& line, Json& id) {
  std::vector<framework::DuplicateKey> duplicates;
  Json request = framework::parse_noting_duplicates(std::exchange(line, std::string()), duplicates);
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string())
    return fail("invalid request line");
  if (const auto it = request.find("id"); it != request.end()) id = std::move(*it);
  Request r;
  if (const auto it = request.find("async"); it != request.end()) {
    if (!it->is_boolean()) return fail("invalid request line: async must be true or false");
    r.async = it->get<bool>();
  }
  Json args = Json::object();
  if (const auto it = request.find("args"); it != request.end()) args = std::move(*it);
  r.invocation.command = std::move(request["cmd"].get_ref<std::string&>());
  r.invocation.bytes_payload = !args.is_object() && !args.is_null();
  r.invocation.args = args.is_object() ? std::move(args) : Json::object();
  r.invocation.duplicate_keys = framework::duplicates_below(duplicates, "args");
  return r;
}

std::string environment_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::shared_ptr<update_service::UpdateConfig> update_config_from_environment(int argc, char** argv) {
  auto config = std::make_shared<update_service::UpdateConfig>();
  config->endpoint = environment_text("VORLANE_INVOKE_UPDATE_ENDPOINT");
  if (auto base = environment_text("VORLANE_INVOKE_LATEST_BASE"); !base.empty()) config->latest_base = base;
  if (auto ca = environment_text("VORLANE_INVOKE_CA_FILE"); !ca.empty()) config->ca_file = ca;
  config->public_key = environment_text("VORLANE_INVOKE_UPDATE_PUBKEY");
  config->install_root = environment_text("VORLANE_INVOKE_INSTALL_ROOT");
  // The restart target is always the install's own program, given this host's arguments.
  config->restart = update_service::exec_installed_program(
      config->install_root, std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  return config;
}

int run_host(int argc, char** argv) {
  // Standard output carries only the JSON lines.
  log::configure({.console = stderr, .file = platform::app_log_folder() / "Vorlane.log"});
  HeadlessApp app;
  app.manage(update_config_from_environment(argc, argv));
  app.launch = std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
  // The app's own setup hook: without a window it starts no fallback show.
  if (auto ready = setup_hook(app); !ready) {
    std::cerr << ready.error() << std::endl;
    return 1;
  }

  Outstanding outstanding;
  app.on_restart_requested = [&outstanding] { outstanding.restart(); };
  LineReader input;
  std::string line;
  for (LineRead read; (read = input.next(line)) != LineRead::end;) {
    // Nothing read after a restart was asked for (an install sent async) runs.
    if (outstanding.restart_requested()) break;
    if (read == LineRead::too_long) {
      print_line(Json{{"error", "request line too long"}});
      continue;
    }
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json id = nullptr;
    auto request = read_request(line, id);
    if (!request) {
      Json out = Json::object();
      if (!id.is_null()) out["id"] = std::move(id);
      out["error"] = request.error();
      print_line(out);
      continue;
    }
    framework::Invocation& invocation = request->invocation;
    outstanding.add();
    invocation.reply = framework::Reply([id, &outstanding](Result<framework::ReplyBody> answer) {
      Json out = Json::object();
      if (!id.is_null()) out["id"] = id;
      if (const auto* list = answer ? std::get_if<framework::ByteList>(&*answer) : nullptr) {
        print_byte_list(out, *list);
        outstanding.done();
        return;
      }
      if (!answer)
        out["error"] = answer.error();
      else if (auto* bytes = std::get_if<framework::Bytes>(&*answer))
        out["bytes"] = base64(*bytes);
      else if (auto* stream = std::get_if<framework::ByteStream>(&*answer)) {
        auto whole = framework::read_whole(*stream->body);
        if (whole)
          out["bytes"] = base64(*whole);
        else
          out["error"] = whole.error();
      }
      else
        out["ok"] = std::get<Json>(*answer);
      print_line(out);
      outstanding.done();
    });
    if (!dispatch_command(app, invocation)) invocation.reply.reject("Command " + invocation.command + " not found");
    if (!request->async && !outstanding.wait_until(0)) break;
  }
  if (auto restart = app.take_restart()) {
    // Shut down as at the end of input, without waiting for the answers a
    // restart never gives; the restart releases the state, then execs.
    framework::JsonStore::flush_all();
    std::cout.flush();
    restart();
  }
  outstanding.wait_until(0);
  framework::JsonStore::flush_all();
  return 0;
}

}  // namespace
}  // namespace vorlane

int main(int argc, char** argv) { return vorlane::run_host(argc, argv); }
