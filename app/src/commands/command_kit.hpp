#pragma once
// Typed command rows. A command is one function in its area and one row here:
//
//   command<&core::get_conversation_history>("get_conversation_history", Sync, "agentId")
//
// The row names the command, how it runs and the key of each named parameter,
// in parameter order. Everything else comes from the function's signature:
// parameters of the types below take no key and come from the call, the
// others are read from the payload by the record kit's reader of their type,
// in parameter order, the first failure rejecting the call; the function's
// `Expected<T>` answers with T's record-kit writer, a `Status` with null.
//
//   core::AppStore&                 `store`: the managed state
//   const storage::TerminalStorage& `store`: the state's terminal store
//   EventSinkPtr, EventSink*        `app`: the calling page's events
//   BlockingPool&                   the call's blocking pool (no argument)
//
// A command not built yet is a row of its parameter types alone:
//
//   not_built<void(Store, S, OS)>("get_git_panel", Sync, "projectRoot", "workspaceId")
//
// It reads its arguments as the built one will and answers
// "<name> is not available yet". A record whose type is not built yet either
// is RecordNotBuilt<"Name">: only its outer form (object or array) is checked.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/command_table.hpp"
#include "core/app_store.hpp"
#include "platform/blocking_pool.hpp"
#include "records/record_kit.hpp"
#include "storage/store_connection.hpp"

