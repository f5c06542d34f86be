#pragma once
// The contract between the native side and the page: every command the page
// may call (the core's table and the shell's own), with the shapes of its
// arguments, its answer and the records they hold, and the TypeScript the page
// is type-checked against, made from that description.

#include <string>

#include "records/json_fwd.hpp"

namespace quarrow::shell {

// The description `quarrow-invoke --describe` prints.
std::string page_contract_json();

// web/src/lib/bridge/contract.gen.ts from a parsed description: one interface
// per record (the form the native side writes; a record the page also sends
// gets a second one, "<Name>Input", where what a reader accepts differs), the
// argument and answer types of each command, and each command's keys; then,
// where the description has them, the CLI rows (`CliId` and `CliKind` as
// unions, `CliRow`, `cliRows`) and `settingsDefaults`, typed as `AppSettings`.
std::string page_contract_typescript(const records::Json& contract);

}  // namespace quarrow::shell
