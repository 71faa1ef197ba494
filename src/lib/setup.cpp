#include "lib/setup.h"

#include "lib/app_context.h"

#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "base/os_error.h"
#include "commands/export_leftovers.h"
#include "commands/storage.h"
#include "lib/init_database.h"
#include "platform/folders.h"
#include "services/export_service/temporary_journal.h"

namespace vorlane {
namespace {

Result<std::filesystem::path> prepare_data_folder() {
  const std::filesystem::path folder = platform::app_data_folder();
  if (folder.empty() || !folder.is_absolute()) {
    return fail("Could not locate the application data folder: unknown path");
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("Could not create the application data folder: " + os_error_text(error));
  return folder;
}

Result<std::shared_ptr<db::Pool>> prepare_database() {
  const std::filesystem::path folder = VORLANE_TRY(prepare_data_folder());
  return init_database(folder / "workbench.db");
}

// Launch files arrive before the interface listens, so no event is sent; the
// interface drains them once it has subscribed.
void park_launch_paths(SetupHost& host, AppState& state) {
  std::vector<std::string> paths = host.take_launch_paths();
  if (paths.empty()) return;
  log::core.info("OS open-with (cold start): buffering " + std::to_string(paths.size()) + " path(s)");
  (void)state.pending_open_paths.with([&](std::vector<std::string>& pending) {
    pending.insert(pending.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  });
}

}  // namespace

Result<std::shared_ptr<AppState>> setup_app(SetupHost& host) {
  // Runs on the calling (main) thread on purpose: no command may be handled
  // before AppState exists, and the main thread has nothing else to do until
  // the database is ready, so there is no nested main loop.
  auto pool = prepare_database();
  if (!pool) {
    log::core.error("Database initialization failed: " + pool.error());
    host.show_startup_error(kStartupErrorTitle, pool.error() + "\n\n" + std::string(kStartupErrorAdvice));
    return fail(pool.error());
  }

  // Before any command can write a temporary. Without it exports still work;
  // only a kill's leftovers would go unswept.
  if (auto journal = export_service::start_temporary_journal(platform::app_data_folder() /
                                                            export_service::kTemporaryJournalFolder);
      !journal)
    log::core.warn("Could not start the journal of export temporaries: " + journal.error());

  auto state = std::make_shared<AppState>(std::move(*pool));
  // A configuration without an update endpoint and key cannot update itself.
  (void)state->update_status.with(
      [supported = host.updates_supported()](UpdateStatus& status) { status.is_update_supported = supported; });
  host.manage_state(state);
  // Before any command runs, so no put of this run can be caught half-way.
  if (const std::size_t removed = commands::remove_thumbnail_leftovers(std::filesystem::file_time_type::clock::now()))
    log::core.info("Removed " + std::to_string(removed) + " unfinished thumbnail(s) from the cache");
  park_launch_paths(host, *state);
  host.subscribe_open_requests(state);
  host.subscribe_page_loads(state);
  host.show_main_window_later();
  // Off the main thread: it lists folders the user picked, some maybe slow.
  commands::start_unfinished_exports_sweep(state);
  return state;
}

}  // namespace vorlane