namespace quarrow::commands {

// A record name as a template argument.
template <std::size_t N>
struct FixedName {
  char text[N]{};
  constexpr FixedName(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <FixedName Name>
struct RecordNotBuilt {
  static constexpr std::string_view record_name = Name.view();
};

}  // namespace quarrow::commands

namespace quarrow::records {

template <commands::FixedName Name>
struct Codec<commands::RecordNotBuilt<Name>> {
  static void read_value(const Json& v, commands::RecordNotBuilt<Name>&) {
    if (!v.is_object() && !v.is_array())
      fail_invalid_type(describe_found(v), "struct " + std::string(Name.view()));
  }
  static Json shape(ShapeBook&) { return "json"; }
};

}  // namespace quarrow::records

namespace quarrow::commands {

// Short names for the parameter types of the rows.
using Store = core::AppStore&;
using App = EventSinkPtr;
using S = std::string;
using OS = std::optional<std::string>;
using OB = std::optional<bool>;
using OU32 = std::optional<std::uint32_t>;
using OU64 = std::optional<std::uint64_t>;
using Strings = std::vector<std::string>;
inline constexpr RunsAs Sync = RunsAs::Sync;
inline constexpr RunsAs Async = RunsAs::Async;
inline constexpr RunsAs Blocking = RunsAs::AsyncBlocking;
inline constexpr RunsAs Outside = RunsAs::Outside;
inline constexpr RunsAs Programs = RunsAs::Programs;
inline constexpr RunsAs Network = RunsAs::Network;
inline constexpr RunsAs Bus = RunsAs::Bus;

namespace kit {

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R(P...)> {
  using Result = R;
  using Params = std::tuple<P...>;
};
template <class R, class... P>
struct Signature<R (*)(P...)> : Signature<R(P...)> {};
template <class R, class... P>
struct Signature<R (*)(P...) noexcept> : Signature<R(P...)> {};

template <class>
inline constexpr bool always_false = false;

template <class T>
struct Unoptional {
  using Type = T;
  static constexpr bool optional = false;
};
template <class T>
struct Unoptional<std::optional<T>> {
  using Type = T;
  static constexpr bool optional = true;
};

// The name in "expected struct <name>" of a record argument.
template <class T>
constexpr std::string_view record_name() {
  if constexpr (records::is_record<T>::value) {
    return records::Record<T>::name;
  } else if constexpr (requires { T::record_name; }) {
    return T::record_name;
  } else if constexpr (requires { records::Codec<T>::record_name; }) {
    return records::Codec<T>::record_name;
  } else {
    static_assert(always_false<T>, "no argument kind for this parameter type: add one to ArgKind");
    return {};
  }
}

template <class D>
ArgSpec named_spec(std::string_view key) {
  using U = Unoptional<D>;
  using V = typename U::Type;
  ArgSpec spec{key, ArgKind::String, U::optional, {}, &records::Codec<D>::shape};
  if constexpr (std::is_same_v<V, std::string>) {
    spec.kind = ArgKind::String;
  } else if constexpr (std::is_same_v<V, bool>) {
    spec.kind = ArgKind::Bool;
  } else if constexpr (std::is_same_v<V, std::int32_t>) {
    spec.kind = ArgKind::I32;
  } else if constexpr (std::is_same_v<V, std::uint32_t>) {
    spec.kind = ArgKind::U32;
  } else if constexpr (std::is_same_v<V, std::uint64_t>) {
    spec.kind = ArgKind::U64;
  } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
    spec.kind = ArgKind::StringList;
  } else {
    spec.kind = ArgKind::Record;
    spec.record = record_name<V>();
  }
  return spec;
}

// What the call supplies for a parameter, by the parameter's type. Each role
// keeps what it took from the call until the function runs.
template <class P, class D = std::remove_cvref_t<P>>
struct Role {
  static constexpr bool named = true;
  static constexpr bool listed = true;
  using Held = std::optional<D>;
  static ArgSpec spec(std::string_view key) { return named_spec<D>(key); }
  static Status take(Held& held, CommandContext&, CommandArgs& args, std::string_view key) {
    auto value = read_arg<D>(args, key);
    if (!value) return Error{value.error()};
    held.emplace(std::move(value).value());
    return {};
  }
  static decltype(auto) pass(Held& held) {
    if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>) {
      return (*held);
    } else {
      return std::move(*held);
    }
  }
};

struct StoreRoleBase {
  static constexpr bool named = false;
  static constexpr bool listed = true;
  using Held = core::AppStore*;
  static ArgSpec spec(std::string_view) { return ArgSpec{"store", ArgKind::Store}; }
  static Status take(Held& held, CommandContext& ctx, CommandArgs&, std::string_view) {
    if (!ctx.store) return Error{state_not_managed_text(ctx.command, "store")};
    held = ctx.store.get();
    return {};
  }
};

template <class P>
struct Role<P, core::AppStore> : StoreRoleBase {
  static_assert(std::is_lvalue_reference_v<P>, "take the store as core::AppStore&");
  static core::AppStore& pass(Held held) { return *held; }
};

template <class P>
struct Role<P, storage::TerminalStorage> : StoreRoleBase {
  static const storage::TerminalStorage& pass(Held held) { return held->storage; }
};

struct AppRoleBase {
  static constexpr bool named = false;
  static constexpr bool listed = true;
  using Held = EventSinkPtr;
  static ArgSpec spec(std::string_view) { return ArgSpec{"app", ArgKind::App}; }
  static Status take(Held& held, CommandContext& ctx, CommandArgs&, std::string_view) {
    held = ctx.app.events;
    return {};
  }
};

template <class P>
struct Role<P, EventSinkPtr> : AppRoleBase {
  static const EventSinkPtr& pass(Held& held) { return held; }
};

template <class P>
struct Role<P, EventSink*> : AppRoleBase {
  static EventSink* pass(Held& held) { return held.get(); }
};

template <class P>
struct Role<P, BlockingPool> {
  static_assert(std::is_lvalue_reference_v<P>, "take the pool as BlockingPool&");
  static constexpr bool named = false;
  static constexpr bool listed = false;
  using Held = BlockingPool*;
  static ArgSpec spec(std::string_view) { return {}; }
  static Status take(Held& held, CommandContext& ctx, CommandArgs&, std::string_view) {
    held = ctx.pool;
    return {};
  }
  static BlockingPool& pass(Held held) { return *held; }
};

template <class Params, std::size_t I>
using RoleAt = Role<std::tuple_element_t<I, Params>>;

template <class Params, std::size_t... I>
constexpr std::size_t count_named(std::index_sequence<I...>) {
  return (std::size_t{0} + ... + (RoleAt<Params, I>::named ? 1 : 0));
}

// The place of parameter I in the row's argument list (unlisted ones skipped).
template <class Params, std::size_t I>
constexpr std::size_t listed_index() {
  return []<std::size_t... J>(std::index_sequence<J...>) {
    return (std::size_t{0} + ... + (RoleAt<Params, J>::listed ? 1 : 0));
  }
  (std::make_index_sequence<I>{});
}

template <class T>
struct ExpectedValue;
template <class T>
struct ExpectedValue<Expected<T>> {
  using Type = T;
};

template <class T>
struct IsExpected : std::false_type {};
template <class T>
struct IsExpected<Expected<T>> : std::true_type {};
template <class T>
struct IsWritten : std::false_type {};
template <class T>
struct IsWritten<Expected<records::Written<T>>> : std::true_type {};

template <class R>
records::Json reply_shape(records::ShapeBook& book) {
  if constexpr (std::is_same_v<R, Status>) {
    return "null";
  } else {
    return records::Codec<typename ExpectedValue<R>::Type>::shape(book);
  }
}

template <class R>
Reply write_reply(R&& result) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<D, Status>) {
    if (!result) return Error{result.error()};
    return reply_null();
  } else if constexpr (IsWritten<D>::value) {
    if (!result) return Error{result.error()};
    return std::move(result).value().json;
  } else if constexpr (IsExpected<D>::value) {
    if (!result) return Error{result.error()};
    return reply_with(*result);
  } else {
    static_assert(always_false<D>, "a command function answers Expected<T> or Status");
    return Error{""};
  }
}

