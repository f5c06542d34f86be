/*
 * Builds the ssh command lines that reach a remote host, along with the local files and quoting
 * they depend on. build_ssh_command gathers options, timeouts, a checked destination and one
 * quoted remote argument into a LaunchSpec, and the interactive variant inserts one more option
 * into that result. Password logins need a script on disk, so add_ssh_connection_options goes
 * through ensure_askpass_script to private_temp_dir. The folder is shared by the whole process
 * through one mutex-guarded holder, whose flock tells the start-up sweep of other processes that
 * it is in use. The shell snippets that read $REMOTE_SHELL must come after the text of
 * remote_shell_selector.
 */
#include "process/ssh_command.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/ascii_text.hpp"
#include "platform/unique_fd.hpp"
#include "process/host_runs.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::process {

namespace {

using records::trim_unicode_whitespace;

// An empty HOME or an empty account folder counts as missing, so the result is never empty and a
// path can be appended to it.
std::string home_folder() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return ".";
}

constexpr std::string_view kAskpassName = "quarrow-ssh-askpass";

// Answers only prompts that contain "password" in any letter case. Other questions, such as a host
// key confirmation or a key passphrase, get exit 1 and no output. The password comes from the
// environment, so the file itself holds no secret.
constexpr std::string_view kAskpassBody =
    "#!/bin/sh\n"
    "case \"$1\" in\n"
    "  *[Pp][Aa][Ss][Ss][Ww][Oo][Rr][Dd]*) printf '%s\\n' \"$QUARROW_SSH_PASSWORD\" ;;\n"
    "  *) exit 1 ;;\n"
    "esac\n";

// Regular, ours, not writable by group or others.
bool safe_file(const struct stat& st) {
  // Expects the result of lstat: a symbolic link then fails S_ISREG instead of being judged by its
  // target.
  return S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// O_NOFOLLOW makes the open fail on a symbolic link, and reading stops once more bytes than `want`
// holds have arrived, so a huge file is not loaded whole.
bool content_is(const std::string& path, std::string_view want) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return false;
  std::string got;
  char buf[1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    if (got.size() > want.size()) return false;
  }
  return got == want;
}

}  // namespace

// With HOME=/home/a, "~/.ssh/key" loses its first two characters and becomes "/home/a/.ssh/key".
// The "~name/..." form is not expanded and comes back as it is, only trimmed.
std::optional<std::string> expand_tilde_path(std::string_view path) {
  const std::string t = trim_unicode_whitespace(path);
  if (t.empty()) return std::nullopt;
  if (t == "~") return home_folder();
  if (t.rfind("~/", 0) == 0) return home_folder() + "/" + t.substr(2);
  return t;
}

