#include "platform/desktop_open.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace vorlane::platform {
namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

Status open_with_system(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // Also refuses a NUL byte, at which a C call would stop and open another path.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return fail("Path is not valid UTF-8");
  const std::string refused = "Could not open " + text;
  GError* raw_error = nullptr;
  const std::unique_ptr<gchar, GFreeDeleter> uri(g_filename_to_uri(text.c_str(), nullptr, &raw_error));
  std::unique_ptr<GError, GErrorDeleter> error(raw_error);
  if (!uri) return fail(refused);
  raw_error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw_error);
  error.reset(raw_error);
  if (!launched) return fail(refused);
  return {};
}

}  // namespace vorlane::platform
