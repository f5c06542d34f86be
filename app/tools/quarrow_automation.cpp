// quarrow-automation: runs one pure automation operation by its name and prints
// its result, for trying the automation rules by hand and for tests.
//
//   quarrow-automation NAME 'JSON'     arguments as one JSON object, camelCase keys
//   quarrow-automation NAME @FILE      the same object read from a file
//
// The result goes to standard output as compact JSON (exit 0), an error text to
// standard error (exit 1); a usage error exits 2. An operation is one row of
// kOperations: its name, the function, and the argument key of each parameter.

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "automation/acceptance_fallback.hpp"
#include "automation/cron.hpp"
#include "automation/event_log.hpp"
#include "automation/goal_owner.hpp"
#include "automation/jobs.hpp"
#include "automation/parameters.hpp"
#include "automation/policy_pause.hpp"
#include "automation/rule_profile.hpp"
#include "automation/run_builders.hpp"
#include "automation/run_view.hpp"
#include "automation/status_axes.hpp"
#include "automation/text_rules.hpp"
#include "automation/time_stamps.hpp"
#include "automation/validation_response.hpp"
#include "automation/workflow_builders.hpp"
#include "records/record_kit.hpp"

namespace {

// What validate_workflow_draft answers here: the normalised graph.
struct WorkflowGraph {
  // These three members are moved out of the library's validation result, and the record
  // description below turns them into the printed object.
  std::vector<quarrow::automation::AutomationWorkflowNode> nodes;
  std::vector<quarrow::automation::AutomationWorkflowEdge> edges;
  std::string entry_node_id;
};

// A store file's text, answered as it is rather than as a JSON string.
struct StoreText {
  // Pretty-printed text with its own line breaks. Held in a plain std::string it would be printed
  // as one quoted and escaped JSON string, so it has a type of its own.
  std::string text;
};

}  // namespace

// The specialisations stand between two unnamed namespaces because a template of quarrow::records
// cannot be specialised from inside one. Only write is given, so StoreText can be an operation's
// result but not a parameter. Because the text goes in raw, its layout survives even though
// write_result asks for compact JSON.
template <>
struct quarrow::records::Codec<StoreText> {
  static void write(JsonWriter& w, const StoreText& v) { w.raw(v.text); }
};

// Pairs each output key with the member it is taken from; the key is spelled separately, so
// entry_node_id appears as entryNodeId. A member added to WorkflowGraph stays out of the output
// until it is listed here.
template <>
struct quarrow::records::Record<WorkflowGraph> {
  static constexpr std::string_view name = "WorkflowGraph";
  static constexpr auto fields() {
    return FieldList{field("nodes", &WorkflowGraph::nodes), field("edges", &WorkflowGraph::edges),
                     field("entryNodeId", &WorkflowGraph::entry_node_id)};
  }
};

