#pragma once
// The loopback sshd as the host of an SSH workspace whose sessions run the
// real CLIs against the fake model server, told apart from this machine: the
// host's login profile gives its sessions the offline HOME's settings, the
// CLIs on their search path and a mark of their own, and this process keeps
// none of them. Here the CLIs' names lead to stand-ins that only leave a
// trace, so a CLI started on this machine in place of the host is seen, and a
// file a model's command writes says on which side it was written.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peers/peer_support.hpp"
#include "process/remote_environment.hpp"
#include "process/ssh_command.hpp"
#include "process/ssh_fixture.hpp"
#include "support/scoped_env.hpp"

namespace quarrow_test {

// What a command run on the host writes with side_mark_command.
inline constexpr const char* kHostSide = "host";

// A shell line that writes, into `file`, the side it runs on.
inline std::string side_mark_command(const std::string& file) {
  return "printf %s \"${QUARROW_TEST_SIDE:-this machine}\" > " + file;
}

class SshCliHost {
 public:
  // Puts this process's stand-ins first on its search path, and a HOME of its
  // own, for the object's life. `server` must have started.
  explicit SshCliHost(const quarrow::test::SshServer& server) : server_(server) {
    const std::string bin = stand_ins();
    std::filesystem::create_directories(bin);
    for (const char* cli : {"codex", "claude", "gemini"}) {
      const std::string path = bin + "/" + cli;
      // A version for the detection, else a trace and a failure.
      peers::write_text(path,
                        "#!/bin/sh\ncase \"$1\" in -V|--version) echo '1.0.0'; exit 0 ;; esac\n"
                        "echo \"$@\" >> '" +
                            trace() + "'\nexit 1\n");
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    // git here works, and says in which folder it was asked.
    peers::write_text(bin + "/git", "#!/bin/sh\npwd >> '" + git_trace() + "'\nexec /usr/bin/git \"$@\"\n");
    std::filesystem::permissions(bin + "/git", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    env_.push_back(std::make_unique<ScopedEnv>("PATH", bin + ":" + (path ? path : "")));
    env_.push_back(std::make_unique<ScopedEnv>("HOME", local_home()));
  }

  // Writes the host's login profile: the offline HOME's environment and the mark.
  void serve(const peers::OfflineHome& home) const {
    std::string profile;
    for (const auto& [name, value] : home.env()) {
      if (!value) {
        profile += "unset " + name + "\n";
        continue;
      }
      std::string text = *value;
      // The stand-ins are this machine's alone.
      if (name == "PATH")
        for (auto at = text.find(stand_ins() + ":"); at != std::string::npos;
             at = text.find(stand_ins() + ":"))
          text.erase(at, stand_ins().size() + 1);
      profile += "export " + name + "=" + quarrow::process::sh_single_quote(text) + "\n";
    }
    profile += std::string("export QUARROW_TEST_SIDE=") + kHostSide + "\n";
    // The session's HOME becomes the offline one, where a second read of the
    // profile (a terminal's login shell) finds it too.
    for (const auto& folder : {(server_.dir / "home").string(), home.home()})
      peers::write_text(folder + "/.profile", profile);
    // The host's environment is read once per connection: this one is new.
    quarrow::process::forget_remote_environments();
  }

  // The folder of this machine's stand-ins.
  std::string stand_ins() const { return scratch_.file("bin"); }

  // This process's HOME meanwhile.
  std::string local_home() const { return scratch_.file("home"); }

  // The saved connection to the host, and one to a port nothing listens on.
  quarrow::process::SshConnectionConfig connection(const std::string& id) const {
    auto c = server_.key_login(server_.user);
    c.id = id;
    return c;
  }
  quarrow::process::SshConnectionConfig unreachable(const std::string& id) const {
    auto c = connection(id);
    c.port = quarrow::test::free_loopback_port();
    return c;
  }

  // Where the stand-ins write the arguments of every start on this machine.
  std::string trace() const { return scratch_.file("started-here"); }
  bool started_here() const { return std::filesystem::exists(trace()); }
  // Whether git ran on this machine in `folder` (or below it).
  bool git_ran_here_in(const std::string& folder) const {
    const std::string runs = read_file(git_trace());
    for (std::size_t at = runs.find(folder); at != std::string::npos; at = runs.find(folder, at + 1))
      if (at == 0 || runs[at - 1] == '\n') return true;
    return false;
  }

 private:
  std::string git_trace() const { return scratch_.file("git-here"); }

  const quarrow::test::SshServer& server_;
  TempDir scratch_{"quarrow-ssh-cli-host"};
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

}  // namespace quarrow_test
