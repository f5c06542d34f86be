#pragma once
// The three CLIs Quarrow drives, one row each, with what the areas below the
// drivers and the page need to tell them apart: their names, the settings
// field of their path, their words for the permission modes, the artifacts
// their jobs leave and what the page offers for each. A caller looks its CLI
// up once by id and keeps the row; the page receives the rows in its contract.

#include <array>
#include <string>
#include <string_view>

#include "records/settings_records.hpp"

namespace quarrow::records {

enum class CliKind { codex, claude, gemini };

struct CliFacts {
  std::string_view id;
  CliKind kind;
  std::string_view name;     // as a session's source is labelled
  std::string_view title;    // as the page's settings and notices name it
  std::string_view product;  // as usage statistics name the engine
  std::string CliPaths::*configured_path;
  // The argument that makes it print its version and exit.
  std::string_view version_flag;
  // Its words for the permission profiles: read-only, standard, full access.
  std::string_view reading_mode;
  std::string_view writing_mode;
  std::string_view full_access_mode;
  // Whether a resumed turn keeps the mode its session recorded.
  bool reuses_recorded_mode;
  // Whether it takes an effort level.
  bool takes_effort;
  // The kind of the artifact a review job leaves, and how sure its output is.
  std::string_view review_kind;
  std::string_view output_confidence;
  // Whether the page's workspace review ("/review") runs on it.
  bool reviews_workspace;
  // Whether its fast mode is a speed chosen from a menu (Fast or Standard)
  // rather than a switch.
  bool picks_speed;
  // Whether choosing a model goes straight on to choosing its effort.
  bool effort_follows_model;
};

inline constexpr CliFacts kCodexCli{.id = "codex",
                                    .kind = CliKind::codex,
                                    .name = "Codex",
                                    .title = "Codex",
                                    .product = "Codex CLI",
                                    .configured_path = &CliPaths::codex,
                                    .version_flag = "-V",
                                    .reading_mode = "read-only",
                                    .writing_mode = "workspace-write",
                                    .full_access_mode = "danger-full-access",
                                    .reuses_recorded_mode = false,
                                    .takes_effort = true,
                                    .review_kind = "review",
                                    .output_confidence = "high",
                                    .reviews_workspace = true,
                                    .picks_speed = true,
                                    .effort_follows_model = true};

inline constexpr CliFacts kClaudeCli{.id = "claude",
                                     .kind = CliKind::claude,
                                     .name = "Claude",
                                     .title = "Claude Code",
                                     .product = "Claude Code",
                                     .configured_path = &CliPaths::claude,
                                     .version_flag = "--version",
                                     .reading_mode = "plan",
                                     .writing_mode = "acceptEdits",
                                     .full_access_mode = "bypassPermissions",
                                     .reuses_recorded_mode = true,
                                     .takes_effort = true,
                                     .review_kind = "plan",
                                     .output_confidence = "high",
                                     .reviews_workspace = true,
                                     .picks_speed = false,
                                     .effort_follows_model = false};

inline constexpr CliFacts kGeminiCli{.id = "gemini",
                                     .kind = CliKind::gemini,
                                     .name = "Gemini",
                                     .title = "Gemini CLI",
                                     .product = "Gemini CLI",
                                     .configured_path = &CliPaths::gemini,
                                     .version_flag = "--version",
                                     .reading_mode = "plan",
                                     .writing_mode = "auto_edit",
                                     .full_access_mode = "yolo",
                                     .reuses_recorded_mode = true,
                                     .takes_effort = false,
                                     .review_kind = "ui-note",
                                     .output_confidence = "medium",
                                     .reviews_workspace = false,
                                     .picks_speed = false,
                                     .effort_follows_model = false};

// Codex first: where the three are listed or merged, it leads.
inline constexpr std::array<const CliFacts*, 3> kKnownClis{&kCodexCli, &kClaudeCli, &kGeminiCli};

// The row of `id` (compared exactly); nothing for an id no row has.
const CliFacts* find_cli_facts(std::string_view id);

// The row of `id`, or Codex's for an id no row has, where one must be chosen.
const CliFacts& cli_facts_or_fallback(std::string_view id);

}  // namespace quarrow::records
