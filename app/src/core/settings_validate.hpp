#pragma once
// The e-mail half of the notification settings is checked before settings are
// accepted or a test mail is sent; the first failing rule gives the message.

#include <string_view>

#include "platform/expected.hpp"
#include "records/settings_records.hpp"

namespace quarrow::core {

// The SMTP host of the Plunk mail service, which needs its own login name and ports.
inline constexpr std::string_view kPlunkSmtpHost = "smtp.useplunk.com";

// Trimmed, exactly one at sign, something before it and a full stop after it.
bool is_valid_email_address(std::string_view text);

Status validate_notification_config(const records::NotificationConfig& config);
// The same check against another host for the Plunk rules.
Status validate_notification_config(const records::NotificationConfig& config, std::string_view plunk_host);

}  // namespace quarrow::core
