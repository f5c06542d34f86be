#pragma once
// A repository whose own config, hooks and nested repository name a program
// for everything git may set off on a read; each program writes its name into
// ran.log beside the repository, so a test sees what a command ran.

#include <chrono>
#include <filesystem>
#include <string>

#include "git/git_fixture.hpp"

namespace quarrow_test {

// Where the repository's hooks stand: its .git/hooks, a core.hooksPath of its
// config, or one an included config file names.
enum class HookPlace { git_hooks, hooks_path, included_hooks_path };

class TrappedRepo {
 public:
  explicit TrappedRepo(HookPlace place = HookPlace::git_hooks) {
    repo.commit(".gitattributes", "* filter=trap diff=trap\n", "attributes");
    repo.commit("a.txt", "one\n", "first");
    repo.write("c.txt", "c\n");
    repo.write("d.txt", "d\n");
    repo.git({"add", "c.txt", "d.txt"});
    repo.git({"commit", "-q", "-m", "two more"});
    repo.git({"config", "core.fsmonitor", program("fsmonitor", "exit 1")});
    repo.git({"config", "filter.trap.clean", program("clean", "exec cat")});
    repo.git({"config", "filter.trap.smudge", program("smudge", "exec cat")});
    repo.git({"config", "diff.trap.textconv", program("textconv", "exec cat \"$1\"")});
    repo.git({"config", "diff.external", program("external", "exit 0")});
    repo.git({"config", "log.showSignature", "true"});
    repo.git({"config", "gpg.program", program("gpg", "exit 1")});
    // A submodule's diff shown inline runs git inside it, with its own config.
    repo.git({"config", "diff.submodule", "diff"});
    plant_hooks(place);
    nest();
    // Changed, with a stat git has not seen: a status reads the file again.
    repo.write("a.txt", "two\n");
    look_changed();
    (void)ran();  // setting up ran some of them
  }

  // The programs that ran since the last call.
  std::string ran() {
    const std::string path = log();
    std::string text = read_file(path);
    std::filesystem::remove(path);
    return text;
  }

  // Files whose stat git has not seen but whose text is the same: a diff of
  // the work tree then refreshes the index, and a status of the submodule
  // reads its file again. A git that wrote the index undoes it.
  void look_changed() const {
    const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::hours(1);
    for (const char* name : {"c.txt", "d.txt", "nest/f.txt"})
      std::filesystem::last_write_time(repo.file(name), later);
  }

  Repo repo;

 private:
  std::string log() const { return repo.top() + "/ran.log"; }

  std::string program(const std::string& name, const std::string& then) const {
    const std::string path = repo.top() + "/" + name;
    write_file(path, "#!/bin/sh\necho " + name + " >> '" + log() + "'\n" + then + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  void plant_hooks(HookPlace place) {
    std::string folder = repo.file(".git/hooks");
    if (place != HookPlace::git_hooks) {
      folder = repo.top() + "/hooks";
      if (place == HookPlace::hooks_path) {
        repo.git({"config", "core.hooksPath", folder});
      } else {
        write_file(repo.top() + "/included.cfg", "[core]\n\thooksPath = " + folder + "\n");
        repo.git({"config", "include.path", repo.top() + "/included.cfg"});
      }
    }
    std::filesystem::create_directories(folder);
    for (const char* hook : {"post-index-change", "pre-commit"}) {
      const std::string path = folder + "/" + hook;
      write_file(path, "#!/bin/sh\necho " + std::string(hook) + " >> '" + log() + "'\n");
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
  }

  // A repository inside this one, added as a submodule: its own clean
  // filter, textconv, external diff and index hook. The outer repository
  // records one commit of it, and its HEAD is one further.
  void nest() {
    const std::string inner = repo.file("nest");
    std::filesystem::create_directories(inner);
    auto git = [&](std::vector<std::string> args) { return git_in(inner, std::move(args)); };
    git({"init", "-q"});
    git({"config", "user.name", "Test Author"});
    git({"config", "user.email", "author@example.com"});
    git({"config", "filter.inner.clean", program("nested-clean", "exec cat")});
    git({"config", "diff.inner.textconv", program("nested-textconv", "exec cat \"$1\"")});
    git({"config", "diff.external", program("nested-external", "exit 0")});
    git({"config", "core.fsmonitor", program("nested-fsmonitor", "exit 1")});
    write_file(inner + "/.git/hooks/post-index-change",
               "#!/bin/sh\necho nested-post-index-change >> '" + log() + "'\n");
    std::filesystem::permissions(inner + "/.git/hooks/post-index-change", std::filesystem::perms::owner_all);
    write_file(inner + "/.gitattributes", "* filter=inner diff=inner\n");
    for (const char* text : {"1\n", "1\n2\n"}) {
      write_file(inner + "/f.txt", text);
      git({"add", "-A"});
      git({"commit", "-q", "-m", text});
      repo.git({"-c", "advice.addEmbeddedRepo=false", "add", "nest"});
      repo.git({"commit", "-q", "-m", "nest"});
    }
    write_file(inner + "/f.txt", "1\n2\n3\n");
    git({"commit", "-q", "-a", "-m", "3"});
  }
};

}  // namespace quarrow_test
