/*
 * Serves files out of a table of compressed streams. A request path is normalised into a key,
 * tried in several forms, and the first form that is found and decompresses is returned with its
 * content type. Each lookup is a binary search followed by a fresh decompression; nothing is
 * cached, so every call pays for it and the caller owns the bytes. The table is only viewed, so
 * the storage behind it must outlive the object.
 */
#include "framework/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "base/log.h"
#include "base/text.h"

namespace vorlane::framework {
namespace {

constexpr log::Channel kLog{"vorlane_desktop_lib::framework::assets"};

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// Feeds the whole input at once and collects the output chunk by chunk. The decoder advances
// `next_in` and `available_in` itself, so they live outside the loop, while the output window is
// reset each round.
std::optional<std::vector<std::uint8_t>> brotli_decompress(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(size);  // starts at the compressed size and grows as needed
  std::array<std::uint8_t, 64 * 1024> chunk{};
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  for (;;) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Appended before the result is looked at, because the call that reports success may also have
    // written the last bytes.
    out.insert(out.end(), chunk.data(), next_out);
    // Bytes left over after the end of the stream make the asset invalid.
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return available_in == 0 ? std::optional(std::move(out)) : std::nullopt;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or a truncated stream
  }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
  // The binary search needs the entries in the same byte order that string_view's `<` uses;
  // otherwise existing keys would be missed.
  const auto it = std::lower_bound(table_.entries.begin(), table_.entries.end(), key,
                                   [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == table_.entries.end() || it->key != key) return std::nullopt;
  return brotli_decompress(table_.blob + it->offset, it->compressed_size);
}

std::vector<CspHash> EmbeddedAssets::script_hashes(std::string_view page) const {
  std::vector<CspHash> out(table_.script_hashes.begin(), table_.script_hashes.end());
  // Goes through the entire list, so several entries for the same page all contribute. Duplicates
  // are kept.
  for (const auto& p : table_.page_hashes)
    if (p.page == page) out.insert(out.end(), p.hashes.begin(), p.hashes.end());
  return out;
}

Result<ServedAsset> EmbeddedAssets::resolve(std::string_view request_path) const {
  std::string_view raw = request_path;
  // One trailing slash is removed before decoding, so an encoded "%2F" at the end is kept. "/"
  // becomes empty and then "index.html".
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = text::percent_decode_lossy(raw);
  if (path.empty())
    path = "index.html";
  else if (path.starts_with('/'))
    path.erase(0, 1);
  const std::string key = "/" + path;

  // "/docs/" tries "/docs", "/docs.html", "/docs/index.html" and then "/index.html". Resolving
  // fails only when the start page cannot be read either.
  const std::array<std::string, 4> candidates = {key, key + ".html", key + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (auto bytes = get(candidates[i])) {
      const std::string& hit = candidates[i];
      // Key, type and page flag come from the candidate that matched, so a missing script answered
      // with the start page is labelled as HTML.
      return ServedAsset{hit, std::move(*bytes), content_type_for(hit), hit.ends_with(".html")};
    }
    if (i + 1 < candidates.size())
      kLog.debug("asset " + candidates[i] + " not found; falling back to " + candidates[i + 1]);
  }
  return fail("asset not found: " + path);
}

std::string content_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".woff2", "font/woff2"},      {".woff", "font/woff"},
      {".map", "application/json"}, {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".ico", "image/x-icon"},      {".webp", "image/webp"},       {".txt", "text/plain"},
      {".wasm", "application/wasm"},  {".ttf", "font/ttf"},
  };
  // Suffixes are compared case-sensitively: "/a.PNG" gets the generic type.
  for (const auto& [ext, type] : kTypes)
    if (key.ends_with(ext)) return std::string(type);
  return "application/octet-stream";
}

}  // namespace vorlane::framework
