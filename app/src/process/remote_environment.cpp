#include "process/remote_environment.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "process/host_runs.hpp"
#include "process/ssh_command.hpp"
#include "process/ssh_test.hpp"
#include "process/target_cancel.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::process {

namespace {

using records::trim_unicode_whitespace;

constexpr std::string_view kFrame = "QUARROW_ENV_FRAME";

// Each way the login shell is asked, until one answers inside the frame: as a
// login and interactive shell (PATH lines behind ~/.bashrc's guard), then
// interactive only (a ~/.profile that execs another shell), then as
// `ssh host cmd` runs it. csh and tcsh take "-l" only alone; their rc file is
// read by "-c" too. What a way that did not answer printed goes to stderr.
constexpr std::string_view kProbeBody =
    "q_m=QUARROW_ENV_FRAME; q_sh=${SHELL:-/bin/sh}; q_env=; q_said=; "
    "case \"${q_sh##*/}\" in tcsh|csh) q_ways=-c ;; *) q_ways='-lic -ic -c' ;; esac; "
    "for q_w in $q_ways; do "
    "q_out=$(\"$q_sh\" $q_w \"echo $q_m; /bin/sh -c 'export -p'; echo $q_m\" </dev/null 2>&1); "
    "case \"$q_out\" in *\"$q_m\"*\"$q_m\"*) q_env=${q_out#*\"$q_m\"}; q_env=${q_env%\"$q_m\"*}; break ;; "
    "esac; "
    "q_said=\"$q_said$q_sh $q_w: $q_out\n\"; done; "
    "[ -z \"$q_env\" ] || eval \"$q_env\"; add_lookup_dirs; "
    "printf '\\n%s-begin\\n' \"$q_m\"; printf 'shell=%s\\n' \"$q_sh\"; "
    "printf 'platform=%s\\n' \"$(uname -s 2>/dev/null || echo unknown)\"; "
    "printf 'python=%s\\n' \"$(command -v python3 2>/dev/null)\"; "
    "for q_c in codex claude gemini; do printf '%s=%s\\n' \"$q_c\" \"$(resolve_remote_command \"$q_c\" "
    "2>/dev/null)\"; done; "
    "";

constexpr std::string_view kProbeTail =
    "printf '%s-env\\n%s\\n%s-end\\n' \"$q_m\" \"$q_env\" \"$q_m\"; "
    "[ -z \"$q_said\" ] || printf '%s' \"$q_said\" >&2";

struct Slot {
  std::mutex m;
  std::condition_variable_any probed;
  bool probing = false;
  std::optional<RemoteEnvironment> environment;
  // The last probe's failure, when it came and how many probes ended: the runs
  // that waited for it, or come within a connect timeout of it, take its words,
  // so a host that never speaks costs one connect timeout, not one for each run
  // in line. A stopped probe's words go only to those that waited for it.
  std::optional<std::string> last_failure;
  bool last_stopped = false;
  std::chrono::steady_clock::time_point failed_at;
  std::uint64_t ended = 0;
};

struct Kept {
  std::mutex m;
  std::map<std::string, std::shared_ptr<Slot>> slots;
};

Kept& kept() {
  static Kept k;
  return k;
}

// What tells two connections apart for the host account they reach.
std::string connection_key(const records::SshConnectionConfig& c) {
  const std::string parts[] = {
      trim_unicode_whitespace(c.host),          std::to_string(c.port),
      trim_unicode_whitespace(c.username),      c.auth_mode,
      trim_unicode_whitespace(c.identity_file), trim_unicode_whitespace(c.proxy_jump)};
  std::string key;
  for (const auto& p : parts) key += p + '\x1f';
  return key;
}

std::shared_ptr<Slot> slot_for(const records::SshConnectionConfig& c) {
  Kept& k = kept();
  std::lock_guard l(k.m);
  auto& slot = k.slots[connection_key(c)];
  if (!slot) slot = std::make_shared<Slot>();
  return slot;
}

Expected<RemoteEnvironment> probe(const records::SshConnectionConfig& connection, std::stop_token stop) {
  auto spec = build_ssh_command(connection, environment_probe_script(), false);
  if (!spec.ok()) return Error{spec.error()};
  spec->stdin_mode = Stdio::Null;
  const RunBounds bounds(Deadline{kEnvironmentProbeLimit}, OutputCap{std::size_t{4} << 20}, stop);
  auto ran = run_to_completion(std::move(*spec), bounds);
  if (!ran.ok()) return Error{ran.error()};
  if (ran->cancelled) return Error{kRemoteCallCancelled};
  if (auto why = bound_failure_text("ssh", bounds, *ran)) return Error{*why};
  const std::string err = decode_utf8_lossy(ran->stderr_bytes);
  if (ran->exit_code == 255) {
    const std::string words = trim_unicode_whitespace(err);
    if (auto unknown = unknown_host_key(connection, words)) return Error{*unknown};
    return Error{words.empty() ? std::string("ssh 连接失败，未给出原因。") : words};
  }
  auto read = read_environment_probe(decode_utf8_lossy(ran->stdout_bytes), err);
  if (!read.ok()) return Error{read.error()};
  if (!read->environment) return Error{read->failure};
  end_runs_of_ended_lives(connection, *read);
  return std::move(*read->environment);
}

}  // namespace

