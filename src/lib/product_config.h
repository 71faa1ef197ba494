#pragma once

#include <optional>
#include <string>
#include <string_view>

// The product's public addresses and update channel, embedded at build time and
// parsed once, on first use.
namespace vorlane {

struct PackageConfigInner {
  std::optional<std::string> downloads_url;
  std::optional<std::string> privacy_url;
  std::optional<std::string> release_notes_url;
  std::string support_email;
  std::optional<std::string> terms_url;
  std::string update_channel;
  std::optional<std::string> website_url;

  bool operator==(const PackageConfigInner&) const = default;
};

extern const std::string_view DEFAULT_WEBSITE_URL;
extern const std::string_view DEFAULT_SUPPORT_EMAIL;

// The embedded document as built.
std::string_view embedded_product_config();

// Strict parse of a configuration document; any fault gives the default record.
PackageConfigInner load_package_config(std::string_view document);

// The process's one record, parsed from the embedded document on first use.
const PackageConfigInner& package_config();

}  // namespace vorlane
