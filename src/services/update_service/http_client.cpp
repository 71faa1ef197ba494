/*
 * Performs a blocking https GET and turns libcurl's outcome into either an answer or a failure
 * text. http_get hands run_get to the blocking pool and waits; run_get configures a handle and
 * calls curl_easy_perform, which calls on_write for the body pieces. The two share a Transfer on
 * run_get's stack: on_write records there why it stopped, and run_get reads it once the transfer
 * has ended, before it looks at libcurl's own code.
 */
#include "services/update_service/http_client.h"

#include <curl/curl.h>

#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/runtime.h"

namespace vorlane::update_service {
namespace {

// A long because curl_easy_setopt is variadic and reads this option as one; an int would not be
// converted.
constexpr long kMaxRedirects = 10;
constexpr std::uint64_t kMiB = 1024 * 1024;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

void init_curl_once() {
  static std::once_flag once;
  // Requests may start on several pool threads at once; one of them initialises libcurl while the
  // others wait here.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  CURL* handle = nullptr;
  const HttpGet* request = nullptr;
  std::uint64_t received = 0;
  std::optional<std::string> failure;  // set by the write callback when it stops the transfer
  bool stopped_at_status = false;      // stopped because the status is not a success
};

bool is_success(long code) { return code >= 200 && code < 300; }

// libcurl reports -1 for an unknown length, which becomes none; a declared length of 0 stays 0.
std::optional<std::uint64_t> declared_length(CURL* handle) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

// Returning anything but the byte count makes libcurl end the transfer with a write error, so each
// return of 0 first notes its reason in the Transfer.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Nothing may throw into libcurl.
  try {
    if (t.request->success_body_only) {
      long code = 0;
      curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &code);
      if (!is_success(code)) {
        t.stopped_at_status = true;
        return 0;
      }
    }
    // Counted before the piece is handed on, so the piece that crosses the cap never reaches
    // on_piece: with a cap of 10, pieces of 6 and 5 bytes deliver the first and stop at 11.
    t.received += bytes;
    if (t.request->max_bytes && t.received > *t.request->max_bytes) {
      t.failure = size_cap_text(*t.request->max_bytes);
      return 0;
    }
    if (t.request->on_piece) {
      // The span points into libcurl's buffer and holds only during this call; a handler that
      // needs the bytes later must copy them.
      const auto handled = t.request->on_piece(std::span(reinterpret_cast<const std::uint8_t*>(data), bytes),
                                               declared_length(t.handle));
      if (!handled) {
        t.failure = handled.error();
        return 0;
      }
    }
    return bytes;
  } catch (const std::exception& e) {
    t.failure = e.what();
    return 0;
  }
}

Result<HttpResponse> run_get(const HttpGet& request) {
  init_curl_once();
  CurlHandle handle(curl_easy_init());
  if (!handle) return fail("Could not start an HTTP request.");
  CURL* h = handle.get();
  Transfer transfer{.handle = h, .request = &request};
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals for its timeouts, which would not suit a transfer running on
  // a pool thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file->c_str());
  if (!request.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (request.time_limit.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
  // A declared length above the cap is refused before any body is read.
  if (request.max_bytes)
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.max_bytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode code = curl_easy_perform(h);
  // Comes first because libcurl only knows that the write callback gave up; the reason itself is
  // in the Transfer.
  if (transfer.failure) return fail(*transfer.failure);
  long status_code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status_code);
  // A refused status outranks the cap: a 404 declaring a body above max_bytes ends with
  // CURLE_FILESIZE_EXCEEDED before on_write runs, yet it is answered as a 404. Status 0 means no
  // response came, so that stays a failure.
  const bool refused_status = request.success_body_only && status_code != 0 && !is_success(status_code);
  if (code == CURLE_FILESIZE_EXCEEDED && request.max_bytes && !refused_status)
    return fail(size_cap_text(*request.max_bytes));
  if (code != CURLE_OK && !transfer.stopped_at_status && !refused_status)
    return fail(*error_buffer ? std::string(error_buffer) : curl_easy_strerror(code));

  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status_code);
  response.status = status_text(response.status_code);
  response.declared = declared_length(h);
  return response;
}

}  // namespace

std::string status_text(long code) {
  static constexpr std::pair<long, std::string_view> kReasons[] = {
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {206, "Partial Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {410, "Gone"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  std::string text = std::to_string(code);
  for (const auto& [known, reason] : kReasons) {
    if (known == code) return text.append(" ").append(reason);
  }
  // A code missing from the table gives its number alone, such as "418".
  return text;
}

// Whole multiples of 1024 * 1024 are shown in MB, others exactly: 1048576 gives "1 MB", 1000000
// gives "1000000 bytes".
std::string size_cap_text(std::uint64_t max_bytes) {
  const std::string size =
      max_bytes % kMiB == 0 ? std::to_string(max_bytes / kMiB) + " MB" : std::to_string(max_bytes) + " bytes";
  return "Update archive exceeds maximum size of " + size;
}

Result<HttpResponse> http_get(const HttpGet& request) {
  // A network exchange blocks: it runs on the blocking pool while the caller waits.
  auto done = std::make_shared<std::promise<Result<HttpResponse>>>();
  auto answer = done->get_future();
  // The request can be captured by reference because the caller stays in answer.get() until
  // run_get is done with it. The promise is shared, so it outlives this function if the caller
  // wakes while set_value is still returning.
  runtime::spawn_blocking([&request, done] {
    try {
      done->set_value(run_get(request));
    } catch (const std::exception& e) {
      done->set_value(fail(std::string(e.what())));
    }
  });
  return answer.get();
}

}  // namespace vorlane::update_service
