// The test mail, the SMTP transport rules and the completion webhook against
// real loopback peers: Debian's aiosmtpd with AUTH, bare listeners that offer
// no STARTTLS or wait for TLS, and small HTTP endpoints.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "automation/internal/completion_webhook.hpp"
#include "automation/internal/smtp_mail.hpp"
#include "chat/image_attachments.hpp"
#include "process/child_process.hpp"
#include "report_peer.hpp"
#include "store_fixtures.hpp"
#include "support/programs.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

namespace {

namespace qa = quarrow::automation;
namespace qp = quarrow::process;
using quarrow_test::part_of;
using quarrow_test::read_file;
using quarrow_test::ReportPeer;

// Drives the mail sender and the webhook post against peer processes on loopback addresses and
// judges them by what the peers logged. A ReportPeer waits for its script to report a port before
// its constructor returns, so each test creates the peer first and then passes port() to the call
// under test. The settings built here feed the test that goes through the invoke program; the
// others call the C++ functions directly. The peer must stay in scope until its log is read,
// because it is killed with the scope.
nlohmann::json test_mail_config(const std::string& host, std::uint16_t port) {
  // nlohmann reads a braced list as an object only if each element is itself a pair starting with
  // a string. So the outer list becomes an object and the two recipients an array. The blanks
  // around the user name, the second recipient and at the end of the password are passed on as
  // typed.
  return {{"notifyOnCompletion", false},
          {"webhookUrl", ""},
          {"webhookEnabled", false},
          {"smtpEnabled", true},
          {"smtpHost", host},
          {"smtpPort", port},
          {"smtpUsername", " mailer "},
          {"smtpPassword", "s3cret pass "},
          {"smtpFrom", "Quarrow <bot@example.test>"},
          {"emailRecipients", {"a@example.test", " b@example.test "}}};
}

TEST(ReportPeers, TheTestMailThroughQuarrowInvoke) {
  ReportPeer smtp("auth", "127.0.0.1");
  quarrow_test::QuarrowInvoke invoke;
  auto sent = invoke.call("send_test_email_notification",
                          nlohmann::json{{"config", test_mail_config("127.0.0.1", smtp.port())}}.dump());
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  // The answer joins the recipients as they were entered, which gives two blanks after the comma
  // and one before the closing quote. The envelope in the log and the To header below carry the
  // trimmed address.
  EXPECT_EQ(sent.out, "\"测试邮件已发送至 a@example.test,  b@example.test \"\n");
  // Comparing the whole log also shows that there was one login and one message for both
  // recipients, with no second attempt.
  EXPECT_EQ(smtp.log(), "AUTH PLAIN\nDATA from bot@example.test to a@example.test,b@example.test\n");
  const std::string message = smtp.messages();
  EXPECT_NE(message.find("\r\nTo: a@example.test,\r\n b@example.test\r\n"), std::string::npos) << message;
  // This subject fits into a single encoded word, so it can be compared in its encoded form.
  EXPECT_NE(message.find("Subject: =?UTF-8?B?" + quarrow::chat::base64_encode("Quarrow 邮件测试") + "?="),
            std::string::npos);
  EXPECT_LT(message.find("text/plain"), message.find("text/html"));
  // part_of removes the line breaks of the body and decodes its base64; rfind with position 0 asks
  // whether the text starts this way.
  EXPECT_EQ(part_of(message, "text/plain").rfind("Quarrow 邮件测试\n\nSMTP 配置校验成功", 0), 0u);
  EXPECT_NE(part_of(message, "text/html").find("<title>SMTP 配置测试成功</title>"), std::string::npos);
  EXPECT_EQ(message.find("s3cret"), std::string::npos);

  // The page's settings are checked before anything is sent.
  auto config = test_mail_config("", smtp.port());
  // The port still belongs to the running peer and only the host is blank, so the refusal must
  // come from the check of the settings.
  auto refused = invoke.call("send_test_email_notification", nlohmann::json{{"config", config}}.dump());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("SMTP host is required when email notifications are enabled."),
            std::string::npos)
      << refused.err;
}

// 127.0.0.2 is not a loopback host to the mail rules: without STARTTLS the
// call ends after EHLO, before any login.
TEST(ReportPeers, NoStartTlsNoLogin) {
  ReportPeer raw("raw", "127.0.0.2");
  auto sent = qa::send_smtp_mail("127.0.0.2", raw.port(), "mailer", "s3cret pass ", "bot@example.test",
                                 {"a@example.test"}, "s", "t", "h", {std::chrono::seconds(2), std::nullopt});
  ASSERT_FALSE(sent);
  // The error text may reach a user or a log, so it must not repeat the password.
  EXPECT_EQ(sent.error().find("s3cret"), std::string::npos);
  const std::string log = raw.log();
  // The greeting proves that the client connected. Without this check, the missing AUTH and MAIL
  // would also fit a client that never got that far.
  EXPECT_NE(log.find("EHLO"), std::string::npos) << log;
  EXPECT_EQ(log.find("AUTH"), std::string::npos) << log;
  EXPECT_EQ(log.find("MAIL"), std::string::npos) << log;
}

