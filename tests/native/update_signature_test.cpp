/*
 * Proves that archive signatures are accepted or refused for the right reason, using keys and
 * signatures that a minisign helper makes at run time. The first test signs one archive in both
 * formats, derives damaged variants and compares the refusal text for each. Edited variants are
 * decoded, split into lines, changed, joined and encoded again, so the damage sits inside
 * otherwise valid Base64. The second test damages the encoded public key and expects the parser to
 * refuse it.
 */
#include "services/update_service/signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <string>
#include <vector>

#include "framework/component_settings.h"
#include "minisign_keys.h"
#include "temp_home.h"
#include "test_base64.h"

namespace vorlane::update_service {
namespace {

using testing_support::base64;
using testing_support::Minisign;
using testing_support::read_text;
using testing_support::TempHome;

// Decoded data is never longer than its Base64 text, so a buffer of the text's size is enough and
// is cut to the real length afterwards. With neither ignored characters nor an end pointer given,
// libsodium fails on stray input instead of stopping early.
std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(length);
  return out;
}

// A final newline ends the last line and starts no new one: "a\nb\n" gives two lines, while
// "a\n\n" gives two with the second empty.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    // Without a further newline, end is npos and the count is far too large; substr then clamps it
    // to the rest of the text.
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Ends every line with a newline, so an empty string pushed by an edit becomes a real extra line
// in the file.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// Re-encodes a signature file after `edit` changed its lines.
template <typename Edit>
std::string edited(const std::string& signature, Edit edit) {
  auto lines = lines_of(unbase64(signature));
  edit(lines);
  return base64(join_lines(lines));
}

TEST(UpdateSignature, VerifiesMinisignSignaturesAndRefusesEveryForgery) {
  // sodium_init answers 0 the first time and 1 when the library is already set up; only a negative
  // value is a failure.
  ASSERT_GE(sodium_init(), 0);
  TempHome home;
  Minisign minisign(home.root());
  // The explicit length 4 keeps the NUL byte of the literal, which would otherwise end the string
  // after three bytes. The archive is 4 + 70,000 + 1 = 70,005 bytes long.
  const std::string archive = std::string("\x1f\x8b\x08\x00", 4) + std::string(70'000, 'a') + std::string(1, '\0');
  const std::string key_text = minisign.generate("release");
  const std::string other_text = minisign.generate("other");
  const auto key = framework::parse_update_public_key(key_text);
  const auto other = framework::parse_update_public_key(other_text);
  ASSERT_TRUE(key && other);
  // The published key's id with another key's Ed25519 half.
  framework::UpdatePublicKey same_id_other_key = *other;
  // The id comparison passes with this key, so the refusal has to come from the signature check
  // itself: a mismatch, not "other key".
  same_id_other_key.key_id = key->key_id;

  const std::string prehashed = minisign.sign("release", archive, /*legacy=*/false);
  const std::string legacy = minisign.sign("release", archive, /*legacy=*/true);
  const std::string by_other = minisign.sign("other", archive, /*legacy=*/false);
  ASSERT_TRUE(unbase64(prehashed).find("trusted comment: vorlane 1.1.0\n") != std::string::npos);
  EXPECT_TRUE(decode_signature(prehashed)->prehashed);
  EXPECT_FALSE(decode_signature(legacy)->prehashed);

  std::string flipped = archive;
  // Index 70,005 / 2 = 35,002 lies in the run of 'a', and the length stays the same, so only the
  // content differs.
  flipped[flipped.size() / 2] ^= 0x01;
  const auto with_algorithm = [&](const char* algorithm) {
    return edited(prehashed, [&](auto& lines) {
      std::string bytes = unbase64(lines[1]);
      bytes.replace(0, 2, algorithm);
      lines[1] = base64(bytes);
    });
  };

  struct Case {
    const char* name;
    framework::UpdatePublicKey key;
    std::string signature;
    std::string archive;
    std::string_view refusal;  // empty: verifies
  };
  // Dropping one character breaks a Base64 group of four, while dropping eight leaves valid Base64
  // with cut content, hence two different refusals. The 4,100 letters are 1,025 whole groups, so
  // length is the only reason to refuse them early. The decoded signature line has 74 bytes (2
  // algorithm, 8 key id, 64 signature), of which the short case keeps 73.
  const Case cases[] = {
      {"signed with -S (prehashed)", *key, prehashed, archive, ""},
      {"signed with -S -l (legacy)", *key, legacy, archive, ""},
      {"empty archive", *key, minisign.sign("release", "", false), "", ""},
      {"flipped archive byte, prehashed", *key, prehashed, flipped, kSignatureMismatch},
      {"flipped archive byte, legacy", *key, legacy, flipped, kSignatureMismatch},
      {"archive cut short", *key, prehashed, archive.substr(0, archive.size() - 1), kSignatureMismatch},
      {"signed by another key", *key, by_other, archive, kSignatureOtherKey},
      {"the same key id with another key", same_id_other_key, prehashed, archive, kSignatureMismatch},
      {"edited trusted comment", *key,
       edited(prehashed, [](auto& lines) { lines[2] = "trusted comment: vorlane 9.9.9"; }), archive,
       kTrustedCommentMismatch},
      {"legacy signature relabelled as prehashed", *key,
       edited(legacy,
              [](auto& lines) {
                std::string bytes = unbase64(lines[1]);
                // Turns the legacy marker "Ed" into "ED", so the verifier checks a signature over
                // the raw archive against the archive's hash.
                bytes[1] = 'D';
                lines[1] = base64(bytes);
              }),
       archive, kSignatureMismatch},
      {"unknown algorithm", *key, with_algorithm("Ex"), archive, kSignatureUnknownAlgorithm},
      {"lower-case algorithm", *key, with_algorithm("ed"), archive, kSignatureUnknownAlgorithm},
      {"truncated Base64", *key, prehashed.substr(0, prehashed.size() - 1), archive, kSignatureNotBase64},
      {"truncated by whole groups", *key, prehashed.substr(0, prehashed.size() - 8), archive, kSignatureMalformed},
      {"padded Base64", *key, prehashed + "=", archive, kSignatureNotBase64},
      {"padded with encoded zero bytes", *key, base64(unbase64(prehashed) + std::string(3, '\0')), archive,
       kSignatureMalformed},
      {"NUL inside the Base64", *key, prehashed.substr(0, 8) + std::string(1, '\0') + prehashed.substr(9), archive,
       kSignatureNotBase64},
      {"Base64 with a line break", *key, prehashed.substr(0, 76) + "\n" + prehashed.substr(76), archive,
       kSignatureNotBase64},
      {"character outside the alphabet", *key, "-" + prehashed.substr(1), archive, kSignatureNotBase64},
      {"over-long", *key, std::string(4100, 'A'), archive, kSignatureTooLong},
      {"empty", *key, "", archive, kSignatureMalformed},
      {"three lines", *key, edited(prehashed, [](auto& lines) { lines.pop_back(); }), archive, kSignatureMalformed},
      {"five lines", *key, edited(prehashed, [](auto& lines) { lines.push_back(""); }), archive, kSignatureMalformed},
      {"wrong untrusted prefix", *key,
       edited(prehashed, [](auto& lines) { lines[0] = "comment: signature from minisign secret key"; }), archive,
       kSignatureMalformed},
      {"wrong trusted prefix", *key,
       edited(prehashed, [](auto& lines) { lines[2] = "trusted: " + lines[2].substr(17); }), archive,
       kSignatureMalformed},
      {"signature line one byte short", *key,
       edited(prehashed, [](auto& lines) { lines[1] = base64(unbase64(lines[1]).substr(0, 73)); }), archive,
       kSignatureMalformed},
      {"global signature one byte long", *key,
       edited(prehashed, [](auto& lines) { lines[3] = base64(unbase64(lines[3]) + "x"); }), archive,
       kSignatureMalformed},
      {"carriage returns", *key,
       edited(prehashed, [](auto& lines) {
         // join_lines still adds its newline, so the lines end in "\r\n".
         for (auto& line : lines) line += "\r";
       }),
       archive, kSignatureMalformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto verified =
        verify_archive(c.key, c.signature,
                       std::span(reinterpret_cast<const std::uint8_t*>(c.archive.data()), c.archive.size()));
    // Success becomes an empty string, so one comparison serves both outcomes.
    EXPECT_EQ(verified ? std::string() : verified.error(), c.refusal);
  }
}

TEST(UpdateSignature, RefusesHostilePublicKeyText) {
  TempHome home;
  // No fixed length: minisign writes the key id in the comment without its leading zeros.
  const std::string key = Minisign(home.root()).generate("release");
  // The untouched key must parse, or the refusals below would prove nothing.
  ASSERT_TRUE(framework::parse_update_public_key(key));
  const std::string cases[] = {
      key.substr(0, key.size() - 1),
      key + "A",
      key + "====",
      key.substr(0, 40) + std::string(1, '\0') + key.substr(41),
      key + base64(std::string(600, 'x')),
      base64(unbase64(key) + std::string(1, '\0')),
  };
  for (const auto& text : cases) {
    // The length identifies the case, since the text itself may hold a NUL.
    SCOPED_TRACE(text.size());
    EXPECT_FALSE(framework::parse_update_public_key(text));
  }
}

}  // namespace
}  // namespace vorlane::update_service
