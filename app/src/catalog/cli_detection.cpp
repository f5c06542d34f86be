/*
 * Locates each CLI's executable, gets its version from the cache or by running it, and puts the
 * outcome on the matching agent cards. refresh_agent_runtimes loads the saved paths and the cache
 * first, lets one detect_cli worker per CLI read them, joins the workers, and only then updates
 * the cache and the cards. Problems travel as last_error text. detect_engines starts no process;
 * it reads back what the stored cards hold.
 */
#include "catalog/cli_detection.hpp"

#include <array>
#include <mutex>
#include <thread>

#include "catalog/resource_inventory.hpp"
#include "catalog/version_cache.hpp"
#include "core/cli_paths.hpp"
#include "core/state_files.hpp"
#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "process/child_process.hpp"
#include "process/failure_headline.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"
#include "records/settings_records.hpp"

namespace quarrow::catalog {

namespace {

// Searched for in lower-cased output, so a phrase added here must be in lower case.
constexpr std::array<const char*, 4> kNodeMissingPhrases{
    "env: node: no such file or directory", "/usr/bin/env: node: no such file or directory",
    "/usr/bin/env: 'node': no such file or directory", "node: command not found"};

// Both fields can be set, since a successful run may still print a missing-node message; both stay
// empty when the run printed nothing.
struct VersionAnswer {
  std::optional<std::string> version;
  std::optional<std::string> last_error;
};

// The version text and the diagnosis of one finished run.
VersionAnswer read_version_run(const process::ProgramOutput& out) {
  VersionAnswer answer;
  if (out.success) {
    if (!out.stdout_text.empty()) {
      answer.version = out.stdout_text;
    } else if (!out.stderr_text.empty()) {
      answer.version = out.stderr_text;
    }
  }
  // Standard error wins when it has text. The phrases are looked for after successful runs too,
  // while the headline below needs a failure, so a mere warning beside a good version gives no
  // error.
  const std::string& diagnostic = out.stderr_text.empty() ? out.stdout_text : out.stderr_text;
  const std::string lowered = ascii_lower(diagnostic);
  for (const char* phrase : kNodeMissingPhrases) {
    if (lowered.find(phrase) != std::string::npos) {
      answer.last_error = kNodeMissingText;
      return answer;
    }
  }
  if (!diagnostic.empty() && !out.success) answer.last_error = process::cli_failure_headline(diagnostic);
  return answer;
}

struct Detected {
  records::AgentRuntime runtime;
  std::optional<CliVersionCacheEntry> cached;  // what the cache keeps for this CLI
};

Detected detect_cli(const records::CliFacts& cli, const std::optional<std::string>& configured,
                    const std::vector<CliVersionCacheEntry>& cache, const DetectionOptions& options,
                    const std::stop_token& stop) {
  Detected found;
  records::AgentRuntime& runtime = found.runtime;
  const std::string name(cli.id);
  // A configured path that is not found is reported as such; there is no second search by the
  // CLI's name.
  const auto executable = process::find_executable_in_path(configured ? *configured : name);
  if (!executable) {
    runtime.last_error = configured ? "Configured CLI path `" + *configured +
                                          "` was not found in the current runtime environment."
                                    : std::string("CLI wrapper was not found in the current app PATH.");
  } else {
    runtime.installed = true;
    runtime.command_path = executable;
    // Without a stamp the cache is neither consulted nor given a new entry, as nothing would tie
    // the version to this executable.
    const auto stamp = stamp_executable(*executable);
    const CliVersionCacheEntry* hit = stamp ? find_cached_version(cache, name, *stamp) : nullptr;
    if (hit) {
      runtime.version = hit->version;
      // Passed on so that the entry stays in the list the refresh compares and saves; without
      // this, using a cached version would drop it.
      found.cached = *hit;
    } else if (auto out = process::run_program_output(
                   *executable, {std::string(cli.version_flag)},
                   process::RunBounds(process::Deadline{options.version_limit},
                                      process::OutputCap{process::kListingOutputCap}, stop));
               !out) {
      runtime.last_error = "CLI wrapper was found, but the process could not be started.";
    } else if (out->timed_out) {
      // Integer division gives whole seconds: 30000 ms reads as 30, and 1500 ms would read as 1.
      runtime.last_error = name + " did not answer within " +
                           std::to_string(options.version_limit.count() / 1000) + " seconds.";
    } else {
      VersionAnswer answer = read_version_run(*out);
      runtime.version = std::move(answer.version);
      runtime.last_error = std::move(answer.last_error);
      // Failed, timed-out or diagnosed runs leave no entry, so the next refresh asks that CLI
      // again.
      if (out->success && !runtime.last_error && stamp)
        found.cached = CliVersionCacheEntry{name, *stamp, runtime.version};
    }
  }
  runtime.resources = collect_agent_runtime_resources(name);
  return found;
}

std::mutex& detection_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void refresh_agent_runtimes(std::vector<records::AgentCard>& agents, const std::stop_token& stop,
                            const DetectionOptions& options) {
  // A second caller waits and then finds the first one's versions in the cache.
  std::lock_guard<std::mutex> one_at_a_time(detection_mutex());
  const auto paths = core::saved_cli_paths();
  const auto cache = load_cli_version_cache();
  const auto& clis = options.clis;
  // Sized before the threads start: each worker writes only its own element and nothing
  // reallocates, so the results need no lock.
  std::vector<Detected> found(clis.size());
  {
    // The version runs overlap: Gemini's alone takes seconds.
    std::vector<std::jthread> workers;
    workers.reserve(clis.size());
    for (std::size_t i = 0; i < clis.size(); ++i) {
      // The index is copied because the loop goes on changing it. The references stay valid
      // because the jthread destructors join at the end of this block, before the results are
      // read.
      workers.emplace_back([&, i] {
        found[i] = detect_cli(*clis[i], core::cli_path_entry(paths, *clis[i]), cache, options, stop);
        // Runs on the worker's thread, so several calls can overlap and the callback must cope
        // with that.
        if (options.on_detected && !stop.stop_requested()) options.on_detected(clis[i]->id, found[i].runtime);
      });
    }
  }
  // A stopped run may have left partial results; returning here keeps them out of both the cache
  // and the cards.
  if (stop.stop_requested()) return;

  std::vector<CliVersionCacheEntry> kept;
  for (const auto& detected : found)
    if (detected.cached) kept.push_back(*detected.cached);
  // Entries follow the order of the rows, so an unchanged set compares equal and the file is not
  // rewritten.
  if (kept != cache) save_cli_version_cache(kept);

  for (auto& card : agents) {
    for (std::size_t i = 0; i < clis.size(); ++i)
      if (card.id == clis[i]->id) card.runtime = found[i].runtime;
  }
}

Expected<std::vector<EngineStatus>> detect_engines(core::AppStore& store) {
  // The guard is held until the return, while the card fields are copied into the answer.
  auto guard = store.state->lock();
  if (!guard) return Error{guard.error()};
  std::vector<EngineStatus> engines;
  for (const auto& card : (*guard)->agents) {
    if (!records::find_cli_facts(card.id)) continue;
    const auto& runtime = card.runtime;
    engines.push_back(
        EngineStatus{card.id, runtime.installed, runtime.version, runtime.command_path, runtime.last_error});
  }
  return engines;
}

}  // namespace quarrow::catalog
