#pragma once

#include <filesystem>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/uri_scheme.h"

// The file-asset protocol: "asset://localhost/" followed by a file's absolute
// path as one percent-encoded component. Files are served only from the scope:
// a few glob patterns fixed at build time plus single files allowed at run time.
namespace vorlane::framework {

// The folders that the scope patterns' variables stand for.
struct AssetScopeFolders {
  std::filesystem::path app_data;        // $APPDATA
  std::filesystem::path app_local_data;  // $APPLOCALDATA
};

class AssetScope {
 public:
  AssetScope() = default;
  AssetScope(const AssetScope&) = delete;
  AssetScope& operator=(const AssetScope&) = delete;

  // Replaces the patterns. "*" and "?" stay within one folder, "**" spans any
  // depth; a pattern naming an unknown variable or a relative path is dropped.
  void set_patterns(std::span<const std::string> patterns, const AssetScopeFolders& folders);

  // Allows exactly this one file, by its canonical path, until the process
  // ends; a missing file by the path its existing folders resolve to. Fails
  // with the system's text when the path cannot be resolved.
  Status allow_file(const std::filesystem::path& path);

  // Whether a canonical (symlink-free, absolute) path lies in the scope.
  bool allows(const std::filesystem::path& canonical) const;

 private:
  struct Pattern {
    std::filesystem::path base;  // the variable's folder, compared after resolving its symlinks
    std::string rest;            // glob below it, starting with "/"
  };

  mutable std::shared_mutex mutex_;
  std::vector<Pattern> patterns_;
  std::set<std::string> files_;
};

// The scope the running application serves from; the sources' commands widen it.
AssetScope& app_asset_scope();

// Answers one request of the protocol. `allowed_origin` is the only origin
// whose pages may read the answers ("app://localhost").
UriResponse serve_asset_request(const AssetScope& scope, const UriRequest& request, std::string_view allowed_origin);

}  // namespace vorlane::framework
