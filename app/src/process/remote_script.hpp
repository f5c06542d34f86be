#pragma once
// What a remote script runs in. A host's shell files are read by the host's
// own login shell alone, once per connection (remote_environment.hpp); every
// script then runs in a plain sh with the environment that shell exported, so
// no file written for bash, zsh or fish is ever read in another grammar.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/expected.hpp"

namespace quarrow::process {

// The variables the host's login shell exports, as its probe read them; only
// read_exported_environment makes one.
class RemoteEnvironment {
 public:
  const std::vector<std::pair<std::string, std::string>>& exported() const { return exported_; }
  // The value of `name`, or nothing.
  const std::string* find(std::string_view name) const;

 private:
  RemoteEnvironment() = default;
  friend Expected<RemoteEnvironment> read_exported_environment(std::string_view text);
  std::vector<std::pair<std::string, std::string>> exported_;
};

// Reads `export -p` of a POSIX sh (NAME='v', NAME="v", `declare -x` too).
// Variables of the probe's own session (its directory, its terminal, its ssh
// connection) are left out: a later run has its own.
Expected<RemoteEnvironment> read_exported_environment(std::string_view text);

// The body of a remote script and what it runs in; build_ssh_command takes
// nothing else, so no remote run starts without the host's environment.
class RemoteScript {
 public:
  // `body` after the exports of `environment` and the lookup functions.
  static RemoteScript in(const RemoteEnvironment& environment, std::string_view body);
  // `body` that ends in the user's own interactive login shell (a terminal),
  // which reads its files itself.
  static RemoteScript own_login_shell(std::string_view body);
  // The environment probe's own script, which has no environment yet.
  static RemoteScript environment_probe(std::string_view body);

  const std::string& text() const { return text_; }

 private:
  explicit RemoteScript(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace quarrow::process
