/*
 * Decides whether e-mail notification settings can be used, returning an error text at the first
 * rule they break and an empty Status when none is broken. General rules on host, port, login and
 * addresses come first; the Plunk rules follow and apply only when the host matches. Trimming
 * works on copies, so the caller's config keeps its surrounding spaces.
 */
#include "core/settings_validate.hpp"

#include <string>

#include "platform/ascii_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::core {

namespace {

using records::trim_unicode_whitespace;

// Only ports on which the mail sender always uses TLS (implicit or STARTTLS).
bool plunk_port_allowed(std::uint16_t port) {
  return port == 465 || port == 587 || port == 2465 || port == 2587;
}

}  // namespace

bool is_valid_email_address(std::string_view text) {
  const std::string address = trim_unicode_whitespace(text);
  const auto at = address.find('@');
  if (at == std::string::npos || at == 0) return false;
  if (address.find('@', at + 1) != std::string::npos) return false;
  // The search starts behind the at sign, so a full stop before it does not count: for "a.b@c" it
  // starts at index 4 and finds none.
  return address.find('.', at + 1) != std::string::npos;
}

Status validate_notification_config(const records::NotificationConfig& config) {
  return validate_notification_config(config, kPlunkSmtpHost);
}

Status validate_notification_config(const records::NotificationConfig& config, std::string_view plunk_host) {
  // Switched-off mail passes whatever the other fields hold.
  if (!config.smtp_enabled) return {};
  const std::string host = trim_unicode_whitespace(config.smtp_host);
  const std::string username = trim_unicode_whitespace(config.smtp_username);
  if (host.empty()) return Error{"SMTP host is required when email notifications are enabled."};
  if (config.smtp_port == 0) return Error{"SMTP port must be greater than zero."};
  if (username.empty()) return Error{"SMTP username is required when email notifications are enabled."};
  if (trim_unicode_whitespace(config.smtp_password).empty()) {
    return Error{"SMTP password is required when email notifications are enabled."};
  }
  if (!is_valid_email_address(config.smtp_from)) return Error{"SMTP from address is invalid."};
  if (config.email_recipients.empty()) {
    return Error{"At least one email recipient is required when email notifications are enabled."};
  }
  for (const auto& recipient : config.email_recipients) {
    if (!is_valid_email_address(recipient)) return Error{"One or more email recipients are invalid."};
  }
  // The host matches in any ASCII case, while the username, once trimmed, must be exactly `plunk`
  // in lower case.
  if (ascii_iequal(host, plunk_host)) {
    if (username != "plunk") return Error{"Plunk SMTP username must be set to `plunk`."};
    if (!plunk_port_allowed(config.smtp_port)) {
      return Error{"Plunk SMTP supports port 465 (SSL) or 587 (STARTTLS)."};
    }
  }
  return {};
}

}  // namespace quarrow::core
