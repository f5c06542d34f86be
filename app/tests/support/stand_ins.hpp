#pragma once
// A folder of stand-in programs put first on the PATH of quarrow-invoke; each
// records its process id in pids-<name> before its body runs, and a body may
// add more ids there (the children it starts) through "$PIDS".

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_state.hpp"
#include "support/programs.hpp"

namespace quarrow_test {

class StandIns {
 public:
  explicit StandIns(QuarrowInvoke& invoke) : dir_(invoke.root() + "/stand-ins") {
    std::filesystem::create_directories(dir_);
    invoke.env()["PATH"] = dir_ + ":/usr/local/bin:/usr/bin:/bin";
  }
  // `name` runs `body` (a shell script) after recording its id.
  void add(const std::string& name, const std::string& body) const {
    const std::string path = dir_ + "/" + name;
    const std::string pids = dir_ + "/pids-" + name;
    write_file(path, "#!/bin/sh\nPIDS='" + pids + "'\necho $$ >> \"$PIDS\"\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::size_t started(const std::string& name) const { return pids(name).size(); }
  std::vector<pid_t> pids(const std::string& name) const {
    std::istringstream in(read_file(dir_ + "/pids-" + name));
    std::vector<pid_t> out;
    for (pid_t p; in >> p;) out.push_back(p);
    return out;
  }
  // Whether any process recorded for `name` still runs.
  bool any_running(const std::string& name) const {
    const auto all = pids(name);
    return std::any_of(all.begin(), all.end(), [](pid_t p) { return running(p); });
  }

 private:
  std::string dir_;
};

}  // namespace quarrow_test
