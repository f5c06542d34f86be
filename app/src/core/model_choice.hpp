#pragma once

#include <string>
#include <string_view>

#include "core/app_store_parts.hpp"

namespace quarrow::core {

// The model a run of `cli_id` asks its CLI for, or null for the CLI's own
// default. "default" is the model picker's name for that default, so it is
// never passed on as a model: a CLI would take it for a model's name.
const std::string* chosen_model(const AcpSession& session, std::string_view cli_id);

// True when the text names no model of its own but the CLI's default.
bool means_cli_default(std::string_view model);

// True when the run asks for the CLI's default outright: then not even the
// model of the tab's previous session is passed on.
bool picks_cli_default(const AcpSession& session, std::string_view cli_id);

}  // namespace quarrow::core
