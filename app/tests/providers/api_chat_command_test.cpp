// send_api_chat_message: the provider found under the settings lock, the
// exchange run with nothing locked, and the answer with the selection as sent.

#include "providers/api_chat_command.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/state_files.hpp"
#include "platform/recording_event_sink.hpp"
#include "providers/fake_provider.hpp"
#include "records/record_kit.hpp"
#include "support/wait.hpp"

namespace quarrow::providers {
namespace {

using namespace std::chrono_literals;
using quarrow_test::FakeProvider;
using quarrow_test::Json;
using records::AppSettings;
using records::ModelProviderConfig;

// Runs the work where it is called, as the blocking pool does for a command
// that already runs on it.
class InlinePool final : public BlockingPool {
 public:
  // The work has ended when this returns, so what it captured by reference need only outlive the
  // call. An exception from the work goes straight to the caller.
  Status run_erased(std::function<void()> work) override {
    work();
    return {};
  }
};

class ApiChatCommand : public testing::Test {
 protected:
  FakeProvider fake;
  core::AppStore store;
  InlinePool pool;
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();

  // Each test gets settings of its own, so the lock that one test poisons is not met by the next.
  void SetUp() override { store.settings = make_part<AppSettings>(core::default_app_settings("/w")); }

  // The member pointer picks the list, and with it the service type the provider is found under.
  // The path follows the fake's origin in the base URL: "/a" makes the client post to
  // /a/v1/chat/completions, so several providers can share one fake server.
  void add(std::vector<ModelProviderConfig> AppSettings::*list, std::string id, std::string path,
           bool enabled) {
    ModelProviderConfig p;
    p.id = std::move(id);
    p.name = "Provider " + p.id;
    p.base_url = fake.origin() + path;
    p.api_key = "sk";
    p.enabled = enabled;
    // Held until the function returns, so the settings are free again before a test sends
    // anything.
    auto guard = store.settings->lock();
    ((**guard).*list).push_back(std::move(p));
  }
  // The dialect names the wire form in which the fake writes the events; it has to fit the service
  // type that the test asks for.
  void stream(const std::string& route, const std::string& dialect, Json events) {
    fake.route(route, Json{{"sse", {{"dialect", dialect}, {"events", std::move(events)}}}});
  }
  static ApiChatRequest request(std::string type, std::string id, std::string model, std::string stream_id) {
    ApiChatMessage m{"u1", "user", "Hi", "2026-01-01T00:00:00Z", std::nullopt, std::nullopt};
    return ApiChatRequest{{std::move(type), std::move(id), std::move(model)}, {m}, std::move(stream_id)};
  }
  // Returns only with the finished reply or an error, so a test that wants two exchanges at once
  // needs a thread for each.
  Expected<ApiChatReply> send(ApiChatRequest r) {
    return send_api_chat_message_within(sink, store, std::move(r), pool, 10s);
  }
};

// The enabled flag plays no part in finding a provider that the request names by id. The spaces
// around the model name must survive both ways: into the body the provider gets and into the
// selection of the reply.
TEST_F(ApiChatCommand, ADisabledProviderIsAskedAndTheSelectionComesBackAsSent) {
  add(&AppSettings::claude_providers, "cl", "", false);
  stream("POST /v1/messages", "anthropic", Json::parse(R"([{"text":"Hello"}])"));
  auto reply = send(request("claude", "cl", " model x ", "st"));
  ASSERT_TRUE(reply.ok()) << reply.error();
  const std::string json = records::to_json_compact(*reply);
  // With position 0, rfind can match only at the start, so this compares the beginning alone. The
  // rest of the message is left open, and its content is checked apart.
  EXPECT_EQ(
      json.rfind(
          R"({"selection":{"serviceType":"claude","providerId":"cl","modelId":" model x "},"message":{)", 0),
      0u)
      << json;
  EXPECT_EQ(reply->message.content, "Hello");
  // The fake logs the body as a string, so it is parsed a second time here.
  EXPECT_EQ(Json::parse(fake.requests().at(0)["body"].get<std::string>())["model"], " model x ");
}

TEST_F(ApiChatCommand, LookupFailuresStartNothing) {
  add(&AppSettings::claude_providers, "cl", "", true);
  // The id "cl" exists, but in the Claude list only; a provider is looked up by service type and
  // id together.
  EXPECT_EQ(send(request("gemini", "cl", "m", "st")).error(), "Provider not found.");
  EXPECT_EQ(send(request("openai", "cl", "m", "st")).error(), "Unsupported service type: openai");
  // An exception thrown while the settings are locked poisons the lock and still reaches the
  // caller, hence the catch. This case comes last because the store stays poisoned for whatever
  // follows.
  try {
    (void)store.settings->with([](AppSettings&) { throw std::runtime_error("worker failed"); });
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(send(request("claude", "cl", "m", "st")).error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_TRUE(sink->events().empty());
}

TEST_F(ApiChatCommand, TwoCallsSideBySide) {
  add(&AppSettings::openai_compatible_providers, "a", "/a", true);
  add(&AppSettings::gemini_providers, "b", "/b", true);
  // The file does not exist yet. Each provider sends its first piece and holds back the "!" until
  // it does, which keeps both exchanges open while the lock is tried.
  const std::string gate = fake.gate_path("release");
  stream("POST /a/v1/chat/completions", "openai",
         Json::array({{{"text", "one"}}, {{"text", "!"}, {"gate", gate}}}));
  stream("POST /b/v1beta/models/m:streamGenerateContent", "gemini",
         Json::array({{{"text", "two"}}, {{"text", "!"}, {"gate", gate}}}));

  std::optional<Expected<ApiChatReply>> first;
  std::optional<Expected<ApiChatReply>> second;
  {
    // Both threads are joined at the end of this block, so the two replies are set before they are
    // read below.
    std::jthread a([&] { first.emplace(send(request("openaiCompatible", "a", "m", "s-1"))); });
    std::jthread b([&] { second.emplace(send(request("gemini", "b", "m", "s-2"))); });
    // Both are streaming at once, and neither holds the settings.
    ASSERT_TRUE(quarrow_test::wait_until([&] { return sink->events().size() >= 2; }, 10s));
    // Tried from a further thread, so that a lock held by an exchange shows as a wait that runs
    // out. The guard is a temporary and is let go at once.
    auto locked = std::async(std::launch::async, [&] { return store.settings->lock().ok(); });
    ASSERT_EQ(locked.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(locked.get());
    // Lets both exchanges finish, so it must come after the lock check; earlier, the lock could be
    // free merely because nothing was running.
    quarrow_test::write_file(gate, "");
  }
  ASSERT_TRUE(first->ok()) << first->error();
  ASSERT_TRUE(second->ok()) << second->error();
  EXPECT_EQ((*first)->message.content, "one!");
  EXPECT_EQ((*second)->message.content, "two!");
  EXPECT_NE((*first)->message.id, (*second)->message.id);
  // Both calls write to one sink. As the two message ids differ, an event that carried the other
  // call's id would fail here.
  for (const auto& e : sink->events()) {
    const Json payload = Json::parse(e.payload_json);
    const auto& mine = payload["streamId"] == "s-1" ? *first : *second;
    EXPECT_EQ(payload["messageId"], mine->message.id);
  }
}

}  // namespace
}  // namespace quarrow::providers
