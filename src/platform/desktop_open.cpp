#include "platform/desktop_open.h"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <system_error>

namespace vorlane::platform {
namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GObjectDeleter {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantDeleter {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

// Long enough for a file manager that is started on demand by the bus.
constexpr gint kFileManagerTimeoutMs = 10'000;

bool is_utf8(const std::string& text) {
  // Also refuses a NUL byte, at which a C call would stop and name another path.
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

std::unique_ptr<gchar, GFreeDeleter> file_uri(const std::string& path) {
  return std::unique_ptr<gchar, GFreeDeleter>(g_filename_to_uri(path.c_str(), nullptr, nullptr));
}

// ShowItems or ShowFolders on the session bus; false when no file manager
// took the call.
bool ask_file_manager(const char* method, const gchar* uri) {
  // A connection of our own for each reveal: the shared one would end the
  // process when the bus goes away.
  const std::unique_ptr<gchar, GFreeDeleter> address(
      g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!address) return false;
  const std::unique_ptr<GDBusConnection, GObjectDeleter> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (!bus) return false;
  const gchar* uris[] = {uri, nullptr};
  GError* raw_error = nullptr;
  std::unique_ptr<GVariant, GVariantDeleter> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      method, g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs, nullptr,
      &raw_error));
  const std::unique_ptr<GError, GErrorDeleter> error(raw_error);
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return reply != nullptr;
}

}  // namespace

Status open_with_system(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!is_utf8(text)) return fail("Path is not valid UTF-8");
  const std::string refused = "Could not open " + text;
  const auto uri = file_uri(text);
  if (!uri) return fail(refused);
  GError* raw_error = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw_error);
  const std::unique_ptr<GError, GErrorDeleter> error(raw_error);
  if (!launched) return fail(refused);
  return {};
}

Status reveal_in_finder(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!is_utf8(text)) return fail("Path is not valid UTF-8");
  const auto uri = file_uri(text);
  if (!uri) return fail("Could not open " + text);
  std::error_code error;
  const bool folder = std::filesystem::is_directory(path, error);
  if (ask_file_manager(folder ? "ShowFolders" : "ShowItems", uri.get())) return {};
  return open_with_system(folder ? path : path.parent_path());
}

}  // namespace vorlane::platform
