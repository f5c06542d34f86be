#pragma once
// A blocking HTTP client for the provider requests, one transfer per request
// and nothing shared between them. The wait limit bounds the wait for the
// response head, a whole body read at once, and every wait for more of a
// body read piece by piece, so a streamed reply may run as long as data keeps
// coming (up to the bound of one body).
//
// Proxies come from the environment (http_proxy, https_proxy, no_proxy);
// TLS peer and host checks are always on; only http and https are spoken.
// Redirects are followed only within the request's own origin, so the
// credentials in its headers never reach another server; a redirect
// elsewhere is handed back as the reply it is.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace quarrow::providers {

struct HttpHeader {
  std::string name;
  std::string value;
};

// One field of a multipart/form-data body; a file field has a file name.
struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;  // checked with check_media_type
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;            // sent as it is; no content type unless a header gives one
  std::vector<FormPart> form;  // when not empty: the body, as multipart/form-data
};

// A reply whose head has arrived; the body is read on demand.
class HttpResponse {
 public:
  struct Transfer;
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  long status() const;
  // The last value of a header of the final response (name in any letter case).
  std::optional<std::string> header(std::string_view name) const;

  // Waits at most the client's limit for more body data and appends what came
  // to `out`; false once the body has ended. A failure names the address
  // without its query. A body is read to kReplyBodyBytes at most; a longer
  // one fails.
  Expected<bool> read_some(std::string& out);
  // The rest of the body as bytes, within one wait of the client's limit.
  Expected<std::string> read_to_end();
  // The rest of the body as text in the charset the reply declares (UTF-8
  // when it declares none), undecodable bytes replaced.
  Expected<std::string> read_text();

 private:
  Expected<bool> read_some_by(std::string& out,
                              std::optional<std::chrono::steady_clock::time_point> deadline);

  std::unique_ptr<Transfer> transfer_;
};

// The failure of a transfer whose caller asked it to stop.
inline constexpr std::string_view kTransferStopped = "stopped";

class HttpClient {
 public:
  std::chrono::milliseconds wait() const { return wait_; }
  // Its transfers look at `stop` while they wait (a few times a second) and
  // fail with kTransferStopped once it is set; it must outlive them.
  void stop_when(const std::atomic<bool>& stop) { stop_asked_ = &stop; }

  // Sends the request and waits for the final response head. A transport
  // failure gives the client's error text, naming the address without its
  // query; any status is a response.
  Expected<HttpResponse> send(HttpRequest request) const;

 private:
  explicit HttpClient(std::chrono::milliseconds wait) : wait_(wait) {}
  friend Expected<HttpClient> build_http_client(std::chrono::milliseconds wait);
  std::chrono::milliseconds wait_;
  const std::atomic<bool>* stop_asked_ = nullptr;
};

// "Failed to create HTTP client: " and the library's text when it cannot start.
Expected<HttpClient> build_http_client(std::chrono::milliseconds wait);

// The address as error texts show it: without user name, password, query or fragment.
std::string url_for_error_text(std::string_view url);

}  // namespace quarrow::providers
