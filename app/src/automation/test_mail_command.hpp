#pragma once
// The settings' test mail: the notification values as the page holds them
// (saved or not) are checked, one mail in the report layout is sent, and the
// answer names its recipients. Nothing is stored.

#include <string>

#include "platform/expected.hpp"
#include "records/settings_records.hpp"

namespace quarrow::automation {

// "测试邮件已发送至 " and the recipients joined with ", "; else the check's
// message or the sender's error text.
Expected<std::string> send_test_email_notification(const records::NotificationConfig& config);

}  // namespace quarrow::automation
