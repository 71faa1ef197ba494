/*
 * Reads the product settings from a JSON document compiled into the program and falls back to
 * fixed defaults when the document breaks a rule. The parser drives StrictReader event by event;
 * the reader tracks its nesting depth and the latest key to recognise the known members of the
 * top-level "vorlane" object. Once parsing ends, ok() says whether the result may be used and
 * record() builds it. The outcome is all or nothing: a single bad member gives the default record,
 * not a partly filled one. The embedded document is read once and then shared.
 */
#include "lib/product_config.h"

#include <array>
#include <map>
#include <mutex>
#include <set>

#include "framework/json.h"

namespace vorlane {
namespace {

#include "product_config.inc"  // kProductConfigDocument, kDefaultWebsiteUrl, kDefaultSupportEmail

// Serves both as the answer for a refused document and as the starting point of record().
PackageConfigInner default_record() {
  return PackageConfigInner{.downloads_url = std::nullopt,
                            .privacy_url = std::nullopt,
                            .release_notes_url = std::nullopt,
                            .support_email = std::string(kDefaultSupportEmail),
                            .terms_url = std::nullopt,
                            .update_channel = "stable",
                            .website_url = std::nullopt};
}

// A SAX reader, so that a repeated member is seen (a DOM parse would keep one
// of them silently).
class StrictReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Meaningful only after the parse. The count must be exactly one, so a document without
  // "vorlane" and one that repeats it both fail.
  bool ok() const { return !failed_ && seen_top_object_ && vorlane_count_ == 1; }
  PackageConfigInner record() const {
    PackageConfigInner r = default_record();
    const auto text = [&](const char* key) -> std::optional<std::string> {
      const auto it = strings_.find(key);
      // An absent member and an explicit null both end up as nullopt.
      return it == strings_.end() ? std::nullopt : it->second;
    };
    r.downloads_url = text("downloadsUrl");
    r.privacy_url = text("privacyUrl");
    r.release_notes_url = text("releaseNotesUrl");
    r.terms_url = text("termsUrl");
    r.website_url = text("websiteUrl");
    // These two fields are not optional, so an absent member leaves the default in place.
    if (auto v = text("supportEmail")) r.support_email = *v;
    if (auto v = text("updateChannel")) r.update_channel = *v;
    return r;
  }

  bool null() override { return scalar(Kind::null, {}); }
  bool boolean(bool) override { return scalar(Kind::other, {}); }
  bool number_integer(number_integer_t) override { return scalar(Kind::other, {}); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Kind::other, {}); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::other, {}); }
  bool string(string_t& value) override { return scalar(Kind::string, value); }
  bool binary(binary_t&) override { return scalar(Kind::other, {}); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      seen_top_object_ = true;
    } else if (depth_ == 1 && current_key_ == "vorlane") {
      // Values at depth 2 also occur inside other top-level members; this flag tells them apart
      // from those of "vorlane".
      in_vorlane_ = true;
    } else if (depth_ == 2 && in_vorlane_ && is_member(current_key_)) {
      // The known members hold plain values; an object under an unknown key is let through and its
      // contents are ignored.
      return failure();
    }
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    // Back at depth 1 the object that closed was a top-level member, so whichever it was, the
    // reader is no longer inside "vorlane".
    if (depth_ == 1) in_vorlane_ = false;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return failure();  // the document must be an object
    if (depth_ == 1 && current_key_ == "vorlane") return failure();
    if (depth_ == 2 && in_vorlane_ && is_member(current_key_)) return failure();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& key) override {
    current_key_ = key;
    if (depth_ == 1 && key == "vorlane") ++vorlane_count_;
    // A repeated known member is refused even if both values agree; repeated unknown keys are
    // tolerated.
    if (depth_ == 2 && in_vorlane_ && is_member(key) && !keys_.insert(key).second) return failure();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return failure(); }

 private:
  enum class Kind { null, string, other };

  static bool is_member(const std::string& key) {
    static const std::set<std::string> kMembers = {"downloadsUrl", "privacyUrl",    "releaseNotesUrl", "supportEmail",
                                                   "termsUrl",     "updateChannel", "websiteUrl"};
    return kMembers.contains(key);
  }
  static bool is_optional(const std::string& key) { return key != "supportEmail" && key != "updateChannel"; }

  // Handles every value that is not an object or array. In
  // {"vorlane":{"termsUrl":null,"supportEmail":7}} the null is stored as nullopt, then the 7 fails
  // the document because a known member takes only a string or, where optional, null.
  bool scalar(Kind kind, const std::string& value) {
    if (depth_ == 0) return failure();
    if (depth_ == 1 && current_key_ == "vorlane") return failure();  // must be an object
    // Values outside the known members are skipped without an error, so the document may carry
    // other data.
    if (depth_ != 2 || !in_vorlane_ || !is_member(current_key_)) return true;
    if (kind == Kind::string) {
      strings_[current_key_] = value;
      return true;
    }
    if (kind == Kind::null && is_optional(current_key_)) {
      strings_[current_key_] = std::nullopt;
      return true;
    }
    return failure();
  }
  // Returning false makes the parser stop, and the flag keeps the verdict for ok().
  bool failure() {
    failed_ = true;
    return false;
  }

  // Number of open objects and arrays: 0 outside the document, 1 in the top object, 2 directly
  // inside one of its members.
  int depth_ = 0;
  bool in_vorlane_ = false;
  bool seen_top_object_ = false;
  bool failed_ = false;
  int vorlane_count_ = 0;
  std::string current_key_;
  std::set<std::string> keys_;
  std::map<std::string, std::optional<std::string>> strings_;
};

}  // namespace

const std::string_view DEFAULT_WEBSITE_URL = kDefaultWebsiteUrl;
const std::string_view DEFAULT_SUPPORT_EMAIL = kDefaultSupportEmail;

std::string_view embedded_product_config() { return kProductConfigDocument; }

PackageConfigInner load_package_config(std::string_view document) {
  StrictReader reader;
  // Strict: only white space may follow the closing brace.
  const bool parsed = nlohmann::json::sax_parse(document.begin(), document.end(), &reader,
                                                nlohmann::json::input_format_t::json, /*strict=*/true);
  if (!parsed || !reader.ok()) return default_record();
  return reader.record();
}

// The static is initialised on the first call, once even with several threads, and the returned
// reference stays valid until the program exits.
const PackageConfigInner& package_config() {
  static const PackageConfigInner record = load_package_config(embedded_product_config());
  return record;
}

}  // namespace vorlane
