// Argument reading texts, the kept argument values and the two registries that
// bodies files fill at start: record readers and commands not built yet.

#include <algorithm>
#include <map>
#include <mutex>

#include "commands/command_context.hpp"

namespace quarrow::commands {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return out;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out.append(command).append(" missing required key ").append(key);
  return out;
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out.append(command)
      .append(" expected a value for key ")
      .append(key)
      .append(" but the IPC call used a bytes payload");
  return out;
}

std::string state_not_managed_text(std::string_view command, std::string_view key) {
  std::string out = "state not managed for field `";
  out.append(key)
      .append("` on command `")
      .append(command)
      .append("`. You must call `.manage()` before using this command");
  return out;
}

const Json* CommandArgs::find(std::string_view key) const {
  if (!payload_ || !payload_->is_object()) return nullptr;
  auto it = payload_->find(std::string(key));
  return it == payload_->end() ? nullptr : &*it;
}

void CommandArgs::keep(std::string_view key, std::any value) {
  for (auto& [k, v] : kept_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  kept_.emplace_back(std::string(key), std::move(value));
}

std::optional<std::any> CommandArgs::take(std::string_view key) {
  auto it = std::find_if(kept_.begin(), kept_.end(), [&](const auto& e) { return e.first == key; });
  if (it == kept_.end()) return std::nullopt;
  std::any value = std::move(it->second);
  kept_.erase(it);
  return value;
}

namespace {

// Filled by static initialisers of the bodies files before main, read after.
struct Registries {
  std::mutex mu;
  std::map<std::string, RecordArgReader, std::less<>> records;
  std::vector<std::string> unavailable;
};

Registries& registries() {
  static Registries r;
  return r;
}

}  // namespace

bool register_record_argument(std::string_view record_name, RecordArgReader reader) {
  auto& r = registries();
  std::lock_guard lock(r.mu);
  r.records.insert_or_assign(std::string(record_name), reader);
  return true;
}

RecordArgReader find_record_argument(std::string_view record_name) {
  auto& r = registries();
  std::lock_guard lock(r.mu);
  auto it = r.records.find(record_name);
  return it == r.records.end() ? nullptr : it->second;
}

std::vector<std::string> registered_record_arguments() {
  auto& r = registries();
  std::lock_guard lock(r.mu);
  std::vector<std::string> names;
  for (const auto& entry : r.records) names.push_back(entry.first);
  return names;
}

bool register_unavailable_command(std::string_view name) {
  auto& r = registries();
  std::lock_guard lock(r.mu);
  r.unavailable.emplace_back(name);
  return true;
}

std::vector<std::string> unavailable_commands() {
  auto& r = registries();
  std::lock_guard lock(r.mu);
  auto names = r.unavailable;
  std::sort(names.begin(), names.end());
  return names;
}

Reply not_available_yet(std::string_view name) { return Error{std::string(name) + " is not available yet"}; }

Reply reply_json(const Json& value) {
  try {
    return value.dump();
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

}  // namespace quarrow::commands
