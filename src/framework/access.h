#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/json.h"

// Which built-in operations ("plugin:<module>|<operation>") a page may run.
namespace vorlane::framework {

struct AccessGrant {
  enum class Context { local, remote };
  Context context = Context::local;
  std::string remote_url_pattern;  // remote grants only
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  std::optional<std::uint64_t> scope;
};

struct AccessScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct AccessTable {
  std::map<std::string, std::vector<AccessGrant>> granted;
  std::map<std::string, std::vector<AccessGrant>> refused;
  std::map<std::uint64_t, AccessScope> operation_scopes;
  std::map<std::string, AccessScope> module_scopes;
};

struct CallerInfo {
  std::string window_label;
  std::string webview_label;
  bool is_local = false;  // the page is the application's own content
  std::string page_url;
};

inline constexpr std::string_view kOperationPrefix = "plugin:";

inline bool is_operation_key(std::string_view name) { return name.starts_with(kOperationPrefix); }

// The grants that let `caller` run `name`, or the refusal text. Application
// commands from local pages are not looked up here.
Result<std::vector<AccessGrant>> check_operation_access(const AccessTable& table, std::string_view name,
                                                        const CallerInfo& caller);

// The scope values that apply to an operation through its grants.
AccessScope resolve_scope(const AccessTable& table, std::string_view name, const std::vector<AccessGrant>& grants);

// The URL opener's check: the whole URL against the scope's "url" globs.
Status check_open_url(const AccessScope& scope, std::string_view url);

// "*" matches any run of characters; everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// The program's fixed table: 128 operations granted to the local windows
// "main" and "settings", the URL opener limited to https and mailto.
AccessTable build_access_table();

}  // namespace vorlane::framework
