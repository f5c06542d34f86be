#pragma once
// What a command call works with below the table: the managed state, the
// application handle, the call's payload with the reader of one named
// argument and its texts, and the helpers that shape an answer.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/blocking_pool.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::core {
struct AppStore;
}

namespace quarrow::commands {

using Json = nlohmann::json;

// A call's answer: the result as compact JSON text ("null" when the command
// has no result), or the error text that rejects the call unchanged.
using Reply = Expected<std::string>;

// The application handle (`app`) of the calling page. Cheap to copy; commands
// that start workers hand a copy to them.
struct AppHandle {
  EventSinkPtr events;  // events to every open page
};

struct CommandContext {
  std::string_view command;               // the matched command name
  std::shared_ptr<core::AppStore> store;  // the managed state (`store`)
  AppHandle app;                          // the calling page's handle (`app`)
  BlockingPool* pool = nullptr;           // the runtime's blocking pool, for this call
  std::any host;  // what a layer above hands its own commands (the shell's facilities)
};

// ---- argument error texts ----

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string bytes_payload_reason(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view command, std::string_view key);

// The named arguments of one call, as the page sent them.
class CommandArgs {
 public:
  // `payload` absent: the call carried raw bytes instead of a JSON value.
  CommandArgs(std::string_view command, std::optional<Json> payload)
      : command_(command), payload_(std::move(payload)) {}

  std::string_view command() const { return command_; }
  const Json* payload() const { return payload_ ? &*payload_ : nullptr; }
  // The value under `key` when the payload is an object holding it.
  const Json* find(std::string_view key) const;

 private:
  std::string command_;
  std::optional<Json> payload_;
};

namespace detail {
template <class T>
struct ArgValue {
  static constexpr bool optional = false;
};
template <class T>
struct ArgValue<std::optional<T>> {
  static constexpr bool optional = true;
};
}  // namespace detail

// Reads one named argument with the shell's texts: `T` a kind of the record kit
// (std::string, bool, the integer kinds, std::vector<std::string>, any record);
// `std::optional<U>` makes it optional (key absent or null give none).
template <class T, class C = records::Codec<T>>
Expected<T> read_arg(const CommandArgs& args, std::string_view key) {
  if (!args.payload()) {
    return Error{invalid_args_text(args.command(), key, bytes_payload_reason(args.command(), key))};
  }
  const Json* value = args.find(key);
  if (!value) {
    if constexpr (detail::ArgValue<T>::optional) {
      return T{};
    } else {
      return Error{invalid_args_text(args.command(), key, missing_key_reason(args.command(), key))};
    }
  }
  auto read = records::read_json_value<T, C>(*value);
  if (!read) return Error{invalid_args_text(args.command(), key, read.error())};
  return read;
}

// ---- answers ----

// "<name> is not available yet": the answer of a command not built yet.
Reply not_available_yet(std::string_view name);

inline Reply reply_null() { return std::string("null"); }

// The result written by its record-kit writer; a value that cannot be written
// rejects the call with the writer's message.
template <class T, class C = records::Codec<T>>
Reply reply_with(const T& value) {
  try {
    return records::to_json_compact<T, C>(value);
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

// A free-form JSON value (compact, keys in the value's own order).
Reply reply_json(const Json& value);

// Runs `work` on the call's blocking pool and waits for it.
template <class Fn>
auto run_blocking(CommandContext& ctx, Fn&& work) {
  return ctx.pool->run(std::forward<Fn>(work));
}

// A stand-in for a command's function, run after its arguments were read
// (tests replace single commands with one).
using Body = std::function<Reply(CommandContext&, CommandArgs&)>;

}  // namespace quarrow::commands
