/*
 * Sends a notification mail with a plain text and an HTML body through libcurl. send_smtp_mail
 * parses the sender and the recipients, has assemble_alternative_message build the complete MIME
 * text in memory, and then lets curl pull that text through read_upload. parse_mailbox and its
 * helpers decide which addresses are accepted, and the header helpers rely on that check having
 * been made. Addresses are parsed before a curl handle exists, so a bad one ends the call without
 * a connection.
 */
#include "automation/internal/smtp_mail.hpp"

#include <curl/curl.h>

#include <ctime>
#include <memory>

#include "chat/image_attachments.hpp"
#include "platform/ids.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::automation {

namespace {

using records::trim_unicode_whitespace;

bool is_atext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Needs a non-empty view, because front() and back() are read unchecked; parse_address makes sure
// of that. A quoted user may hold anything but a quote or a backslash. An unquoted one is made of
// atext and single inner dots, and bytes from 0x80 up pass, so UTF-8 users are accepted.
bool valid_user(std::string_view user) {
  if (user.size() >= 2 && user.front() == '"' && user.back() == '"') {
    for (char c : user.substr(1, user.size() - 2))
      if (c == '"' || c == '\\') return false;
    return true;
  }
  if (user.front() == '.' || user.back() == '.' || user.find("..") != std::string_view::npos) return false;
  for (char c : user)
    if (c != '.' && !is_atext(c) && static_cast<unsigned char>(c) < 0x80) return false;
  return true;
}

bool valid_domain(std::string_view domain) {
  // A bracketed literal needs only its closing bracket and something in between; what stands
  // inside is not examined.
  if (domain.front() == '[') return domain.back() == ']' && domain.size() > 2;
  // Walks the labels between dots: "mail.example.com" is cut at 0, 5 and 13. A doubled or trailing
  // dot yields an empty label and is refused, and that test comes first because front() and back()
  // need a character.
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label) {
      const bool ascii_ok =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      if (!ascii_ok && static_cast<unsigned char>(c) < 0x80) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

Expected<std::string> parse_address(std::string_view address) {
  // Splits at the last "@", since a quoted user may contain one itself.
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size())
    return Error{"Missing domain or user"};
  if (!valid_user(address.substr(0, at))) return Error{"Invalid email user"};
  if (!valid_domain(address.substr(at + 1))) return Error{"Invalid email domain"};
  return std::string(address);
}

// RFC 2047 encoded words for any header text that is not plain ASCII; line
// breaks never reach a header.
std::string header_text(std::string_view text) {
  std::string clean(text);
  for (char& c : clean)
    if (c == '\r' || c == '\n') c = ' ';
  bool ascii = true;
  for (char c : clean) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return clean;
  std::string out;
  std::size_t i = 0;
  while (i < clean.size()) {
    // 45 bytes give 60 base64 characters: each word stays within 75.
    std::size_t end = std::min(clean.size(), i + 45);
    while (end < clean.size() && (static_cast<unsigned char>(clean[end]) & 0xC0) == 0x80) --end;
    // Words are separated by a folded line break. Decoders drop the white space between
    // neighbouring encoded words, so the text joins up again.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + chat::base64_encode(std::string_view(clean).substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

// Writes a bare address, a quoted ASCII name or encoded words. Encoded words stay outside quotes
// because they are not decoded inside a quoted string. An ASCII name is not cleaned of line breaks
// here: that rests on parse_mailbox having refused control characters.
std::string mailbox_header(const Mailbox& box) {
  if (box.name.empty()) return box.address;
  bool ascii = true;
  for (char c : box.name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return header_text(box.name) + " <" + box.address + ">";
  std::string quoted = "\"";
  for (char c : box.name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" <" + box.address + ">";
}

// Cuts the base64 text at the MIME limit of 76 characters a line: 100 bytes become 136 characters,
// written as lines of 76 and 60. An empty body gives no lines.
std::string base64_lines(std::string_view bytes) {
  const std::string encoded = chat::base64_encode(bytes);
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + "\r\n";
  return out;
}

// Compares the exact text, without resolving names or folding case. The answer decides whether
// send_smtp_mail insists on TLS.
bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The part of the message not yet handed to curl. It is a view, so the message must outlive the
// transfer.
struct Upload {
  std::string_view rest;
};

// Called by curl until it returns 0, which marks the end of the message. With 20000 bytes left and
// a buffer of 16384, the calls return 16384, 3616 and then 0.
size_t read_upload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, upload->rest.size());
  std::copy_n(upload->rest.data(), n, buffer);
  upload->rest.remove_prefix(n);
  return n;
}

// The client's description: the kind of failure and the cause when curl names one.
std::string client_error(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) text += std::string(": ") + detail;
  return text;
}

}  // namespace

// Checks only that the settings are present. Whether the addresses are well formed shows later,
// when send_smtp_mail parses them.
bool smtp_notification_ready(const records::NotificationConfig& config) {
  return config.smtp_enabled && !records::is_blank(config.smtp_host) && config.smtp_port != 0 &&
         !records::is_blank(config.smtp_username) && !records::is_blank(config.smtp_password) &&
         !records::is_blank(config.smtp_from) && !config.email_recipients.empty();
}

Expected<Mailbox> parse_mailbox(std::string_view text) {
  // Runs before the trimming, so a tab or line break is refused even at the ends, where trimming
  // might otherwise hide it.
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return Error{"Invalid input"};
  const std::string trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return Error{"Missing domain or user"};
  const std::size_t open = trimmed.find('<');
  const std::size_t close = trimmed.find('>');
  Mailbox box;
  if (open == std::string::npos && close == std::string::npos) {
    auto address = parse_address(trimmed);
    if (!address) return Error{address.error()};
    box.address = std::move(*address);
    return box;
  }
  // The closing bracket must be the last character and each bracket may occur once. With "<" at 4
  // and ">" at 20, the name is the first 4 characters, trimmed, and the address the 15 from
  // position 5.
  if (open == std::string::npos || close != trimmed.size() - 1 || close < open ||
      trimmed.find('<', open + 1) != std::string::npos)
    return Error{"Unbalanced angle bracket"};
  std::string name = trim_unicode_whitespace(std::string_view(trimmed).substr(0, open));
  // The outer quotes are dropped here because mailbox_header adds its own when it writes the name.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  auto address = parse_address(std::string_view(trimmed).substr(open + 1, close - open - 1));
  if (!address) return Error{address.error()};
  box.name = std::move(name);
  box.address = std::move(*address);
  return box;
}

std::string assemble_alternative_message(const Mailbox& from, const std::vector<Mailbox>& to,
                                         const std::string& subject, const std::string& text,
                                         const std::string& html) {
  // New for each message. The bodies travel as base64, whose standard alphabet has no hyphen, so
  // no body line can look like a boundary.
  const std::string boundary = "quarrow-" + new_uuid();
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // Mail dates need English names; strftime would take them from the current locale.
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::snprintf(date, sizeof date, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[utc.tm_wday], utc.tm_mday,
                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string recipients;
  for (const Mailbox& box : to) recipients += (recipients.empty() ? "" : ",\r\n ") + mailbox_header(box);
  const std::string domain = from.address.substr(from.address.rfind('@') + 1);
  std::string m;
  m += "Date: " + std::string(date) + "\r\n";
  m += "Message-ID: <" + new_uuid() + "@" + domain + ">\r\n";
  m += "From: " + mailbox_header(from) + "\r\n";
  m += "To: " + recipients + "\r\n";
  m += "Subject: " + header_text(subject) + "\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
  // Plain text goes first because readers of multipart/alternative prefer the last part they can
  // show, here the HTML.
  for (const auto& [type, body] : {std::pair{"text/plain", &text}, std::pair{"text/html", &html}}) {
    m += "--" + boundary + "\r\n";
    m += std::string("Content-Type: ") + type + "; charset=utf-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    m += base64_lines(*body);
  }
  m += "--" + boundary + "--\r\n";
  return m;
}

Status send_smtp_mail(const std::string& host, std::uint16_t port, const std::string& username,
                      const std::string& password, const std::string& from,
                      const std::vector<std::string>& to, const std::string& subject, const std::string& text,
                      const std::string& html, const SmtpTransport& transport) {
  auto sender = parse_mailbox(from);
  if (!sender) return Error{sender.error()};
  std::vector<Mailbox> recipients;
  for (const std::string& entry : to) {
    auto box = parse_mailbox(entry);
    if (!box) return Error{box.error()};
    recipients.push_back(std::move(*box));
  }
  const std::string message = assemble_alternative_message(*sender, recipients, subject, text, html);

  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return Error{"internal client error: the SMTP client could not be created"};
  // On these ports TLS starts with the first byte (smtps). On others the session opens in plain
  // text and is upgraded with STARTTLS.
  const bool implicit_tls = port == 465 || port == 2465;
  // A colon marks an IPv6 address, which a URL needs in brackets: "::1" becomes "[::1]".
  const std::string url_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const std::string url =
      std::string(implicit_tls ? "smtps://" : "smtp://") + url_host + ":" + std::to_string(port);
  std::unique_ptr<curl_slist, CurlFree> rcpt;
  for (const Mailbox& box : recipients) {
    // Appending returns the head of the list, or null with the old list untouched and still owned
    // by rcpt. On success ownership is released before the reset, which would otherwise free the
    // list just extended.
    curl_slist* grown = curl_slist_append(rcpt.get(), ("<" + box.address + ">").c_str());
    if (!grown) return Error{"internal client error: out of memory"};
    rcpt.release();
    rcpt.reset(grown);
  }
  const std::string user = trim_unicode_whitespace(username);
  const std::string mail_from = "<" + sender->address + ">";
  Upload upload{message};
  // Starts empty, so client_error adds a cause only when curl wrote one.
  char detail[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  // Keeps curl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(transport.timeout.count()));
  // A loopback server may speak plain text; every other one must take TLS
  // before the login.
  curl_easy_setopt(c, CURLOPT_USE_SSL, is_loopback_host(host) ? CURLUSESSL_TRY : CURLUSESSL_ALL);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name, in addition to the chain check
  // above.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (transport.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, transport.ca_file->c_str());
  curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail_from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  // The byte count of the whole message, which curl can announce to the server before sending.
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  const CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) return Error{client_error(code, detail)};
  return {};
}

}  // namespace quarrow::automation
