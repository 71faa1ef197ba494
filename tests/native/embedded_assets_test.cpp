#include "framework/embedded_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <atomic>
#include <regex>
#include <thread>

namespace vorlane::framework {
EmbeddedAssetTable fixture_assets();
}

namespace vorlane::framework {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_fixture(const fs::path& relative) {
  std::ifstream in(fs::path(VORLANE_FIXTURE_ASSETS) / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, EveryFileRoundTripsByteForByte) {
  const EmbeddedAssets assets(fixture_assets());
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(VORLANE_FIXTURE_ASSETS)) {
    if (!entry.is_regular_file()) continue;
    const auto relative = fs::relative(entry.path(), VORLANE_FIXTURE_ASSETS);
    const auto bytes = assets.get("/" + relative.generic_string());
    ASSERT_TRUE(bytes.has_value()) << relative;
    EXPECT_EQ(*bytes, read_fixture(relative)) << relative;
    ++count;
  }
  EXPECT_EQ(assets.size(), count);
}

TEST(EmbeddedAssets, LookupIsExact) {
  const EmbeddedAssets assets(fixture_assets());
  EXPECT_FALSE(assets.get("index.html"));
  EXPECT_FALSE(assets.get("/INDEX.HTML"));
  EXPECT_FALSE(assets.get("/index.html "));
  EXPECT_TRUE(assets.get("/index.html"));
}

TEST(EmbeddedAssets, CorruptStreamCountsAsAbsent) {
  static const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x01};
  static constexpr AssetEntry entries[] = {{"/index.html", 0, sizeof garbage, 10}};
  const EmbeddedAssets assets(EmbeddedAssetTable{garbage, entries, {}, {}});
  EXPECT_FALSE(assets.get("/index.html"));
  EXPECT_FALSE(assets.resolve("/").has_value());
}

struct ResolveCase {
  const char* name;
  const char* request;
  const char* key;
  bool is_page;
};

class Resolve : public testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, PathToAsset) {
  const EmbeddedAssets assets(fixture_assets());
  const auto& c = GetParam();
  const auto served = assets.resolve(c.request);
  ASSERT_TRUE(served.has_value()) << served.error();
  EXPECT_EQ(served->key, c.key);
  EXPECT_EQ(served->is_page, c.is_page);
  EXPECT_EQ(served->bytes, read_fixture(fs::path(c.key).relative_path()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Resolve,
    testing::Values(ResolveCase{"root", "/", "/index.html", true}, ResolveCase{"empty", "", "/index.html", true},
                    ResolveCase{"exact", "/assets/index-0a1b2c3d.js", "/assets/index-0a1b2c3d.js", false},
                    ResolveCase{"without_leading_slash", "assets/index-9f8e7d6c.css", "/assets/index-9f8e7d6c.css", false},
                    ResolveCase{"html_suffix", "/about", "/about.html", true},
                    ResolveCase{"folder_index", "/guide/", "/guide/index.html", true},
                    ResolveCase{"folder_index_no_slash", "/guide", "/guide/index.html", true},
                    ResolveCase{"percent_encoded_blank", "/notes%20v2.txt", "/notes v2.txt", false},
                    ResolveCase{"mistyped_chunk_falls_back", "/assets/index-00000000.js", "/index.html", true},
                    ResolveCase{"invalid_utf8_falls_back", "/%ff%fe", "/index.html", true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EmbeddedAssets, ContentTypesTheInterfaceReliesOn) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/a-12345678.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/pdf.worker-12345678.mjs"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/a-12345678.css"), "text/css");
  EXPECT_EQ(content_type_for("/assets/a-12345678.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/assets/a-12345678.js.map"), "application/json");
  // What the PDF library loads at run time.
  EXPECT_EQ(content_type_for("/pdfjs/wasm/openjpeg.wasm"), "application/wasm");
  EXPECT_EQ(content_type_for("/pdfjs/standard_fonts/LiberationSans-Regular.ttf"), "font/ttf");
  EXPECT_EQ(content_type_for("/pdfjs/standard_fonts/FoxitSerif.pfb"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/pdfjs/cmaps/UniJIS-UTF16-H.bcmap"), "application/octet-stream");
}

TEST(EmbeddedAssets, ScriptHashesCoverEveryScriptAndNothingElse) {
  const EmbeddedAssets assets(fixture_assets());
  const auto hashes = assets.script_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 2u);  // one .js, one .mjs
  const std::regex format(R"('sha256-[A-Za-z0-9+/]{43}=')");
  for (const auto& h : hashes) {
    EXPECT_EQ(h.kind, CspHash::Kind::script);
    EXPECT_EQ(h.value.size(), 53u);
    EXPECT_TRUE(std::regex_match(std::string(h.value), format)) << h.value;
  }
  EXPECT_EQ(assets.script_hashes("/other.html").size(), 2u);
}

TEST(EmbeddedAssets, ScriptHashIsSha256OfTheUncompressedBytes) {
  // sha256("export const answer = 42;\n"), computed with `openssl dgst -sha256 -binary | base64`.
  const EmbeddedAssets assets(fixture_assets());
  const auto hashes = assets.script_hashes("/index.html");
  const bool found = std::any_of(hashes.begin(), hashes.end(), [](const CspHash& h) {
    return h.value == "'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY='";
  });
  EXPECT_TRUE(found);
}

TEST(EmbeddedAssets, ConcurrentRequestsEachGetTheirOwnCopy) {
  const EmbeddedAssets assets(fixture_assets());
  const auto expected = read_fixture("assets/geist-55667788.woff2");
  std::vector<std::thread> threads;
  std::atomic<int> good = 0;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 50; ++k)
        if (assets.get("/assets/geist-55667788.woff2") == expected) ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 400);
}

TEST(EmbeddedAssets, MissingEverythingIsAnError) {
  static constexpr AssetEntry none[] = {{"/only.js", 0, 0, 0}};
  static const unsigned char blob[] = {0};
  const EmbeddedAssets assets(EmbeddedAssetTable{blob, none, {}, {}});
  const auto served = assets.resolve("/a%20b");
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error(), "asset not found: a b");
}

}  // namespace
}  // namespace vorlane::framework
