/*
 * Checks which e-mail addresses pass and which notification settings are accepted, using tables of
 * inputs and expected answers. The settings rows start from one record that passes and replace
 * just the keys named in a JSON patch, so a row shows the effect of its own change. The
 * validator's answer is flattened to a string, empty for success, which lets one table hold
 * passing and failing rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings_validate.hpp"

namespace qc = quarrow::core;
namespace qr = quarrow::records;

namespace {

// Surrounding spaces and tabs are ignored, there must be a single `@` with something before it,
// and the part after it must contain a dot. The dot may stand first or last, so `a@.` and `a@.b`
// pass while `a@bc` fails.
TEST(EmailAddress, Rule) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a@b.c", true}, {" a@b.c\t", true}, {"a@.", true},   {"a@b.", true},
      {"a@.b", true},  {"a@b@c.d", false}, {"@b.c", false}, {"a@bc", false},
      {"", false},     {"a.b.c", false},   {"a@", false},   {"  @b.c", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(qc::is_valid_email_address(text), valid) << text;
}

// A record that passes, changed by `patch` (JSON object of the keys to replace).
qr::NotificationConfig config_with(const std::string& patch) {
  auto base =
      qr::Json::parse(R"({"smtpEnabled":true,"smtpHost":"smtp.mail.test","smtpPort":587,"smtpUsername":"u",)"
                      R"("smtpPassword":"p","smtpFrom":"me@mail.test","emailRecipients":["you@mail.test"]})");
  const auto changes = qr::Json::parse(patch);
  // Replacement is by whole top-level key: an `emailRecipients` array in the patch takes the place
  // of the base array and is not merged into it.
  for (const auto& [key, value] : changes.items()) base[key] = value;
  auto read = qr::read_json_value<qr::NotificationConfig>(base);
  // `ASSERT_TRUE` cannot be used in a function that returns a value, so an unreadable patch is
  // reported here and the default record goes back.
  EXPECT_TRUE(read.ok()) << read.error();
  return read.value_or(qr::NotificationConfig{});
}

// Rows with two faults pin the order of the rules: an empty host is reported before port 0, an
// empty username before a bad sender, and a bad recipient before the Plunk username.
TEST(NotificationCheck, FirstFailingRuleGivesTheMessage) {
  const std::string host = "SMTP host is required when email notifications are enabled.";
  const std::string port = "SMTP port must be greater than zero.";
  const std::string user = "SMTP username is required when email notifications are enabled.";
  const std::string password = "SMTP password is required when email notifications are enabled.";
  const std::string from = "SMTP from address is invalid.";
  const std::string none = "At least one email recipient is required when email notifications are enabled.";
  const std::string recipients = "One or more email recipients are invalid.";
  const std::string plunk_user = "Plunk SMTP username must be set to `plunk`.";
  const std::string plunk_port = "Plunk SMTP supports port 465 (SSL) or 587 (STARTTLS).";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", ""},
      {R"({"smtpEnabled":false,"smtpHost":"","smtpPort":0,"emailRecipients":[]})", ""},
      {R"({"webhookUrl":"no address","webhookEnabled":true,"notifyOnCompletion":true})", ""},
      {R"({"smtpHost":"   "})", host},
      {R"({"smtpHost":"","smtpPort":0})", host},
      {R"({"smtpPort":0})", port},
      {R"({"smtpUsername":"","smtpFrom":"bad"})", user},
      {R"({"smtpPassword":"   "})", password},
      {R"({"smtpPassword":" p "})", ""},
      {R"({"smtpFrom":"me@@mail.test"})", from},
      {R"({"emailRecipients":[]})", none},
      {R"({"emailRecipients":["ok@x.y","nobody"]})", recipients},
      {R"({"smtpHost":"smtp.useplunk.com","smtpUsername":"x","emailRecipients":["bad"]})", recipients},
      {R"({"smtpHost":" SMTP.USEPLUNK.COM ","smtpUsername":" plunk "})", ""},
      {R"({"smtpHost":"smtp.useplunk.com","smtpUsername":"Plunk"})", plunk_user},
      {R"({"smtpHost":"smtp.useplunk.com","smtpUsername":"Plunk","smtpPort":25})", plunk_user},
      {R"({"smtpHost":"smtp.useplunk.com.","smtpUsername":"x","smtpPort":25})", ""},
      {R"({"smtpHost":"smtp.useplunk.com","smtpUsername":"plunk","smtpPort":25})", plunk_port},
      {R"({"smtpHost":"smtp.useplunk.com","smtpUsername":"plunk","smtpPort":465})", ""},
      {R"({"smtpHost":"smtp.useplunk.com","smtpUsername":"plunk","smtpPort":2465})", ""},
      {R"({"smtpHost":"smtp.useplunk.com","smtpUsername":"plunk","smtpPort":2587})", ""},
  };
  for (const auto& [patch, message] : cases) {
    const auto config = config_with(patch);
    // Text such as ` p ` is accepted with its spaces; the comparison shows that the record keeps
    // them.
    const auto copy = config;
    auto status = qc::validate_notification_config(config);
    EXPECT_EQ(status.ok() ? std::string() : status.error(), message) << patch;
    EXPECT_EQ(config, copy);
  }
}

// The host argument is matched without regard to case.
TEST(NotificationCheck, ReservedHostCanBeNamed) {
  const auto config = config_with(R"({"smtpHost":"relay.mail.test","smtpUsername":"u"})");
  EXPECT_TRUE(qc::validate_notification_config(config).ok());
  auto status = qc::validate_notification_config(config, "Relay.Mail.Test");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Plunk SMTP username must be set to `plunk`.");
}

}  // namespace