namespace {

// Shared by make_private_dir and the sweep, which recognises folders by this prefix and a total
// name length of 8 + 6 = 14; both sides must change together.
constexpr std::string_view kPrivatePrefix = "quarrow-";
constexpr std::size_t kPrivateSuffixLength = 6;  // mkdtemp's "XXXXXX"
constexpr const char* kOwnerFile = ".owner";
// A folder whose owner never wrote its id: left alone this long.
constexpr auto kUnclaimedAge = std::chrono::minutes(1);

std::string temp_base() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

// Set under the holder's mutex, read by the quick_exit handler, which must not
// wait for a lock.
char g_quick_exit_path[4096];

// The folder goes away with the process. A process that is killed keeps its
// lock only until it is gone; the next start finds the lock free.
struct PrivateDir {
  std::mutex m;
  std::string path;
  UniqueFd owner;  // holds the lock that says the folder is in use
  // The members are destroyed after this body, so the lock in `owner` is still held while the
  // folder is being removed.
  ~PrivateDir() {
    if (!path.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }
};

PrivateDir& private_dir_holder() {
  static PrivateDir holder;
  return holder;
}

// quick_exit runs no static destructors, so ~PrivateDir does not get its turn there; this handler
// does the removal from the copied path instead. An empty buffer means no folder was recorded.
void remove_at_quick_exit() {
  if (g_quick_exit_path[0] == '\0') return;
  std::error_code ec;
  std::filesystem::remove_all(g_quick_exit_path, ec);
}

// Makes the folder and takes its lock; the id written last tells a later
// sweeper that the lock was taken.
Expected<std::string> make_private_dir(UniqueFd& owner) {
  // mkdtemp replaces the X characters in place, so after the call `tmpl` is the real folder name.
  std::string tmpl = temp_base() + "/" + std::string(kPrivatePrefix) + std::string(kPrivateSuffixLength, 'X');
  if (!::mkdtemp(tmpl.data())) return Error{os_error_text(errno)};
  UniqueFd fd(
      ::open((tmpl + "/" + kOwnerFile).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const std::string id = std::to_string(::getpid()) + "\n";
  // The lock has to come before the write: an id without a lock would let a sweep in another
  // process take the free lock, see the folder as claimed and delete it while it is in use.
  if (!fd || ::flock(fd.get(), LOCK_EX) != 0 || ::write(fd.get(), id.data(), id.size()) < 0) {
    // Saved first because remove_all may overwrite errno.
    const int e = errno;
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return Error{os_error_text(e)};
  }
  // Closing the descriptor would release the flock, so it moves to the caller, which keeps it as
  // long as the folder is used.
  owner = std::move(fd);
  return tmpl;
}

}  // namespace

// Makes the folder on the first call and hands out the same path afterwards, checking it again
// each time. The mutex is held throughout, so two threads cannot create two folders.
Expected<std::string> private_temp_dir() {
  PrivateDir& holder = private_dir_holder();
  std::lock_guard<std::mutex> l(holder.m);
  std::string& dir = holder.path;
  if (!dir.empty()) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 0777) == 0700) {
      return dir;
    }
    dir.clear();  // removed or tampered with: make a new one
    holder.owner.reset();
  }
  auto made = make_private_dir(holder.owner);
  if (!made.ok()) return made;
  dir = *made;
  // The terminating zero must fit too, so the longest recorded path has 4095 characters. A longer
  // one is not recorded, and quick_exit then leaves that folder for a later sweep.
  if (dir.size() < sizeof g_quick_exit_path) {
    // A function-local static registers the handler once, even when the folder is made again.
    static const bool registered = std::at_quick_exit(remove_at_quick_exit) == 0;
    (void)registered;
    std::memcpy(g_quick_exit_path, dir.c_str(), dir.size() + 1);
  }
  return dir;
}