// Fn is the command's function, or nullptr for a command not built yet.
template <auto Fn>
inline constexpr bool is_built = !std::is_same_v<decltype(Fn), std::nullptr_t>;

template <class Sig, auto Fn>
Reply invoke(const CommandSpec& spec, CommandContext& ctx, CommandArgs& args, const Body* instead) {
  using Params = typename Signature<Sig>::Params;
  constexpr std::size_t n = std::tuple_size_v<Params>;
  return [&]<std::size_t... I>(std::index_sequence<I...>)->Reply {
    std::tuple<typename RoleAt<Params, I>::Held...> held{};
    Status taken;
    auto take = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      using R = RoleAt<Params, J>;
      if (!taken) return;
      std::string_view key;
      if constexpr (R::listed) key = spec.args[listed_index<Params, J>()].key;
      taken = R::take(std::get<J>(held), ctx, args, key);
    };
    (take(std::integral_constant<std::size_t, I>{}), ...);
    (void)take;  // a command without parameters takes nothing
    if (!taken) return Error{taken.error()};
    if (instead) return (*instead)(ctx, args);
    if constexpr (!is_built<Fn>) {
      return not_available_yet(spec.name);
    } else {
      return write_reply(Fn(RoleAt<Params, I>::pass(std::get<I>(held))...));
    }
  }
  (std::make_index_sequence<n>{});
}

template <class Sig, auto Fn, class... Keys>
CommandSpec row(std::string_view name, RunsAs runs, Keys... keys) {
  using Params = typename Signature<Sig>::Params;
  constexpr std::size_t n = std::tuple_size_v<Params>;
  static_assert(sizeof...(Keys) == count_named<Params>(std::make_index_sequence<n>{}),
                "a row names one key per named parameter, in parameter order");
  const std::string_view key_list[] = {std::string_view(keys)..., std::string_view()};
  CommandSpec spec{name,
                   runs,
                   is_built<Fn>,
                   {},
                   &invoke<Sig, Fn>,
                   &reply_shape<std::remove_cvref_t<typename Signature<Sig>::Result>>};
  std::size_t next_key = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto add = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      using R = RoleAt<Params, J>;
      if constexpr (R::listed)
        spec.args.push_back(R::spec(R::named ? key_list[next_key++] : std::string_view()));
    };
    (add(std::integral_constant<std::size_t, I>{}), ...);
    (void)add;
  }
  (std::make_index_sequence<n>{});
  return spec;
}

}  // namespace kit

// A built command: its function and its row.
template <auto Fn, class... Keys>
CommandSpec command(std::string_view name, RunsAs runs, Keys... keys) {
  return kit::row<decltype(Fn), Fn>(name, runs, keys...);
}

// A command whose call into a folder is refused at `limit` unanswered
// (CommandSpec::answer_limit).
inline CommandSpec answered_within(std::chrono::milliseconds limit, CommandSpec spec) {
  spec.answer_limit = limit;
  return spec;
}

// A command not built yet, by the parameter types its function will take.
template <class Sig, class... Keys>
CommandSpec not_built(std::string_view name, RunsAs runs, Keys... keys) {
  return kit::row<Sig, nullptr>(name, runs, keys...);
}

}  // namespace quarrow::commands
