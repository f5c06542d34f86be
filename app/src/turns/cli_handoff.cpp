#include "turns/cli_handoff.hpp"

#include <algorithm>

#include "core/app_state_ops.hpp"
#include "core/workspace_sources.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/cli_driver.hpp"
#include "runtimes/silent_cli.hpp"
#include "storage/page_state_store.hpp"
#include "turns/handoff_preparations.hpp"
#include "turns/handoff_prompt.hpp"
#include "turns/handoff_summary.hpp"

namespace quarrow::turns {

Expected<chat::CliHandoffResult> build_handoff_prompt(chat::CliHandoffRequest request,
                                                      process::RunTarget target, std::string program,
                                                      process::ActiveTurnPtr run_control,
                                                      std::uint64_t time_limit_ms) {
  // A fresh session value: the stored in-app choices do not apply here.
  core::AcpSession settings;
  if (const auto* driver = runtimes::find_cli_driver(request.from_cli);
      driver && !driver->handoff_effort.empty())
    settings.effort_level = std::string(driver->handoff_effort);
  if (request.model_override && !records::trim_unicode_whitespace(*request.model_override).empty())
    settings.model[request.from_cli] = *request.model_override;
  settings.plan_mode = true;

  runtimes::SilentCliRequest run{.target = std::move(target)};
  run.cli_id = request.from_cli;
  run.program = std::move(program);
  run.prompt = compose_handoff_prompt(request);
  run.overrides = std::move(settings);
  run.time_limit_ms = time_limit_ms;
  run.kept_reply_bytes = kHandoffReplyBytes;
  run.turn = std::move(run_control);
  auto reply = runtimes::run_silent_cli(run);
  if (!reply) return std::move(reply).take_error();

  const std::string& text = records::trim_unicode_whitespace(reply->final_text).empty()
                                ? reply->combined_output
                                : reply->final_text;
  auto summary = extract_handoff_summary(text);
  if (!summary) return std::move(summary).take_error();
  return chat::CliHandoffResult{std::move(*summary), core::format_local_timestamp()};
}

namespace {

// A hand-over runs only for the switch the stored tab holds: a page whose
// switch lost to another page's (its save refused) asks for nothing that runs.
Status matches_stored_switch(const storage::TerminalStorage& storage,
                             const chat::CliHandoffRequest& request) {
  auto stored = storage::load_page_state(storage);
  if (!stored) return Error{stored.error()};
  const auto& tabs = stored->state.terminal_tabs;
  auto tab =
      std::find_if(tabs.begin(), tabs.end(), [&](const auto& t) { return t.id == request.terminal_tab_id; });
  // A tab no page saved yet: nothing stored to disagree with.
  if (tab == tabs.end()) return {};
  const auto& handoff = tab->handoff;
  if (handoff && handoff->status == "preparing" && handoff->from_cli == request.from_cli &&
      handoff->to_cli == request.to_cli)
    return {};
  if (handoff && handoff->status == "preparing") return Error{handoff_busy_text(handoff->to_cli)};
  return Error{"这个标签页已切换到 " + tab->selected_cli + "（另一个页面的切换），到 " + request.to_cli +
               " 的交接没有进行。"};
}

}  // namespace

Expected<chat::CliHandoffResult> prepare_cli_handoff(core::AppStore& store, BlockingPool& pool,
                                                     chat::CliHandoffRequest request) {
  if (auto agrees = matches_stored_switch(store.storage, request); !agrees) return Error{agrees.error()};
  auto detected = chat::handoff_source_command_path(request, *store.state);
  if (!detected) return std::move(detected).take_error();
  // The source CLI runs where the tab's workspace is, as its chat turns do.
  auto target = process::resolve_run_target(core::workspace_target_sources(store), request.workspace_id,
                                            request.project_root);
  if (!target) return std::move(target).take_error();
  auto program = process::cli_program_on(*target, request.from_cli, *detected);
  if (!program) return Error{request.from_cli + " CLI not found"};

  // One preparation a tab: the same hand-over again (a reload, another page)
  // waits for the one that runs; one to another CLI is refused while it runs,
  // so the tab ends on the CLI whose summary is made (the user's cancel frees it).
  const auto registry = store.part<HandoffPreparations>();
  HandoffPreparationPtr running;
  auto mine = std::make_shared<HandoffPreparation>(request.terminal_tab_id, request.from_cli, request.to_cli);
  if (auto taken = registry->with([&](HandoffPreparations& all) {
        auto& slot = all.by_tab[request.terminal_tab_id];
        if (slot && !slot->settled()) {
          running = slot;
          return;
        }
        slot = mine;
      });
      !taken)
    return Error{taken.error()};
  if (running) {
    if (running->from_cli() == request.from_cli && running->to_cli() == request.to_cli)
      return running->wait();
    return Error{handoff_busy_text(running->to_cli())};
  }

  auto ran = pool.run([&] {
    return build_handoff_prompt(std::move(request), std::move(*target), std::move(*program), mine->run());
  });
  mine->settle(ran ? std::move(*ran)
                   : Expected<chat::CliHandoffResult>(Error{"Handoff worker failed: " + ran.error()}));
  (void)registry->with([&](HandoffPreparations& all) {
    auto it = all.by_tab.find(mine->run()->terminal_tab_id);
    if (it != all.by_tab.end() && it->second == mine) all.by_tab.erase(it);
  });
  return mine->wait();
}

Expected<chat::CliHandoffCancelResult> cancel_cli_handoff(core::AppStore& store,
                                                          const std::string& terminal_tab_id) {
  HandoffPreparationPtr running;
  if (auto found = store.part<HandoffPreparations>()->with([&](HandoffPreparations& all) {
        if (auto it = all.by_tab.find(terminal_tab_id); it != all.by_tab.end()) running = it->second;
      });
      !found)
    return Error{found.error()};
  return chat::CliHandoffCancelResult{running && running->cancel()};
}

}  // namespace quarrow::turns
