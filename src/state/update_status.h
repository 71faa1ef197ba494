#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/json.h"

namespace vorlane {

// Where the self-update stands, as the interface shows it. Starts idle.
struct UpdateStatus {
  std::string state = "idle";
  std::string current_version;
  std::optional<std::string> available_version;
  std::optional<std::string> downloaded_version;
  std::optional<std::string> checked_at;
  std::optional<std::string> release_date;
  std::optional<std::string> release_name;
  std::optional<std::string> release_notes;
  std::optional<double> download_progress_percent;
  bool is_update_supported = true;
  std::string message = "Idle.";

  bool operator==(const UpdateStatus&) const = default;
};

// camelCase keys in their fixed order, every key present, absent values null.
Json to_json(const UpdateStatus& status);

// The release the last successful check found.
struct AvailableUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string download_url;
  std::string signature;
  std::vector<std::pair<std::string, std::string>> request_headers;
};

// A downloaded, verified update that is not installed yet.
struct PendingUpdate {
  std::string version;
  std::vector<std::uint8_t> archive;
};

}  // namespace vorlane
