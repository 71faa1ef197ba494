/*
 * Turns a manifest body into a ReleaseManifest, or into a failure naming the first fault found.
 * read_manifest checks the version, then the optional notes and date, then picks the object that
 * holds the download's url and signature. optional_text reads the optional members, and
 * VORLANE_TRY passes its faults straight to the caller.
 */
#include "services/update_service/manifest.h"

#include "framework/json.h"

namespace vorlane::update_service {
namespace {

// An optional member: absent or null reads as none, text as itself, anything
// else as a fault.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key, std::string_view fault) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(std::string(fault));
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<ReleaseManifest> read_manifest(std::string_view body) {
  const Json manifest = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (manifest.is_discarded()) return fail("The update manifest is not JSON.");
  if (!manifest.is_object()) return fail("The update manifest is not a JSON object.");

  ReleaseManifest out;
  const auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string()) return fail("The update manifest has no version.");
  // Checked for emptiness after cleaning, since a non-empty text may have nothing left.
  out.version = clean_version_text(version->get<std::string>());
  if (out.version.empty()) return fail("The update manifest has no version.");
  auto semver = parse_semver(out.version);
  if (!semver) return fail("The update manifest's version is not a semantic version: " + out.version);
  out.semver = std::move(*semver);

  out.notes = VORLANE_TRY(optional_text(manifest, "notes", "The update manifest's notes are not a text."));
  out.pub_date = VORLANE_TRY(optional_text(manifest, "pub_date", "The update manifest's pub_date is not a text."));
  // A manifest without a date is accepted, but a date that is given must parse; both its text and
  // its parsed form are kept.
  if (out.pub_date) {
    out.date = parse_rfc3339(*out.pub_date);
    if (!out.date) return fail("The update manifest's pub_date is not an RFC 3339 date: " + *out.pub_date);
  }

  // The platform entry wins when present; a manifest without one may carry
  // the pair at the top level.
  const Json* source = &manifest;
  // A null `platforms` counts as absent. An object without this platform's key leaves the top
  // level as the source.
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("The update manifest's platforms are not an object.");
    if (const auto entry = platforms->find(kPlatformKey); entry != platforms->end()) {
      if (!entry->is_object())
        return fail("The update manifest's entry for " + std::string(kPlatformKey) + " is not an object.");
      // Points into `manifest`, which lives until the function returns. Both members are then read
      // from this one object: an entry with a url but no signature fails rather than borrowing the
      // top-level signature.
      source = &*entry;
    }
  }
  const auto url = VORLANE_TRY(optional_text(*source, "url", "The update manifest's url is not a text."));
  const auto signature =
      VORLANE_TRY(optional_text(*source, "signature", "The update manifest's signature is not a text."));
  // optional_text lets absent, null and empty values through, so the demand for both members is
  // made here.
  if (!url || url->empty() || !signature || signature->empty())
    return fail("The update manifest has no download for " + std::string(kPlatformKey) + ".");
  out.url = *url;
  out.signature = *signature;
  return out;
}

}  // namespace vorlane::update_service
