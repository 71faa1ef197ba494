#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// The built web interface, carried in the executable as one Brotli stream per
// file. Entries are sorted by key; lookups are exact.
namespace vorlane::framework {

struct AssetEntry {
  std::string_view key;  // absolute URL path: "/index.html", "/assets/index-1a2b3c4d.js"
  std::size_t offset = 0;
  std::size_t compressed_size = 0;
  std::size_t size = 0;
};

// One source for a policy directive: "'sha256-<base64>'".
struct CspHash {
  enum class Kind { script, style };
  Kind kind = Kind::script;
  std::string_view value;
};

struct PageHashes {
  std::string_view page;
  std::span<const CspHash> hashes;
};

struct EmbeddedAssetTable {
  const unsigned char* blob = nullptr;
  std::span<const AssetEntry> entries;
  std::span<const CspHash> script_hashes;
  std::span<const PageHashes> page_hashes;
};

struct ServedAsset {
  std::string key;  // the key the path resolved to
  std::vector<std::uint8_t> bytes;
  std::string content_type;
  bool is_page = false;  // an ".html" asset: served with the content-security policy
};

class EmbeddedAssets {
 public:
  explicit EmbeddedAssets(EmbeddedAssetTable table) : table_(table) {}

  // Decompresses the asset with exactly this key; a stream that fails to
  // decompress counts as absent.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  // Every global script hash, then the page's own list.
  std::vector<CspHash> script_hashes(std::string_view page) const;

  // Maps a request path to an asset, falling back to the start page for any
  // path that names none; fails with "asset not found: <path>".
  Result<ServedAsset> resolve(std::string_view request_path) const;

  std::size_t size() const { return table_.entries.size(); }

 private:
  EmbeddedAssetTable table_;
};

std::string content_type_for(std::string_view key);

}  // namespace vorlane::framework
