#pragma once
// What a command body works with: the managed state, the application handle,
// the call's named arguments with their readers, and the helpers that shape its
// answer. Bodies include this header (through command_bodies.hpp) and nothing
// of the dispatcher or its runtime.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::core {
struct AppStore;
}

namespace quarrow::commands {

using Json = nlohmann::json;

// A body's answer: the result as compact JSON text ("null" when the body has
// no result), or the error text that rejects the call unchanged.
using Reply = Expected<std::string>;

// The application handle (`app`) of the calling page. Cheap to copy; bodies
// that start workers hand a copy to them.
struct AppHandle {
  EventSinkPtr events;  // events to every open page
};

class CommandRuntime;

struct CommandContext {
  std::string_view command;               // the matched command name
  std::shared_ptr<core::AppStore> store;  // the managed state (`store`)
  AppHandle app;                          // the calling page's handle (`app`)
  CommandRuntime* runtime = nullptr;      // the asynchronous runtime, for run_blocking
};

// ---- argument error texts ----

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string bytes_payload_reason(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view command, std::string_view key);

// The named arguments of one call. The dispatcher reads every argument of the
// command's table row before the body runs and keeps the values here; a body
// takes each with read_arg, which reads it afresh when nothing was kept.
class CommandArgs {
 public:
  // `payload` absent: the call carried raw bytes instead of a JSON value.
  CommandArgs(std::string_view command, std::optional<Json> payload)
      : command_(command), payload_(std::move(payload)) {}

  std::string_view command() const { return command_; }
  const Json* payload() const { return payload_ ? &*payload_ : nullptr; }
  // The value under `key` when the payload is an object holding it.
  const Json* find(std::string_view key) const;

  void keep(std::string_view key, std::any value);
  // The kept value, removed so that it moves to the body once.
  std::optional<std::any> take(std::string_view key);

 private:
  std::string command_;
  std::optional<Json> payload_;
  std::vector<std::pair<std::string, std::any>> kept_;
};

namespace detail {
template <class T>
struct ArgValue {
  using Inner = T;
  static constexpr bool optional = false;
};
template <class T>
struct ArgValue<std::optional<T>> {
  using Inner = T;
  static constexpr bool optional = true;
};
}  // namespace detail

// Reads one named argument with the shell's texts: `T` a kind of the record kit
// (std::string, bool, the integer kinds, std::vector<std::string>, any record);
// `std::optional<U>` makes it optional (key absent or null give none).
template <class T, class C = records::Codec<T>>
Expected<T> read_arg(CommandArgs& args, std::string_view key) {
  using Traits = detail::ArgValue<T>;
  if (auto kept = args.take(key)) {
    if (auto* v = std::any_cast<T>(&*kept)) return std::move(*v);
    if constexpr (Traits::optional) {
      if (auto* v = std::any_cast<typename Traits::Inner>(&*kept)) return T(std::move(*v));
    }
  }
  if (!args.payload()) {
    return Error{invalid_args_text(args.command(), key, bytes_payload_reason(args.command(), key))};
  }
  const Json* value = args.find(key);
  if (!value) {
    if constexpr (Traits::optional) {
      return T{};
    } else {
      return Error{invalid_args_text(args.command(), key, missing_key_reason(args.command(), key))};
    }
  }
  auto read = records::read_json_value<T, C>(*value);
  if (!read) return Error{invalid_args_text(args.command(), key, read.error())};
  return read;
}

// ---- record arguments read by the dispatcher ----

using RecordArgReader = Expected<std::any> (*)(const Json&);

// Lets the dispatcher read a record argument whole, in parameter order, before
// the body runs; use QUARROW_RECORD_ARGUMENT(Type) in the bodies file.
bool register_record_argument(std::string_view record_name, RecordArgReader reader);
RecordArgReader find_record_argument(std::string_view record_name);
std::vector<std::string> registered_record_arguments();

template <class T>
Expected<std::any> read_record_as_any(const Json& value) {
  auto read = records::read_json_value<T>(value);
  if (!read) return Error{read.error()};
  return std::any(std::move(*read));
}

#define QUARROW_COMMANDS_CAT2(a, b) a##b
#define QUARROW_COMMANDS_CAT(a, b) QUARROW_COMMANDS_CAT2(a, b)
// `Name` is the record's name in the table ("struct Name" in its messages).
#define QUARROW_RECORD_ARGUMENT_AS(Type, Name)                                                  \
  [[maybe_unused]] static const bool QUARROW_COMMANDS_CAT(quarrow_record_argument_, __LINE__) = \
      ::quarrow::commands::register_record_argument(Name, &::quarrow::commands::read_record_as_any<Type>)
#define QUARROW_RECORD_ARGUMENT(Type) QUARROW_RECORD_ARGUMENT_AS(Type, ::quarrow::records::Record<Type>::name)

// ---- commands whose body is not there yet ----

bool register_unavailable_command(std::string_view name);
// Every command still answering "<name> is not available yet", by name.
std::vector<std::string> unavailable_commands();
Reply not_available_yet(std::string_view name);

// Defines the body of a command that is not built yet (inside namespace
// quarrow::commands); replace the line with the real body.
#define QUARROW_NOT_AVAILABLE_YET(name)                                                 \
  Reply body_##name(CommandContext&, CommandArgs&) { return not_available_yet(#name); } \
  [[maybe_unused]] static const bool quarrow_unavailable_##name = register_unavailable_command(#name)

// ---- answers ----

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

// Passes a body's failure on unchanged, else writes its value.
template <class T>
Reply reply_from(const Expected<T>& result) {
  if (!result) return Error{result.error()};
  return reply_with(*result);
}
inline Reply reply_from(const Status& status) {
  if (!status) return Error{status.error()};
  return reply_null();
}

// ---- the blocking pool ----

// Runs `work` on the runtime's blocking pool and waits for it; fails with the
// runtime's description of the worker when it threw or was cancelled.
Status run_blocking_erased(CommandContext& ctx, std::function<void()> work);

template <class Fn>
auto run_blocking(CommandContext& ctx, Fn&& work) {
  using R = std::invoke_result_t<Fn&>;
  if constexpr (std::is_void_v<R>) {
    return run_blocking_erased(ctx, std::function<void()>([&] { work(); }));
  } else {
    std::optional<R> out;
    Status ran = run_blocking_erased(ctx, std::function<void()>([&] { out.emplace(work()); }));
    if (!ran) return Expected<R>(Error{ran.error()});
    return Expected<R>(std::move(*out));
  }
}

}  // namespace quarrow::commands
