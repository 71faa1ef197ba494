/*
 * Decides whether a window or webview may run a framework operation and, for opening urls, which
 * urls it may pass. build_access_table fills the table of granted operations;
 * check_operation_access looks an operation up there and returns the grants that fit the caller.
 * Those grants go into resolve_scope, which gathers their allow and deny lists, and check_open_url
 * tests a url against the result. An operation without a fitting grant is refused, and so is a url
 * that no allow entry matches.
 */
#include "framework/access.h"

#include <algorithm>
#include <initializer_list>

namespace vorlane::framework {
namespace {

// An empty pattern list matches nothing, so a grant without window patterns can apply only through
// its webview patterns.
bool any_glob(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return glob_match(p, text); });
}

// The context must fit first: a local grant needs a local caller, any other needs a remote caller
// whose page url matches the pattern. After that, a match on either the window label or the
// webview label is enough.
bool grant_applies(const AccessGrant& grant, const CallerInfo& caller) {
  const bool context_ok = grant.context == AccessGrant::Context::local
                              ? caller.is_local
                              : !caller.is_local && glob_match(grant.remote_url_pattern, caller.page_url);
  if (!context_ok) return false;
  return any_glob(grant.window_patterns, caller.window_label) || any_glob(grant.webview_patterns, caller.webview_label);
}

std::string not_allowed(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

}  // namespace

// The star is the only special character and stands for any run of characters, "/" included; all
// else must match exactly, case included. An empty pattern matches only empty text.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with backtracking to the last star.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the star and lets it match nothing at first; mark is the text position where its
      // run would end.
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one character more and matching restarts behind it. For
      // "*ab" on "aab", the first "a" matches but "b" meets "a", so mark moves to 1 and "ab" then
      // matches to the end.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so what is left of the pattern may only be stars: "ab*" matches "ab",
  // while "abc" does not.
  return p == pattern.size();
}

Result<std::vector<AccessGrant>> check_operation_access(const AccessTable& table, std::string_view name,
                                                        const CallerInfo& caller) {
  const std::string key(name);
  // Refusals are tested first, so they win over a grant for the same operation.
  if (table.refused.contains(key)) return fail(not_allowed(name));
  const auto it = table.granted.find(key);
  if (it == table.granted.end()) return fail(not_allowed(name));
  std::vector<AccessGrant> applying;
  for (const auto& grant : it->second)
    if (grant_applies(grant, caller)) applying.push_back(grant);
  // A grant that exists but does not fit the caller gives the same message as an unknown
  // operation.
  if (applying.empty()) return fail(not_allowed(name));
  return applying;
}

// Joins the lists of the grants' own scopes with those of the operation's module. A grant without
// a scope, or with an id the table lacks, adds nothing.
AccessScope resolve_scope(const AccessTable& table, std::string_view name, const std::vector<AccessGrant>& grants) {
  AccessScope out;
  for (const auto& grant : grants) {
    if (!grant.scope) continue;
    const auto it = table.operation_scopes.find(*grant.scope);
    if (it == table.operation_scopes.end()) continue;
    out.allow.insert(out.allow.end(), it->second.allow.begin(), it->second.allow.end());
    out.deny.insert(out.deny.end(), it->second.deny.begin(), it->second.deny.end());
  }
  // The min keeps substr within range for a name shorter than the prefix. From
  // "plugin:opener|open_url" this leaves "opener|open_url", and the part before the bar, "opener",
  // is the module.
  std::string_view rest = name.substr(std::min(name.size(), kOperationPrefix.size()));
  const std::string module(rest.substr(0, rest.find('|')));
  if (const auto it = table.module_scopes.find(module); it != table.module_scopes.end()) {
    out.allow.insert(out.allow.end(), it->second.allow.begin(), it->second.allow.end());
    out.deny.insert(out.deny.end(), it->second.deny.begin(), it->second.deny.end());
  }
  return out;
}

Status check_open_url(const AccessScope& scope, std::string_view url) {
  const auto matches = [&](const Json& value) {
    // An entry that is not an object with a string under "url" never matches, so it neither allows
    // nor denies.
    return value.is_object() && value.contains("url") && value["url"].is_string() &&
           glob_match(value["url"].get<std::string>(), url);
  };
  const bool denied = std::any_of(scope.deny.begin(), scope.deny.end(), matches);
  const bool allowed = std::any_of(scope.allow.begin(), scope.allow.end(), matches);
  // A deny match wins over any allow match, and an empty scope refuses every url.
  if (denied || !allowed) return fail("Not allowed to open url " + std::string(url));
  return {};
}

AccessTable build_access_table() {
  struct Module {
    const char* name;
    std::initializer_list<const char*> operations;
  };
  static const Module kGranted[] = {
      {"app",
       {"version", "name", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows", "framework_version"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"log", {"log"}},
      {"menu",
       {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
        "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
        "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
      {"opener", {"open_url"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resources", {"close"}},
      {"sql", {"load", "select", "close"}},
      {"store",
       {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries", "length",
        "reload", "save"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
      {"webview",
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools", "create_webview_window"}},
      {"window",
       {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
        "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
        "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
        "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
        "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize", "close", "destroy",
        "minimize", "unminimize", "set_focus", "show", "start_dragging", "toggle_maximize"}},
  };
  AccessTable table;
  for (const auto& module : kGranted) {
    for (const char* operation : module.operations) {
      // Only the window patterns and, for one operation, the scope are set; the other fields keep
      // their defaults.
      AccessGrant grant;
      grant.window_patterns = {"main", "settings"};
      const std::string key = std::string(kOperationPrefix) + module.name + "|" + operation;
      // The scope id 1 leads to the entry added to operation_scopes below. Without it
      // resolve_scope would find no allow entries here and check_open_url would refuse every url.
      if (key == "plugin:opener|open_url") grant.scope = 1;
      table.granted[key].push_back(std::move(grant));
    }
  }
  // Plain "http:" urls match neither pattern and are refused.
  table.operation_scopes[1] = AccessScope{.allow = {Json{{"url", "https://*"}}, Json{{"url", "mailto:*"}}}, .deny = {}};
  return table;
}

}  // namespace vorlane::framework
