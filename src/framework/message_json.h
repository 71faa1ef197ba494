#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/json.h"

// Parsing a command message so that a key given twice is not lost: the parsed
// object keeps one value per key, but readers of typed arguments must refuse
// the message ("duplicate field `format`").
namespace vorlane::framework {

// A key met a second time, and the names of the members that lead to its
// object from the root (array elements named by their index).
struct DuplicateKey {
  std::vector<std::string> object_path;
  std::string key;
};

// Json::parse without exceptions (discarded on a syntax error), noting each
// repeated key in `duplicates` in the order met.
Json parse_noting_duplicates(std::string_view text, std::vector<DuplicateKey>& duplicates);

// The entries below the root's member `member`, with that first name dropped.
std::vector<DuplicateKey> duplicates_below(const std::vector<DuplicateKey>& duplicates, std::string_view member);

}  // namespace vorlane::framework
