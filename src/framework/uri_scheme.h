#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vorlane::framework {

struct UriRequest {
  std::string uri;
  std::string path;  // as it appears in the URL, still percent-encoded
  std::string method;
  std::map<std::string, std::string> headers;  // names in lower case
};

struct UriResponse {
  int status = 200;
  std::string content_type = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Answers one request exactly once, from any thread.
using UriResponder = std::function<void(UriResponse)>;
using UriSchemeHandler = std::function<void(const UriRequest&, UriResponder)>;

}  // namespace vorlane::framework
