// The HTTP client against fake servers on loopback: what goes out, where it
// may go, and how long it waits.

#include "providers/http_client.hpp"

#include <gtest/gtest.h>

#include "peers/test_run_bounds.hpp"
#include "process/child_process.hpp"
#include "providers/fake_provider.hpp"
#include "providers/provider_http.hpp"
#include "support/time_bound.hpp"

namespace quarrow::providers {
namespace {

using quarrow_test::half_of;
using namespace std::chrono_literals;
using quarrow_test::FakeProvider;
using quarrow_test::get_request;
using quarrow_test::Json;
using quarrow_test::ScopedEnv;

// The limit bounds a single wait for data, not a whole streamed exchange. Five seconds suit the
// cases that are not about time; the others pass their own limit.
HttpClient client(std::chrono::milliseconds wait = 5s) { return build_http_client(wait).value(); }

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A port nothing listens on any more.
int closed_port() {
  // The port is read before the destructor stops the server, so the number returned is one that
  // was in use a moment ago and now refuses connections.
  FakeProvider gone;
  return gone.port();
}

TEST(HttpClient, SendsOnlyWhatTheRequestSays) {
  FakeProvider fake;
  fake.reply("GET /v1/models", 200, "{}");
  fake.reply("POST /v1/chat", 201, "made", Json{{"Content-Type", "text/plain"}});
  // An empty header value must still go out as a header. The check on "x-empty" below would also
  // fail if the header were dropped.
  auto got =
      client().send(get_request(fake.url("/v1/models"), {{"Authorization", "Bearer k"}, {"x-empty", ""}}));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->status(), 200);

  HttpRequest post = get_request(fake.url("/v1/chat"), {{"Content-Type", "application/json"}});
  post.method = "POST";
  post.body = R"({"a":1})";
  auto posted = client().send(post);
  ASSERT_TRUE(posted.ok()) << posted.error();
  EXPECT_EQ(posted->status(), 201);
  // The fake sent "Content-Type"; a reply's headers are found whatever their case.
  EXPECT_EQ(posted->header("content-type"), "text/plain");
  EXPECT_EQ(posted->read_text().value(), "made");

  // A body without a content type: the client must not make one up, as the third logged request
  // shows.
  HttpRequest bare = get_request(fake.url("/v1/chat"));
  bare.method = "POST";
  bare.body = "raw";
  ASSERT_TRUE(client().send(bare).ok());

