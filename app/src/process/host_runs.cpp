#include "process/host_runs.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/data_dir.hpp"
#include "process/ssh_command.hpp"

namespace quarrow::process {

namespace scripts {
extern const std::string_view host_run_py;
}  // namespace scripts

namespace {

std::string hex(std::uint64_t v, int digits) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%0*llx", digits, static_cast<unsigned long long>(v));
  return buf;
}

// This installation: the machine, the account and the data folder, so two
// installations that share a host account never end each other's runs.
const std::string& owner() {
  static const std::string made = [] {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    auto data = resolve_data_dir();
    const std::string who =
        std::string(host) + '\n' + std::to_string(::getuid()) + '\n' + (data.ok() ? *data : std::string());
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a: the same on every build
    for (unsigned char c : who) h = (h ^ c) * 1099511628211ull;
    return hex(h, 16);
  }();
  return made;
}

// A process's start, in clock ticks since boot (field 22 of its stat).
std::optional<std::string> start_of(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) return field;
  return std::nullopt;
}

std::string boot() {
  std::ifstream in("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(in, id);
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : id) h = (h ^ c) * 1099511628211ull;
  return hex(h, 8);
}

// This life of the program: its id, its start and the machine's boot, which
// together never name a later process.
const std::string& life() {
  static const std::string made =
      owner() + "." + std::to_string(::getpid()) + "-" + start_of(::getpid()).value_or("0") + "-" + boot();
  return made;
}

std::string new_mark() {
  static std::atomic<std::uint64_t> next{0};
  return life() + "." + std::to_string(++next);
}

std::string wrapper() { return "python3 -c " + sh_single_quote(scripts::host_run_py); }

}  // namespace

const std::string& host_runs_owner() { return owner(); }

const std::string& host_run_life() { return life(); }

std::string exec_owned_on_host(std::string_view words, HostRun kind) {
  const std::string mark = (kind == HostRun::finishes_writes ? "+" : "") + new_mark();
  // One compound command, so a "cd ... &&" before it guards all of it.
  return "{ if command -v python3 >/dev/null 2>&1; then exec " + wrapper() + " " + sh_single_quote(mark) +
         " " + std::string(words) + "; fi; exec " + std::string(words) + "; }";
}

std::string list_host_run_lives() {
  return "for q_r in \"$HOME\"/.quarrow/runs/" + owner() +
         ".*; do [ -e \"$q_r\" ] || continue; q_r=${q_r##*/}; printf '%s ' \"${q_r%.*}\"; done";
}

bool host_run_life_ended(std::string_view life_text) {
  // <owner>.<pid>-<start>-<boot>
  const std::string prefix = owner() + ".";
  if (life_text.substr(0, prefix.size()) != prefix) return false;
  const std::string rest(life_text.substr(prefix.size()));
  const auto a = rest.find('-');
  const auto b = rest.rfind('-');
  if (a == std::string::npos || b == a) return false;
  if (rest.substr(b + 1) != boot()) return true;
  long pid = 0;
  try {
    pid = std::stol(rest.substr(0, a));
  } catch (...) {
    return false;
  }
  const auto start = start_of(pid);
  return !start || *start != rest.substr(a + 1, b - a - 1);
}

std::string sweep_host_runs_of(const std::vector<std::string>& lives) {
  std::string line = "command -v python3 >/dev/null 2>&1 && " + wrapper() + " --sweep";
  for (const auto& l : lives) line += " " + sh_single_quote(l);
  return line;
}

}  // namespace quarrow::process
