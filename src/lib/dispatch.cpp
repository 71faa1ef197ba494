/*
 * Looks up a command by name and runs its body inline, as a spawned task or on a blocking thread,
 * as its table entry says; a result, failure or standard exception becomes the reply.
 */
#include "lib/dispatch.h"

#include <algorithm>
#include <exception>

#include "base/log.h"
#include "base/runtime.h"

namespace vorlane {
namespace {

void run(const CommandSpec& spec, framework::AppHandle& app, const framework::Invocation& invocation) {
  Result<framework::ReplyBody> answer = fail("The command failed.");
  // Nothing may throw across the bridge: a library exception becomes a message.
  try {
    answer = spec.body(Call(app, invocation));
  } catch (const std::exception& e) {
    log::core.error("command " + std::string(spec.name) + " failed: " + e.what());
    answer = fail(std::string(e.what()));
  }
  invocation.reply.send(std::move(answer));
}

}  // namespace

// Missing state becomes an ordinary failure naming the command, so the body can pass it on as its
// reply.
Result<std::shared_ptr<AppState>> Call::state() const {
  auto state = app_.state<AppState>();
  if (!state) return fail("state not managed for field `state` on command `" + args_.command() + "`");
  return state;
}

bool dispatch_command(framework::AppHandle& app, framework::Invocation& invocation) {
  const auto table = command_table();
  const auto it = std::find_if(table.begin(), table.end(),
                               [&](const CommandSpec& spec) { return spec.name == invocation.command; });
  // The invocation is still intact here, so the caller can handle an unknown command itself.
  if (it == table.end()) return false;
  switch (it->mode) {
    case Mode::synchronous:
      run(*it, app, invocation);
      return true;
    // Moved, not copied: the arguments may be large.
    case Mode::spawned:
      // The task owns copies of the entry and the moved arguments, but holds app by reference, so
      // app must outlive it.
      runtime::spawn([spec = *it, &app, invocation = std::move(invocation)] { run(spec, app, invocation); });
      return true;
    case Mode::blocking:
      runtime::spawn_blocking([spec = *it, &app, invocation = std::move(invocation)] { run(spec, app, invocation); });
      return true;
  }
  return true;
}

}  // namespace vorlane
