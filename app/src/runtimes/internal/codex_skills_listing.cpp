/*
 * Starts a Codex app-server, asks it for its skills and turns the answer into picker items.
 * list_codex_skills_on_target builds the command for the target, and spawn_codex_app_server runs
 * the exchange under a watchdog. codex_skill_items_from_listing then reads the result and needs no
 * process for that. Once the server has started, success and failure both end in its abort.
 */
#include "runtimes/internal/codex_skills_listing.hpp"

#include <chrono>
#include <utility>

#include "catalog/cli_files.hpp"
#include "runtimes/internal/codex_app_server.hpp"
#include "runtimes/internal/codex_dispatch.hpp"
#include "runtimes/internal/json_members.hpp"

namespace quarrow::runtimes {

namespace {

using catalog::CliSkillItem;
using records::Json;

const std::vector<std::string> kListingArgs = {"app-server", "--listen", "stdio://"};

// The listing has no limit of its own; a server that neither answers nor
// ends would hold the skills picker.
constexpr std::uint64_t kListingLimitMs = 30000;

// A "cwd" that is not a string gives no label, and an empty one reads "workspace".
std::optional<std::string> source_label(const Json& entry) {
  const Json& cwd = json_member(entry, "cwd");
  if (!cwd.is_string()) return std::nullopt;
  const auto& text = cwd.get_ref<const std::string&>();
  if (text.empty()) return "workspace";
  return catalog::path_label_or_project(text);
}

std::optional<CliSkillItem> skill_item(const Json& skill, const std::optional<std::string>& source) {
  auto name = json_string_member(skill, "name");
  auto path = json_string_member(skill, "path");
  if (!name || !path) return std::nullopt;
  // Only an explicit false hides a skill; a missing or non-boolean "enabled" keeps it.
  const Json& enabled = json_member(skill, "enabled");
  if (enabled.is_boolean() && !enabled.get<bool>()) return std::nullopt;
  const Json& face = json_member(skill, "interface");
  CliSkillItem item;
  item.name = std::move(*name);
  item.path = std::move(*path);
  item.display_name = json_string_member(face, "displayName");
  // The short description under "interface" wins over the skill's own short one, and the full
  // description is the last resort.
  item.description = json_string_member(face, "shortDescription");
  if (!item.description) item.description = json_string_member(skill, "shortDescription");
  if (!item.description) item.description = json_string_member(skill, "description");
  item.scope = json_string_member(skill, "scope");
  item.source = source;
  return item;
}

}  // namespace

std::vector<CliSkillItem> codex_skill_items_from_listing(const Json& result) {
  std::vector<CliSkillItem> items;
  const Json& data = json_member(result, "data");
  if (!data.is_array()) return items;
  for (const auto& entry : data) {
    const auto source = source_label(entry);
    const Json& skills = json_member(entry, "skills");
    // An entry without a skills array is passed over, and the other entries still count.
    if (!skills.is_array()) continue;
    for (const auto& skill : skills)
      if (auto item = skill_item(skill, source)) items.push_back(std::move(*item));
  }
  return catalog::dedupe_and_sort_skills(std::move(items));
}

namespace {

// The exchange with the prepared command; `folder` is what "cwds" names.
Expected<std::vector<CliSkillItem>> spawn_codex_app_server(EventSink* app, process::LaunchSpec command,
                                                           const std::string& folder) {
  auto started = CodexAppServer::start(std::move(command));
  if (!started) return Error{started.error()};
  CodexAppServer& server = **started;
  // Armed before the first request, so the handshake counts towards the limit too.
  auto watchdog = process::spawn_process_timeout_watchdog(server.process(), kListingLimitMs);

  CodexExchangeContext context;
  context.app = app;
  // Dispatching needs a state for what the server reports between answers; this one is dropped
  // when the listing ends.
  CodexTurnState state;
  const auto request = [&](const std::string& method, Json params) {
    return dispatch_codex_message(server.reader(), server.writer(), server.counter(), method,
                                  std::move(params), context, state);
  };
  // Called on the spot, so that a failure at any step comes out at one place, where the watchdog
  // is told and the server ended.
  auto listed = [&]() -> Expected<Json> {
    if (auto init = request("initialize", Json{{"clientInfo", {{"name", "quarrow"}, {"version", "0.1.0"}}}});
        !init)
      return init;
    if (auto sent = process::send_jsonrpc_request(server.writer(), Json{{"method", "initialized"}}); !sent)
      return Error{sent.error()};
    return request("skills/list", Json{{"cwds", Json::array({folder})}, {"forceReload", true}});
  }();
  // Stands ahead of the error check because the watchdog must learn that the exchange is over on
  // failure as well, and before the server is ended.
  watchdog.finished->store(true);
  if (!listed) {
    // A timeout surfaces as a failed exchange like any other; the flag tells it apart, and the
    // message then names the limit, 30000 / 1000 = 30 seconds.
    const std::string error = watchdog.timed_out->load()
                                  ? "Codex app-server did not answer the skills listing within " +
                                        std::to_string(kListingLimitMs / 1000) + " seconds"
                                  : listed.error();
    return Error{server.abort(error)};
  }
  (void)server.abort("");
  return codex_skill_items_from_listing(*listed);
}

}  // namespace

Expected<std::vector<CliSkillItem>> list_codex_skills_on_target(EventSink* app, const std::string& program,
                                                                const process::RunTarget& target) {
  auto command = process::cli_command(target, program, kListingArgs);
  if (!command) return Error{command.error()};
  return spawn_codex_app_server(app, std::move(*command), target.folder());
}

}  // namespace quarrow::runtimes
