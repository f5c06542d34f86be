#pragma once
// One core with the real codex of an offline HOME, driven through
// quarrow-invoke --session as the page drives it, for the Codex chat tests.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "peers/invoke_session.hpp"
#include "peers/peer_support.hpp"
#include "support/programs.hpp"

namespace quarrow_test::peers {

using namespace std::chrono_literals;

inline const Json kExecCall = {{"name", "exec_command"},
                               {"arguments",
                                {{"cmd", "echo approved > made.txt"},
                                 {"sandbox_permissions", "require_escalated"},
                                 {"justification", "Write made.txt?"}}}};

inline Json text_reply(const std::string& text) {
  return {{"text", text}, {"usage", {{"input", 12}, {"output", 7}}}};
}

struct CodexCore {
  explicit CodexCore(int port) : home(port) {
    for (const auto& [name, value] : home.env()) invoke.env()[name] = value;
    session.emplace(invoke.env(), home.workspace());
  }
  explicit CodexCore(const FakeModels& fake) : CodexCore(fake.port()) {}

  // The answer of send_chat_message for the prompt.
  Json submit(const std::string& tab, const std::string& message_id, const std::string& prompt,
              Json extra = Json::object()) {
    Json request = {{"cliId", "codex"},      {"terminalTabId", tab},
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

  Json final_chunk(const std::string& message_id, std::chrono::milliseconds limit = 90s) {
    auto at = session->wait_event(
        "stream-chunk", [&](const Json& p) { return p["messageId"] == message_id && p["done"] == true; },
        limit);
    return at ? session->lines()[*at]["payload"] : Json();
  }

  // The request id of the first pending approval block of the message.
  std::string pending_request(const std::string& message_id) {
    std::string id;
    session->wait_event(
        "stream-chunk",
        [&](const Json& p) {
          if (p["messageId"] != message_id || !p.contains("blocks")) return false;
          for (const auto& b : p["blocks"])
            if (b["kind"] == "approvalRequest" && b["state"] == "pending") id = b["requestId"];
          return !id.empty();
        },
        90s);
    return id;
  }

  Json answer_approval(const std::string& request_id, const std::string& decision) {
    return session->call("respond_assistant_approval",
                         {{"request", {{"request_id", request_id}, {"decision", decision}}}});
  }

  std::string streamed_text(const std::string& message_id) {
    std::string text;
    for (const auto& l : session->lines())
      if (l.value("event", "") == "stream-chunk" && l["payload"]["messageId"] == message_id)
        text += l["payload"]["chunk"].get<std::string>();
    return text;
  }

  OfflineHome home;
  quarrow_test::QuarrowInvoke invoke;
  std::optional<InvokeSession> session;
};

}  // namespace quarrow_test::peers
