/*
 * Checks how a connection config turns into ssh arguments and environment, how a program and its
 * folder turn into a quoted remote script, and how a workspace id resolves to a local or remote
 * target. No server is contacted here. Argument lists and script texts are compared as strings,
 * and where the effect matters the text is handed to local shells, to python or to the askpass
 * script as real child processes. Two tests swap HOME or PATH through ScopedEnv for their own
 * duration, because the children inherit this process's environment.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "peers/test_run_bounds.hpp"
#include "process/remote_environment.hpp"
#include "process/ssh_command.hpp"
#include "process/workspace_target.hpp"
#include "support/temp_dir.hpp"

using namespace quarrow::process;

namespace {

SshConnectionConfig endpoint(std::string auth = "agent") {
  SshConnectionConfig e;
  e.host = " example.test ";
  e.username = " dev ";
  e.auth_mode = std::move(auth);
  return e;
}

// Returns only the argument list; `out` also hands back the whole spec for checks on its
// environment. A failure is recorded with EXPECT, so the caller goes on and compares whatever
// arguments were added.
std::vector<std::string> options_of(const SshConnectionConfig& e, LaunchSpec* out = nullptr) {
  LaunchSpec spec;
  auto s = add_ssh_connection_options(spec, e);
  EXPECT_TRUE(s.ok()) << s.error();
  if (out) *out = spec;
  return spec.args;
}

using Args = std::vector<std::string>;

// Keeps the account's slow profile files and tool shims out of these runs.
struct ScopedEnv {
  std::string name, old;
  // Tells an unset variable from one set to the empty string, so the destructor can unset it again
  // instead of leaving it empty.
  bool had;
  ScopedEnv(const char* n, const std::string& value) : name(n), had(std::getenv(n) != nullptr) {
    // Copied before setenv runs, because setenv may invalidate the pointer getenv returned.
    if (had) old = std::getenv(n);
    ::setenv(n, value.c_str(), 1);
  }
  ~ScopedEnv() { had ? (void)::setenv(name.c_str(), old.c_str(), 1) : (void)::unsetenv(name.c_str()); }
};

}  // namespace

TEST(SshCommand, OptionsFollowTheConnection) {
  // The tilde rows are expected to expand to the HOME this process really has, so they hold on any
  // account.
  const std::string home = std::getenv("HOME");
  struct Case {
    const char* name;
    SshConnectionConfig e;
    Args want;
  };
  // Takes the config by value, so each table row changes its own copy.
  auto with = [](SshConnectionConfig e, auto change) {
    change(e);
    return e;
  };
  // Each row gives the complete list, so an extra option fails as surely as a missing one. Port 0
  // adds no "-p", while 22 is written out although it is ssh's default. A jump host of blanks
  // counts as none. Key paths are trimmed first, then only "~" and "~/" expand; "~\id" goes
  // through as it stands.
  const Case cases[] = {
      {"other-case Password is the agent mode",
       with(endpoint("Password"), [](auto& e) { e.password = "x"; }),
       {"-o", "BatchMode=yes"}},
      {"port 22 and a trimmed jump host",
       with(endpoint(),
            [](auto& e) {
              e.port = 22;
              e.proxy_jump = "  jump.test ";
            }),
       {"-o", "BatchMode=yes", "-p", "22", "-J", "jump.test"}},
      {"blank jump host, port 0",
       with(endpoint(), [](auto& e) { e.proxy_jump = "   "; }),
       {"-o", "BatchMode=yes"}},
      {"tilde alone",
       with(endpoint("identityFile"), [](auto& e) { e.identity_file = "~"; }),
       {"-o", "BatchMode=yes", "-i", home}},
      {"tilde slash",
       with(endpoint("identityFile"), [](auto& e) { e.identity_file = " ~/.ssh/id "; }),
       {"-o", "BatchMode=yes", "-i", home + "/.ssh/id"}},
      {"tilde backslash stays",
       with(endpoint("identityFile"), [](auto& e) { e.identity_file = "~\\id"; }),
       {"-o", "BatchMode=yes", "-i", "~\\id"}},
      {"agent mode ignores the key",
       with(endpoint("agent"), [](auto& e) { e.identity_file = "/k"; }),
       {"-o", "BatchMode=yes"}},
  };
  for (const auto& c : cases) EXPECT_EQ(options_of(c.e), c.want) << c.name;

  LaunchSpec spec;
  auto pw = endpoint("password");
  pw.password = " secret ";
  // BatchMode must be off, or ssh would never ask for the password. With one prompt allowed, a
  // wrong password fails at once instead of askpass giving the same answer again.
  EXPECT_EQ(options_of(pw, &spec),
            (Args{"-o", "BatchMode=no", "-o", "PreferredAuthentications=password,keyboard-interactive", "-o",
                  "PubkeyAuthentication=no", "-o", "NumberOfPasswordPrompts=1"}));
  EXPECT_EQ(spec.env["QUARROW_SSH_PASSWORD"], " secret ") << "passed unchanged, only in the environment";
  // "force" makes ssh call the askpass program even when it has a terminal. Clients that do not
  // know this variable use askpass only when DISPLAY is set, hence the next check.
  EXPECT_EQ(spec.env["SSH_ASKPASS_REQUIRE"], "force");
  EXPECT_EQ(spec.env["DISPLAY"], "quarrow");
  // Other users can read a process's arguments in the process list, so the password may not appear
  // in any of them.
  for (const auto& a : spec.args) EXPECT_EQ(a.find("secret"), std::string::npos);

  LaunchSpec none;
  auto no_password = add_ssh_connection_options(none, endpoint("password"));
  EXPECT_EQ(no_password.error(), "SSH password is required for password auth mode.");
}

TEST(SshCommand, DestinationValuesThatLookLikeOptionsAreRefused) {
  // `error` is only the start of the expected message. One message covers a leading dash and white
  // space alike, so "exa mple" and "de\tv" expect the same text as the dash rows.
  struct Case {
    const char* host;
    const char* user;
    const char* jump;
    const char* error;
  } cases[] = {
      {"-oProxyCommand=touch /tmp/x", "dev", "", "SSH host must not begin with \"-\""},
      {"example.test", "-lroot", "", "SSH username must not begin with \"-\""},
      {"exa mple", "dev", "", "SSH host must not begin with \"-\""},
      {"example.test", "de\tv", "", "SSH username must not begin"},
      {"example.test", "dev", "-oProxyCommand=x", "SSH jump host must not begin"},
      {"example.test", "dev", "a b", "SSH jump host must not begin"},
      {"example.test", "a@b", "", "SSH 用户名不能包含 \"@\"。"},
  };
  for (const auto& c : cases) {
    SshConnectionConfig e;
    e.host = c.host;
    e.username = c.user;
    e.proxy_jump = c.jump;
    auto built = build_ssh_command(e, RemoteScript::own_login_shell("true"), false);
    ASSERT_FALSE(built.ok()) << c.host << " " << c.user;
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(built.error().rfind(c.error, 0), 0u) << built.error();
  }
  auto ok = build_ssh_command(endpoint(), RemoteScript::own_login_shell("true"), true);
  ASSERT_TRUE(ok.ok());
  // Eleven fixed arguments plus the remote command as a single twelfth. The size is asserted first
  // because the checks below index up to 11.
  ASSERT_EQ(ok->args.size(), 12u);
  // "--" ends option parsing, so ssh cannot take the destination for an option. An interval of 5
  // seconds with a count of 3 makes ssh give up about 15 seconds after the host falls silent.
  EXPECT_EQ((Args{ok->args.begin(), ok->args.begin() + 11}),
            (Args{"-tt", "-o", "BatchMode=yes", "-o", "ConnectTimeout=10", "-o", "ServerAliveInterval=5",
                  "-o", "ServerAliveCountMax=3", "--", "dev@example.test"}));
  EXPECT_EQ(ok->args[11].rfind("sh -c '", 0), 0u);
}

TEST(SshCommand, QuotingAndShellSelection) {
  EXPECT_EQ(sh_single_quote(""), "''");
  // A quote cannot be escaped inside single quotes, so it's becomes 'it' + \' + 's': close,
  // escaped quote, open again.
  EXPECT_EQ(sh_single_quote("it's"), "'it'\\''s'");
  // A blank choice takes the host's $SHELL and falls back to bash. A value without a slash is then
  // resolved through command -v; one with a slash is left alone.
  EXPECT_EQ(remote_shell_selector("  "),
            "REMOTE_SHELL=${SHELL:-}; if [ -z \"$REMOTE_SHELL\" ]; then REMOTE_SHELL='bash'; fi; case "
            "\"$REMOTE_SHELL\" in */*) : ;; *) if command -v \"$REMOTE_SHELL\" >/dev/null 2>&1; then "
            "REMOTE_SHELL=$(command -v \"$REMOTE_SHELL\"); fi ;; esac");
  // Choosing bash in any case of letters acts like the blank choice: the name is only the fallback
  // after $SHELL. Other shells, as in the next two checks, are assigned outright.
  EXPECT_NE(remote_shell_selector("BASH").find("then REMOTE_SHELL='BASH'; fi"), std::string::npos);
  EXPECT_EQ(remote_shell_selector(" /usr/bin/fish ").rfind("REMOTE_SHELL='/usr/bin/fish'; case", 0), 0u);
  EXPECT_EQ(remote_shell_selector("zsh").rfind("REMOTE_SHELL='zsh'; case", 0), 0u);

  // The program is looked up on the host and runs there as an owned tree, or
  // plainly where the host has no python3.
  const std::string script = remote_program_script("/home/dev/app", "codex", {"app-server"});
  // The lookup comes before the cd, and a missing program ends with 127, the shells' own status
  // for "command not found". The && after cd keeps the program from running in the wrong folder
  // when the cd fails.
  EXPECT_EQ(script.rfind(
                "REMOTE_COMMAND=$(resolve_remote_command 'codex') || { printf '%s\\n' 'Command not found in "
                "remote PATH: codex' >&2; exit 127; }; cd '/home/dev/app' && { if command -v python3",
                0),
            0u)
      << script;
  // The branch without python3 execs the program, so it replaces the sh and its exit status is the
  // one reported.
  const std::string plain = "; fi; exec \"$REMOTE_COMMAND\" 'app-server'; }";
  EXPECT_EQ(script.substr(script.size() - plain.size()), plain);
  // A program given with a slash is assigned directly, with no lookup and no 127 branch.
  EXPECT_EQ(
      remote_program_script("/w", "/usr/bin/git", {}).rfind("REMOTE_COMMAND='/usr/bin/git'; cd '/w' && ", 0),
      0u);

  // The login shell, whichever it is, only unquotes the argument; one plain sh
  // runs the script with the exported environment and reads no start-up file.
  quarrow_test::TempDir home("quarrow-ssh-home");
  // Any shell that reads one of these files prints a line, which breaks the exact comparison with
  // `want` below.
  for (const char* file : {".profile", ".bash_profile", ".bashrc", ".zprofile", ".zshrc", ".login"})
    std::ofstream(home.file(file)) << "echo read " << file << "\nplugins=(git)\n";
  ScopedEnv home_env("HOME", home.path());
  auto env = read_exported_environment("export PATH='/usr/bin:/bin'\nexport Q_ODD='x'\\''y \"$z\"'\n");
  ASSERT_TRUE(env.ok()) << env.error();
  // Gathers what shells treat differently: a quote and $z inside a variable's value, doubled
  // backslashes, "!" (history in csh), backticks, a percent sign and a line break.
  const std::string tricky = "printf '%s|' \"$Q_ODD\" 'a\\\\b' '!x' \"`echo q`\" '100%'\n echo 'it'\\''s'";
  const std::string arg = remote_command_argument(RemoteScript::in(*env, tricky));
  // The script holds a real newline, but csh-like shells refuse a quoted string that runs over a
  // line end, so the argument must carry it in another form.
  EXPECT_EQ(arg.find('\n'), std::string::npos);
  const std::string want = "x'y \"$z\"|a\\\\b|!x|q|100%|it's\n";
  for (const char* login_shell : {"/bin/sh", "/bin/bash", "/usr/bin/zsh", "/usr/bin/fish", "/usr/bin/tcsh"}) {
    // Shells that are not installed are passed over silently, so coverage depends on the machine.
    if (::access(login_shell, X_OK) != 0) continue;
    LaunchSpec spec;
    spec.program = login_shell;
    spec.args = {"-c", arg};
    auto r = run_to_completion(spec, quarrow_test::kTestRun);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->stdout_bytes, want) << login_shell << ": " << r->stderr_bytes;
  }
}