// Judges each candidate by name, type, owner and mode before touching its lock file. The lock
// taken here stays held until the end of the round, so it covers the removal.
void remove_stale_private_dirs() {
  // Copied in a short locked block, so the scan does not hold up callers of private_temp_dir.
  std::string own;
  {
    PrivateDir& holder = private_dir_holder();
    std::lock_guard<std::mutex> l(holder.m);
    own = holder.path;
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(temp_base(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != kPrivatePrefix.size() + kPrivateSuffixLength || name.rfind(kPrivatePrefix, 0) != 0)
      continue;
    const std::string path = entry.path().string();
    struct stat st {};
    if (path == own || ::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0777) != 0700) {
      continue;
    }
    // Only a folder with our lock file, whose lock nobody holds, is left over.
    UniqueFd owner(::open((path + "/" + kOwnerFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!owner || ::flock(owner.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat owner_st {};
    char id[32];
    // Any byte counts as a claim; the id is not parsed or compared with running processes.
    const bool claimed = ::read(owner.get(), id, sizeof id) > 0;
    // Covers an owner caught between creating the file and locking it: an empty file 20 seconds
    // old is skipped, one 61 seconds old is taken as abandoned.
    const bool old =
        ::fstat(owner.get(), &owner_st) == 0 &&
        std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(owner_st.st_mtime) >
            kUnclaimedAge;
    if (!claimed && !old) continue;  // its owner may be about to write its id
    std::error_code removed;
    std::filesystem::remove_all(path, removed);
  }
}

std::string_view askpass_script_body() { return kAskpassBody; }

// Uses the existing script when owner, mode and content all fit, creates it when absent, and
// otherwise replaces it by a temp file and rename.
Expected<std::string> ensure_askpass_script() {
  auto folder = private_temp_dir();
  if (!folder.ok()) return Error{folder.error()};
  const std::string path = *folder + "/" + std::string(kAskpassName);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (safe_file(st) && (st.st_mode & 0100) && content_is(path, kAskpassBody)) return path;
    // Different or unsafe: replaced whole below.
  } else if (errno == ENOENT) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (fd) {
      if (auto s = write_all(fd.get(), kAskpassBody); !s.ok()) return Error{s.error()};
      return path;
    }
    // EEXIST means someone created the script after the lstat above; the replacement below handles
    // that case as well.
    if (errno != EEXIST) return Error{os_error_text(errno)};
  } else {
    return Error{os_error_text(errno)};
  }
  // Placed in the same folder so that rename stays on one file system and swaps the script in one
  // step.
  std::string temp = *folder + "/." + std::string(kAskpassName) + "-XXXXXX";
  UniqueFd fd(::mkstemp(temp.data()));
  if (!fd) return Error{os_error_text(errno)};
  auto cleanup = [&] { ::unlink(temp.c_str()); };
  // mkstemp creates the file with mode 0600, and ssh needs the execute bit to run it.
  if (::fchmod(fd.get(), 0700) != 0) {
    const int e = errno;
    cleanup();
    return Error{os_error_text(e)};
  }
  if (auto s = write_all(fd.get(), kAskpassBody); !s.ok()) {
    cleanup();
    return Error{s.error()};
  }
  // Closed before the rename, since executing a file that is still open for writing can fail with
  // ETXTBSY.
  fd.reset();
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    cleanup();
    return Error{os_error_text(e)};
  }
  if (::lstat(path.c_str(), &st) != 0 || !safe_file(st)) return Error{"SSH askpass 脚本不安全，不能使用。"};
  return path;
}

// A leading "-" would make ssh read the value as an option. An empty value passes, so a caller
// that needs one has to check for that itself.
Status check_ssh_word(std::string_view value, std::string_view what) {
  bool bad = !value.empty() && value.front() == '-';
  for (unsigned char c : value) {
    if (c <= 0x20 || c == 0x7F) bad = true;
  }
  // Unicode white space (NBSP and the like) counts too.
  if (records::trim_unicode_whitespace(value).size() != value.size()) bad = true;
  if (bad) {
    return Error{std::string(what) +
                 " must not begin with \"-\" or contain white space or control characters."};
  }
  return {};
}

// On an error `command` may already hold some of the options, so the caller must drop it, as
// build_ssh_command does.
Status add_ssh_connection_options(LaunchSpec& command, const SshConnectionConfig& c) {
  if (c.auth_mode == "password") {
    // Turns key logins off and allows a single prompt, so a wrong password fails at once instead
    // of running the askpass script again.
    for (const char* a :
         {"-o", "BatchMode=no", "-o", "PreferredAuthentications=password,keyboard-interactive", "-o",
          "PubkeyAuthentication=no", "-o", "NumberOfPasswordPrompts=1"}) {
      command.args.emplace_back(a);
    }
    if (c.password.empty()) return Error{"SSH password is required for password auth mode."};
    auto script = ensure_askpass_script();
    if (!script.ok()) return Error{script.error()};
    command.env["SSH_ASKPASS"] = *script;
    // "force" makes ssh use the script even when it has a terminal. DISPLAY is set because an ssh
    // that does not know this variable uses askpass only when DISPLAY exists.
    command.env["SSH_ASKPASS_REQUIRE"] = "force";
    command.env["DISPLAY"] = "quarrow";
    command.env["QUARROW_SSH_PASSWORD"] = c.password;
  } else {
    // Without a password to give, ssh must fail rather than stop at a prompt.
    command.args.insert(command.args.end(), {"-o", "BatchMode=yes"});
  }
  // Port 0 means not set and leaves the choice to ssh and its configuration.
  if (c.port != 0) command.args.insert(command.args.end(), {"-p", std::to_string(c.port)});
  const std::string jump = trim_unicode_whitespace(c.proxy_jump);
  if (!jump.empty()) {
    if (auto s = check_ssh_word(jump, "SSH jump host"); !s.ok()) return s;
    command.args.insert(command.args.end(), {"-J", jump});
  }
  if (c.auth_mode == "identityFile") {
    if (auto key = expand_tilde_path(c.identity_file)) command.args.insert(command.args.end(), {"-i", *key});
  }
  return {};
}

Expected<std::string> ssh_destination(const SshConnectionConfig& c) {
  const std::string user = trim_unicode_whitespace(c.username);
  const std::string host = trim_unicode_whitespace(c.host);
  if (auto s = check_ssh_word(user, "SSH username"); !s.ok()) return Error{s.error()};
  if (auto s = check_ssh_word(host, "SSH host"); !s.ok()) return Error{s.error()};
  if (user.find('@') != std::string::npos) return Error{"SSH 用户名不能包含 \"@\"。"};
  return user + "@" + host;
}

// Closes the quote, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string sh_single_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

// A blank name or "bash" means the account's own $SHELL, with bash only as the fallback; another
// name is used as given. The lookup then turns a name without a slash into a path, and leaves it
// unchanged when command -v finds nothing.
std::string remote_shell_selector(std::string_view remote_shell) {
  std::string name = trim_unicode_whitespace(remote_shell);
  if (name.empty()) name = "bash";
  const std::string lower = ascii_lower(name);
  const std::string lookup =
      "; case \"$REMOTE_SHELL\" in */*) : ;; *) if command -v \"$REMOTE_SHELL\" >/dev/null 2>&1; then "
      "REMOTE_SHELL=$(command -v \"$REMOTE_SHELL\"); fi ;; esac";
  if (lower == "bash") {
    return "REMOTE_SHELL=${SHELL:-}; if [ -z \"$REMOTE_SHELL\" ]; then REMOTE_SHELL=" +
           sh_single_quote(name) + "; fi" + lookup;
  }
  return "REMOTE_SHELL=" + sh_single_quote(name) + lookup;
}

// The script is printf's argument, not its format, so a "%" in it stays literal.
std::string remote_command_argument(const RemoteScript& script) {
  const std::string& full = script.text();
  std::string escaped;
  escaped.reserve(full.size() + full.size() / 8);
  for (unsigned char c : full) {
    // Only what a login shell might still read inside single quotes: the quote
    // itself, backslashes (fish), line feeds and other controls (tcsh), "!" (csh).
    const bool special = c < 0x20 || c == 0x7F || c == '\'' || c == '\\' || c == '!';
    if (special) {
      char buf[8];
      // Special bytes are at most 0x7F, so three octal digits suffice: a line feed becomes \0012
      // and a quote \0047. That is five characters and the zero, within the buffer of 8.
      std::snprintf(buf, sizeof buf, "\\0%03o", c);
      escaped += buf;
    } else {
      escaped.push_back(static_cast<char>(c));
    }
  }
  // printf %b turns the escapes back; eval runs the script in this sh, which
  // reads no start-up file.
  return "sh -c " + sh_single_quote("eval \"$(printf %b '" + escaped + "')\"");
}

std::string exec_remote_login_shell() {
  return "case \"${REMOTE_SHELL##*/}\" in tcsh|csh) " + exec_owned_on_host("\"$REMOTE_SHELL\" -l") +
         " ;; *) " + exec_owned_on_host("\"$REMOTE_SHELL\" -il") + " ;; esac";
}

std::string exec_remote_shell_command(std::string_view command) {
  return exec_owned_on_host("\"$REMOTE_SHELL\" -c " + sh_single_quote(command));
}

Expected<LaunchSpec> build_interactive_ssh_command(const SshConnectionConfig& connection,
                                                   const RemoteScript& script) {
  auto spec = build_ssh_command(connection, script, true);
  if (!spec.ok()) return spec;
  // Position 1 is right behind "-tt", which build_ssh_command puts first because force_tty is true
  // here.
  spec->args.insert(spec->args.begin() + 1, {"-o", "LogLevel=ERROR"});
  return spec;
}

// Any failed check returns its error before a usable command exists. With the header's values, ssh
// drops a silent host after about 5 * 3 = 15 seconds.
Expected<LaunchSpec> build_ssh_command(const SshConnectionConfig& connection, const RemoteScript& script,
                                       bool force_tty) {
  LaunchSpec spec;
  spec.program = "ssh";
  if (force_tty) spec.args.emplace_back("-tt");
  if (auto s = add_ssh_connection_options(spec, connection); !s.ok()) return Error{s.error()};
  // A host that accepts and then says nothing ends the run, as one that never answers does.
  spec.args.insert(spec.args.end(), {"-o", "ConnectTimeout=" + std::to_string(kSshConnectTimeoutSeconds),
                                     "-o", "ServerAliveInterval=" + std::to_string(kSshAliveIntervalSeconds),
                                     "-o", "ServerAliveCountMax=" + std::to_string(kSshAliveCountMax)});
  auto destination = ssh_destination(connection);
  if (!destination.ok()) return Error{destination.error()};
  // Ends the options, so ssh cannot take the destination for one.
  spec.args.emplace_back("--");
  spec.args.push_back(*destination);
  spec.args.push_back(remote_command_argument(script));
  return spec;
}

}  // namespace quarrow::process
