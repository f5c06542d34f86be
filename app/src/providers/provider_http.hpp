#pragma once
// Provider requests over the HTTP client, and the one error text of an
// unsuccessful reply: the status code, a blank and the provider's message.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "providers/http_client.hpp"
#include "records/json_fwd.hpp"

namespace quarrow::providers {

// Wait limits of the provider requests.
inline constexpr std::chrono::milliseconds kChatWait = std::chrono::seconds(90);
inline constexpr std::chrono::milliseconds kModelListWait = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kTranscriptionWait = std::chrono::seconds(90);

// The provider's message in an error body: error.message, a string error,
// any other non-null error as JSON text, a top-level message, or detail.
std::optional<std::string> extract_api_error_message(const records::Json& value);

// Trimmed; longer than 320 characters it is cut there and "..." follows.
std::string shorten_error_body(std::string_view text);

// "<status> <message>", the message from the body's JSON, else the body
// shortened, else "HTTP <status>".
std::string http_failure_text(long status, std::string_view body_text);

// A 2xx reply with its body unread; any other status reads the body and gives
// the HTTP failure text.
Expected<HttpResponse> send_provider_request(const HttpClient& client, HttpRequest request);

// The whole body as text for a 2xx reply (read before the status is looked
// at); any other status gives the HTTP failure text.
Expected<std::string> send_provider_text_request(const HttpClient& client, HttpRequest request);

// A 2xx reply's body as JSON; "Failed to decode JSON response: " and the
// reader's description when it is none.
Expected<records::Json> send_provider_json_request(const HttpClient& client, HttpRequest request);

}  // namespace quarrow::providers
