#include "lib/setup_hook.h"

#include "commands/export_artifacts.h"
#include "lib/open_with.h"
#include "lib/setup.h"
#include "lib/show_window.h"
#include "services/update_service/update_service.h"

namespace vorlane {
namespace {

// setup_app's view of the running shell.
class ShellSetupHost final : public SetupHost {
 public:
  explicit ShellSetupHost(framework::AppHandle& app) : app_(app) {}

  void show_startup_error(std::string_view title, std::string_view text) override {
    app_.show_message_dialog(framework::MessageKind::error, title, text);
  }
  void manage_state(std::shared_ptr<AppState> state) override { app_.manage(std::move(state)); }
  std::vector<std::string> take_launch_paths() override { return paths_from_urls(app_.launch_urls()); }
  void subscribe_open_requests(std::shared_ptr<AppState> state) override {
    // The shell outlives every request, and the state lives until the process ends.
    app_.on_open_urls([&app = app_, state = std::move(state)](std::string_view payload) {
      handle_open_urls(app, *state, payload);
    });
  }
  void subscribe_page_loads(std::shared_ptr<AppState> state) override {
    // A page loaded anew cannot go on with the files the old one was writing.
    app_.on_page_load([state = std::move(state)] { commands::discard_every_export_artifact(*state); });
  }
  void show_main_window_later() override {
    if (app_.has_main_window()) vorlane::show_main_window_later(app_);
  }
  bool updates_supported() override {
    const auto update = app_.state<update_service::UpdateConfig>();
    return update && update_service::updates_supported(*update);
  }

 private:
  framework::AppHandle& app_;
};

}  // namespace

Status setup_hook(framework::AppHandle& app) {
  ShellSetupHost host(app);
  auto state = setup_app(host);
  if (!state) return fail(state.error());
  return {};
}

}  // namespace vorlane
