#pragma once
// A folder on a FUSE mount that stops answering (stalled_mount.py): once it is
// ready, every call into it waits, as on a dead NFS or SSHFS mount, until the
// mount is taken away at the end.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/build_paths.hpp"
#include "support/programs.hpp"
#include "support/python.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace quarrow_test {

class StalledMount {
 public:
  // On a folder of its own, or on `point`, an empty folder of the caller's.
  explicit StalledMount(std::optional<std::string> at = std::nullopt)
      : dir_("quarrow-stalled-mount"), point_(at.value_or(dir_.file("mnt"))) {
    std::filesystem::create_directory(point());
    server_.emplace(std::vector<std::string>{python3(), source_dir() + "/app/tests/support/stalled_mount.py",
                                             point(), dir_.file("ready"), dir_.file("taken")},
                    std::map<std::string, std::optional<std::string>>{});
    ready_ =
        wait_until([&] { return std::filesystem::exists(dir_.file("ready")); }, std::chrono::seconds(20));
  }
  ~StalledMount() {
    server_.reset();  // the waits into the mount fail from here on
    (void)run_child({program_on_path("fusermount3"), "-u", "-z", point()}, {}, dir_.path());
  }
  StalledMount(const StalledMount&) = delete;
  StalledMount& operator=(const StalledMount&) = delete;

  // False when FUSE could not be mounted here.
  bool ready() const { return ready_; }
  std::string point() const { return point_; }
  // Requests the mount has taken (and left unanswered).
  std::size_t requests() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(dir_.file("taken"), ec);
    return ec ? 0 : static_cast<std::size_t>(size);
  }

 private:
  TempDir dir_;  // removed last, once nothing is mounted in it
  std::string point_;
  std::optional<BackgroundChild> server_;
  bool ready_ = false;
};

}  // namespace quarrow_test
