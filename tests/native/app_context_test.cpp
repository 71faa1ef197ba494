/*
 * Checks the application context: its window, security policy, component settings and icon. The
 * updater settings are followed in two stages, first reading them, which fails on a missing key or
 * a wrong type, then check_updates_configured, which fails when the values read cannot be used for
 * an update. Key pairs are generated for each test that needs one. The icon test runs rsvg-convert
 * and compares its picture with the built-in one pixel by pixel.
 */
#include "lib/app_context.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/component_settings.h"
#include "framework/content_security_policy.h"
#include "lib/build_settings.h"
#include "temp_home.h"
#include "test_base64.h"

namespace vorlane::framework {
EmbeddedAssetTable fixture_assets();
}

namespace vorlane {
namespace {

using framework::check_updates_configured;
using framework::parse_update_public_key;
using framework::read_deep_link_settings;
using framework::read_updater_settings;

using testing_support::base64;

// A throw-away key pair in the published key's format: base64 of the two-line
// minisign public key file.
struct TestKey {
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 8> key_id{};
  std::string text;

  // The key line holds 2 + 8 + 32 = 42 bytes, which is 56 characters in base64. `algorithm` fills
  // the first two bytes, so another value gives a key that is well formed but of a different kind.
  static TestKey make(std::string_view algorithm = "Ed") {
    TestKey key;
    std::array<unsigned char, 64> secret{};
    // The secret half is dropped on return, since no test signs anything with it.
    EXPECT_EQ(crypto_sign_keypair(key.public_key.data(), secret.data()), 0);
    randombytes_buf(key.key_id.data(), key.key_id.size());
    char id_hex[17];
    // Writes the id from its last byte to its first, as a little-endian number is printed. Each
    // call writes two digits and a terminator that the next call overwrites; the last terminator
    // lands at index 16, hence 17 characters.
    for (std::size_t i = 0; i < 8; ++i) std::snprintf(id_hex + 2 * i, 3, "%02X", key.key_id[7 - i]);
    // The id and the key are copied by iterator range because they may contain zero bytes, at
    // which a C string would end.
    const std::string raw = std::string(algorithm) + std::string(key.key_id.begin(), key.key_id.end()) +
                            std::string(key.public_key.begin(), key.public_key.end());
    key.text = base64("untrusted comment: minisign public key " + std::string(id_hex) + "\n" + base64(raw) + "\n");
    return key;
  }
};

TEST(AppContext, MainWindowStartsHiddenAndCentredAtItsMinimumSize) {
  const auto context = build_app_context(framework::fixture_assets());
  ASSERT_EQ(context.windows.size(), 1u);
  const auto& w = context.windows.front();
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Vorlane");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(860.0, 600.0));
  EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(std::optional(860.0), std::optional(600.0)));
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.visible);  // the interface shows it after its first frames
}

TEST(AppContext, SecurityPolicyAndAssetScope) {
  const auto context = build_app_context(framework::fixture_assets());
  EXPECT_EQ(context.security.content_security_policy, framework::configured_content_security_policy());
  EXPECT_EQ(context.security.asset_scope,
            (std::vector<std::string>{"$APPDATA/preview-cache/**", "$APPLOCALDATA/preview-cache/**"}));
  EXPECT_TRUE(context.security.modify_page_policy);
}

// The updater settings are compared with what updater_settings makes of the build's own constants,
// so the test holds whether or not the build has an update host and key.
TEST(AppContext, ComponentSettings) {
  const auto context = build_app_context(framework::fixture_assets());
  ASSERT_EQ(context.component_settings.size(), 2u);
  EXPECT_EQ(context.component_settings.at("deep-link").dump(), R"({"protocols":["vorlane"]})");
  EXPECT_EQ(context.component_settings.at("updater"), updater_settings(build::kUpdateHost, build::kUpdatePublicKey));

  // The deep-link component reads no `protocols`: it registers no scheme.
  const auto deep_link = read_deep_link_settings(context.component_settings.at("deep-link"));
  ASSERT_TRUE(deep_link) << deep_link.error();
  EXPECT_TRUE(deep_link->desktop_schemes.empty());
  EXPECT_TRUE(deep_link->mobile_domains.empty());
}

