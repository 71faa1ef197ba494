/*
 * Builds the JSON form of the update status key by key. Two small helpers turn an absent optional
 * into an explicit null, so the object has the same shape in every state.
 */
#include "state/update_status.h"

#include <cmath>

namespace vorlane {
namespace {

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

// NaN and infinity have no JSON form, so they become null like an absent value; 12.5 passes
// through unchanged.
Json optional_number(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

}  // namespace

Json to_json(const UpdateStatus& status) {
  Json out = Json::object();
  out["state"] = status.state;
  out["currentVersion"] = status.current_version;
  out["availableVersion"] = optional_text(status.available_version);
  out["downloadedVersion"] = optional_text(status.downloaded_version);
  out["checkedAt"] = optional_text(status.checked_at);
  out["releaseDate"] = optional_text(status.release_date);
  out["releaseName"] = optional_text(status.release_name);
  out["releaseNotes"] = optional_text(status.release_notes);
  out["downloadProgressPercent"] = optional_number(status.download_progress_percent);
  out["isUpdateSupported"] = status.is_update_supported;
  out["message"] = status.message;
  return out;
}

}  // namespace vorlane
