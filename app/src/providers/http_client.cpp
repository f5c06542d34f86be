// The only unit that speaks to libcurl. Every request gets its own easy
// handle, driven through a multi handle so that each wait for the head or for
// more body data has its own limit, and the body is read as the caller asks.

#include "providers/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "platform/ascii_text.hpp"
#include "platform/reply_bounds.hpp"
#include "providers/body_text.hpp"
#include "providers/media_type.hpp"

namespace quarrow::providers {

namespace {

using Clock = std::chrono::steady_clock;

// Browsers and common clients stop at about this many hops.
constexpr int kMaxRedirects = 10;
// How often a transfer that may be stopped looks at its stop while it waits.
constexpr long long kStopLook = 100;

// Trims spaces and tabs at both ends, but line ends only at the back. A bare "\r\n" therefore
// becomes empty, which is how on_header sees the end of a head.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool header_name_valid(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    // strchr also finds the terminating zero of its list, so a zero byte would pass as a token
    // character without the second test.
    if (!token || c == 0) return false;
  }
  return true;
}

// A value may not end the header line early or smuggle another one in.
bool header_value_valid(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Scheme, host and port in lower case, so that the comparison ignores the case in which an address
// was written.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

// Gives nothing when the address does not parse or lacks a part. The default port is filled in, so
// an https address without a port and one with :443 have equal origins.
std::optional<Origin> origin_of(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(handle.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
    std::string out(text);
    // libcurl allocated the text, so it must be released with curl_free once it is copied.
    curl_free(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{*scheme, *host, *port};
}

// An address that cannot be parsed matches nothing, not even itself, so a redirect to one is not
// followed.
bool same_origin(const std::string& a, const std::string& b) {
  auto oa = origin_of(a);
  auto ob = origin_of(b);
  return oa && ob && *oa == *ob;
}

// Other 3xx replies, such as 300 and 304, are not hops; send returns them to the caller like any
// reply.
bool redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What a browser does on a redirect: 303, and 301/302 after a POST, go on as a
// GET without a body; 307 and 308 repeat the request as it was.
void redirect_request(HttpRequest& request, long status, std::string url) {
  request.url = std::move(url);
  // HEAD stays HEAD on a 303, and a PUT answered with 301 or 302 is repeated as it was, body
  // included.
  const bool to_get = (status == 303 && request.method != "HEAD") ||
                      ((status == 301 || status == 302) && request.method == "POST");
  if (!to_get) return;
  request.method = "GET";
  request.body.clear();
  request.form.clear();
  // With the body gone its type must go too; the other headers are kept for the next hop.
  std::erase_if(request.headers, [](const HttpHeader& h) { return ascii_iequal(h.name, "content-type"); });
}

}  // namespace

// Owns everything one request needs from libcurl. libcurl holds raw pointers to this object, its
// error buffer and its request, so it lives on the heap behind a unique_ptr, is never copied, and
// may not give up the request before stop has run.
struct HttpResponse::Transfer {
  struct PartReader {
    const std::string* data = nullptr;
    std::size_t offset = 0;
  };

  HttpRequest request;  // bodies and form data are read from here while the transfer runs
  std::string shown_url;
  std::chrono::milliseconds wait{0};
  const std::atomic<bool>* stop_asked = nullptr;  // the caller's stop, looked at while it waits
  CURLU* url = nullptr;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  // Set once the easy handle has joined the multi handle, so that stop knows whether it has to be
  // removed.
  bool attached = false;
  std::vector<PartReader> part_readers;
  char error_buffer[CURL_ERROR_SIZE] = {};

  long status = 0;
  bool head_done = false;
  std::vector<HttpHeader> head;
  std::string pending;  // body bytes not handed out yet
  std::uint64_t body_bytes = 0;
  bool body_too_large = false;
  // Header and body bytes together. pump compares this with received_seen to tell whether anything
  // has arrived since its last look.
  std::uint64_t received = 0;
  std::uint64_t received_seen = 0;
  curl_off_t sent_seen = 0;
  Clock::time_point last_activity;
  // Set when libcurl reports the end, good or bad; only then does result mean anything.
  bool finished = false;
  CURLcode result = CURLE_OK;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() { stop(); }

  // Ends the transfer; the request stays and may be taken back.
  void stop() {
    // The order matters: the easy handle leaves the multi handle first, then both are closed, and
    // only then are the form, header list and address freed that the easy handle pointed to. Each
    // pointer is nulled, so the destructor can run this again after send has called it.
    if (attached) curl_multi_remove_handle(multi, easy);
    attached = false;
    if (easy) curl_easy_cleanup(easy);
    easy = nullptr;
    if (multi) curl_multi_cleanup(multi);
    multi = nullptr;
    if (mime) curl_mime_free(mime);
    mime = nullptr;
    if (headers) curl_slist_free_all(headers);
    headers = nullptr;
    if (url) curl_url_cleanup(url);
    url = nullptr;
  }

  std::string detail() const {
    // Checked first because on_body ends an oversized transfer by refusing bytes, which libcurl
    // would report as a mere write error. The shift turns bytes into MiB: 33554432 >> 20 is 32.
    if (body_too_large) return fmt::format("the body is larger than {} MiB", kReplyBodyBytes >> 20);
    return error_buffer[0] ? std::string(error_buffer) : curl_easy_strerror(result);
  }
  Error sending_error(const std::string& why) const {
    return Error{"error sending request for url (" + shown_url + "): " + why};
  }
  Error reading_error(const std::string& why) const {
    return Error{"error reading response body from url (" + shown_url + "): " + why};
  }

  // libcurl calls this once for each complete header line. Returning the full length means
  // success, so lines that are not understood are skipped without ending the transfer.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    t->received += length;
    if (t->head_done) return length;  // trailers after the body
    const std::string_view line = trim_ows(std::string_view(data, length));
    if (line.rfind("HTTP/", 0) == 0) {
      // A new status line: interim (1xx) heads are dropped.
      t->head.clear();
      t->status = 0;
      const auto space = line.find(' ');
      if (space != std::string_view::npos) {
        // Reads up to three digits after the first space: "HTTP/1.1 404 Not Found" goes 4, 40,
        // 404. With no digits the status stays 0.
        for (char c : line.substr(space + 1, 3)) {
          if (c < '0' || c > '9') break;
          t->status = t->status * 10 + (c - '0');
        }
      }
    } else if (line.empty()) {
      // The blank line after an interim head leaves head_done false, so after a 100 the wait goes
      // on until the 200 that follows has its own blank line.
      if (t->status >= 200) t->head_done = true;
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      t->head.push_back({std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1)))});
    }
    return length;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Counts the whole body, including bytes already handed out, so reading in small pieces does
    // not get round the limit. A body of exactly kReplyBodyBytes is still accepted.
    t->body_bytes += length;
    // Less than was handed over ends the transfer.
    if (t->body_bytes > kReplyBodyBytes) {
      t->body_too_large = true;
      return 0;
    }
    t->pending.append(data, length);
    t->received += length;
    return length;
  }

  // Copies the next piece of a form field into libcurl's buffer. When the offset reaches the end
  // it returns 0, which libcurl takes as the end of the data.
  static std::size_t read_part(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* r = static_cast<PartReader*>(user);
    const std::size_t n = std::min(size * count, r->data->size() - r->offset);
    std::memcpy(buffer, r->data->data() + r->offset, n);
    r->offset += n;
    return n;
  }

  // Lets libcurl rewind a field when it has to send it again. Only absolute positions are
  // supported; an offset equal to the size is valid and means the end.
  static int seek_part(void* user, curl_off_t offset, int origin) {
    auto* r = static_cast<PartReader*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > r->data->size())
      return CURL_SEEKFUNC_CANTSEEK;
    r->offset = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
  }

  // Runs the transfer until `ready` holds or it ends. Fails when nothing moved
  // in either direction for the wait limit, or at `deadline` when one is set.
  template <class Ready>
  Status pump(Ready ready, std::optional<Clock::time_point> deadline = std::nullopt) {
    // Each round lets libcurl work, notes progress, tests whether to leave, and then sleeps until
    // a socket is ready or the shortest limit is due.
    for (;;) {
      int running = 0;
      if (CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK)
        return Error{curl_multi_strerror(mc)};
      int queued = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
        if (m->msg == CURLMSG_DONE) {
          finished = true;
          result = m->data.result;
        }
      }
      // Uploaded bytes count as activity as well, so a long upload that keeps moving does not run
      // into the idle limit before the reply starts.
      curl_off_t sent = 0;
      curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
      const auto now = Clock::now();
      if (sent != sent_seen || received != received_seen) {
        sent_seen = sent;
        received_seen = received;
        last_activity = now;
      }
      // Tested before the stop and the limits, so data that came in this round is still delivered.
      // The end of the transfer also returns success here, even a failed one, so callers must look
      // at result themselves.
      if (ready() || finished) return {};
      if (stop_asked && stop_asked->load()) return Error{std::string(kTransferStopped)};
      const auto idle = now - last_activity;
      if (idle >= wait) return Error{fmt::format("operation timed out: no data for {} ms", wait.count())};
      if (deadline && now >= *deadline)
        return Error{fmt::format("operation timed out: the body did not end within {} ms", wait.count())};
      // The cast drops fractions, so one millisecond is added; otherwise the last part of a wait
      // would poll with 0 and spin. With a wait of 5000 ms and 1200.6 ms idle, 3799.4 is cut to
      // 3799 and becomes 3800.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait - idle).count() + 1;
      if (deadline)
        left = std::min<long long>(
            left, std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count() + 1);
      // A stop flag does not wake the poll, so the sleep is capped at kStopLook when there is one
      // and at a second otherwise.
      const int timeout = static_cast<int>(std::min<long long>(left, stop_asked ? kStopLook : 1000));
      if (CURLMcode mc = curl_multi_poll(multi, nullptr, 0, timeout, nullptr); mc != CURLM_OK)
        return Error{curl_multi_strerror(mc)};
    }
  }
};

