/*
 * Turns the program's arguments into either a printed version or a running application. run
 * settles the command line first, then assemble registers the components, the preview scheme, the
 * menu, the command handler and the setup closure on a builder. Only then is the context built, on
 * a thread of its own, and given to the builder's event loop. The setup closure puts the update
 * configuration under the app's management before it calls setup_hook, which reads that
 * configuration back to decide whether updates are supported.
 */
#include "lib/run.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/os_error.h"
#include "commands/source_previews.h"
#include "framework/builder.h"
#include "lib/app_context.h"
#include "lib/build_settings.h"
#include "lib/command_line.h"
#include "lib/dispatch.h"
#include "lib/menu.h"
#include "lib/setup_hook.h"
#include "lib/web_assets.h"
#include "platform/folders.h"
#include "services/update_service/update_config.h"

namespace vorlane {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::cerr << message << std::endl;
  std::abort();
}

// The context is built on a thread of its own with an 8 MiB stack; the main
// thread waits for it.
framework::AppContext build_context_on_thread(framework::EmbeddedAssetTable assets) {
  struct Job {
    framework::EmbeddedAssetTable assets;
    std::optional<framework::AppContext> context;
    bool failed = false;
  } job{assets, std::nullopt, false};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        // An exception that left the thread's start routine would end the process, so it becomes a
        // flag that the main thread reads after the join.
        try {
          j->context = build_app_context(j->assets);
        } catch (...) {
          j->failed = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // The pthread calls return the error number and leave errno alone, so the result itself is
  // turned into text.
  if (created != 0) fatal("unable to create thread with 8MiB stack: " + os_error_text(created));
  // The thread writes through a pointer to job in this stack frame, so the join must come before
  // job is read or the frame is left.
  if (const int joined = pthread_join(thread, nullptr); joined != 0) fatal(os_error_text(joined));
  if (job.failed || !job.context) {
    std::cerr << "the generated application context failed during its creation" << std::endl;
    std::exit(101);
  }
  return std::move(*job.context);
}

// `arguments`: the program's own, handed again to the restarted program.
framework::Builder assemble(std::vector<std::string> arguments) {
  using framework::ComponentId;
  framework::Builder builder;
  builder.component({ComponentId::dialog})
      .component({ComponentId::store})
      .component({ComponentId::sql})
      .component({ComponentId::log,
                  Json{{"level", "info"}, {"file", (platform::app_log_folder() / "Vorlane.log").string()},
                       {"maxFileSize", 2'097'152}}})
      .component({ComponentId::deep_link})
      .component({ComponentId::opener})
      .component({ComponentId::updater})
      .component({ComponentId::window_state, Json{{"flags", 55}, {"filename", ".window-state.json"}}});
  builder.uri_scheme(std::string(commands::kPreviewScheme), commands::handle_preview_request);
  builder.menu(build_app_menu).on_menu_event(forward_menu_event);
  builder.invoke_handler(dispatch_command);
  // The closure owns the arguments, because assemble has returned by the time the hook runs.
  builder.setup([arguments = std::move(arguments)](framework::AppHandle& app) {
    // The app's update settings come from the build alone, never from the environment.
    std::error_code ignored;
    auto update = std::make_shared<update_service::UpdateConfig>(update_service::app_update_config(
        updater_settings(build::kUpdateHost, build::kUpdatePublicKey), build::kUpdateHost,
        std::filesystem::read_symlink("/proc/self/exe", ignored)));
    if (!build::kUpdateCaFile.empty()) update->ca_file = std::filesystem::path(build::kUpdateCaFile);
    // Needs install_root already filled in, and must come before the move below, which leaves
    // update empty.
    update->restart = update_service::exec_installed_program(update->install_root, arguments);
    app.manage(std::move(update));
    return setup_hook(app);
  });
  return builder;
}

}  // namespace

int run(int argc, char** argv) {
  // Skips the program name: argc 3 keeps argv[1] and argv[2], while argc 0 gives an empty range
  // instead of starting past the end.
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  if (read_command_line(arguments) == CommandLineAction::print_version) {
    std::cout << version_line() << std::endl;
    return 0;
  }
  framework::Builder builder = assemble(std::move(arguments));
  framework::AppContext context = build_context_on_thread(framework::vorlane_web_assets());
  return builder.run(std::move(context), argc, argv);
}

}  // namespace vorlane
