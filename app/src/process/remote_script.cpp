#include "process/remote_script.hpp"

#include <array>

#include "process/ssh_command.hpp"

namespace quarrow::process {

namespace {

bool name_char(char c, bool first) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (!first && c >= '0' && c <= '9');
}

// The probe's session's own: a later run has its own directory, terminal and
// connection, and a stale agent socket would send ssh-agent requests nowhere.
bool session_only(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kNames = {
      "PWD",  "OLDPWD",    "SHLVL", "_",       "TERM",     "COLUMNS",    "LINES",
      "TMUX", "TMUX_PANE", "STY",   "DISPLAY", "WINDOWID", "MOTD_SHOWN", "PROMPT_COMMAND"};
  for (auto n : kNames)
    if (name == n) return true;
  return name.rfind("SSH_", 0) == 0 || name.rfind("XDG_SESSION_", 0) == 0;
}

// One shell word as `export -p` writes it: single-quoted runs, double-quoted
// runs with their backslashes, and plain characters, up to a blank or a line end.
std::string read_word(std::string_view text, std::size_t& at) {
  std::string out;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '\n' || c == ' ' || c == '\t') break;
    if (c == '\'') {
      const auto end = text.find('\'', at + 1);
      const auto stop = end == std::string_view::npos ? text.size() : end;
      out.append(text.substr(at + 1, stop - at - 1));
      at = stop == text.size() ? stop : stop + 1;
    } else if (c == '"') {
      ++at;
      while (at < text.size() && text[at] != '"') {
        if (text[at] == '\\' && at + 1 < text.size() &&
            std::string_view("$`\"\\\n").find(text[at + 1]) != std::string_view::npos) {
          if (text[at + 1] != '\n') out.push_back(text[at + 1]);
          at += 2;
          continue;
        }
        out.push_back(text[at++]);
      }
      if (at < text.size()) ++at;
    } else if (c == '\\' && at + 1 < text.size()) {
      out.push_back(text[at + 1]);
      at += 2;
    } else {
      out.push_back(c);
      ++at;
    }
  }
  return out;
}

// Lookups where installers put CLIs that the user's shell may not name: after
// the shell's own PATH, so what the user's shell finds first still wins.
constexpr std::string_view kLookup[] = {
    "append_path() { [ -d \"$1\" ] && PATH=\"$PATH:$1\"; }",
    "add_lookup_dirs() { append_path \"$HOME/.local/bin\"; append_path \"$HOME/.npm-global/bin\"; "
    "append_path \"$HOME/bin\"; export PATH; hash -r 2>/dev/null || true; }",
    "resolve_remote_command() { if command -v \"$1\" >/dev/null 2>&1; then command -v \"$1\"; return 0; fi; "
    "for candidate_dir in \"$HOME/.cargo/bin\" \"$HOME/.volta/bin\" \"$HOME/.asdf/shims\" "
    "\"$HOME/.local/share/mise/shims\" \"$HOME/.mise/shims\" \"$HOME/Library/pnpm\" \"$HOME/.pnpm\" "
    "\"$HOME\"/.nvm/versions/node/*/bin \"$HOME\"/.fnm/node-versions/*/installation/bin; do "
    "if [ -x \"$candidate_dir/$1\" ]; then printf '%s\\n' \"$candidate_dir/$1\"; return 0; fi; done; return "
    "1; }",
};

std::string with_lookup(std::string text, std::string_view body) {
  for (auto line : kLookup) {
    text.append(line);
    text.append("; ");
  }
  text.append(body);
  return text;
}

}  // namespace

const std::string* RemoteEnvironment::find(std::string_view name) const {
  for (const auto& [n, v] : exported_)
    if (n == name) return &v;
  return nullptr;
}

Expected<RemoteEnvironment> read_exported_environment(std::string_view text) {
  RemoteEnvironment env;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '\n' || text[at] == ' ' || text[at] == '\r') {
      ++at;
      continue;
    }
    for (std::string_view lead : {std::string_view("export "), std::string_view("declare -x ")})
      if (text.substr(at, lead.size()) == lead) at += lead.size();
    const std::size_t name_start = at;
    while (at < text.size() && name_char(text[at], at == name_start)) ++at;
    const std::string name(text.substr(name_start, at - name_start));
    if (name.empty() || at >= text.size() || text[at] != '=') {
      // Exported without a value, or no assignment at all: nothing to carry.
      const auto nl = text.find('\n', at);
      at = nl == std::string_view::npos ? text.size() : nl + 1;
      continue;
    }
    ++at;
    std::string value = read_word(text, at);
    if (!session_only(name)) env.exported_.emplace_back(name, std::move(value));
  }
  if (!env.find("PATH")) return Error{"登录 shell 导出的环境里没有 PATH。"};
  return env;
}

RemoteScript RemoteScript::in(const RemoteEnvironment& environment, std::string_view body) {
  std::string text;
  for (const auto& [name, value] : environment.exported())
    text += "export " + name + "=" + sh_single_quote(value) + "; ";
  return RemoteScript(with_lookup(std::move(text), "add_lookup_dirs; " + std::string(body)));
}

RemoteScript RemoteScript::own_login_shell(std::string_view body) { return RemoteScript(std::string(body)); }

RemoteScript RemoteScript::environment_probe(std::string_view body) {
  return RemoteScript(with_lookup({}, body));
}

}  // namespace quarrow::process
