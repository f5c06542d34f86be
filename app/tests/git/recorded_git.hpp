#pragma once
// A git first on the PATH for one scope that runs the real one and records
// each run: its arguments when it starts, and the most memory git held when
// it ended. A run ended at its output cap is killed with its recorder and so
// has no end: what it held is not known.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/python.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow_test {

struct RecordedGitRun {
  std::vector<std::string> args;
  // Git's peak resident memory in bytes; nothing when it did not end by itself.
  std::optional<std::uint64_t> peak;

  bool runs(const std::string& subcommand) const {
    for (const auto& a : args)
      if (a == subcommand) return true;
    return false;
  }
  // Whether git held at least `bytes` at once, or may have (no end recorded).
  bool may_have_held(std::uint64_t bytes) const { return !peak || *peak >= bytes; }
};

class RecordedGit {
 public:
  RecordedGit() {
    const std::string program = dir_.file("git");
    write_file(program, "#!" + python3() + R"(
import os, sys
def put(line):
    fd = os.open(LOG, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    os.write(fd, (line + "\n").encode("utf-8", "surrogateescape"))
    os.close(fd)
me = str(os.getpid())
put("start " + me + " " + "\x1f".join(sys.argv[1:]))
child = os.fork()
if child == 0:
    os.execv(REAL, [REAL] + sys.argv[1:])
_, status, usage = os.wait4(child, 0)
put("end " + me + " " + str(usage.ru_maxrss * 1024))
sys.exit(os.waitstatus_to_exitcode(status) % 256)
)");
    // The constants ahead of the body, after its first line.
    std::string text = read_file(program);
    text.insert(text.find('\n') + 1, "LOG = '" + dir_.file("runs") + "'\nREAL = '" + real_git() + "'\n");
    write_file(program, text);
    ::chmod(program.c_str(), 0700);
    path_.emplace("PATH", dir_.path() + ":" + old_path());
  }

  // The runs since the last call, in the order they started.
  std::vector<RecordedGitRun> take() {
    std::istringstream in(read_file(dir_.file("runs")));
    std::vector<RecordedGitRun> out;
    std::map<std::string, std::size_t> at;
    std::size_t line_no = 0;
    for (std::string line; std::getline(in, line); ++line_no) {
      if (line_no < taken_) continue;
      std::istringstream words(line);
      std::string kind, pid;
      words >> kind >> pid;
      std::string rest;
      std::getline(words, rest);
      if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
      if (kind == "start") {
        RecordedGitRun run;
        std::size_t from = 0;
        while (from <= rest.size()) {
          const std::size_t end = rest.find('\x1f', from);
          run.args.push_back(rest.substr(from, end == std::string::npos ? std::string::npos : end - from));
          if (end == std::string::npos) break;
          from = end + 1;
        }
        at[pid] = out.size();
        out.push_back(std::move(run));
      } else if (kind == "end" && at.count(pid)) {
        out[at[pid]].peak = std::stoull(rest);
      }
    }
    taken_ = line_no;
    return out;
  }

 private:
  static std::string old_path() {
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/bin:/bin";
  }
  static std::string real_git() {
    std::istringstream dirs(old_path());
    for (std::string d; std::getline(dirs, d, ':');)
      if (!d.empty() && ::access((d + "/git").c_str(), X_OK) == 0) return d + "/git";
    return "/usr/bin/git";
  }

  TempDir dir_{"quarrow-recorded-git"};
  std::optional<ScopedEnv> path_;
  std::size_t taken_ = 0;
};

}  // namespace quarrow_test
