/*
 * Decodes a minisign signature and checks an archive against it with libsodium. decode_signature
 * undoes two layers of Base64: the outer one yields the four-line file, the inner ones its two
 * signature lines. verify_archive takes the decoded form, compares key ids and then checks two
 * Ed25519 signatures under the same key, the first over the archive or its hash, the second over
 * the first signature plus the trusted comment. The overload that takes text chains both steps.
 */
#include "services/update_service/signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace vorlane::update_service {
namespace {

// minisign caps each comment at 1024 bytes; with the two signature lines a
// real file stays far below this.
constexpr std::size_t kMaxSignatureBase64 = 4096;
constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Two algorithm letters, the key id and the Ed25519 signature, 74 bytes in all, found at offsets
// 0, 2 and 10.
constexpr std::size_t kSignatureLineBytes = 2 + 8 + 64;
constexpr std::size_t kHashPieceBytes = 1 << 20;

// Strict standard Base64 with padding; nothing may follow.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, sodium_base642bin can succeed although it stopped early at a
  // foreign character. Comparing that pointer with the end of the text is what refuses trailing
  // characters.
  if (text.size() % 4 != 0 ||
      sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The file's lines, each ended by a line feed (the last one may lack it).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    // A final line feed leaves the text empty and adds no extra line, while a blank line in
    // between counts as one. A carriage return stays in its line, so the Base64 lines of a CRLF
    // file do not decode.
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

Result<MinisignSignature> decode_signature(std::string_view base64_text) {
  // Checked before decoding, so the text's length cannot drive a large allocation.
  if (base64_text.size() > kMaxSignatureBase64) return fail(std::string(kSignatureTooLong));
  const auto file = decode_base64(base64_text);
  if (!file) return fail(std::string(kSignatureNotBase64));
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  if (text.find('\0') != std::string_view::npos) return fail(std::string(kSignatureMalformed));
  // The lines are views into the decoded file, which has to stay alive until the last copy below.
  const auto lines = split_lines(text);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return fail(std::string(kSignatureMalformed));

  const auto signature_line = decode_base64(lines[1]);
  if (!signature_line || signature_line->size() != kSignatureLineBytes) return fail(std::string(kSignatureMalformed));
  MinisignSignature out;
  const std::string_view algorithm(reinterpret_cast<const char*>(signature_line->data()), 2);
  if (algorithm == "ED")
    out.prehashed = true;
  else if (algorithm == "Ed")
    out.prehashed = false;
  else
    return fail(std::string(kSignatureUnknownAlgorithm));
  // The length check above keeps both copies in bounds: 10 + 64 is exactly 74.
  std::memcpy(out.key_id.data(), signature_line->data() + 2, out.key_id.size());
  std::memcpy(out.signature.data(), signature_line->data() + 10, out.signature.size());

  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != out.global_signature.size()) return fail(std::string(kSignatureMalformed));
  std::memcpy(out.global_signature.data(), global->data(), out.global_signature.size());
  // The prefix is dropped because the global signature covers only the text after it.
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  return out;
}

Status verify_archive(const framework::UpdatePublicKey& key, const MinisignSignature& signature,
                      std::span<const std::uint8_t> archive) {
  // sodium_init returns 1 when the library is already set up, so calling it each time is fine and
  // only a negative result is a failure.
  if (sodium_init() < 0) return fail(std::string(kSignatureMismatch));
  if (signature.key_id != key.key_id) return fail(std::string(kSignatureOtherKey));

  bool archive_verifies = false;
  if (signature.prehashed) {
    // Hashed piece by piece, so no size is assumed of the archive.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, hash.size());
    for (std::size_t at = 0; at < archive.size(); at += kHashPieceBytes) {
      // An archive of 2.5 MiB is hashed as 1, 1 and 0.5 MiB. An empty one skips the loop and gets
      // the hash of no data.
      const auto piece = archive.subspan(at, std::min(kHashPieceBytes, archive.size() - at));
      crypto_generichash_update(&state, piece.data(), piece.size());
    }
    crypto_generichash_final(&state, hash.data(), hash.size());
    archive_verifies =
        crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.ed25519.data()) == 0;
  } else {
    archive_verifies = crypto_sign_verify_detached(signature.signature.data(), archive.data(), archive.size(),
                                                   key.ed25519.data()) == 0;
  }
  if (!archive_verifies) return fail(std::string(kSignatureMismatch));

  // The order is fixed by the format: the 64 raw signature bytes, then the comment. This ties the
  // comment to this one signature.
  std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.ed25519.data()) != 0)
    return fail(std::string(kTrustedCommentMismatch));
  return {};
}

Status verify_archive(const framework::UpdatePublicKey& key, std::string_view signature_base64,
                      std::span<const std::uint8_t> archive) {
  const auto signature = VORLANE_TRY(decode_signature(signature_base64));
  return verify_archive(key, signature, archive);
}

}  // namespace vorlane::update_service
