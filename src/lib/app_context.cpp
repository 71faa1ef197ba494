#include "lib/app_context.h"

#include "framework/component_settings.h"
#include "framework/content_security_policy.h"
#include "lib/build_settings.h"

namespace vorlane {
namespace {

framework::WindowConfig main_window() {
  framework::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Vorlane";
  w.width = 860;
  w.height = 600;
  w.min_width = 860;
  w.min_height = 600;
  w.center = true;
  w.visible = false;
  return w;
}

// A 32 x 32 rounded square in the accent blue with a white page glyph.
framework::Icon default_icon() {
  framework::Icon icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const int cx = x < 6 ? 6 - x : (x > 25 ? x - 25 : 0);
      const int cy = y < 6 ? 6 - y : (y > 25 ? y - 25 : 0);
      if (cx * cx + cy * cy > 36) continue;
      const bool page = x >= 10 && x <= 21 && y >= 8 && y <= 23;
      auto* px = &icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4)];
      px[0] = page ? 255 : 10;
      px[1] = page ? 255 : 110;
      px[2] = page ? 255 : 240;
      px[3] = 255;
    }
  }
  return icon;
}

}  // namespace

Json updater_settings(std::string_view host, std::string_view public_key) {
  // Without a host there is nothing to ask: an empty list, not "https:///...".
  Json endpoints = Json::array();
  if (!host.empty()) endpoints.push_back("https://" + std::string(host) + "/vorlane/stable/latest.json");
  return Json{{"active", true}, {"dialog", false}, {"endpoints", endpoints}, {"pubkey", std::string(public_key)}};
}

bool updates_supported(const framework::AppContext& context) {
  const auto it = context.component_settings.find("updater");
  if (it == context.component_settings.end()) return false;
  const auto settings = framework::read_updater_settings(it->second);
  return settings && framework::check_updates_configured(*settings);
}

bool build_supports_updates() {
  const auto settings = framework::read_updater_settings(updater_settings(build::kUpdateHost, build::kUpdatePublicKey));
  return settings && framework::check_updates_configured(*settings);
}

framework::AppContext build_app_context(framework::EmbeddedAssetTable assets) {
  framework::AppContext c;
  c.product_name = kProductName;
  c.version = product_version_text();
  c.identifier = "com.dralix.vorlane";
  c.windows = {main_window()};
  c.security.content_security_policy = framework::configured_content_security_policy();
  c.security.asset_scope = {"$APPDATA/preview-cache/**", "$APPLOCALDATA/preview-cache/**"};
  // The other platform's framework also takes an overlay title bar with its
  // buttons at (20, 27), a development server at http://localhost:1420/, the
  // built interface in ../dist, an icon list, minimum system versions 10.13
  // and 14.0 and a disk-image layout; the GTK shell reads none of them.
  c.component_settings["deep-link"] = Json{{"protocols", Json::array({"vorlane"})}};
  c.component_settings["updater"] = updater_settings(build::kUpdateHost, build::kUpdatePublicKey);
  c.default_window_icon = default_icon();
  c.assets = assets;
  c.access = framework::build_access_table();
  return c;
}

}  // namespace vorlane