  // The log follows the order of sending: the GET, the JSON POST, the bare POST.
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer k");
  EXPECT_EQ(seen[0]["headers"]["x-empty"], "");
  // No user agent or other header of the program's own.
  for (const auto& s : seen) EXPECT_FALSE(s["headers"].contains("user-agent")) << s.dump();
  EXPECT_EQ(seen[1]["headers"]["content-type"], "application/json");
  EXPECT_EQ(seen[1]["body"], R"({"a":1})");
  EXPECT_FALSE(seen[2]["headers"].contains("content-type")) << seen[2].dump();
  EXPECT_EQ(seen[2]["body"], "raw");
}

TEST(HttpClient, RefusesBadInputBeforeSending) {
  FakeProvider fake;
  const std::string port = std::to_string(fake.port());
  // A line break inside a value would end the header and begin another one, X-Evil, so the request
  // is refused whole. The error names the header but does not repeat its value, which may be a
  // key.
  auto injected = client().send(get_request(fake.url("/v1/models"), {{"x-api-key", "k\r\nX-Evil: 1"}}));
  ASSERT_FALSE(injected.ok());
  EXPECT_EQ(injected.error(), "error sending request for url (" + fake.url("/v1/models") +
                                  "): invalid value of the header x-api-key");
  // Addresses without a scheme, with a scheme other than HTTP, and none at all. The first two and
  // the ftp one name the fake's own port, so had the client guessed a scheme, the empty log
  // checked below would show it.
  for (const std::string& url :
       std::vector<std::string>{"127.0.0.1:" + port + "/v1/models", "localhost:" + port + "/v1/models",
                                "file:///etc/hostname", "ftp://127.0.0.1:" + port + "/v1/models", ""}) {
    auto refused = client().send(get_request(url));
    ASSERT_FALSE(refused.ok()) << url;
    EXPECT_EQ(refused.error().rfind("error sending request for url (" + url + "): ", 0), 0u)
        << refused.error();
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST(HttpClient, TransportErrorsNameTheAddressWithoutItsQuery) {
  const std::string origin = "http://127.0.0.1:" + std::to_string(closed_port());
  auto refused = client().send(get_request(origin + "/v1beta/models?key=secret-key"));
  ASSERT_FALSE(refused.ok());
  // Only the beginning is compared, since the cause after the colon comes from the system. The
  // query is gone from the address because it can hold the key.
  EXPECT_EQ(refused.error().rfind("error sending request for url (" + origin + "/v1beta/models): ", 0), 0u)
      << refused.error();
  EXPECT_FALSE(contains(refused.error(), "secret-key"));

  // Names under .invalid are reserved and never resolve, so this fails at the lookup and not at
  // the connection. The user and password must go from the address as the query does.
  auto unresolved = client().send(get_request("http://user:pw@name.invalid/v1/models?key=secret-key"));
  ASSERT_FALSE(unresolved.ok());
  EXPECT_EQ(unresolved.error().rfind("error sending request for url (http://name.invalid/v1/models): ", 0),
            0u)
      << unresolved.error();
  EXPECT_FALSE(contains(unresolved.error(), "secret-key"));
  EXPECT_FALSE(contains(unresolved.error(), "pw"));
}

TEST(HttpClient, RedirectsStayWithinTheOrigin) {
  FakeProvider first;
  FakeProvider second;
  const std::string key = "sk-redirect";
  // A 307 repeats the request as it was, method and body included, while a 303 turns it into a GET
  // without a body. One location is a bare path and the other a full URL of the same origin; both
  // are followed.
  first.route("POST /keep", {{"status", 307}, {"headers", {{"Location", "/kept"}}}});
  first.reply("POST /kept", 200, "kept");
  first.route("POST /see-other", {{"status", 303}, {"headers", {{"Location", first.url("/seen")}}}});
  first.reply("GET /seen", 200, "seen");
  // The second server differs by its port alone, which is enough to make another origin. The
  // redirect is then not followed, and its own body is what the caller gets.
  first.route("GET /away", {{"status", 302},
                            {"headers", {{"Location", second.url("/v1/models")}}},
                            {"body", R"({"error":{"message":"moved"}})"}});
  // The same port under another host name is another origin too.
  first.route("GET /other-host",
              {{"status", 301},
               {"headers", {{"Location", "http://localhost:" + std::to_string(first.port()) + "/x"}}}});
  second.reply("GET /v1/models", 200, R"({"data":[]})");

  HttpRequest keep =
      get_request(first.url("/keep"), {{"x-api-key", key}, {"Content-Type", "application/json"}});
  keep.method = "POST";
  keep.body = "{}";
  auto kept = client().send(keep);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept->read_text().value(), "kept");

  // A copy of the POST above, so the content type and body it carries are there to be dropped when
  // the 303 turns it into a GET.
  HttpRequest see_other = keep;
  see_other.url = first.url("/see-other");
  auto seen = client().send(see_other);
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(seen->read_text().value(), "seen");

  // Through the provider call, a redirect that was not followed is a failed request: the status
  // and the message in the error body make "302 moved".
  auto away =
      send_provider_json_request(client(), get_request(first.url("/away"), {{"x-goog-api-key", key}}));
  ASSERT_FALSE(away.ok());
  EXPECT_EQ(away.error(), "302 moved");
  // The plain client treats the same situation as an ordinary reply and leaves it to the caller to
  // look at the status.
  auto other_host = client().send(get_request(first.url("/other-host"), {{"x-api-key", key}}));
  ASSERT_TRUE(other_host.ok()) << other_host.error();
  EXPECT_EQ(other_host->status(), 301);

  auto log = first.requests();
  // Two requests for each followed redirect and one for each of the others: /keep, /kept,
  // /see-other, /seen, /away, /other-host. A seventh would mean that /x had been asked for on this
  // server.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[1]["method"], "POST");
  EXPECT_EQ(log[1]["target"], "/kept");
  EXPECT_EQ(log[1]["body"], "{}");
  // Within the origin the key goes along, as the second request needs it just as much.
  EXPECT_EQ(log[1]["headers"]["x-api-key"], key);
  EXPECT_EQ(log[3]["method"], "GET");
  EXPECT_EQ(log[3]["target"], "/seen");
  EXPECT_EQ(log[3]["body_size"], 0);
  EXPECT_FALSE(log[3]["headers"].contains("content-type"));
  // Nothing, the key least of all, reached the other server.
  EXPECT_TRUE(second.requests().empty());
}

TEST(HttpClient, ProxyFromTheEnvironment) {
  FakeProvider proxy;
  proxy.reply("GET http://models.invalid/v1/models", 200, "via proxy");
  // Set before the client is built. The other proxy variables are cleared, so that those of the
  // machine running the test cannot turn the request elsewhere.
  ScopedEnv http_proxy("http_proxy", proxy.origin());
  ScopedEnv all_proxy("ALL_PROXY", std::nullopt);
  ScopedEnv no_proxy("no_proxy", std::nullopt);
  ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  // The host cannot be resolved, so an answer can only have come through the proxy.
  auto got = client().send(get_request("http://models.invalid/v1/models", {{"Authorization", "Bearer k"}}));
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->read_text().value(), "via proxy");
  auto seen = proxy.requests();
  ASSERT_EQ(seen.size(), 1u);
  // A proxy is sent the full URL in the request line, not just the path, which is why the route
  // above has the whole address as its key.
  EXPECT_EQ(seen[0]["target"], "http://models.invalid/v1/models");
}

TEST(HttpClient, UntrustedCertificateIsRefused) {
  quarrow_test::TempDir dir;
  process::LaunchSpec spec;
  spec.program = "openssl";
  spec.args = {"req",
               "-x509",
               "-newkey",
               "rsa:2048",
               "-nodes",
               "-days",
               "1",
               "-subj",
               "/CN=127.0.0.1",
               "-addext",
               "subjectAltName=IP:127.0.0.1",
               "-keyout",
               dir.file("key.pem"),
               "-out",
               dir.file("cert.pem")};
  auto made = process::run_to_completion(spec, quarrow_test::kTestRun);
  // Without a working openssl there is nothing to test against, so the case is skipped and does
  // not fail.
  if (!made.ok() || made->exit_code != 0) GTEST_SKIP() << "openssl could not make a certificate";
  FakeProvider tls(dir.file("cert.pem"), dir.file("key.pem"));
  tls.reply("GET /v1/models", 200, "{}");
  auto got = client().send(get_request(tls.origin("https") + "/v1/models", {{"x-api-key", "k"}}));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().rfind("error sending request for url (" + tls.origin("https") + "/v1/models): ", 0),
            0u)
      << got.error();
  EXPECT_TRUE(contains(got.error(), "certificate")) << got.error();
  // The handshake fails before any HTTP is sent, so the key in the header never leaves the client.
  EXPECT_TRUE(tls.requests().empty());
}