// `export -p` as the hosts' sh write it; the probe's own session is not carried.
TEST(SshCommand, ExportedEnvironmentIsReadAsTheShellWroteIt) {
  auto dash = read_exported_environment(
      "export HOME='/home/u'\nexport MULTI='one\ntwo'\nexport PATH='/opt/x:/usr/bin'\n"
      "export PWD='/home/u'\nexport Q='it'\\''s'\nexport SSH_AUTH_SOCK='/tmp/agent'\nexport UNSET\n"
      "export _='/usr/bin/sh'\n");
  ASSERT_TRUE(dash.ok()) << dash.error();
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // PWD, SSH_AUTH_SOCK and _ are dropped, and so is UNSET, which was exported without a value.
  // MULTI keeps its newline, so the text cannot simply be split into lines.
  EXPECT_EQ(dash->exported(),
            (Pairs{{"HOME", "/home/u"}, {"MULTI", "one\ntwo"}, {"PATH", "/opt/x:/usr/bin"}, {"Q", "it's"}}));
  auto bash = read_exported_environment(
      "declare -x PATH=\"/a:/b\"\ndeclare -x V=\"q\\\"d \\$x \\\\ `\"\nexport W=\"plain\"\n");
  ASSERT_TRUE(bash.ok()) << bash.error();
  EXPECT_EQ(bash->exported(), (Pairs{{"PATH", "/a:/b"}, {"V", "q\"d $x \\ `"}, {"W", "plain"}}));
  // Text that parses but has no PATH is refused.
  auto none = read_exported_environment("export HOME='/h'\n");
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().find("PATH"), std::string::npos);
}

