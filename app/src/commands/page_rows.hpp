#pragma once
// The rows the page branches on besides the commands, as the description
// carries them: each CLI's facts joined with its driver's, and every
// setting's default.

#include <span>

#include "records/cli_facts.hpp"
#include "records/json_text.hpp"

namespace quarrow::commands {

// One object per row, in the rows' order: {"id", "kind", "name", "title",
// "product", the permission words, the page's facts, "transportKind",
// "readsGoalCommand"}. Without rows: the known CLIs.
nlohmann::ordered_json cli_rows_json(std::span<const records::CliFacts* const> rows = {});

// A fresh settings file's record, as the page receives settings.
records::Json settings_defaults_json();

}  // namespace quarrow::commands
