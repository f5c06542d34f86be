#pragma once
// Real repositories for the git tests: a private HOME for the whole test
// program, repositories in temporary folders with their own author, and git
// run straight from an argument vector to set them up.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "peers/test_run_bounds.hpp"
#include "process/child_process.hpp"
#include "process/workspace_target.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow_test {

// git's output; the calling test fails when git does.
inline std::string git_in(const std::string& dir, std::vector<std::string> args) {
  quarrow::process::LaunchSpec spec;
  spec.program = "git";
  spec.args = std::move(args);
  spec.cwd = dir;
  auto ran = quarrow::process::run_to_completion(spec, quarrow_test::kTestRun);
  if (!ran.ok()) {
    ADD_FAILURE() << "git did not start: " << ran.error();
    return {};
  }
  if (ran->exit_code != 0) ADD_FAILURE() << "git failed in " << dir << ": " << ran->stderr_bytes;
  return ran->stdout_bytes;
}

// A private HOME and no system or global configuration for every git the
// test program starts.
class GitHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempDir>("quarrow-git-home");
    env_.push_back(std::make_unique<ScopedEnv>("HOME", home_->path()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", home_->file(".config")));
    env_.push_back(std::make_unique<ScopedEnv>("GIT_CONFIG_NOSYSTEM", "1"));
    env_.push_back(std::make_unique<ScopedEnv>("GIT_CONFIG_GLOBAL", home_->file(".gitconfig")));
    write_file(home_->file(".gitconfig"), "[init]\n\tdefaultBranch = main\n[core]\n\tquotePath = true\n");
  }
  void TearDown() override {
    env_.clear();
    home_.reset();
  }

 private:
  std::unique_ptr<TempDir> home_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

inline ::testing::Environment* const kGitHome = ::testing::AddGlobalTestEnvironment(new GitHome);

// A repository (or a bare one) in a folder of its own.
class Repo {
 public:
  explicit Repo(bool bare = false, const std::string& name = "repo") : top_("quarrow-git") {
    path_ = std::filesystem::canonical(top_.path()).string() + "/" + name;
    std::filesystem::create_directories(path_);
    if (bare) {
      git({"init", "-q", "--bare"});
    } else {
      git({"init", "-q"});
      git({"config", "user.name", "Test Author"});
      git({"config", "user.email", "author@example.com"});
    }
  }

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string top() const { return std::filesystem::canonical(top_.path()).string(); }
  std::string git(std::vector<std::string> args) const { return git_in(path_, std::move(args)); }
  void write(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    write_file(file(name), text);
  }
  // Writes, stages and commits one file.
  std::string commit(const std::string& name, const std::string& text, const std::string& message) const {
    write(name, text);
    git({"add", "--", name});
    git({"commit", "-q", "--allow-empty-message", "-m", message});
    return head();
  }
  std::string head() const {
    std::string sha = git({"rev-parse", "HEAD"});
    while (!sha.empty() && sha.back() == '\n') sha.pop_back();
    return sha;
  }

 private:
  TempDir top_;
  std::string path_;
};

// Names a page could take for other files or lose: a byte outside UTF-8, a
// U+FFFD of the name itself, a backslash, blanks and a line feed.
inline const std::vector<std::string> kOddNames = {"a\xff.txt", "own\xef\xbf\xbd.txt", "back\\slash.txt",
                                                   " blank .txt", "line\nfeed.txt"};

// A merge (HEAD) of a side branch that changes "a\xff.txt", adds the other odd
// names, and renames "old\xfe.txt" to "new\xfe.txt", while the main line adds
// "c.txt". Each file's text names it by its place in kOddNames.
inline void merge_odd_names(const Repo& repo) {
  repo.write(kOddNames[0], "1\n");
  repo.write("old\xfe.txt", "1\n2\n3\n4\n5\n6\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "root"});
  repo.git({"checkout", "-q", "-b", "side"});
  for (std::size_t i = 0; i < kOddNames.size(); ++i)
    repo.write(kOddNames[i], (i == 0 ? "1\n" : "") + std::string("file ") + std::to_string(i) + "\n");
  repo.git({"mv", "old\xfe.txt", "new\xfe.txt"});
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "side"});
  repo.git({"checkout", "-q", "main"});
  repo.commit("c.txt", "c\n", "main line");
  repo.git({"merge", "-q", "--no-ff", "side", "-m", "Merge branch 'side'"});
}

// The repository as the local workspace target the git commands take.
inline quarrow::process::WorkspaceTarget local_target(const Repo& repo) {
  return quarrow::process::LocalTarget{repo.path()};
}

}  // namespace quarrow_test