TEST(SshCommand, AskpassScriptIsPrivateAndAnswersOnlyPasswordPrompts) {
  auto path = ensure_askpass_script();
  ASSERT_TRUE(path.ok()) << path.error();
  struct stat st {
  }, dir_st{};
  // lstat does not follow a symbolic link, so the mode checked is that of the path itself.
  ASSERT_EQ(::lstat(path->c_str(), &st), 0);
  const std::string dir = path->substr(0, path->rfind('/'));
  ASSERT_EQ(::lstat(dir.c_str(), &dir_st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(dir_st.st_mode & 0777, 0700u);
  EXPECT_EQ(path->substr(path->rfind('/') + 1), "quarrow-ssh-askpass");
  // An empty TMPDIR counts as unset and leads to /tmp.
  const char* tmp = std::getenv("TMPDIR");
  EXPECT_EQ(dir.rfind(std::string(tmp && *tmp ? tmp : "/tmp") + "/quarrow-", 0), 0u);

  auto again = ensure_askpass_script();
  struct stat st2 {};
  ::lstat(again->c_str(), &st2);
  // The same inode shows that the second call did not swap in a new file.
  EXPECT_EQ(st2.st_ino, st.st_ino) << "an unchanged script is not rewritten";

  // Changes both content and mode; the next call has to repair both. The temporary stream closes
  // at the end of the statement, so the new text is in the file before that call.
  std::ofstream(*path, std::ios::trunc) << "#!/bin/sh\necho stolen\n";
  ::chmod(path->c_str(), 0777);
  ASSERT_TRUE(ensure_askpass_script().ok());
  std::ifstream in(*path);
  std::string body((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(body, askpass_script_body()) << "a changed script is restored";
  ::lstat(path->c_str(), &st2);
  EXPECT_EQ(st2.st_mode & 0777, 0700u);

  // The prompt is matched in any case of letters. The host-key question must get no output and a
  // failing status, or ssh would be handed the password as its answer.
  struct Case {
    const char* prompt;
    int code;
    const char* out;
  } cases[] = {{"dev@host's password: ", 0, "p w'\"$x\n"},
               {"PASSWORD for dev:", 0, "p w'\"$x\n"},
               {"Are you sure you want to continue connecting (yes/no/[fingerprint])? ", 1, ""}};
  for (const auto& c : cases) {
    LaunchSpec spec;
    spec.program = *path;
    spec.args = {c.prompt};
    // A space, both kinds of quote and a $ would come out altered if the script expanded the value
    // without care.
    spec.env["QUARROW_SSH_PASSWORD"] = "p w'\"$x";
    auto r = run_to_completion(spec, quarrow_test::kTestRun);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->exit_code, c.code) << c.prompt;
    EXPECT_EQ(r->stdout_bytes, c.out) << c.prompt;
  }
}

TEST(WorkspaceTargets, Resolution) {
  SshConnectionConfig conn = endpoint();
  WorkspaceTargetSources sources;
  // Separates a failing store ("broken"), an id with no row (the last return) and rows that lack a
  // field. The kind " SSH " must be recognised despite its blanks and capitals.
  sources.load_workspace = [](const std::string& id) -> quarrow::Expected<std::optional<WorkspaceRow>> {
    if (id == "broken") return quarrow::Error{"store failed"};
    if (id == "local")
      return std::optional<WorkspaceRow>(WorkspaceRow{"/l", "local", std::nullopt, std::nullopt});
    if (id == "remote")
      return std::optional<WorkspaceRow>(WorkspaceRow{"/root-path", " SSH ", "c1", "/remote"});
    if (id == "remote-root")
      return std::optional<WorkspaceRow>(WorkspaceRow{"/root-path", "ssh", "c1", std::nullopt});
    if (id == "no-conn")
      return std::optional<WorkspaceRow>(WorkspaceRow{"/r", "ssh", std::nullopt, std::nullopt});
    if (id == "gone") return std::optional<WorkspaceRow>(WorkspaceRow{"/r", "ssh", "c9", std::nullopt});
    return std::optional<WorkspaceRow>{};
  };
  sources.find_connection =
      [&](const std::string& id) -> quarrow::Expected<std::optional<SshConnectionConfig>> {
    if (id == "c1") return std::optional<SshConnectionConfig>(conn);
    return std::optional<SshConnectionConfig>{};
  };
  sources.project_root = []() -> quarrow::Expected<std::string> { return std::string("/state-root"); };
  // Flattens error, local and remote outcomes into one string, so each expectation fits on a line.
  auto text = [&](std::optional<std::string> id, std::optional<std::string> root) -> std::string {
    auto t = resolve_workspace_target(sources, id, root);
    if (!t.ok()) return "error: " + t.error();
    if (auto* l = std::get_if<LocalTarget>(&*t)) return "local " + l->root;
    return "remote " + std::get<RemoteTarget>(*t).remote_path;
  };
  EXPECT_EQ(text("local", std::nullopt), "local /l");
  // The row's remote path wins over its root path and over the caller's fallback; without a remote
  // path, as in the next check, the root path is used.
  EXPECT_EQ(text("remote", "/ignored"), "remote /remote");
  EXPECT_EQ(text("remote-root", std::nullopt), "remote /root-path");
  EXPECT_EQ(text("no-conn", std::nullopt), "error: Remote workspace is missing connectionId.");
  EXPECT_EQ(text("gone", std::nullopt), "error: SSH connection not found for workspace.");
  EXPECT_EQ(text("broken", std::nullopt), "error: store failed");
  EXPECT_EQ(text("unknown", " /p "), "local  /p ") << "the fallback path is used untrimmed";
  // A blank id and a blank fallback count as absent, so the project root is asked for.
  EXPECT_EQ(text("   ", "  "), "local /state-root");
  EXPECT_EQ(text(std::nullopt, std::nullopt), "local /state-root");
}

TEST(WorkspaceTargets, LocalProgramsAndHelpers) {
  ScopedEnv path("PATH", "/usr/bin:/bin");
  const WorkspaceTarget here = LocalTarget{"/tmp"};
  auto pwd = run_on_workspace_target(here, "pwd", {});
  ASSERT_TRUE(pwd.ok());
  EXPECT_EQ(pwd->stdout_text, "/tmp\n") << "not trimmed";
  // Each argument must arrive as its own sys.argv entry, blanks and quotes intact, and the script
  // must run in the target's root.
  auto value = run_workspace_python_helper(
      here, "import json,sys,os; print(json.dumps([os.getcwd()] + sys.argv[1:]))", {"a b", "c'd"});
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(value->dump(), R"(["/tmp","a b","c'd"])");
  // Exit 0 with output that is not JSON is a parse error. On a failing exit the trimmed output
  // becomes the message, and with no output at all a general sentence does.
  struct Case {
    const char* script;
    const char* error_start;
  } cases[] = {{"pass", "Failed to parse workspace helper output: "},
               {"print('  not json ')", "Failed to parse workspace helper output: "},
               {"import sys; print(' only out '); sys.exit(1)", "only out"},
               {"import sys; sys.exit(3)", "Python helper failed for the workspace target."}};
  for (const auto& c : cases) {
    auto r = run_workspace_python_helper(here, c.script, {});
    ASSERT_FALSE(r.ok()) << c.script;
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
  }
  // The output is quoted in the parse error only when the script printed something.
  EXPECT_EQ(run_workspace_python_helper(here, "pass", {}).error().find(" | output: "), std::string::npos);
  EXPECT_NE(run_workspace_python_helper(here, "print('x')", {}).error().find(" | output: x"),
            std::string::npos);
}
