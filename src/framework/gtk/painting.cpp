#include <glib.h>

#include <filesystem>
#include <string_view>

#include "base/log.h"
#include "framework/gtk/shell_internal.h"

namespace vorlane::framework::gtk {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::painting"};

bool has_render_node() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

bool gl_is_software() {
  if (const char* forced = g_getenv("LIBGL_ALWAYS_SOFTWARE"); forced && *forced && std::string_view(forced) != "0")
    return true;
  if (const char* driver = g_getenv("GALLIUM_DRIVER")) {
    const std::string_view name(driver);
    if (name == "llvmpipe" || name == "softpipe" || name == "swrast") return true;
  }
  return !has_render_node();
}

}  // namespace

// Without a GPU, Mesa's software GL runs WebKit's GPU painting: every tile is
// drawn through compiled shaders on the CPU, which costs several times what
// Skia's own CPU painter does, and its texture caches keep growing. Compositing
// (and with it every backdrop blur and animation) stays as it is. A choice the
// user made in the environment wins. Must run before WebKit starts.
void choose_page_painting() {
  if (g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING") || !gl_is_software()) return;
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  guarded("logging the painting choice", [] { kLog.info("no GPU: pages are painted on the CPU"); });
}

}  // namespace vorlane::framework::gtk