namespace {

// Options that must hold; a library that refuses one is not used.
class Options {
 public:
  explicit Options(CURL* easy) : easy_(easy) {}
  template <class T>
  Options& set(CURLoption option, T value) {
    // The first failure is kept and later options are skipped, so one look at code() after the
    // whole chain is enough.
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(easy_, option, value);
    return *this;
  }
  CURLcode code() const { return code_; }

 private:
  CURL* easy_;
  CURLcode code_ = CURLE_OK;
};

// Checks the request and prepares a transfer that is ready for pump; nothing is sent yet. On an
// early return the unique_ptr releases whatever was set up so far.
Expected<std::unique_ptr<HttpResponse::Transfer>> start_transfer(HttpRequest request,
                                                                 std::chrono::milliseconds wait,
                                                                 const std::atomic<bool>* stop_asked) {
  using Transfer = HttpResponse::Transfer;
  auto t = std::make_unique<Transfer>();
  // Moved in before any option is set, because libcurl is given pointers into this copy and not
  // into the parameter.
  t->request = std::move(request);
  t->shown_url = url_for_error_text(t->request.url);
  t->wait = wait;
  t->stop_asked = stop_asked;
  t->url = curl_url();
  t->easy = curl_easy_init();
  t->multi = curl_multi_init();
  if (!t->url || !t->easy || !t->multi) return t->sending_error("out of memory");
  // No scheme guessing: an address without one is refused, not sent as http.
  if (CURLUcode rc = curl_url_set(t->url, CURLUPART_URL, t->request.url.c_str(), 0); rc != CURLUE_OK)
    return t->sending_error(std::string("invalid URL: ") + curl_url_strerror(rc));

  bool has_content_type = false;
  for (const auto& h : t->request.headers) {
    if (!header_name_valid(h.name)) return t->sending_error("invalid header name");
    if (!header_value_valid(h.value)) return t->sending_error("invalid value of the header " + h.name);
    has_content_type = has_content_type || ascii_iequal(h.name, "content-type");
    // "Name;" is libcurl's way of sending a header with an empty value.
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    // On failure the append returns null and leaves the old list intact, so t->headers is replaced
    // only after the check and can still be freed.
    curl_slist* next = curl_slist_append(t->headers, line.c_str());
    if (!next) return t->sending_error("out of memory");
    t->headers = next;
  }

  Options o(t->easy);
  // Redirects are left to send, which checks the origin. Signals are off because requests may run
  // on several threads. A proxy's CONNECT head is kept from on_header, which would otherwise take
  // its 200 and blank line for the end of the real head.
  o.set(CURLOPT_CURLU, t->url)
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_PROTOCOLS_STR, "http,https")
      .set(CURLOPT_FOLLOWLOCATION, 0L)
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(wait.count()))
      .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      .set(CURLOPT_ERRORBUFFER, t->error_buffer)
      .set(CURLOPT_HEADERFUNCTION, &Transfer::on_header)
      .set(CURLOPT_HEADERDATA, t.get())
      .set(CURLOPT_WRITEFUNCTION, &Transfer::on_body)
      .set(CURLOPT_WRITEDATA, t.get());

  const std::string& method = t->request.method;
  if (!t->request.form.empty()) {
    t->mime = curl_mime_init(t->easy);
    if (!t->mime) return t->sending_error("out of memory");
    // libcurl keeps the address of each reader, so the vector must not grow beyond this
    // reservation and move them.
    t->part_readers.reserve(t->request.form.size());
    for (const auto& p : t->request.form) {
      if (p.content_type) {
        if (auto valid = check_media_type(*p.content_type); !valid)
          return t->sending_error("invalid media type of the form field " + p.name + ": " + valid.error());
      }
      curl_mimepart* part = curl_mime_addpart(t->mime);
      if (!part) return t->sending_error("out of memory");
      // Points at the field's data inside t->request, which stays in place until stop; the
      // contents are not copied.
      t->part_readers.push_back({&p.data, 0});
      CURLcode c = curl_mime_name(part, p.name.c_str());
      if (c == CURLE_OK)
        c = curl_mime_data_cb(part, static_cast<curl_off_t>(p.data.size()), &Transfer::read_part,
                              &Transfer::seek_part, nullptr, &t->part_readers.back());
      if (c == CURLE_OK && p.file_name) c = curl_mime_filename(part, p.file_name->c_str());
      if (c == CURLE_OK && p.content_type) c = curl_mime_type(part, p.content_type->c_str());
      if (c != CURLE_OK) return t->sending_error(curl_easy_strerror(c));
    }
    o.set(CURLOPT_MIMEPOST, t->mime);
    // A form is sent as POST by default, so only another method needs its name set.
    if (method != "POST") o.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET" && t->request.body.empty()) {
    o.set(CURLOPT_HTTPGET, 1L);
  } else {
    // POSTFIELDS keeps the pointer without copying, and the explicit size lets the body contain
    // zero bytes or be empty.
    o.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request.body.size()))
        .set(CURLOPT_POSTFIELDS, t->request.body.data());
    // libcurl would otherwise label the body as a URL-encoded form.
    if (!has_content_type) {
      curl_slist* next = curl_slist_append(t->headers, "Content-Type:");
      if (!next) return t->sending_error("out of memory");
      t->headers = next;
    }
    if (method != "POST") o.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // Set after the branches above, since the list may have gained its first entry there and its
  // head would then have changed.
  o.set(CURLOPT_HTTPHEADER, t->headers);
  if (o.code() != CURLE_OK) return t->sending_error(curl_easy_strerror(o.code()));
  if (CURLMcode mc = curl_multi_add_handle(t->multi, t->easy); mc != CURLM_OK)
    return t->sending_error(curl_multi_strerror(mc));
  t->attached = true;
  // Starts the idle limit now, so that the first round of pump does not measure from an unset
  // time.
  t->last_activity = Clock::now();
  return t;
}

}  // namespace

