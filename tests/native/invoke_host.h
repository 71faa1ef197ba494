#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/json.h"
#include "temp_home.h"

namespace vorlane::testing_support {

struct HostRun {
  int exit_code = -1;
  std::vector<Json> lines;  // every line printed on standard output, parsed
  std::string stderr_text;
};

// A request line for a command without arguments.
inline Json host_request(const char* command) { return Json{{"cmd", command}}; }

// Writes `requests` to `file`, one JSON line each.
inline void write_request_lines(const std::filesystem::path& file, const std::vector<Json>& requests) {
  std::ofstream out(file);
  for (const auto& r : requests) out << r.dump() << '\n';
}

// The shell line that runs the host with `arguments` (and `extra_env`
// assignments), reading `input` and writing `output` and `errors`.
inline std::string host_command_line(const std::string& extra_env, const std::string& arguments,
                                     const std::filesystem::path& input, const std::filesystem::path& output,
                                     const std::filesystem::path& errors) {
  return extra_env + " ASAN_OPTIONS=detect_leaks=0 '" VORLANE_INVOKE_BINARY "'" + arguments + " < '" + input.string() +
         "' > '" + output.string() + "' 2> '" + errors.string() + "'";
}

// Runs the headless command host once against the test's temporary home,
// feeding it `requests` as JSON lines; `launch_urls` become its arguments.
inline HostRun run_invoke_host(const TempHome& home, const std::vector<Json>& requests, const std::string& extra_env = "",
                               const std::vector<std::string>& launch_urls = {}) {
  const auto input = home.root() / "invoke-input.jsonl";
  const auto output = home.root() / "invoke-output.jsonl";
  const auto errors = home.root() / "invoke-stderr.txt";
  write_request_lines(input, requests);
  std::string arguments;
  for (const auto& url : launch_urls) arguments += " '" + url + "'";  // test URLs hold no quote
  const std::string command = host_command_line(extra_env, arguments, input, output, errors);
  const int status = std::system(command.c_str());
  HostRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream out(output);
  for (std::string line; std::getline(out, line);) run.lines.push_back(Json::parse(line, nullptr, false));
  run.stderr_text = read_text(errors);
  return run;
}

// The host fed through a pipe, so the test can act between lines (hold a
// lock, change a file) while the host keeps its state from line to line.
class HostSession {
 public:
  explicit HostSession(const TempHome& home, const std::string& extra_env = "")
      : input_(home.root() / "session-input"), output_(home.root() / "session-output") {
    std::filesystem::remove(input_);
    ::mkfifo(input_.c_str(), 0600);
    const std::string command = host_command_line(extra_env, "", input_, output_, home.root() / "session-stderr");
    host_ = std::thread([this, command] {
      (void)std::system(command.c_str());
      ended_ = true;
    });
    pipe_.open(input_);  // waits for the host to open its end
  }
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  ~HostSession() { finish(); }

  void send(const Json& line) { send_text(line.dump()); }
  // A line as written, for what a Json value cannot hold (a key given twice).
  void send_text(const std::string& line) { pipe_ << line << '\n' << std::flush; }

  // Sends one line and waits for its answer.
  Json ask(const Json& line) { return ask_text(line.dump()); }
  Json ask_text(const std::string& line) {
    const std::size_t before = lines().size();
    send_text(line);
    if (!wait_for_lines(before + 1)) return Json{{"error", "no answer"}};
    return lines()[before];
  }

  // Waits until the host has printed `count` lines; false once it has ended
  // with fewer.
  bool wait_for_lines(std::size_t count) {
    while (true) {
      const bool ended = ended_;
      if (lines().size() >= count) return true;
      if (ended) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::size_t line_count() const { return lines().size(); }
  Json line(std::size_t index) const { return lines().at(index); }

  std::vector<Json> finish() {
    if (pipe_.is_open()) pipe_.close();
    if (host_.joinable()) host_.join();
    return lines();
  }

 private:
  std::vector<Json> lines() const {
    std::vector<Json> out;
    std::ifstream in(output_);
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line, nullptr, false));
    return out;
  }

  std::filesystem::path input_;
  std::filesystem::path output_;
  std::thread host_;
  std::atomic<bool> ended_ = false;
  std::ofstream pipe_;
};

}  // namespace vorlane::testing_support
