#pragma once

#include <cstdio>
#include <string>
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

// Runs the headless command host once against the test's temporary home,
// feeding it `requests` as JSON lines; `launch_urls` become its arguments.
inline HostRun run_invoke_host(const TempHome& home, const std::vector<Json>& requests, const std::string& extra_env = "",
                               const std::vector<std::string>& launch_urls = {}) {
  const auto input = home.root() / "invoke-input.jsonl";
  const auto output = home.root() / "invoke-output.jsonl";
  const auto errors = home.root() / "invoke-stderr.txt";
  {
    std::ofstream in(input);
    for (const auto& r : requests) in << r.dump() << '\n';
  }
  std::string arguments;
  for (const auto& url : launch_urls) arguments += " '" + url + "'";  // test URLs hold no quote
  const std::string command = extra_env + " ASAN_OPTIONS=detect_leaks=0 '" VORLANE_INVOKE_BINARY "'" + arguments + " < '" +
                              input.string() + "' > '" + output.string() + "' 2> '" + errors.string() + "'";
  const int status = std::system(command.c_str());
  HostRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream out(output);
  for (std::string line; std::getline(out, line);) run.lines.push_back(Json::parse(line, nullptr, false));
  run.stderr_text = read_text(errors);
  return run;
}

}  // namespace vorlane::testing_support
