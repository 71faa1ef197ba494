/*
 * Turns the JSON settings of two components into structs and checks whether the updater's are
 * usable. Reading and checking are separate steps: the readers verify only JSON types, so a
 * malformed key or endpoint passes them and is refused by the later check. That check decodes the
 * public key but keeps only the verdict; whoever needs the key bytes parses the text again. Errors
 * from the readers share one wording that names the component and, for a mistyped key, the key and
 * the expected type.
 */
#include "framework/component_settings.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace vorlane::framework {
namespace {

// The decoded key must begin with these two bytes.
constexpr std::string_view kKeyAlgorithm = "Ed";

std::string settings_error(std::string_view component, std::string_view detail) {
  std::string out = "Failed to read the settings of the ";
  out.append(component).append(" component: ").append(detail);
  return out;
}

std::string key_error(std::string_view component, std::string_view key, std::string_view expected) {
  std::string detail = "`";
  detail.append(key).append("` must be ").append(expected);
  return settings_error(component, detail);
}

// One item that is not a text fails the whole list; no partial list is returned. An empty array is
// fine.
Result<std::vector<std::string>> text_list(const Json& value, std::string_view component, std::string_view key) {
  if (!value.is_array()) return fail(key_error(component, key, "a list of texts"));
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return fail(key_error(component, key, "a list of texts"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Only an absent key means false. An explicit null is an error here, whereas the optional lists
// treat null as absent.
Result<bool> flag(const Json& settings, std::string_view component, const char* key) {
  if (!settings.contains(key)) return false;
  if (!settings[key].is_boolean()) return fail(key_error(component, key, "true or false"));
  return settings[key].get<bool>();
}

// Strict standard base64, padding required; nothing else may follow.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Sized for the largest possible result, with room to spare: 56 characters give 14 * 3 + 3 = 45
  // bytes, of which at most 42 are used.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, libsodium stops at the first character it cannot use and may still
  // report success, so the end has to be compared with the end of the text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("not base64");
  out.resize(length);
  return out;
}

}  // namespace

Result<DeepLinkSettings> read_deep_link_settings(const Json& settings) {
  constexpr std::string_view kName = "deep-link";
  DeepLinkSettings out;
  // Null settings mean the component was not configured, which gives empty lists.
  if (settings.is_null()) return out;
  if (!settings.is_object()) return fail(settings_error(kName, "expected an object"));
  if (settings.contains("mobile") && !settings["mobile"].is_null())
    out.mobile_domains = VORLANE_TRY(text_list(settings["mobile"], kName, "mobile"));
  // An object without `schemes` is passed on as it is and fails as not being a list. Errors name
  // `desktop` even when the bad value sits under `schemes`.
  if (settings.contains("desktop") && !settings["desktop"].is_null()) {
    const Json& desktop = settings["desktop"];
    // Either a list of schemes or an object holding one under `schemes`.
    const Json& schemes = desktop.is_object() && desktop.contains("schemes") ? desktop["schemes"] : desktop;
    out.desktop_schemes = VORLANE_TRY(text_list(schemes, kName, "desktop"));
  }
  return out;
}

Result<UpdaterSettings> read_updater_settings(const Json& settings) {
  constexpr std::string_view kName = "updater";
  // Null fails here, unlike for deep links, because `pubkey` is required.
  if (!settings.is_object()) return fail(settings_error(kName, "expected an object"));
  UpdaterSettings out;
  if (!settings.contains("pubkey")) return fail(settings_error(kName, "missing field `pubkey`"));
  if (!settings["pubkey"].is_string()) return fail(key_error(kName, "pubkey", "a text"));
  out.pubkey = settings["pubkey"].get<std::string>();
  if (settings.contains("endpoints") && !settings["endpoints"].is_null())
    out.endpoints = VORLANE_TRY(text_list(settings["endpoints"], kName, "endpoints"));
  out.dangerous_insecure_transport = VORLANE_TRY(flag(settings, kName, "dangerousInsecureTransportProtocol"));
  out.dangerous_accept_invalid_certs = VORLANE_TRY(flag(settings, kName, "dangerousAcceptInvalidCerts"));
  out.dangerous_accept_invalid_hostnames = VORLANE_TRY(flag(settings, kName, "dangerousAcceptInvalidHostnames"));
  return out;
}

Result<UpdatePublicKey> parse_update_public_key(std::string_view text) {
  const auto invalid = [] { return fail("The update public key is not a valid minisign public key."); };
  const auto file = decode_base64(text);
  if (!file) return invalid();
  // This view points into the decoded bytes, so `file` must outlive it and `key_line`.
  const std::string_view lines(reinterpret_cast<const char*>(file->data()), file->size());
  // The first line is the untrusted comment; the key is the second.
  const auto first_end = lines.find('\n');
  if (first_end == std::string_view::npos || !lines.starts_with("untrusted comment:")) return invalid();
  std::string_view key_line = lines.substr(first_end + 1);
  // The line feed has to go before the carriage return, so that a CRLF ending is removed whole.
  // Any further line stays in `key_line` and makes the strict decoding fail.
  if (key_line.ends_with('\n')) key_line.remove_suffix(1);
  if (key_line.ends_with('\r')) key_line.remove_suffix(1);
  const auto key = decode_base64(key_line);
  // The length must be exactly 2 + 8 + 32 = 42 bytes. It is tested before the prefix, so the
  // comparison and the copies below stay within the buffer.
  if (!key || key->size() != kKeyAlgorithm.size() + 8 + 32 ||
      !std::equal(kKeyAlgorithm.begin(), kKeyAlgorithm.end(), key->begin()))
    return invalid();
  UpdatePublicKey out;
  std::memcpy(out.key_id.data(), key->data() + 2, out.key_id.size());
  // The Ed25519 key starts at 10, after the 2 prefix bytes and the 8-byte id.
  std::memcpy(out.ed25519.data(), key->data() + 10, out.ed25519.size());
  return out;
}

Status check_updates_configured(const UpdaterSettings& settings) {
  // Tested before parsing, so that a build without a key gets its own message instead of the one
  // for a malformed key.
  if (settings.pubkey.empty()) return fail("This build has no update public key.");
  if (auto key = parse_update_public_key(settings.pubkey); !key) return fail(key.error());
  if (settings.endpoints.empty()) return fail("This build has no update endpoint.");
  for (const auto& endpoint : settings.endpoints) {
    if (!endpoint.starts_with("https://") && !settings.dangerous_insecure_transport)
      return fail("The update endpoint must use https: " + endpoint);
  }
  return {};
}

}  // namespace vorlane::framework