// The constructor, moves and destructor are defined here because unique_ptr needs the complete
// Transfer to delete it.
HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

long HttpResponse::status() const { return transfer_->status; }

// When a header is repeated the last one wins: of two content-type lines, read_text uses the
// second.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& h : transfer_->head)
    if (ascii_iequal(h.name, name)) found = h.value;
  return found;
}

// Without a deadline only the idle limit applies, so a stream may run for as long as data keeps
// coming.
Expected<bool> HttpResponse::read_some(std::string& out) { return read_some_by(out, std::nullopt); }

// Appends to out and returns true when there were bytes, or false at a proper end. Bytes that
// arrived before a failure are handed out first, and the next call reports the error.
Expected<bool> HttpResponse::read_some_by(std::string& out,
                                          std::optional<std::chrono::steady_clock::time_point> deadline) {
  Transfer& t = *transfer_;
  // Body bytes may already be waiting from the rounds that fetched the head, and then no pumping
  // is needed.
  if (t.pending.empty() && !t.finished) {
    if (auto pumped = t.pump([&] { return !t.pending.empty(); }, deadline); !pumped)
      return t.reading_error(pumped.error());
  }
  if (!t.pending.empty()) {
    out += t.pending;
    t.pending.clear();
    return true;
  }
  if (t.result != CURLE_OK) return t.reading_error(t.detail());
  return false;
}

