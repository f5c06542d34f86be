#pragma once
// A data folder is used only when it is this user's and no one else can
// write it, its files and its socket too, as ssh treats its own folder: what
// another user could have written there (a settings file naming a program as
// a CLI, a socket that takes the commands) is never read, run or answered.

#include <sys/types.h>

#include <string>

#include "platform/expected.hpp"

namespace quarrow::shell {

// Success, or a sentence in Chinese and English naming what was refused
// (the folder, one of its entries or a folder above it), its owner and its
// mode. A folder above may be root's, or shared when it is sticky (/tmp).
// Entries are read one level deep: a folder of its own among them is held to
// the same rule, and only such a folder could hold more.
Status require_own_data_folder(const std::string& data_dir);

// "name (uid N)", or "uid N" for an id no account has.
std::string account_text(uid_t uid);

}  // namespace quarrow::shell
