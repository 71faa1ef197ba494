#pragma once

#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/app_context.h"
#include "framework/uri_scheme.h"

// Assembles the desktop application: components, URL schemes and hooks, then
// builds it from the application context and runs its event loop.
namespace vorlane::framework {

enum class ComponentId { dialog, store, sql, log, deep_link, opener, updater, window_state };

struct Component {
  ComponentId id;
  Json settings = Json::object();
};

std::string_view component_name(ComponentId id);

class Builder {
 public:
  Builder& component(Component component) {
    components_.push_back(std::move(component));
    return *this;
  }
  Builder& uri_scheme(std::string scheme, UriSchemeHandler handler) {
    schemes_.emplace_back(std::move(scheme), std::move(handler));
    return *this;
  }
  Builder& menu(MenuBuilder builder) {
    menu_ = std::move(builder);
    return *this;
  }
  Builder& on_menu_event(MenuEventHandler handler) {
    menu_event_ = std::move(handler);
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler) {
    invoke_ = std::move(handler);
    return *this;
  }
  Builder& setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
  }

  // Builds the application and runs its event loop; returns the exit code.
  int run(AppContext context, int argc, char** argv);

  const std::vector<Component>& components() const { return components_; }

 private:
  std::vector<Component> components_;
  std::vector<std::pair<std::string, UriSchemeHandler>> schemes_;
  MenuBuilder menu_;
  MenuEventHandler menu_event_;
  InvokeHandler invoke_;
  SetupHook setup_;
};

}  // namespace vorlane::framework
