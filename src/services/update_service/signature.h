#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/component_settings.h"

// Checks a release archive against the minisign signature its manifest carries
// and the public key the program was built with.
namespace vorlane::update_service {

// The manifest's `signature`: Base64 of the four-line `.minisig` file.
struct MinisignSignature {
  bool prehashed = true;  // "ED": the signature covers the archive's BLAKE2b-512 hash
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Refusals; the text becomes the failure text of the download.
inline constexpr std::string_view kSignatureTooLong = "The update signature is too long.";
inline constexpr std::string_view kSignatureNotBase64 = "The update signature is not valid Base64.";
inline constexpr std::string_view kSignatureMalformed = "The update signature is not a minisign signature.";
inline constexpr std::string_view kSignatureUnknownAlgorithm = "The update signature uses an unknown algorithm.";
inline constexpr std::string_view kSignatureOtherKey = "The update was signed with another key.";
inline constexpr std::string_view kSignatureMismatch = "The update archive does not match its signature.";
inline constexpr std::string_view kTrustedCommentMismatch = "The update signature's trusted comment does not verify.";

// Strict: a wrong length, line count, line prefix or algorithm refuses.
Result<MinisignSignature> decode_signature(std::string_view base64_text);

// The key ids must match; then the archive (or its hash) and the global
// signature over the signature and the trusted comment must both verify.
Status verify_archive(const framework::UpdatePublicKey& key, const MinisignSignature& signature,
                      std::span<const std::uint8_t> archive);

// Decodes and verifies in one step.
Status verify_archive(const framework::UpdatePublicKey& key, std::string_view signature_base64,
                      std::span<const std::uint8_t> archive);

}  // namespace vorlane::update_service