// The probe also names the lives of this installation that left runs there.
RemoteScript environment_probe_script() {
  return RemoteScript::environment_probe(std::string(kProbeBody) + "printf 'lives=%s\\n' \"$(" +
                                         list_host_run_lives() + ")\"; " + std::string(kProbeTail));
}

void end_runs_of_ended_lives(const records::SshConnectionConfig& connection, const EnvironmentProbe& probe) {
  if (!probe.environment) return;
  auto listed = probe.found.find("lives");
  if (listed == probe.found.end()) return;
  std::vector<std::string> ended;
  std::istringstream words(listed->second);
  for (std::string life; words >> life;)
    if (host_run_life_ended(life) && std::find(ended.begin(), ended.end(), life) == ended.end())
      ended.push_back(life);
  if (ended.empty()) return;
  auto spec =
      build_ssh_command(connection, RemoteScript::in(*probe.environment, sweep_host_runs_of(ended)), false);
  if (!spec.ok()) return;
  spec->stdin_mode = Stdio::Null;
  // Best effort: the runs it misses are met again at the next connection.
  (void)run_to_completion(std::move(*spec),
                          RunBounds(Deadline{kEnvironmentProbeLimit}, OutputCap{std::size_t{1} << 20}));
}

Expected<EnvironmentProbe> read_environment_probe(std::string_view out, std::string_view err) {
  const std::string begin = "\n" + std::string(kFrame) + "-begin\n";
  const std::string env_mark = "\n" + std::string(kFrame) + "-env\n";
  const std::string end = "\n" + std::string(kFrame) + "-end\n";
  // The frame is the script's last output; what comes before it is the
  // account's own start-up talk.
  const auto b = out.rfind(begin);
  const auto e = b == std::string_view::npos ? b : out.find(env_mark, b);
  const auto z = e == std::string_view::npos ? e : out.rfind(end);
  if (b == std::string_view::npos || e == std::string_view::npos || z == std::string_view::npos || z < e) {
    std::string words = trim_unicode_whitespace(err);
    return Error{"SSH 主机没有答完环境探测" + (words.empty() ? std::string("。") : "：" + words)};
  }
  EnvironmentProbe probe;
  std::string_view facts = out.substr(b + begin.size(), e - b - begin.size());
  while (!facts.empty()) {
    const auto nl = facts.find('\n');
    std::string_view line = facts.substr(0, nl);
    facts = nl == std::string_view::npos ? std::string_view{} : facts.substr(nl + 1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string name(line.substr(0, eq));
    std::string value = trim_unicode_whitespace(line.substr(eq + 1));
    if (name == "shell") {
      probe.shell = value;
    } else {
      probe.found[name] = std::move(value);
    }
  }
  const std::string_view env_text = out.substr(e + env_mark.size(), z - e - env_mark.size());
  std::string said = trim_unicode_whitespace(err);
  if (trim_unicode_whitespace(env_text).empty()) {
    probe.failure = "SSH 主机上的登录 shell（" + probe.shell + "）没有给出它的环境" +
                    (said.empty() ? std::string("。") : "：\n" + said);
    return probe;
  }
  auto env = read_exported_environment(env_text);
  if (!env.ok()) {
    probe.failure = "SSH 主机上的登录 shell（" + probe.shell + "）给出的环境不能用：" + env.error();
    return probe;
  }
  probe.environment = std::move(*env);
  return probe;
}

void remember_remote_environment(const records::SshConnectionConfig& connection,
                                 const RemoteEnvironment& environment) {
  auto slot = slot_for(connection);
  std::lock_guard l(slot->m);
  slot->environment = environment;
}

Expected<RemoteEnvironment> remote_environment(const records::SshConnectionConfig& connection,
                                               std::stop_token stop) {
  auto slot = slot_for(connection);
  std::unique_lock l(slot->m);
  const std::uint64_t before = slot->ended;
  // One probe a connection at a time: a second run of it waits for the answer.
  if (!slot->probed.wait(l, stop, [&] { return !slot->probing; })) return Error{kRemoteCallCancelled};
  if (slot->environment) return *slot->environment;
  const bool waited = slot->ended != before;
  const bool recent =
      std::chrono::steady_clock::now() - slot->failed_at < std::chrono::seconds(kSshConnectTimeoutSeconds);
  if (slot->last_failure && (waited || (recent && !slot->last_stopped))) return Error{*slot->last_failure};
  slot->probing = true;
  l.unlock();
  auto probed = probe(connection, stop);
  l.lock();
  slot->probing = false;
  ++slot->ended;
  slot->last_failure = probed.ok() ? std::nullopt : std::optional<std::string>(probed.error());
  slot->last_stopped = !probed.ok() && probed.error() == kRemoteCallCancelled;
  slot->failed_at = std::chrono::steady_clock::now();
  if (probed.ok()) slot->environment = *probed;
  slot->probed.notify_all();
  return probed;
}

void forget_remote_environments() {
  Kept& k = kept();
  std::lock_guard l(k.m);
  k.slots.clear();
}

}  // namespace quarrow::process
