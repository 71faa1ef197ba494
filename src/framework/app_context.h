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

struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  bool center = false;
  bool visible = true;
  std::string title_bar_style = "visible";
  bool hidden_title = false;
  std::optional<std::pair<double, double>> traffic_light_position;
  bool decorations = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool focus = true;
  bool shadow = true;
  bool drag_drop_enabled = true;
  bool fullscreen = false, maximized = false, transparent = false;
  bool incognito = false;
};

struct SecurityConfig {
  std::string content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  std::vector<std::string> asset_scope;  // glob patterns with $APPDATA / $APPLOCALDATA
  bool freeze_prototype = false;
  bool modify_page_policy = true;
  bool isolation_pattern = false;
};

struct PackageInfo {
  std::string name;
  int major = 0, minor = 0, patch = 0;
  std::string authors;
  std::string package_name;
  std::string description;
};

struct BundleSettings {
  std::vector<std::string> icons;
  std::string minimum_macos_version;
  std::string minimum_ios_version;
  std::pair<int, int> dmg_window_size;
  std::pair<int, int> dmg_app_position;
  std::pair<int, int> dmg_applications_link_position;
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
  bool macos_private_api = false;
  bool with_global_framework_object = false;
  bool tray_icon = false;
  std::string dev_url;
  std::string frontend_dist;
  BundleSettings bundle;
  std::map<std::string, Json> component_settings;
  PackageInfo package;
  Icon default_window_icon;
  EmbeddedAssetTable assets;
  AccessTable access;
};

}  // namespace vorlane::framework
