/*
 * Sends provider requests and turns a reply with an unsuccessful status into an error text. The
 * JSON request builds on the text request, which reads the body before it judges the status; the
 * plain request hands back a successful reply with its body still unread. Both ways form the error
 * in the same place, from a message in the body's JSON, else the shortened body, else the bare
 * status. Errors from the client or from reading the body are passed on as they came.
 */
#include "providers/provider_http.hpp"

#include "process/jsonrpc.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

namespace quarrow::providers {

namespace {

constexpr std::size_t kErrorBodyChars = 320;

bool successful(long status) { return status >= 200 && status <= 299; }

// Takes the length from the lead byte alone. A stray continuation byte such as 0x85 counts as 1,
// so the caller's scan moves forward on malformed text too.
std::size_t utf8_char_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x06) return 2;
  if ((lead >> 4) == 0x0E) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

}  // namespace

std::optional<std::string> extract_api_error_message(const records::Json& value) {
  if (!value.is_object()) return std::nullopt;
  if (auto error = value.find("error"); error != value.end()) {
    if (error->is_object()) {
      if (auto message = error->find("message"); message != error->end() && message->is_string())
        return message->get<std::string>();
    }
    if (error->is_string()) return error->get<std::string>();
    // An object without a string message, an array, a number or a boolean.
    if (!error->is_null()) {
      // The whole error value is written out; if that yields nothing, the top-level keys below
      // still get their turn.
      if (auto text = process::json_value_text(*error)) return text;
    }
  }
  for (const char* key : {"message", "detail"}) {
    if (auto found = value.find(key); found != value.end() && found->is_string())
      return found->get<std::string>();
  }
  return std::nullopt;
}

std::string shorten_error_body(std::string_view text) {
  const std::string trimmed = records::trim_unicode_whitespace(text);
  std::size_t pos = 0;
  std::size_t chars = 0;
  // Counts characters, not bytes, so the cut falls between UTF-8 sequences: 400 two-byte
  // characters are cut at byte 640.
  while (pos < trimmed.size() && chars < kErrorBodyChars) {
    pos += utf8_char_length(static_cast<unsigned char>(trimmed[pos]));
    ++chars;
  }
  if (pos >= trimmed.size()) return trimmed;
  return trimmed.substr(0, pos) + "...";
}

std::string http_failure_text(long status, std::string_view body_text) {
  std::optional<std::string> message;
  if (auto parsed = records::parse_json_text(body_text)) message = extract_api_error_message(*parsed);
  if (!message) {
    const std::string trimmed = records::trim_unicode_whitespace(body_text);
    // A 404 with an empty body thus reads "404 HTTP 404"; one whose JSON has the string error "no
    // such model" reads "404 no such model".
    message = trimmed.empty() ? "HTTP " + std::to_string(status) : shorten_error_body(trimmed);
  }
  return std::to_string(status) + " " + *message;
}

Expected<HttpResponse> send_provider_request(const HttpClient& client, HttpRequest request) {
  auto response = client.send(std::move(request));
  if (!response) return response;
  if (successful(response->status())) return response;
  auto body = response->read_text();
  // A failed read hides the status: the caller gets the read error instead of the failure text.
  if (!body) return std::move(body).take_error();
  return Error{http_failure_text(response->status(), *body)};
}

Expected<std::string> send_provider_text_request(const HttpClient& client, HttpRequest request) {
  auto response = client.send(std::move(request));
  if (!response) return std::move(response).take_error();
  auto body = response->read_text();
  if (!body) return body;
  if (!successful(response->status())) return Error{http_failure_text(response->status(), *body)};
  return body;
}

Expected<records::Json> send_provider_json_request(const HttpClient& client, HttpRequest request) {
  auto body = send_provider_text_request(client, std::move(request));
  if (!body) return std::move(body).take_error();
  auto parsed = records::parse_json_text(*body);
  if (!parsed) return Error{"Failed to decode JSON response: " + parsed.error()};
  return parsed;
}

}  // namespace quarrow::providers