TEST(AppContext, UpdaterSettingsForAPublishedBuild) {
  const TestKey key = TestKey::make();
  EXPECT_EQ(key.text.size(), 152u);
  const Json settings = updater_settings("updates.example", key.text);
  // Comparing the serialized text also fixes the order of the keys and rules out extra ones.
  EXPECT_EQ(
      settings.dump(),
      R"({"active":true,"dialog":false,"endpoints":["https://updates.example/vorlane/stable/latest.json"],"pubkey":")" +
          key.text + R"("})");

  const auto read = read_updater_settings(settings);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->endpoints, std::vector<std::string>{"https://updates.example/vorlane/stable/latest.json"});
  // None of the three switches appears in the settings above, so this shows that each is off when
  // absent.
  EXPECT_FALSE(read->dangerous_insecure_transport || read->dangerous_accept_invalid_certs ||
               read->dangerous_accept_invalid_hostnames);
  EXPECT_TRUE(check_updates_configured(*read));

  const auto parsed = parse_update_public_key(key.text);
  ASSERT_TRUE(parsed) << parsed.error();
  // Closes the circle: the bytes put into the key text by TestKey come out of the parser
  // unchanged.
  EXPECT_TRUE(std::ranges::equal(parsed->ed25519, key.public_key));
  EXPECT_TRUE(std::ranges::equal(parsed->key_id, key.key_id));

  // The settings are replaced after the context is built. Together with the next test this shows
  // that updates_supported goes by the settings the context holds when it is called, not by the
  // build's constants.
  auto context = build_app_context(framework::fixture_assets());
  context.component_settings["updater"] = settings;
  EXPECT_TRUE(updates_supported(context));
}

TEST(AppContext, BuildWithoutUpdateSettingsStartsAndReportsUpdatesUnsupported) {
  const Json settings = updater_settings("", "");
  EXPECT_EQ(settings.dump(), R"({"active":true,"dialog":false,"endpoints":[],"pubkey":""})");
  // An empty key reads fine: start-up never fails for it.
  const auto read = read_updater_settings(settings);
  ASSERT_TRUE(read) << read.error();
  // The endpoint list is empty as well, so the message also shows that the key is looked at before
  // the endpoints.
  EXPECT_EQ(check_updates_configured(*read).error(), "This build has no update public key.");

  auto context = build_app_context(framework::fixture_assets());
  context.component_settings["updater"] = settings;
  EXPECT_FALSE(updates_supported(context));
  // Missing settings count as unsupported, just like empty ones.
  context.component_settings.erase("updater");
  EXPECT_FALSE(updates_supported(context));
}

TEST(AppContext, UpdaterSettingsTheComponentRefusesOrCannotUse) {
  const TestKey key = TestKey::make();
  const std::string endpoint = "https://updates.example/vorlane/stable/latest.json";
  struct Case {
    const char* name;
    Json settings;
    const char* read_error;    // "" when the settings read
    const char* usable_error;  // "" when updates can be checked
  };
  // The last key cases each break one thing. "Ed" plus 40 letters has the right 42 bytes but lacks
  // the comment line. The first 100 characters of a key are still whole base64 groups and decode
  // to 75 bytes: the 56 of the comment line and only 19 of the key line. Plain http reads without
  // error and is refused only at the second stage, unless the insecure transport switch is on.
  const Case cases[] = {
      {"missing key", Json{{"endpoints", {endpoint}}},
       "Failed to read the settings of the updater component: missing field `pubkey`", ""},
      {"key of the wrong type", Json{{"pubkey", 5}},
       "Failed to read the settings of the updater component: `pubkey` must be a text", ""},
      {"endpoints not a list", Json{{"pubkey", key.text}, {"endpoints", endpoint}},
       "Failed to read the settings of the updater component: `endpoints` must be a list of texts", ""},
      {"switch not a boolean", Json{{"pubkey", key.text}, {"dangerousAcceptInvalidCerts", "yes"}},
       "Failed to read the settings of the updater component: `dangerousAcceptInvalidCerts` must be true or false", ""},
      {"unknown keys are ignored",
       Json{{"pubkey", key.text}, {"endpoints", {endpoint}}, {"windows", {{"installMode", "quiet"}}}, {"x", 1}}, "",
       ""},
      {"no endpoint", Json{{"pubkey", key.text}, {"endpoints", Json::array()}}, "",
       "This build has no update endpoint."},
      {"plain http", Json{{"pubkey", key.text}, {"endpoints", {"http://updates.example/latest.json"}}}, "",
       "The update endpoint must use https: http://updates.example/latest.json"},
      {"plain http with insecure transport on",
       Json{{"pubkey", key.text},
            {"endpoints", {"http://updates.example/latest.json"}},
            {"dangerousInsecureTransportProtocol", true}},
       "", ""},
      {"key that is not base64", Json{{"pubkey", "not a key!"}, {"endpoints", {endpoint}}}, "",
       "The update public key is not a valid minisign public key."},
      {"key of another algorithm", Json{{"pubkey", TestKey::make("ED").text}, {"endpoints", {endpoint}}}, "",
       "The update public key is not a valid minisign public key."},
      {"key file without its comment line",
       Json{{"pubkey", base64(std::string("Ed") + std::string(40, 'k'))}, {"endpoints", {endpoint}}}, "",
       "The update public key is not a valid minisign public key."},
      {"key cut short", Json{{"pubkey", key.text.substr(0, 100)}, {"endpoints", {endpoint}}}, "",
       "The update public key is not a valid minisign public key."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_updater_settings(c.settings);
    // Tests the first character, which is the terminator for "". A case that must fail to read
    // ends here, as there are no settings to check further.
    if (*c.read_error) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.read_error);
      continue;
    }
    ASSERT_TRUE(read) << read.error();
    const auto usable = check_updates_configured(*read);
    // A usable result is mapped to an empty text, so success and failure compare against the same
    // column.
    EXPECT_EQ(usable ? std::string() : usable.error(), c.usable_error);
  }
}

