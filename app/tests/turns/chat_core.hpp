#pragma once
// One core with the real CLIs of an offline HOME, driven through
// quarrow-invoke --session as the page drives it: send a prompt, wait for the
// message's final chunk, read the chunks it streamed, answer its approvals.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "peers/invoke_session.hpp"
#include "peers/offline_invoke.hpp"
#include "peers/peer_support.hpp"
#include "support/programs.hpp"

namespace quarrow_test::peers {

using namespace std::chrono_literals;

struct ChatCoreOptions {
  OfflineOptions home;
  // processTimeoutMs of the settings (the Claude and Gemini idle limit); 0 keeps the default.
  std::uint64_t process_timeout_ms = 0;
  // Set over the offline HOME's environment for the core and its CLIs.
  Env env;
  // Members set over the settings the core starts with.
  Json settings = Json::object();
  // What runs the core (InvokeSession's wrapper).
  std::vector<std::string> wrapper;
};

struct ChatCore {
  ChatCore(int port, std::string cli, ChatCoreOptions options = {})
      : cli_id(std::move(cli)), home(port, std::move(options.home)) {
    use_offline_home(invoke, home);
    for (const auto& [name, value] : options.env) invoke.env()[name] = value;
    if (options.process_timeout_ms) options.settings["processTimeoutMs"] = options.process_timeout_ms;
    if (!options.settings.empty()) {
      Json settings = Json::parse(invoke.call("get_settings", "{}").out);
      settings.update(options.settings);
      quarrow_test::write_file(invoke.data_dir() + "/settings.json", settings.dump());
    }
    session.emplace(invoke.env(), home.workspace(), options.wrapper);
  }
  ChatCore(const FakeModels& fake, std::string cli, ChatCoreOptions options = {})
      : ChatCore(fake.port(), std::move(cli), std::move(options)) {}

  // The answer of send_chat_message for the prompt.
  Json submit(const std::string& tab, const std::string& message_id, const std::string& prompt,
              Json extra = Json::object()) {
    Json request = {{"cliId", cli_id},       {"terminalTabId", tab},
                    {"workspaceId", ""},     {"assistantMessageId", message_id},
                    {"prompt", prompt},      {"projectRoot", home.workspace()},
                    {"projectName", "work"}, {"writeMode", true},
                    {"planMode", false},     {"fastMode", false}};
    request.update(extra);
    return session->call("send_chat_message", {{"request", request}});
  }

  // Sends the prompt; the answer must be the message id.
  void send(const std::string& tab, const std::string& message_id, const std::string& prompt,
            Json extra = Json::object()) {
    const Json answer = submit(tab, message_id, prompt, std::move(extra));
    ASSERT_EQ(answer.value("result", Json()), message_id) << answer.dump() << session->errors();
  }

  // The Claude and Gemini idle limit the core's settings hold: a turn that
  // lost its end runs until it.
  std::chrono::milliseconds idle_limit() {
    const Json settings = Json::parse(invoke.call("get_settings", "{}").out);
    return std::chrono::milliseconds(settings["processTimeoutMs"].get<std::uint64_t>());
  }

  Json final_chunk(const std::string& message_id, std::chrono::milliseconds limit = 90s) {
    auto at = session->wait_event(
        "stream-chunk", [&](const Json& p) { return p["messageId"] == message_id && p["done"] == true; },
        limit);
    return at ? session->lines()[*at]["payload"] : Json();
  }

  // Every "stream-chunk" payload of the message so far, in order.
  std::vector<Json> chunks(const std::string& message_id) {
    std::vector<Json> out;
    for (const auto& l : session->lines())
      if (l.value("event", "") == "stream-chunk" && l["payload"]["messageId"] == message_id)
        out.push_back(l["payload"]);
    return out;
  }

  // The text the page shows while the message streams: chunks extend it,
  // a chunk that replaces the text starts it over.
  std::string streamed_text(const std::string& message_id) {
    std::string text;
    for (const auto& p : chunks(message_id)) {
      if (p["done"] == true) continue;
      if (p.value("replacesText", false)) text.clear();
      text += p["chunk"].get<std::string>();
    }
    return text;
  }

  // The status texts of every block list the message streamed, in order,
  // each list's once (a repeated list adds nothing).
  std::vector<std::string> streamed_statuses(const std::string& message_id) {
    std::vector<std::string> out;
    for (const auto& p : chunks(message_id)) {
      if (p["done"] == true || !p.contains("blocks")) continue;
      for (const auto& b : p["blocks"])
        if (b.value("kind", "") == "status" && (out.empty() || out.back() != b["text"].get<std::string>()))
          out.push_back(b["text"]);
    }
    return out;
  }

  // The request id of the first pending approval block of the message.
  std::string pending_request(const std::string& message_id, std::chrono::milliseconds limit = 90s) {
    std::string id;
    session->wait_event(
        "stream-chunk",
        [&](const Json& p) {
          if (p["messageId"] != message_id || !p.contains("blocks")) return false;
          for (const auto& b : p["blocks"])
            if (b["kind"] == "approvalRequest" && b["state"] == "pending") id = b["requestId"];
          return !id.empty();
        },
        limit);
    return id;
  }

  Json answer_approval(const std::string& request_id, const std::string& decision) {
    return session->call("respond_assistant_approval",
                         {{"request", {{"requestId", request_id}, {"decision", decision}}}});
  }

  std::string cli_id;
  OfflineHome home;
  quarrow_test::QuarrowInvoke invoke;
  std::optional<InvokeSession> session;
};

// The blocks of a payload of one kind.
inline std::vector<Json> blocks_of_kind(const Json& payload, const std::string& kind) {
  std::vector<Json> out;
  for (const auto& b : payload.value("blocks", Json::array()))
    if (b.value("kind", "") == kind) out.push_back(b);
  return out;
}

// The append_chat_messages request the page sends for a tab's conversation and its messages.
inline Json conversation_seeds(const std::string& tab, const std::string& workspace_id,
                               const std::string& root, Json messages) {
  const Json session = {{"id", "session-1"},
                        {"terminalTabId", tab},
                        {"workspaceId", workspace_id},
                        {"projectRoot", root},
                        {"projectName", "work"},
                        {"messages", Json::array()},
                        {"lastCompactedAt", nullptr},
                        {"createdAt", "2026-01-01T00:00:00.000Z"},
                        {"updatedAt", "2026-01-01T00:00:00.000Z"}};
  return {{"request",
           {{"seeds", {{{"terminalTabId", tab}, {"session", session}, {"messages", std::move(messages)}}}}}}};
}

// How often the piece occurs in the text.
inline std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// A final chunk that holds the reply alone, as a completed turn: its text is
// the content and the one text block, and no status block is left.
inline testing::AssertionResult only_the_reply(const Json& done, const std::string& text) {
  const auto texts = blocks_of_kind(done, "text");
  if (done["finalContent"] != text || done["exitCode"] != 0 || texts.size() != 1 ||
      texts[0]["text"] != text || !blocks_of_kind(done, "status").empty())
    return testing::AssertionFailure() << "not the reply " << text << " alone: " << done.dump();
  return testing::AssertionSuccess();
}

}  // namespace quarrow_test::peers