// Port 2465 speaks TLS from the first byte: the server sees a ClientHello.
TEST(ReportPeers, ImplicitTlsOnPort2465) {
  // The client decides by the port number, so the system cannot pick one here. The helper varies
  // the loopback address instead, and returns null when it finds none free, which the next line
  // catches before the pointer is used.
  const auto tls = ReportPeer::on_fixed_port("tls", 2465);
  ASSERT_TRUE(tls);
  auto sent = qa::send_smtp_mail(tls->host(), 2465, "mailer", "p", "bot@example.test", {"a@example.test"},
                                 "s", "t", "h", {std::chrono::seconds(2), std::nullopt});
  // The bare listener completes no handshake, so the send has to fail; the result that counts is
  // in the log.
  EXPECT_FALSE(sent);
  // The peer is a separate process and may write its log after the client has given up, so the
  // test polls instead of reading once.
  ASSERT_TRUE(quarrow_test::wait_until([&] { return !tls->log().empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(tls->log(), "16\n");  // a TLS handshake record
}

TEST(ReportPeers, TheWebhookPost) {
  ReportPeer http("http", "127.0.0.1");
  qa::AutomationRun run = quarrow_test::stored_run("completed", "completed");
  // An absent summary must still appear in the payload, as a null and not as a missing key.
  run.summary.reset();
  // The post hands back no result to check, so success shows only in the peer's log.
  qa::post_completion_webhook("http://127.0.0.1:" + std::to_string(http.port()) + "/hook",
                              qa::build_completion_webhook_payload(run), std::chrono::seconds(2));
  const std::string log = http.log();
  // This prefix is 20 characters long, the offset used by substr below. The assertion stops the
  // test before a log without it reaches the JSON parser.
  ASSERT_EQ(log.rfind("POST /hook HTTP/1.1 ", 0), 0u) << log;
  const auto body = nlohmann::json::parse(log.substr(20));
  EXPECT_EQ(body["event"], "automation_completed");
  EXPECT_TRUE(body["timestamp"].get<std::string>().ends_with("+00:00")) << body;
  EXPECT_EQ(body["run"]["id"], run.id);
  EXPECT_TRUE(body["run"]["summary"].is_null());
  EXPECT_EQ(body["run"]["goals"].size(), 2u);
  EXPECT_EQ(body["run"]["goals"][0]["round_count"], 0);
  // Key for key, in the record's order.
  const std::string text = log.substr(20);
  // nlohmann::json sorts object keys when it parses, so the order can only be checked on the raw
  // text.
  EXPECT_EQ(text.rfind("{\"event\":\"automation_completed\",\"timestamp\":\"", 0), 0u) << text;
  EXPECT_NE(text.find("\",\"run\":{\"id\":\"" + run.id +
                      "\",\"project_name\":\"P\",\"status\":\"completed\","
                      "\"summary\":null,\"completed_at\":null,\"goals\":[{\"title\":"),
            std::string::npos)
      << text;
}

TEST(ReportPeers, SlowAndSilentEndpointsAreLeftBehind) {
  ReportPeer failing("http-500", "127.0.0.1");
  ReportPeer silent("http-silent", "127.0.0.1");
  const auto payload = qa::build_completion_webhook_payload(quarrow_test::stored_run("failed"));
  for (const ReportPeer* peer : {&failing, &silent}) {
    const auto began = std::chrono::steady_clock::now();
    qa::post_completion_webhook("http://127.0.0.1:" + std::to_string(peer->port()) + "/", payload,
                                std::chrono::milliseconds(1500));
    const auto took = std::chrono::steady_clock::now() - began;
    // The peer that answers with an error must also hold the call for at least 900 of the 1500 ms:
    // an error answer does not end the post at once.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    // Past its limit, the post would wait for the silent peer's hour.
    EXPECT_LT(took, quarrow_test::kVerdictWait);
    // The silent peer logged the payload too, so the request was sent in full before the wait for
    // an answer.
    EXPECT_NE(peer->log().find("automation_completed"), std::string::npos);
  }
  // Only http and https: another scheme is not even tried, nor waited for to its limit.
  constexpr auto kLimit = std::chrono::seconds(30);
  const auto began = std::chrono::steady_clock::now();
  qa::post_completion_webhook("file:///etc/passwd", payload, kLimit);
  qa::post_completion_webhook("   ", payload, kLimit);
  // Both calls share this clock. With a limit of 30 seconds each, waiting out even one of them
  // would go past the bound.
  EXPECT_LT(std::chrono::steady_clock::now() - began, quarrow_test::half_of(kLimit));
}

}  // namespace
