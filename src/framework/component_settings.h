#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/json.h"

// How the components that take settings from the application context read
// them. Unknown keys are ignored, never reported.
namespace vorlane::framework {

struct DeepLinkSettings {
  std::vector<std::string> mobile_domains;   // `mobile`
  std::vector<std::string> desktop_schemes;  // `desktop`
};

Result<DeepLinkSettings> read_deep_link_settings(const Json& settings);

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  bool dangerous_insecure_transport = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
};

// Fails, naming the component, when `pubkey` is missing or a key has the wrong
// type. An empty key reads fine: such a build simply cannot update.
Result<UpdaterSettings> read_updater_settings(const Json& settings);

// A minisign public key: base64 of a two-line key file whose second line is
// base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key.
struct UpdatePublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> ed25519{};
};

Result<UpdatePublicKey> parse_update_public_key(std::string_view text);

// Whether the settings allow checking for updates at all: a well-formed key and
// at least one endpoint, every one https unless insecure transport is on.
// Fails with the reason otherwise.
Status check_updates_configured(const UpdaterSettings& settings);

}  // namespace vorlane::framework
