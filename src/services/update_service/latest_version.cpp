/*
 * Turns the check's answer into a JSON object that carries the same keys whether or not a version
 * was read.
 */
#include "services/update_service/latest_version.h"

namespace vorlane::update_service {

Json to_json(const LatestVersionInfo& info) {
  Json out = Json::object();
  out["currentVersion"] = info.current_version;
  out["latestVersion"] = info.latest_version ? Json(*info.latest_version) : Json(nullptr);
  out["updateAvailable"] = info.update_available;
  out["downloadUrl"] = info.download_url;
  out["checked"] = info.checked;
  return out;
}

}  // namespace vorlane::update_service