Expected<std::string> HttpResponse::read_to_end() {
  // A whole body is one wait: a server that trickles it does not hold the call.
  const auto deadline = Clock::now() + transfer_->wait;
  std::string body;
  for (;;) {
    auto more = read_some_by(body, deadline);
    // What was read so far is dropped here, so a caller gets either the complete body or an error.
    if (!more) return std::move(more).take_error();
    if (!*more) return body;
  }
}

Expected<std::string> HttpResponse::read_text() {
  auto bytes = read_to_end();
  if (!bytes) return std::move(bytes).take_error();
  return decode_body_text(*bytes, header("content-type").value_or(""));
}

Expected<HttpResponse> HttpClient::send(HttpRequest request) const {
  // Each hop is a new transfer with fresh handles, and the request is moved into it and taken back
  // when a redirect is followed.
  for (int hops = 0;; ++hops) {
    auto started = start_transfer(std::move(request), wait_, stop_asked_);
    if (!started) return std::move(started).take_error();
    std::unique_ptr<HttpResponse::Transfer> t = std::move(started).value();
    if (auto pumped = t->pump([&] { return t->head_done; }); !pumped) return t->sending_error(pumped.error());
    if (!t->head_done) {
      // The transfer ended without a complete head: either libcurl knows why, or the connection
      // closed in good order but too early.
      if (t->result != CURLE_OK) return t->sending_error(t->detail());
      return t->sending_error("the connection closed before a reply");
    }
    // Hops 0 to 9 may go on, which makes at most 11 requests; a redirect in the last reply is
    // returned as it is.
    if (hops < kMaxRedirects && redirect_status(t->status)) {
      char* location = nullptr;
      // Caller headers are repeated on each hop, so only a target with the same scheme, host and
      // port is followed; for others the caller receives the redirect reply itself.
      if (curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location &&
          same_origin(t->request.url, location)) {
        // The text belongs to the easy handle, so it is copied before stop closes that handle.
        std::string next = location;
        const long status = t->status;
        // Must come before the request is moved out, as the running transfer still reads its body
        // and form from there.
        t->stop();
        request = std::move(t->request);
        redirect_request(request, status, std::move(next));
        continue;
      }
    }
    // Only the head is known to be complete here; the body is fetched as the caller reads it.
    return HttpResponse(std::move(t));
  }
}

// The result of the one initialisation is kept, so after a failure each later call returns the
// same error without trying again.
Expected<HttpClient> build_http_client(std::chrono::milliseconds wait) {
  // Initialised once for the process; thread-safe as a function-local static.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK)
    return Error{std::string("Failed to create HTTP client: ") + curl_easy_strerror(init)};
  return HttpClient(wait);
}

// Shortens an address for messages: the query, the fragment and any user name and password are
// removed, as they may hold secrets.
std::string url_for_error_text(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const auto scheme_end = url.find("://");
  const std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  std::size_t end = url.find_first_of("/\\", start);
  if (end == std::string_view::npos) end = url.size();
  // The last @ before the path ends the user part, so a password may itself contain one. In
  // u:p@host it is at 3, and 4 characters are erased, which leaves host.
  const auto at = url.substr(start, end - start).rfind('@');
  std::string out(url);
  if (at != std::string_view::npos) out.erase(start, at + 1);
  return out;
}

}  // namespace quarrow::providers
