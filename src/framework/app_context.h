#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/access.h"
#include "framework/embedded_assets.h"
#include "framework/json.h"

// Everything the shell needs to know to build the application, fixed at build
// time and handed over once at start-up.
namespace vorlane::framework {

// Only what the GTK shell reads. The values the product lists for the other
// platform's frameworks (title bar style, traffic lights, bundle and disk-image
// layout, private window API, tray icon, development server) have no reader here.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  bool center = false;
  bool visible = true;
  bool drag_drop_enabled = true;
};

struct SecurityConfig {
  std::string content_security_policy;
  std::vector<std::string> asset_scope;  // glob patterns with $APPDATA / $APPLOCALDATA
  bool modify_page_policy = true;
};

struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::map<std::string, Json> component_settings;
  Icon default_window_icon;
  EmbeddedAssetTable assets;
  AccessTable access;
};

}  // namespace vorlane::framework