// The slow cases run as tests of their own so that ctest overlaps them.

TEST(HttpClientWaits, HeadLaterThanTheLimitTimesOut) {
  FakeProvider fake;
  // The head comes after this, which a wait past the limit would see.
  constexpr auto kDelay = 20s;
  // The delay is twenty times the client's limit, so the two bounds on the time taken can tell a
  // timeout from a reply that arrived.
  fake.route("GET /slow",
             {{"status", 200}, {"body", "{}"}, {"delay_ms", std::chrono::milliseconds(kDelay).count()}});
  const auto start = std::chrono::steady_clock::now();
  auto got = client(1s).send(get_request(fake.url("/slow?q=1")));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got.ok());
  // The error gives the limit in milliseconds and the address without its query, ?q=1.
  EXPECT_EQ(got.error(), "error sending request for url (" + fake.url("/slow") +
                             "): operation timed out: no data for 1000 ms");
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, half_of(kDelay));
}

TEST(HttpClientWaits, BodyTricklingSlowerThanTheLimitTimesOut) {
  FakeProvider fake;
  // The first piece comes in time; the second is 1800 ms behind it, past the limit of 1000 ms. So
  // the head and the first read succeed, and only the second read fails.
  fake.route("GET /trickle", {{"status", 200}, {"chunks", {"{\"a\":", "1}"}}, {"chunk_delay_ms", 1800}});
  auto got = client(1s).send(get_request(fake.url("/trickle")));
  ASSERT_TRUE(got.ok()) << got.error();
  std::string body;
  auto first = got->read_some(body);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(body, "{\"a\":");
  auto second = got->read_some(body);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "error reading response body from url (" + fake.url("/trickle") +
                                "): operation timed out: no data for 1000 ms");

  // The same through the JSON request.
  auto json = send_provider_json_request(client(1s), get_request(fake.url("/trickle")));
  ASSERT_FALSE(json.ok());
  EXPECT_TRUE(contains(json.error(), "operation timed out")) << json.error();
}

