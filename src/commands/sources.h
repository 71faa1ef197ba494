#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "framework/json.h"
#include "state/app_state.h"

// Measuring registered sources: page counts, page sizes and rotations, and
// the document facts the interface builds its page lists from.
namespace vorlane::commands {

inline constexpr std::size_t kMaxMetadataSources = 256;

// One SourceMetadataRecord for a registered source. Images never fail; a PDF
// fails with the first problem met.
Result<Json> measure_source(const std::string& source_id, const RegisteredSourceRecord& record);

// The command: the records of the registered ids in request order, ids that
// are not registered left out. Blocks; runs on a blocking-pool thread.
Result<Json> get_sources_metadata(AppState& state, const std::vector<std::string>& source_ids);

}  // namespace vorlane::commands
