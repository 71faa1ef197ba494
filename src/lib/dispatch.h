#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "base/result.h"
#include "framework/app.h"
#include "framework/invocation.h"
#include "lib/arguments.h"
#include "state/app_state.h"

// Routes every application command to its function by exact name.
namespace vorlane {

// One call as a command body sees it: the shell, the shared state and the
// arguments.
class Call {
 public:
  Call(framework::AppHandle& app, const framework::Invocation& invocation) : app_(app), args_(invocation) {}

  framework::AppHandle& app() const { return app_; }
  const Arguments& args() const { return args_; }
  // The shared state; absent only before setup has finished.
  Result<std::shared_ptr<AppState>> state() const;

 private:
  framework::AppHandle& app_;
  Arguments args_;
};

using CommandBody = Result<framework::ReplyBody> (*)(const Call&);

enum class Mode {
  synchronous,  // runs on the main thread before the dispatcher returns
  spawned,      // runs as a task on the worker pool
  blocking,     // runs as a job on the blocking pool: it waits on files, dialogs or decoding
};

struct CommandSpec {
  std::string_view name;
  Mode mode;
  CommandBody body;
};

// The command table, in the order of its families.
std::span<const CommandSpec> command_table();

// Answers the invocation (now or later) and returns true when the name is an
// application command, which may take the invocation's contents; returns false
// otherwise, leaving the invocation and its answer to the shell.
bool dispatch_command(framework::AppHandle& app, framework::Invocation& invocation);

}  // namespace vorlane