TEST(HttpClientWaits, EachWaitHasTheLimitNotTheWholeReply) {
  FakeProvider fake;
  const std::vector<std::string> pieces = {"data: 1\n\n", "data: 2\n\n", "data: 3\n\n", "data: 4\n\n",
                                           "data: 5\n\n"};
  // Five pieces have four gaps of 500 ms, so the reply takes about 2 s. That is twice the limit as
  // a whole, yet each single wait is only half of it.
  fake.route("GET /stream", {{"status", 200}, {"chunks", pieces}, {"chunk_delay_ms", 500}});
  const auto start = std::chrono::steady_clock::now();
  auto got = client(1s).send(get_request(fake.url("/stream")));
  ASSERT_TRUE(got.ok()) << got.error();
  std::string body;
  int reads = 0;
  for (;;) {
    auto more = got->read_some(body);
    ASSERT_TRUE(more.ok()) << more.error();
    // False means the body has ended, which is not an error. Each successful read adds its piece
    // to the end of body, so the joined text can be compared below.
    if (!*more) break;
    ++reads;
  }
  EXPECT_GT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(reads, 5);
  EXPECT_EQ(body, pieces[0] + pieces[1] + pieces[2] + pieces[3] + pieces[4]);
}

// A whole body is read under one wait, however steadily it trickles.
TEST(HttpClientWaits, AWholeBodyIsOneWait) {
  FakeProvider fake;
  // A piece every 100 ms is far within the limit of 1 s, so no single gap can cause the timeout;
  // only a limit on the whole body can.
  fake.route("GET /trickle",
             {{"status", 200}, {"endless", {{"head", "{"}, {"piece", " "}, {"interval_ms", 100}}}});
  auto got = client(1s).send(get_request(fake.url("/trickle")));
  ASSERT_TRUE(got.ok()) << got.error();
  // Started once the head is in, so that the time measured is that of the body alone.
  const auto start = std::chrono::steady_clock::now();
  auto body = got->read_text();
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(body.ok());
  // Worded differently from the "no data" error above, because data did keep coming and only the
  // end was missing.
  EXPECT_EQ(body.error(), "error reading response body from url (" + fake.url("/trickle") +
                              "): operation timed out: the body did not end within 1000 ms");
  EXPECT_GE(took, 1s);
  // Were each piece a new wait, the endless body would be read for ever.
  EXPECT_LT(took, quarrow_test::kVerdictWait);
}

// A body that never ends stops at the bound, read whole or piece by piece.
TEST(HttpClientBounds, ABodyEndsAtItsBound) {
  FakeProvider fake;
  // Pieces of 64 KiB reach 32 MiB after 512 of them, and no end of the body ever comes to stop the
  // reading first.
  fake.route("GET /endless", {{"status", 200}, {"endless", {{"piece", std::string(64 * 1024, 'x')}}}});
  const std::string error =
      "error reading response body from url (" + fake.url("/endless") + "): the body is larger than 32 MiB";
  auto whole = client().send(get_request(fake.url("/endless")));
  ASSERT_TRUE(whole.ok()) << whole.error();
  auto body = whole->read_to_end();
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), error);

  // A new request, since the first reply's body has been read up to its bound. The count starts
  // afresh with it.
  auto pieces = client().send(get_request(fake.url("/endless")));
  ASSERT_TRUE(pieces.ok()) << pieces.error();
  std::size_t handed = 0;
  for (;;) {
    // A new string for each read, so its size is what this read alone handed over.
    std::string piece;
    auto more = pieces->read_some(piece);
    // Counted before the error is looked at, so bytes handed over together with the failure would
    // count towards the bound too.
    handed += piece.size();
    if (!more) {
      EXPECT_EQ(more.error(), error);
      break;
    }
    ASSERT_TRUE(*more) << "the endless body ended";
  }
  // Whatever was handed over before the error must itself stay within the 33,554,432 bytes.
  EXPECT_LE(handed, std::size_t{32} << 20);
}

}  // namespace
}  // namespace quarrow::providers
