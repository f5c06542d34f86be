#pragma once
// The one SMTP sender of the report mails and the test mail: one connection,
// one multipart/alternative message (text, then HTML), no retry. TLS from the
// first byte on 465 and 2465; STARTTLS required on every other port, the
// certificate checked against the host name. Only to a loopback host may a
// login and a message go without TLS. The password is used for the login
// alone: it never reaches a log or an error text.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "records/settings_records.hpp"

namespace quarrow::automation {

// SMTP switched on, host, user, password and sender not blank, a port, and at
// least one recipient.
bool smtp_notification_ready(const records::NotificationConfig& config);

struct Mailbox {
  std::string name;  // empty when none
  std::string address;
};
// One RFC 5322 mailbox: an address, or a display name and an address in angle
// brackets. Errors: "Missing domain or user", "Unbalanced angle bracket",
// "Invalid email user", "Invalid email domain", "Invalid input".
Expected<Mailbox> parse_mailbox(std::string_view text);

// What a test changes of the transport; the program uses the defaults.
struct SmtpTransport {
  std::chrono::milliseconds timeout{15000};
  std::optional<std::string> ca_file;  // a test CA in place of the system's
};

Status send_smtp_mail(const std::string& host, std::uint16_t port, const std::string& username,
                      const std::string& password, const std::string& from,
                      const std::vector<std::string>& to, const std::string& subject, const std::string& text,
                      const std::string& html, const SmtpTransport& transport = {});

// The whole message as it goes on the wire (CRLF line ends).
std::string assemble_alternative_message(const Mailbox& from, const std::vector<Mailbox>& to,
                                         const std::string& subject, const std::string& text,
                                         const std::string& html);

}  // namespace quarrow::automation
