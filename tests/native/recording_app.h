#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/menu.h"

namespace vorlane::testing_support {

// An application handle that records what the program sends it. Its menu is
// the plain data model, so menu changes work as in the shell, and changing an
// item named in `failing_items` fails like a platform error would.
class RecordingApp final : public framework::AppHandle {
 public:
  struct Event {
    std::string name;
    Json payload;
    bool operator==(const Event&) const = default;
  };

  void emit(std::string_view event, const Json& payload) override {
    events.push_back({std::string(event), payload});
    if (on_emit) on_emit(events.back());
  }
  // Runs after each event is recorded, on the emitting thread.
  std::function<void(const Event&)> on_emit;
  void show_main_window(bool) override { ++shows; }
  bool has_main_window() const override { return false; }
  bool is_main_window_shown() const override { return main_window_shown; }
  void show_message_dialog(framework::MessageKind, std::string_view, std::string_view) override {}
  // Answers each panel from `panel_answers` in turn; cancel once they run out.
  Result<std::vector<std::string>> show_file_panel(const framework::FilePanel& panel) override {
    panels.push_back(panel);
    if (panel_answers.empty()) return std::vector<std::string>{};
    auto answer = std::move(panel_answers.front());
    panel_answers.erase(panel_answers.begin());
    return answer;
  }
  std::vector<std::string> launch_urls() override { return launch; }
  void on_open_urls(std::function<void(std::string_view)> listener) override {
    open_listeners.push_back(std::move(listener));
  }
  Result<framework::MenuLookup> set_menu_item_enabled(std::string_view id, bool enabled) override {
    menu_changes.emplace_back(id);
    if (!menu) return framework::MenuLookup::no_menu;
    if (failing_items.contains(std::string(id))) return fail("the item " + std::string(id) + " is frozen");
    return framework::set_menu_item_enabled(*menu, id, enabled);
  }
  // Answers each print from `print_answers` in turn; a cancelled print once
  // they run out.
  Result<std::size_t> print_pdf_file(const std::string& path, const framework::PrintRequest& request) override {
    printed_paths.push_back(path);
    print_requests.push_back(request);
    if (print_answers.empty()) return std::size_t{0};
    auto answer = std::move(print_answers.front());
    print_answers.erase(print_answers.begin());
    return answer;
  }

  // The enabled state of item `id`, or nothing when the menu has no such item.
  std::optional<bool> enabled(std::string_view id) const {
    if (!menu) return std::nullopt;
    const auto* item = framework::find_menu_item(menu->menus, id);
    return item ? std::optional(item->enabled) : std::nullopt;
  }

  std::vector<Event> events;
  std::vector<Result<std::vector<std::string>>> panel_answers;
  std::vector<framework::FilePanel> panels;
  std::vector<std::string> launch;
  std::vector<std::function<void(std::string_view)>> open_listeners;
  std::optional<framework::MenuBar> menu;
  std::set<std::string> failing_items;
  std::vector<std::string> menu_changes;
  bool main_window_shown = false;
  int shows = 0;

  std::vector<Result<std::size_t>> print_answers;
  std::vector<std::string> printed_paths;
  std::vector<framework::PrintRequest> print_requests;
};

}  // namespace vorlane::testing_support