TEST(AppContext, DeepLinkSettingsReadOnlyTheirOwnKeys) {
  struct Case {
    const char* name;
    Json settings;
    std::vector<std::string> schemes;
    const char* error;
  };
  // `desktop` may be a list or an object holding `schemes`. Null settings and settings without
  // `desktop` read as no schemes; a `desktop` of another type is an error.
  const Case cases[] = {
      {"protocols alone", Json{{"protocols", {"vorlane"}}}, {}, ""},
      {"nothing", nullptr, {}, ""},
      {"desktop schemes as a list", Json{{"desktop", {"one", "two"}}}, {"one", "two"}, ""},
      {"desktop schemes in an object", Json{{"desktop", {{"schemes", {"one"}}}}}, {"one"}, ""},
      {"desktop of the wrong type",
       Json{{"desktop", 3}},
       {},
       "Failed to read the settings of the deep-link component: `desktop` must be a list of texts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_deep_link_settings(c.settings);
    if (*c.error) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.error);
      continue;
    }
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->desktop_schemes, c.schemes);
  }
}

// The installed icon (packaging/icons, drawn at every size by rsvg-convert)
// is the window's own picture: at the window icon's size the two agree but
// for the smoothing of the rounded corners' edges.
TEST(AppContext, WindowIconIsTheInstalledIconsPicture) {
  const auto& icon = build_app_context(framework::fixture_assets()).default_window_icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);

  testing_support::TempHome home;
  const auto rendered = home.root() / "icon-32.png";
  // The icon's path is a string literal supplied as a macro and joined to its neighbours, and both
  // paths are quoted for the shell. A non-zero status stops the test here, for instance when
  // rsvg-convert is not installed, so no missing picture is read below.
  ASSERT_EQ(std::system(("rsvg-convert --width=32 --height=32 --output='" + rendered.string() + "' '" VORLANE_ICON_SVG "'")
                            .c_str()),
            0);
  png_image image{};
  // libpng expects the structure zeroed and its version set before the first call.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, rendered.c_str())) << image.message;
  // Has to be set after the header is read, which fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which computes the buffer from it: 32 x 32 x 4 = 4096 bytes.
  image.format = PNG_FORMAT_RGBA;
  ASSERT_EQ(image.width, 32u);
  ASSERT_EQ(image.height, 32u);
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;

  // Where they differ, the render is smoothing an edge of a rounded corner.
  const auto in_corner = [](int x, int y) { return (x < 7 || x > 24) && (y < 7 || y > 24); };
  // The corner squares are 7 pixels wide: columns and rows 0 to 6 and 25 to 31.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Four bytes per pixel, row after row: pixel 1,2 starts at (2 * 32 + 1) * 4 = 260.
      const auto at = static_cast<std::size_t>((y * 32 + x) * 4);
      int worst = 0;
      // The bytes widen to int before the subtraction, so 3 - 5 gives -2 and not 254. The largest
      // difference of the four channels decides.
      for (std::size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(pixels[at + c] - icon.rgba[at + c]));
      if (worst <= 2) continue;
      // An alpha strictly between 0 and 255 marks an edge pixel. A corner pixel that is fully
      // clear or fully opaque in the render may not differ by more than 2, and nor may a pixel
      // outside the corners.
      EXPECT_TRUE(in_corner(x, y) && pixels[at + 3] > 0 && pixels[at + 3] < 255)
          << "pixel " << x << "," << y << " differs by " << worst;
    }
  }
}

}  // namespace
}  // namespace vorlane
