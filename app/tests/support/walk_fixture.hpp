#pragma once
// Generated file trees for the walker tests, and git and ripgrep run on them
// under a private HOME and XDG_CONFIG_HOME so the user's own settings never
// take part.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/programs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow_test {

// A TempDir prefix for a fixture that must lie outside every work tree: a
// CLI's sandbox may leave an empty `.git` in /tmp, which ripgrep then takes for
// one, so it names the first usual temporary folder with no `.git` on its way
// up (an absolute prefix replaces TempDir's own folder).
inline std::string outside_work_trees(const std::string& prefix) {
  const std::filesystem::path bases[] = {std::filesystem::temp_directory_path(), "/dev/shm", "/var/tmp"};
  for (const auto& base : bases) {
    std::error_code ec;
    if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0) continue;
    bool clear = true;
    for (auto at = std::filesystem::weakly_canonical(base, ec); clear; at = at.parent_path()) {
      clear = !std::filesystem::exists(at / ".git", ec);
      if (at == at.parent_path()) break;
    }
    if (clear) return (base / prefix).string();
  }
  return prefix;
}

// One entry per item: a path ending in "/" is a folder, content beginning
// with "->" makes a symbolic link to the rest, anything else a file.
using Tree = std::vector<std::pair<std::string, std::string>>;

inline void make_tree(const std::string& root, const Tree& tree) {
  namespace fs = std::filesystem;
  for (const auto& [path, content] : tree) {
    const fs::path full = fs::path(root) / path;
    if (!path.empty() && path.back() == '/') {
      fs::create_directories(full);
      continue;
    }
    fs::create_directories(full.parent_path());
    if (content.rfind("->", 0) == 0) {
      fs::create_symlink(content.substr(2), full);
    } else {
      write_file(full.string(), content);
    }
  }
}

inline std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

inline std::set<std::string> split_nul(const std::string& text) {
  std::set<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = text.find('\0', i);
    out.insert(text.substr(i, end - i));
    if (end == std::string::npos) break;
    i = end + 1;
  }
  return out;
}

// A private HOME and XDG_CONFIG_HOME for this process and for the git and
// ripgrep children, with the system git configuration left out.
class IsolatedGit {
 public:
  IsolatedGit()
      : home_env_("HOME", home_.path()),
        xdg_env_("XDG_CONFIG_HOME", home_.file("xdg")),
        nosystem_("GIT_CONFIG_NOSYSTEM", "1"),
        global_("GIT_CONFIG_GLOBAL", std::nullopt),
        git_dir_("GIT_DIR", std::nullopt),
        work_tree_("GIT_WORK_TREE", std::nullopt) {
    std::filesystem::create_directories(home_.file("xdg/git"));
  }

  const std::string& home() const { return home_.path(); }
  std::string xdg(const std::string& rest) const { return home_.file("xdg/" + rest); }

  std::map<std::string, std::optional<std::string>> env() const {
    return {{"HOME", home_.path()},       {"XDG_CONFIG_HOME", home_.file("xdg")},
            {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", std::nullopt},
            {"GIT_DIR", std::nullopt},    {"GIT_WORK_TREE", std::nullopt}};
  }

  // Runs a program (by path, or found on PATH) in `cwd`; fails the test on a non-zero exit.
  std::string run(const std::vector<std::string>& argv, const std::string& cwd) const {
    std::vector<std::string> full = argv;
    if (argv[0].find('/') == std::string::npos) full[0] = find_program(argv[0]);
    EXPECT_FALSE(full[0].empty()) << argv[0] << " is not installed";
    const ChildRun r = run_child(full, env(), scratch_.path(), cwd);
    EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err;
    return r.out;
  }

  void git_init(const std::string& dir) const { run({"git", "init", "-q", "."}, dir); }

  // What git lists as untracked and not ignored below `cwd`, links left out
  // (the walk reports only regular files).
  std::set<std::string> git_untracked(const std::string& cwd) const {
    std::set<std::string> files;
    for (const auto& p : split_nul(run({"git", "ls-files", "-z", "--others", "--exclude-standard"}, cwd))) {
      struct stat st {};
      if (::lstat((cwd + "/" + p).c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.insert(p);
    }
    return files;
  }

  std::set<std::string> ripgrep_files(const std::string& cwd) const {
    return split_nul(run({"rg", "--files", "--hidden", "-g", "!.git", "--null"}, cwd));
  }

 private:
  TempDir home_;
  TempDir scratch_;
  ScopedEnv home_env_;
  ScopedEnv xdg_env_;
  ScopedEnv nosystem_;
  ScopedEnv global_;
  ScopedEnv git_dir_;
  ScopedEnv work_tree_;
};

}  // namespace quarrow_test