namespace {

namespace qa = quarrow::automation;
namespace qr = quarrow::records;
using qr::Json;
using quarrow::Error;
using quarrow::Expected;

// Tells write_result at compile time whether a function can fail. The primary template answers no,
// and the partial specialisation below matches exactly the Expected<T> results.
template <class T>
struct is_expected : std::false_type {};
template <class T>
struct is_expected<Expected<T>> : std::true_type {
  using value_type = T;
};

// A parameter's value from the arguments object: absent reads as none for an
// optional parameter and fails for any other.
template <class T>
Expected<T> read_argument(const Json& args, std::string_view key) {
  auto found = args.find(std::string(key));
  if (found == args.end()) {
    // Decided at compile time from the parameter type, so whether a key may be left out follows
    // from the function's signature and needs no mark in the table.
    if constexpr (qr::is_optional<T>::value) {
      return T{};
    } else {
      return Error{"missing field `" + std::string(key) + "`"};
    }
  }
  auto value = qr::read_json_value<T>(*found);
  // The reader's own error does not have to name the argument, so the key is put in front, as in
  // "invalid argument `count`: ...".
  if (!value) return Error{"invalid argument `" + std::string(key) + "`: " + value.error()};
  return value;
}

// Brings both kinds of result into one form: a plain value is written directly, while an Expected
// is opened first, so its error becomes the operation's error and the JSON shows only the value
// inside.
template <class R>
Expected<std::string> write_result(R result) {
  if constexpr (is_expected<R>::value) {
    if (!result) return Error{result.error()};
    return qr::to_json_compact(*result);
  } else {
    return qr::to_json_compact(result);
  }
}

using Runner = std::function<Expected<std::string>(const Json& args)>;

// One row of the table. The name is only a view, so it must refer to text that outlives the row,
// as the string literals in kOperations do.
struct Operation {
  std::string_view name;
  Runner run;
};

// Derives the argument readers of a row from the function's parameter types.
template <class R, class... A>
Operation op(std::string_view name, R (*fn)(A...), std::array<std::string_view, sizeof...(A)> keys) {
  // The function pointer and the keys are captured by value, since the runner is called long after
  // op has returned.
  return Operation{
      name, [fn, keys](const Json& args) -> Expected<std::string> {
        return [&]<std::size_t... I>(std::index_sequence<I...>)->Expected<std::string> {
          // Decayed types make the tuple own its values even where the function takes references.
          // Every argument is read before any error is looked at.
          std::tuple<Expected<std::decay_t<A>>...> read{read_argument<std::decay_t<A>>(args, keys[I])...};
          // Empty means no failure so far, which works because both errors of read_argument carry
          // text. The fold runs from left to right and keeps the first error, so with several bad
          // arguments the earliest parameter is the one reported.
          std::string failure;
          ((failure.empty() && !std::get<I>(read) ? (void)(failure = std::get<I>(read).error()) : void()),
           ...);
          // Must come before the call: the line below dereferences every element of the tuple,
          // which is valid only when all of them hold a value.
          if (!failure.empty()) return Error{failure};
          return write_result(fn(std::move(*std::get<I>(read))...));
        }
        (std::index_sequence_for<A...>{});
      }};
}

// Harness forms of operations whose own signature is not JSON-shaped.

Expected<std::vector<std::string>> cron_next(std::string expression, std::string after, std::uint64_t count) {
  // The expression is checked before the time stamp, so when both are bad the error is the one
  // about the expression.
  auto schedule = qa::CronSchedule::parse(expression);
  if (!schedule) return Error{schedule.error()};
  auto from = qa::read_time_stamp(after);
  if (!from) return Error{"not a time stamp: " + after};
  std::vector<std::string> texts;
  for (auto t : schedule->next_times(*from, count)) texts.push_back(qa::local_time_stamp_text(t));
  return texts;
}

std::string display_status(std::string lifecycle, std::string outcome, std::string attention,
                           std::optional<std::string> resolution) {
  return qa::display_status(lifecycle, outcome, attention, std::move(resolution));
}

std::string derive_title_from_text(std::string text) { return qa::derive_title_from_text(text); }

Expected<Json> normalize_parameter_values(Json values) {
  // An error from this step is printed as it is, without the "invalid argument" prefix, because it
  // arises inside the operation and not while its argument is read.
  auto map = qa::deserialize_parameter_values_map(values);
  if (!map) return Error{map.error()};
  return qa::normalize_parameter_values(std::move(*map));
}

std::vector<qa::AutomationJob> normalize_automation_jobs(std::vector<qa::AutomationJob> jobs) {
  // The library function changes the list in place and the runner prints only what is returned, so
  // the wrapper works on its own copy and hands that back.
  qa::normalize_automation_jobs(jobs);
  return jobs;
}

Expected<WorkflowGraph> validate_workflow_draft(qa::AutomationWorkflowDraft draft) {
  auto validated = qa::validate_workflow_draft(std::move(draft));
  if (!validated) return Error{validated.error()};
  return WorkflowGraph{std::move(validated->nodes), std::move(validated->edges),
                       std::move(validated->entry_node_id)};
}

std::vector<qa::AutomationWorkflow> normalize_automation_workflows(
    std::vector<qa::AutomationWorkflow> workflows, std::optional<std::vector<qa::AutomationJob>> jobs) {
  // A missing "jobs" key gives the same call as an empty list.
  qa::normalize_automation_workflows(workflows, jobs.value_or(std::vector<qa::AutomationJob>{}));
  return workflows;
}

qa::AutomationRun push_automation_event(qa::AutomationRun run, std::optional<std::string> goal_id,
                                        std::string level, std::string title, std::string detail) {
  qa::push_automation_event(run, std::move(goal_id), std::move(level), std::move(title), std::move(detail));
  return run;
}

// Reads the text into typed records and writes those out again, so the output shows what T keeps
// of the input and not the input's own spacing.
template <class T>
Expected<StoreText> read_back_pretty(std::string_view text) {
  auto read = qr::read_json_text<T>(text);
  if (!read) return Error{read.error()};
  return StoreText{qr::to_json_pretty(*read)};
}

// The records of one automation store file, read from its text and written
// back in the file's own form.
Expected<StoreText> read_store_text(std::string store, std::string text) {
  // The store name picks the record type. The first four stores hold lists, while "rules" holds a
  // single profile. The text argument is itself a JSON string, so an empty jobs store is passed as
  // {"store":"jobs","text":"[]"}.
  if (store == "jobs") return read_back_pretty<std::vector<qa::AutomationJob>>(text);
  if (store == "runs") return read_back_pretty<std::vector<qa::AutomationRun>>(text);
  if (store == "workflows") return read_back_pretty<std::vector<qa::AutomationWorkflow>>(text);
  if (store == "workflow-runs") return read_back_pretty<std::vector<qa::AutomationWorkflowRun>>(text);
  if (store == "rules") return read_back_pretty<qa::AutomationRuleProfile>(text);
  // The list of names in this message is written by hand and has to follow the branches above.
  return Error{"unknown store " + store + ": jobs, runs, workflows, workflow-runs or rules"};
}

qa::AutomationValidationResponse analyze_acceptance_fallback(std::string expected_outcome, std::string output,
                                                             std::optional<std::int32_t> exit_code) {
  return qa::analyze_acceptance_fallback(expected_outcome, output, exit_code);
}

// The verdict of a round that pauses, or null.
std::optional<qa::AutomationValidationResponse> scan_round_for_policy_pause(
    qa::GoalRoundOutcome outcome, qa::AutomationGoalRuleConfig rules) {
  auto pause = qa::scan_round_for_policy_pause(outcome, rules);
  if (!pause) return std::nullopt;
  return qa::policy_pause_verdict(*pause, outcome);
}

Expected<qa::AutomationValidationResponse> parse_automation_validation_response(std::string text) {
  return qa::parse_automation_validation_response(text);
}

// Keys are matched to parameters by position, so their order must follow the function's signature.
// Too many keys do not compile, but too few do, and leave an empty key for the remaining
// parameters. Names with qa:: call the library directly; the others are the wrappers above, which
// share some of the library's names.
const Operation kOperations[] = {
    op("normalize_cron_expression", &qa::normalize_cron_expression, {"expression"}),
    op("cron_next", &cron_next, {"expression", "after", "count"}),
    op("normalize_optional_timestamp", &qa::normalize_optional_timestamp, {"text"}),
    op("normalize_rule_profile", &qa::normalize_rule_profile, {"profile"}),
    op("display_status", &display_status, {"lifecycle", "outcome", "attention", "resolution"}),
    op("derive_title_from_text", &derive_title_from_text, {"text"}),
    op("normalize_parameter_definition", &qa::normalize_parameter_definition, {"definition"}),
    op("normalize_parameter_values", &normalize_parameter_values, {"values"}),
    op("create_job_from_draft", &qa::create_job_from_draft, {"draft"}),
    op("update_job_from_draft", &qa::update_job_from_draft, {"job", "draft"}),
    op("normalize_automation_jobs", &normalize_automation_jobs, {"jobs"}),
    op("validate_workflow_draft", &validate_workflow_draft, {"draft"}),
    op("create_workflow_from_draft", &qa::create_workflow_from_draft, {"draft"}),
    op("update_workflow_from_draft", &qa::update_workflow_from_draft, {"workflow", "draft"}),
    op("normalize_automation_workflows", &normalize_automation_workflows, {"workflows", "jobs"}),
    op("create_draft_or_scheduled_run", &qa::create_draft_or_scheduled_run, {"request"}),
    op("create_run_record", &qa::create_run_record, {"job", "request", "runNumber"}),
    op("create_workflow_run_record", &qa::create_workflow_run_record, {"workflow", "request"}),
    op("push_automation_event", &push_automation_event, {"run", "goalId", "level", "title", "detail"}),
    op("build_automation_run_view", &qa::build_automation_run_view, {"run"}),
    op("read_store_text", &read_store_text, {"store", "text"}),
    op("pick_goal_owner_cli", &qa::pick_goal_owner_cli, {"goal"}),
    op("resolve_goal_owner_cli", &qa::resolve_goal_owner_cli, {"preferred", "fallback"}),
    op("build_goal_round_prompt", &qa::build_goal_round_prompt,
       {"run", "goal", "ruleConfig", "owner", "round", "priorProgress", "instruction"}),
    op("analyze_acceptance_fallback", &analyze_acceptance_fallback,
       {"expectedOutcome", "output", "exitCode"}),
    op("format_validation_message", &qa::format_validation_message, {"result"}),
    op("scan_round_for_policy_pause", &scan_round_for_policy_pause, {"outcome", "ruleConfig"}),
    op("parse_automation_validation_response", &parse_automation_validation_response, {"text"}),
};

// Being noreturn, it lets main go on after each check as if the condition holds, and lets main end
// with a call to it.
[[noreturn]] void usage_error(std::string_view detail) {
  std::cerr << "quarrow-automation: " << detail << "\nusage: quarrow-automation NAME 'JSON' | NAME @FILE\n";
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) usage_error("expected an operation name and its arguments");
  const std::string_view name = argv[1];
  // Without a second argument the operation gets an empty object, so a required parameter is then
  // reported as a missing field with exit 1, not as a usage error.
  std::string text = argc == 3 ? argv[2] : "{}";
  // No JSON text starts with '@', so the mark cannot be confused with inline arguments.
  if (!text.empty() && text[0] == '@') {
    std::ifstream in(text.substr(1), std::ios::binary);
    if (!in) usage_error("cannot read " + text.substr(1));
    std::stringstream content;
    content << in.rdbuf();
    text = content.str();
  }
  auto args = qr::parse_json_text(text);
  if (!args) usage_error("the arguments are not JSON: " + args.error());
  // read_argument looks values up by key, so arrays and bare values are turned away before any
  // operation runs.
  if (!args->is_object()) usage_error("the arguments must be a JSON object");

  // The first row with the name wins, so a second row of the same name would never be reached.
  for (const Operation& operation : kOperations) {
    if (operation.name != name) continue;
    auto result = operation.run(*args);
    if (!result) {
      std::cerr << result.error() << "\n";
      return 1;
    }
    std::cout << *result << "\n";
    return 0;
  }
  // The name is looked up only after the arguments have parsed, so with both wrong the JSON error
  // is the one shown.
  usage_error("unknown operation " + std::string(name));
}
