/*
 * Answers the requests a Codex app-server sends during an exchange. The method is looked up in a
 * table: one without a row gets a canned or error reply and a warning block, while the others
 * become an approval block decided by the context's decider, by the tab's automatic approval, or
 * by an answer arriving on a channel. The block lives in the turn state and is replaced in place
 * as its state changes; the registry of waiting channels is reached only under its lock. For an
 * approval the block is updated before the reply is written, and waiting for the user blocks the
 * caller.
 */
#include "runtimes/internal/codex_approvals.hpp"

#include <memory>
#include <string_view>
#include <utility>

#include "records/json_text.hpp"
#include "records/record_helpers.hpp"
#include "records/text_cut.hpp"
#include "runtimes/internal/json_members.hpp"

namespace quarrow::runtimes {

namespace {

using records::Json;
using Block = chat::ChatMessageBlock;
using chat::ApprovalDecision;

constexpr const char* kCommandApproval = "item/commandExecution/requestApproval";
constexpr const char* kFileChangeApproval = "item/fileChange/requestApproval";
constexpr const char* kPermissionsApproval = "item/permissions/requestApproval";
// An MCP server (or Codex for it, before one of its tools runs) asks the user.
constexpr const char* kElicitation = "mcpServer/elicitation/request";

struct ApprovalKind {
  const char* method;
  const char* tool_name;
  const char* title;
};

// A method listed here gets a block and a decision. A new row also needs its own branch in
// detail_lines, which otherwise reads the params as a permissions request, and in
// build_codex_approval_reply, which otherwise answers "decline" whatever was decided.
constexpr ApprovalKind kApprovalKinds[] = {
    {kCommandApproval, "commandExecution", "Codex wants to run a command"},
    {kFileChangeApproval, "fileChange", "Codex wants to apply file changes"},
    {kPermissionsApproval, "permissions", "Codex requests additional permissions"},
    {kElicitation, "mcpElicitation", "An MCP server asks for your decision"},
};

// Requests that ask the user for input this program has no form for (the
// answers to a tool's questions): each has an answer that gives none without
// ending the turn.
struct DeclinedRequest {
  const char* method;
  // JSON text, parsed when the reply is made and sent as its "result", so it must be a valid
  // document.
  const char* result;
};

constexpr DeclinedRequest kDeclinedRequests[] = {
    {"item/tool/requestUserInput", R"({"answers":{}})"},
};

using records::prefixed;

// Bounds the value of one tool argument on the card; the name in front of it is not counted.
constexpr std::size_t kParamChars = 200;

// What an elicitation asks about: the server, and for a tool call the tool
// and its arguments as Codex shows them; for a link, the link.
std::vector<std::optional<std::string>> elicitation_lines(const Json& params) {
  const Json& meta = json_member(params, "_meta");
  std::vector<std::optional<std::string>> lines = {
      prefixed("Server: ", json_string_member(params, "serverName")),
      prefixed("Tool: ", json_string_member(meta, "tool_name")),
      prefixed("URL: ", json_string_member(params, "url"))};
  const Json& shown = json_member(meta, "tool_params_display");
  if (shown.is_array())
    for (const Json& param : shown) {
      // The display name wins over the plain one, and an argument with neither is left out.
      auto name = json_string_member(param, "display_name");
      if (!name) name = json_string_member(param, "name");
      const Json& value = json_member(param, "value");
      if (!name) continue;
      // A string is taken raw because dump() would add quotes and escapes: "/tmp" under the name
      // "path" gives "path: /tmp", while the number 3 under "count" gives "count: 3".
      const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
      lines.push_back(*name + ": " + records::cut_text_at_line(text, kParamChars).text);
    }
  return lines;
}

// The form's own defaults: an accepted form answers what it would have shown.
Json elicitation_defaults(const Json& params) {
  // Starts as an object, so a request without a form still answers {}. A property without a
  // default is omitted: {"a":{"default":1},"b":{}} gives {"a":1}.
  Json content = Json::object();
  const Json& properties = json_member(json_member(params, "requestedSchema"), "properties");
  if (properties.is_object())
    for (const auto& [key, schema] : properties.items())
      if (has_json_member(schema, "default")) content[key] = schema["default"];
  return content;
}

// The scope counts as offered only as an exact string inside an array; a bare "session" in place
// of the array does not count.
bool offers_persisting(const Json& params, std::string_view scope) {
  const Json& persist = json_member(json_member(params, "_meta"), "persist");
  if (!persist.is_array()) return false;
  for (const Json& p : persist)
    if (p.is_string() && p.get<std::string>() == scope) return true;
  return false;
}

constexpr int kMethodNotFound = -32601;

// The pointer leads into the static table and stays valid; null sends the request to
// answer_other_request.
const ApprovalKind* approval_kind(std::string_view method) {
  for (const auto& kind : kApprovalKinds)
    if (method == kind.method) return &kind;
  return nullptr;
}

// Gives no line, instead of a bare prefix, when the list holds no paths. With "Read: " and the
// paths /a and /b the line is "Read: /a, /b".
std::optional<std::string> path_list_line(const char* prefix, const Json& list) {
  const auto paths = json_array_strings(list);
  if (paths.empty()) return std::nullopt;
  std::string line = prefix;
  for (std::size_t i = 0; i < paths.size(); ++i) line += (i ? ", " : "") + paths[i];
  return line;
}

// Lines for missing members stay in the list as empty optionals, which join_detail_lines drops.
// The permissions layout is the fall-through and does not check the method, so only methods from
// kApprovalKinds belong here.
std::vector<std::optional<std::string>> detail_lines(std::string_view method, const Json& params) {
  if (method == kElicitation) return elicitation_lines(params);
  if (method == kCommandApproval)
    return {prefixed("Command: ", json_string_member(params, "command")),
            prefixed("Cwd: ", json_string_member(params, "cwd"))};
  if (method == kFileChangeApproval)
    return {prefixed("Reason: ", json_string_member(params, "reason")),
            prefixed("Grant root: ", json_string_member(params, "grantRoot"))};
  const Json& permissions = json_member(params, "permissions");
  const Json& file_system = json_member(permissions, "fileSystem");
  // Only a JSON true yields the network line; false, a missing member or another type yields none.
  const Json& enabled = json_member(json_member(permissions, "network"), "enabled");
  return {path_list_line("Read: ", json_member(file_system, "read")),
          path_list_line("Write: ", json_member(file_system, "write")),
          enabled.is_boolean() && enabled.get<bool>() ? std::optional<std::string>("Network: enabled")
                                                      : std::nullopt};
}

// Anything that is not one of the two allowing decisions ends at "denied". These words, together
// with "pending", are the states an approval block takes.
const char* decided_state(ApprovalDecision decision) {
  switch (decision) {
    case ApprovalDecision::AllowOnce:
      return "approved";
    case ApprovalDecision::AllowAlways:
      return "approvedAlways";
    case ApprovalDecision::Deny:
      break;
  }
  return "denied";
}

// Without a registry no tab counts as automatic. Only a bool leaves the lock, so nothing refers to
// the set afterwards.
bool codex_tab_in_auto_approval(const CodexExchangeContext& context) {
  if (!context.approvals.auto_approval_tabs) return false;
  auto found = context.approvals.auto_approval_tabs->with(
      [&](const CodexAutoApprovalTabs& set) { return set.tabs.count(context.terminal_tab_id) > 0; });
  return found.ok() && *found;  // a poisoned set asks the user
}

// The id goes back as the JSON value it came as: a request numbered 7 is answered with 7, not "7".
// The text form made for blocks and the registry must not be used here.
Status send_reply(const process::StdinWriter& writer, const Json& id, Json result) {
  return process::send_jsonrpc_request(writer, Json{{"id", id}, {"result", std::move(result)}});
}

// Any other request is answered at once and noted in the message, so the
// server neither waits for ever nor ends the turn over it.
Status answer_other_request(const process::StdinWriter& writer, const CodexExchangeContext& context,
                            const Json& id, const std::string& method, CodexTurnState& state) {
  Status sent;
  std::string note;
  const DeclinedRequest* declined = nullptr;
  for (const auto& row : kDeclinedRequests)
    if (method == row.method) declined = &row;
  if (declined) {
    note = "Codex 请求用户输入（" + method + "），Quarrow 无法在这里回答，已回复空答案。";
    sent = send_reply(writer, id, records::parse_json_document(declined->result));
  } else {
    note = "Codex 发来 Quarrow 无法回答的请求（" + method + "），已回复不支持。";
    sent = process::send_jsonrpc_request(
        writer,
        Json{{"id", id},
             {"error",
              {{"code", kMethodNotFound}, {"message", "Unsupported Codex server request: " + method}}}});
  }
  // The note is added and shown even when the write failed; that failure is returned afterwards.
  state.item_blocks.push_back(Block::Status{"warning", std::move(note)});
  emit_turn_blocks(context.app, context.terminal_tab_id, context.message_id, state);
  return sent;
}

}  // namespace

// The index holds positions in `blocks`, so it stays right only while blocks before an indexed one
// are neither removed nor reordered.
void upsert_codex_approval_block(std::vector<Block>& blocks, std::map<std::string, std::size_t>& index,
                                 const std::string& request_id, const std::string& tool_name,
                                 std::optional<std::string> title, std::optional<std::string> description,
                                 std::optional<std::string> summary, const std::string& state) {
  Block::ApprovalRequest block{
      request_id,         tool_name,           "codex", std::move(title), std::move(description),
      std::move(summary), "Yes, for this tab", state};
  // The bounds test covers an index entry pointing past the end: position 5 in a list of 3 is not
  // written to, and the block is appended at 3 and indexed again.
  if (auto it = index.find(request_id); it != index.end() && it->second < blocks.size()) {
    blocks[it->second] = std::move(block);
    return;
  }
  // The size is read before the append, so it is the new block's position: 2 when two blocks are
  // already there.
  index[request_id] = blocks.size();
  blocks.push_back(std::move(block));
}

// For example " a ", an absent line, a blank one and "b" give "a\nb"; the separator is written
// only once a line has been kept, so none leads or trails.
std::optional<std::string> join_detail_lines(const std::vector<std::optional<std::string>>& lines) {
  std::string joined;
  bool any = false;
  for (const auto& line : lines) {
    if (!line) continue;
    const std::string_view trimmed = records::trim_unicode_whitespace_view(*line);
    if (trimmed.empty()) continue;
    if (any) joined += '\n';
    joined += trimmed;
    any = true;
  }
  if (!any) return std::nullopt;
  return joined;
}

// The shape of the result depends on the method: a decision word, a set of permissions with a
// scope, or an action with form content.
Json build_codex_approval_reply(const std::string& method, const Json& params, ApprovalDecision decision) {
  if (method == kCommandApproval || method == kFileChangeApproval) {
    const char* word = decision == ApprovalDecision::AllowOnce     ? "accept"
                       : decision == ApprovalDecision::AllowAlways ? "acceptForSession"
                                                                   : "decline";
    return Json{{"decision", word}};
  }
  if (method == kPermissionsApproval) {
    // This reply has no word for a refusal, so a deny is expressed by granting an empty set.
    if (decision == ApprovalDecision::Deny) return Json{{"permissions", Json::object()}, {"scope", "turn"}};
    // An allow grants the requested set whole and unchanged; the two allowing decisions differ
    // only in the scope, "turn" or "session".
    Json permissions = has_json_member(params, "permissions") ? params["permissions"] : Json::object();
    return Json{{"permissions", std::move(permissions)},
                {"scope", decision == ApprovalDecision::AllowAlways ? "session" : "turn"}};
  }
  if (method == kElicitation) {
    if (decision == ApprovalDecision::Deny) return Json{{"action", "decline"}};
    // Where the request does not offer "session", AllowAlways goes out as a plain accept, the same
    // as AllowOnce.
    Json reply = {{"action", "accept"}, {"content", elicitation_defaults(params)}};
    // "Yes, for this tab": Codex asks no more in this session, where it offers that.
    if (decision == ApprovalDecision::AllowAlways && offers_persisting(params, "session"))
      reply["_meta"] = {{"persist", "session"}};
    return reply;
  }
  // A method without a shape of its own is refused, whatever the decision was.
  return Json{{"decision", "decline"}};
}

std::string codex_request_id_text(const Json& id) {
  return id.is_string() ? id.get<std::string>() : id.dump();
}

Status handle_codex_server_request(const process::StdinWriter& writer, const CodexExchangeContext& context,
                                   const Json& id, const std::string& method, const Json& params,
                                   CodexTurnState& state) {
  const ApprovalKind* kind = approval_kind(method);
  if (!kind) return answer_other_request(writer, context, id, method, state);

  // The server counts its ids per process: the message id keeps two turns'
  // requests apart.
  const std::string request_id = context.message_id + ":" + codex_request_id_text(id);
  // An elicitation says what it asks in its own words.
  const auto description = json_string_member(params, method == kElicitation ? "message" : "reason");
  // Built once and passed to every upsert below, since each replaces the block whole and would
  // otherwise lose the text.
  const auto summary = join_detail_lines(detail_lines(method, params));
  const auto emit = [&] {
    emit_turn_blocks(context.app, context.terminal_tab_id, context.message_id, state);
  };

  // The decider comes before the tab's automatic approval and leaves the pending registry
  // untouched. It sees the command text only for a command approval.
  if (context.decider) {
    const ApprovalAnswer decided = context.decider(
        {kind->tool_name, method == kCommandApproval ? json_string_member(params, "command") : std::nullopt});
    upsert_codex_approval_block(state.item_blocks, state.approval_index, request_id, kind->tool_name,
                                kind->title, description, summary, decided_state(decided.decision));
    emit();
    Status sent = send_reply(writer, id, build_codex_approval_reply(method, params, decided.decision));
    // Comes after the reply is written, so the server has its answer before the turn is ended; the
    // result of the write is kept for the return.
    end_turn_after_answer(decided, context.active_turn);
    return sent;
  }
  // The block appears already decided and never passes through "pending", because nobody is asked.
  if (codex_tab_in_auto_approval(context)) {
    upsert_codex_approval_block(state.item_blocks, state.approval_index, request_id, kind->tool_name,
                                kind->title, description, summary, "approvedAlways");
    emit();
    return send_reply(writer, id, build_codex_approval_reply(method, params, ApprovalDecision::AllowAlways));
  }

  // Registered before the block is shown, so an answer given at once finds it.
  auto channel = std::make_shared<ApprovalChannel>();
  bool registered = false;
  // Dereferenced without a null test, unlike the tab set: a context that can reach this point must
  // carry a registry.
  auto& pending = context.approvals.pending_approvals;
  auto inserted = pending->with([&](CodexPendingApprovals& registry) {
    registered =
        registry.entries.try_emplace(request_id, PendingApproval{channel, context.terminal_tab_id}).second;
  });
  upsert_codex_approval_block(state.item_blocks, state.approval_index, request_id, kind->tool_name,
                              kind->title, description, summary, "pending");
  emit();
  if (!inserted) return Error{inserted.error()};

  // A live entry under the same id is never replaced: this request is denied.
  const ApprovalDecision decision = registered ? channel->wait(context.stop_waiting) : ApprovalDecision::Deny;
  // The first test is needed because calling an empty std::function throws. The result is kept to
  // judge a failed write further down.
  const bool given_up = context.stop_waiting && context.stop_waiting();
  if (registered) {
    (void)pending->with([&](CodexPendingApprovals& registry) {
      // The entry is erased only while it still holds this channel. If it was taken out meanwhile
      // and another request registered under the same id, that one stays.
      if (auto it = registry.entries.find(request_id);
          it != registry.entries.end() && it->second.channel == channel)
        registry.entries.erase(it);
    });
  }

  // The answered card keeps what it asked about.
  upsert_codex_approval_block(state.item_blocks, state.approval_index, request_id, kind->tool_name,
                              kind->title, description, summary, decided_state(decision));
  emit();
  // Written after the card has left "pending", so a failed write does not leave it looking
  // unanswered.
  auto sent = send_reply(writer, id, build_codex_approval_reply(method, params, decision));
  // A stopped turn or an ended server: what the read finds next tells how the turn ended.
  if (!sent.ok() && given_up) return {};
  return sent;
}

}  // namespace quarrow::runtimes
