#pragma once
// The opening and first read of the next few log files a reader takes, done
// for all of them at once through io_uring: one system call opens them (and
// closes the files read before), one more reads the first part of each. On
// this kind of machine every system call is costly, and a large history is
// tens of thousands of small files. Where io_uring is missing or refused, the
// reader opens and reads each file itself, as it would without this.

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"

namespace quarrow::history {

class FileReadAhead {
 public:
  // How many files one start reads ahead.
  static constexpr std::size_t kFiles = 4;

  // Room for one read: `capacity` bytes to read into, and `padding` more
  // after them that the line parser may look at.
  struct Room {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
  };
  // A file opened ahead, with what its first read gave.
  struct Opened {
    UniqueFd fd;
    Room room;
    ssize_t first_read = 0;  // bytes read, or the negated error
    std::size_t asked = 0;   // bytes the read asked for
  };

  // Reads of `room_bytes` into rooms of that size plus `padding`; without
  // `use_ring` every start leaves its files to the reader.
  FileReadAhead(std::size_t room_bytes, std::size_t padding, bool use_ring = true);
  ~FileReadAhead();
  FileReadAhead(const FileReadAhead&) = delete;
  FileReadAhead& operator=(const FileReadAhead&) = delete;

  // Opens and reads the files at `paths` ahead (null entries are passed
  // over), in the order they will be taken; files started before and not
  // taken are dropped. At most kFiles paths.
  void start(std::span<const std::string* const> paths);
  // The file started for `path` when it is one of those still waiting: the
  // ones started before it are dropped. Nothing when it was not started or
  // could not be opened ahead (the reader then opens it itself).
  std::optional<Opened> take(const std::string& path);
  // Room to read a later file into; room of another size is let go.
  void give_back(Room room);
  // A file done with, closed with the next start's opens.
  void close_later(UniqueFd fd);
  // Closes what waits to be closed and lets go of files not taken.
  void drop_waiting();

 private:
  struct Ring;
  struct Waiting {
    const std::string* path = nullptr;
    Opened opened;
    bool ready = false;  // opened and read
  };
  Room fresh_room();
  void drop(Waiting& w);
  void drop_untaken();

  std::size_t room_bytes_;
  std::size_t padding_;
  bool use_ring_;
  std::unique_ptr<Ring> ring_;  // made at the first start
  std::vector<Room> rooms_;
  std::vector<UniqueFd> to_close_;
  std::vector<Waiting> waiting_;
  std::size_t next_ = 0;  // the first of waiting_ not taken or dropped
};

}  // namespace quarrow::history
