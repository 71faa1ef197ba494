// Follows the desktop's light/dark preference. GTK 3 does not read the
// freedesktop settings portal itself, so the web view's prefers-color-scheme
// would stay light on a dark desktop: read the portal's color-scheme, follow its
// changes, and mirror it into gtk-application-prefer-dark-theme, which WebKit
// reports to the page. Without a portal GTK's own theme setting stays in charge.
// An explicit light or dark theme in the interface takes precedence, so the
// header bar and the menu bar look like the page below them.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>

#include "base/log.h"
#include "framework/gtk/shell_internal.h"

namespace vorlane::framework::gtk {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::appearance"};
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Main thread only. The desktop's preference is kept apart from what is
// applied, so going back to the "system" theme restores it.
struct Preference {
  std::optional<bool> desktop_dark;  // unset: GTK's setting at start-up
  std::optional<bool> app_dark;      // unset: the "system" theme
  bool initial_dark = false;
  bool initial_read = false;
};

Preference& preference() {
  static Preference value;
  return value;
}

void apply_preference() {
  auto& p = preference();
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  if (!p.initial_read) {
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    p.initial_dark = dark;
    p.initial_read = true;
  }
  const bool dark = p.app_dark.value_or(p.desktop_dark.value_or(p.initial_dark));
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

// The portal wraps the value in one or two variants depending on its version.
GVariant* unwrap(GVariant* value) {
  GVariant* current = g_variant_ref(value);
  while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(current);
    g_variant_unref(current);
    current = inner;
  }
  return current;
}

// 0: no preference, 1: prefer dark, 2: prefer light.
void apply_color_scheme(GVariant* value) {
  GVariant* scheme = unwrap(value);
  if (g_variant_is_of_type(scheme, G_VARIANT_TYPE_UINT32)) {
    preference().desktop_dark = g_variant_get_uint32(scheme) == 1;
    apply_preference();
  }
  g_variant_unref(scheme);
}

void on_setting_changed(GDBusProxy*, gchar*, gchar* signal, GVariant* parameters, gpointer) {
  if (g_strcmp0(signal, "SettingChanged") != 0) return;
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) apply_color_scheme(value);
  g_variant_unref(value);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
  if (!reply) {
    // No portal (or no such key): the desktop's GTK theme decides.
    kLog.debug(std::string("no colour-scheme preference from the settings portal: ") + error->message);
    g_error_free(error);
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  apply_color_scheme(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

void on_proxy(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
  if (!proxy) {
    g_clear_error(&error);
    return;
  }
  // Kept for the life of the process, so the change signal keeps arriving.
  g_signal_connect(proxy, "g-signal", G_CALLBACK(on_setting_changed), nullptr);
  g_dbus_proxy_call(proxy, "Read", g_variant_new("(ss)", kNamespace, kKey), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                    on_read, nullptr);
}

}  // namespace

void Shell::follow_app_theme(std::string_view theme) {
  std::optional<bool> dark;
  if (theme == "dark") dark = true;
  if (theme == "light") dark = false;
  on_main([dark] {
    if (preference().app_dark == dark && preference().initial_read) return;
    preference().app_dark = dark;
    apply_preference();
  });
}

void follow_system_color_scheme() {
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION,
                           static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                                        G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START_AT_CONSTRUCTION),
                           nullptr, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.Settings", nullptr, on_proxy, nullptr);
}

}  // namespace vorlane::framework::gtk
