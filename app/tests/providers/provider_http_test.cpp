// Error replies as the providers send them, read back through a fake server.

#include "providers/provider_http.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "providers/fake_provider.hpp"

namespace quarrow::providers {
namespace {

using quarrow_test::FakeProvider;
using quarrow_test::get_request;
using quarrow_test::Json;

// Takes a string as its unit, so it can also repeat a character of several bytes such as "é",
// which the `std::string` fill constructor cannot.
std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(ProviderHttp, FailureTextsOfErrorBodies) {
  struct Case {
    int status;
    std::string body;
    // The whole error text, status included.
    std::string want;
    // Extra reply headers; one case uses them to declare a charset.
    Json headers = Json::object();
    bool raw_bytes = false;  // not UTF-8: sent as hex
  };
  const std::string long_text = repeat("abcdefghij", 100);
  // Exactly as long as the longest text shown in full, so it must come back without "...".
  const std::string exact = repeat("x", 320);
  // A string is shown as it stands, padding included, and other values as indented JSON. A null
  // `error` falls through to `message`, but an empty one is kept, giving "400 ". A body that is
  // not an object is trimmed and cut by characters, not bytes: 400 "é" keep 320, which is 640
  // bytes. A blank body becomes "HTTP 503". The byte E9 turns into "é" under the declared Latin-1
  // charset and into the replacement character without one.
  const std::vector<Case> cases = {
      {401, R"({"error":{"message":"Invalid key","type":"auth"}})", "401 Invalid key"},
      {401, R"({"error":{"message":"  padded  "}})", "401   padded  "},
      {429, R"({"error":"quota"})", "429 quota"},
      {400, R"({"error":{"code":7,"type":"bad"}})", "400 {\n  \"code\": 7,\n  \"type\": \"bad\"\n}"},
      {400, R"({"error":[1,true]})", "400 [\n  1,\n  true\n]"},
      {400, R"({"error":12})", "400 12"},
      {400, R"({"error":null,"message":"top level"})", "400 top level"},
      {404, R"({"detail":"Not found"})", "404 Not found"},
      {400, R"({"error":""})", "400 "},
      {400, R"({"error":{"message":""}})", "400 "},
      {422, R"(["not","an","object"])", R"(422 ["not","an","object"])"},
      {500, "  " + long_text + "\n", "500 " + long_text.substr(0, 320) + "..."},
      {500, exact, "500 " + exact},
      {500, repeat("é", 400), "500 " + repeat("é", 320) + "..."},
      {503, "", "503 HTTP 503"},
      {503, " \n\t ", "503 HTTP 503"},
      {502, "{not json", "502 {not json"},
      {400, "caf\xE9", "400 caf\xC3\xA9", Json{{"Content-Type", "text/plain; charset=ISO-8859-1"}}, true},
      {400, "caf\xE9", "400 caf\xEF\xBF\xBD", Json::object(), true},
  };
  FakeProvider fake;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const std::string path = "/e" + std::to_string(i);
    Json reply{{"status", c.status}, {"headers", c.headers}};
    if (c.raw_bytes) {
      std::string hex;
      // Read as unsigned, because a plain `char` may be signed and E9 would then be a negative
      // number. Two digits per byte keep the pairs aligned.
      for (unsigned char ch : c.body) hex += fmt::format("{:02x}", ch);
      reply["body_hex"] = hex;
    } else {
      reply["body"] = c.body;
    }
    // Each case has its own path, so no reply can be mistaken for another's.
    fake.route("GET " + path, reply);
    auto client = build_http_client(std::chrono::seconds(5));
    ASSERT_TRUE(client.ok());
    auto got = send_provider_json_request(*client, get_request(fake.url(path)));
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_EQ(got.error(), c.want) << "case " << i;
  }
}

TEST(ProviderHttp, SuccessfulRepliesAsJsonOrUnread) {
  FakeProvider fake;
  fake.reply("GET /ok", 200, R"({"data":[{"id":"m"}]})");
  fake.reply("GET /text", 200, "Hello");
  auto client = build_http_client(std::chrono::seconds(5));
  ASSERT_TRUE(client.ok());

  auto json = send_provider_json_request(*client, get_request(fake.url("/ok")));
  ASSERT_TRUE(json.ok()) << json.error();
  EXPECT_EQ((*json)["data"][0]["id"], "m");

  auto not_json = send_provider_json_request(*client, get_request(fake.url("/text")));
  ASSERT_FALSE(not_json.ok());
  // Just the start is compared; "Hello" fails at its first character.
  EXPECT_EQ(not_json.error().rfind("Failed to decode JSON response: expected value at line 1 column 1", 0),
            0u)
      << not_json.error();

  // The same reply that failed above succeeds here: this call does not parse the body and leaves
  // it for the caller to read.
  auto unread = send_provider_request(*client, get_request(fake.url("/text")));
  ASSERT_TRUE(unread.ok()) << unread.error();
  EXPECT_EQ(unread->status(), 200);
  EXPECT_EQ(unread->read_to_end().value(), "Hello");

  fake.reply("GET /gone", 410, R"({"error":{"message":"gone"}})");
  // An error status is still read and turned into a text, as in the JSON variant.
  auto failed = send_provider_request(*client, get_request(fake.url("/gone")));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "410 gone");
}

}  // namespace
}  // namespace quarrow::providers
