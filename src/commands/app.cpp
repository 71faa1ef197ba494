/*
 * Turns the program's version and package config into the JSON answers of the app commands, and
 * hands the update commands on to update_service. The version travels there as text from
 * version_text, so the service works with the same string get_app_info reports. Only the download
 * and the install can answer a failure; the other commands return plain Json.
 */
#include "commands/app.h"

#include "services/update_service/latest_check.h"
#include "services/update_service/update_service.h"

namespace vorlane::commands {

std::string version_text(const PackageVersion& v) {
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  // Version 1.4.0 with pre_release "beta.2" and build "77" gives "1.4.0-beta.2+77"; an empty part
  // leaves out its separator too.
  if (!v.pre_release.empty()) text += "-" + v.pre_release;
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

Json get_app_info(const PackageVersion& version, const std::string& name, const PackageConfigInner& config) {
  // One address feeds both web_app_url and websiteUrl below, so the two keys cannot differ.
  const std::string site = config.website_url ? *config.website_url : std::string(DEFAULT_WEBSITE_URL);
  Json info = Json::object();
  info["version"] = version_text(version);
  info["name"] = name;
  info["web_app_url"] = site;
  info["websiteUrl"] = site;
  info["supportEmail"] = config.support_email;
  // An absent address is sent as null, so the key is there either way.
  info["releaseNotesUrl"] = config.release_notes_url ? Json(*config.release_notes_url) : Json(nullptr);
  return info;
}

Json check_latest_version(const update_service::UpdateConfig& update, const PackageConfigInner& config,
                          const PackageVersion& version) {
  return to_json(update_service::check_latest_version(update, config, version_text(version)));
}

Json get_update_status(AppState& state, const update_service::UpdateConfig& update, const PackageVersion& version) {
  return to_json(update_service::get_update_status(state, update, version_text(version)));
}

Json check_updates(framework::AppHandle& app, AppState& state, const update_service::UpdateConfig& update,
                   const PackageVersion& version) {
  return to_json(update_service::check_updates(app, state, update, version_text(version)));
}

Result<Json> download_update(framework::AppHandle& app, AppState& state, const update_service::UpdateConfig& update,
                             const PackageVersion& version) {
  return to_json(VORLANE_TRY(update_service::download_update(app, state, update, version_text(version))));
}

Status install_update(framework::AppHandle& app, AppState& state, const update_service::UpdateConfig& update) {
  return update_service::install_update(app, state, update);
}

}  // namespace vorlane::commands
