#pragma once
// The answer of an in-app slash command: the text for the chat, whether it
// did something, and what changed so the page can follow. A side effect is
// written with its `type` first and, unlike the page's other records, its
// field keys in snake_case.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "records/record_kit.hpp"

namespace quarrow::catalog {

struct AcpSideEffect {
  struct ModelChanged {
    std::string cli_id;
    std::string model;
    bool operator==(const ModelChanged&) const = default;
  };
  struct PermissionChanged {
    std::string cli_id;
    std::string mode;
    bool operator==(const PermissionChanged&) const = default;
  };
  struct EffortChanged {
    std::string level;
    bool operator==(const EffortChanged&) const = default;
  };
  struct PlanModeToggled {
    bool active = false;
    bool operator==(const PlanModeToggled&) const = default;
  };
  struct HistoryCleared {
    bool operator==(const HistoryCleared&) const = default;
  };
  struct ContextCompacted {
    bool operator==(const ContextCompacted&) const = default;
  };
  struct ConversationRewound {
    std::uint64_t removed_turns = 0;
    bool operator==(const ConversationRewound&) const = default;
  };
  struct UiNotification {
    std::string message;
    bool operator==(const UiNotification&) const = default;
  };

  std::variant<ModelChanged, PermissionChanged, EffortChanged, PlanModeToggled, HistoryCleared,
               ContextCompacted, ConversationRewound, UiNotification>
      value;

  bool operator==(const AcpSideEffect&) const = default;
};

// The `type` of each alternative, in the variant's order.
inline constexpr std::array<std::string_view, 8> kAcpSideEffectTypes{
    "modelChanged",   "permissionChanged", "effortChanged",       "planModeToggled",
    "historyCleared", "contextCompacted",  "conversationRewound", "uiNotification"};

struct AcpCommandResult {
  bool success = false;
  std::string output;  // lines joined with "\n", none at the end
  std::vector<AcpSideEffect> side_effects;

  bool operator==(const AcpCommandResult&) const = default;
};

inline AcpCommandResult command_answer(bool success, std::string output,
                                       std::vector<AcpSideEffect> effects = {}) {
  return AcpCommandResult{success, std::move(output), std::move(effects)};
}

}  // namespace quarrow::catalog

namespace quarrow::records {

// Written only: the page never sends a side effect back.
template <>
struct Codec<catalog::AcpSideEffect> {
  static void write(JsonWriter& w, const catalog::AcpSideEffect& effect);
  static Json shape(ShapeBook& book);
};

#define QUARROW_SIDE_EFFECT_RECORD(Variant, ...)                                 \
  template <>                                                                    \
  struct Record<catalog::AcpSideEffect::Variant> {                               \
    using T = catalog::AcpSideEffect::Variant;                                   \
    static constexpr std::string_view name = "variant AcpSideEffect::" #Variant; \
    static constexpr auto fields() { return FieldList{__VA_ARGS__}; }            \
  };

QUARROW_SIDE_EFFECT_RECORD(ModelChanged, field("cli_id", &T::cli_id), field("model", &T::model))
QUARROW_SIDE_EFFECT_RECORD(PermissionChanged, field("cli_id", &T::cli_id), field("mode", &T::mode))
QUARROW_SIDE_EFFECT_RECORD(EffortChanged, field("level", &T::level))
QUARROW_SIDE_EFFECT_RECORD(PlanModeToggled, field("active", &T::active))
QUARROW_SIDE_EFFECT_RECORD(HistoryCleared)
QUARROW_SIDE_EFFECT_RECORD(ContextCompacted)
QUARROW_SIDE_EFFECT_RECORD(ConversationRewound, field("removed_turns", &T::removed_turns))
QUARROW_SIDE_EFFECT_RECORD(UiNotification, field("message", &T::message))

#undef QUARROW_SIDE_EFFECT_RECORD

template <>
struct Record<catalog::AcpCommandResult> {
  static constexpr std::string_view name = "AcpCommandResult";
  static constexpr auto fields() {
    using R = catalog::AcpCommandResult;
    return FieldList{field("success", &R::success), field("output", &R::output),
                     field("sideEffects", &R::side_effects)};
  }
};

}  // namespace quarrow::records
