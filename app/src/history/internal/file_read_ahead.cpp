#include "history/internal/file_read_ahead.hpp"

#include <fcntl.h>
#include <liburing.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace quarrow::history {

namespace {

// Room in the ring for one start: the opens or reads, and the closes.
constexpr unsigned kRingEntries = 32;
// Tells a close's completion from an open's or a read's (which carry their place).
constexpr std::uint64_t kCloseTag = ~std::uint64_t{0};

}  // namespace

struct FileReadAhead::Ring {
  io_uring ring{};
  bool usable = false;

  Ring() {
    io_uring_params params{};
    if (io_uring_queue_init_params(kRingEntries, &ring, &params) < 0) return;
    usable = true;
    // A read must go on from the file's place, so that the reader can read
    // the rest of a long file with plain reads.
    bool enough = (params.features & IORING_FEAT_RW_CUR_POS) != 0;
    if (io_uring_probe* probe = io_uring_get_probe_ring(&ring)) {
      for (int op : {IORING_OP_OPENAT, IORING_OP_READ, IORING_OP_CLOSE})
        enough = enough && io_uring_opcode_supported(probe, op);
      io_uring_free_probe(probe);
    } else {
      enough = false;
    }
    if (!enough) stop();
  }
  ~Ring() { stop(); }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  void stop() {
    if (usable) io_uring_queue_exit(&ring);
    usable = false;
  }

  // Submits what was queued and calls `done(user_data, result)` for each
  // completion. Returns how many of the queued entries went in; after a
  // failure the ring is stopped (what went in is still waited for).
  template <class Done>
  unsigned run(unsigned queued, Done done) {
    int submitted;
    do {
      submitted = io_uring_submit(&ring);
    } while (submitted == -EINTR);
    const unsigned in = submitted < 0 ? 0 : static_cast<unsigned>(submitted);
    for (unsigned seen = 0; seen < in;) {
      io_uring_cqe* cqe = nullptr;
      const int waited = io_uring_wait_cqe(&ring, &cqe);
      if (waited == -EINTR || waited == -EAGAIN) continue;
      if (waited < 0) {
        // Only a broken ring fails a wait; its entries count as not done.
        stop();
        return in;
      }
      done(cqe->user_data, cqe->res);
      io_uring_cqe_seen(&ring, cqe);
      ++seen;
    }
    if (in < queued) stop();
    return in;
  }
};

FileReadAhead::FileReadAhead(std::size_t room_bytes, std::size_t padding, bool use_ring)
    : room_bytes_(room_bytes), padding_(padding), use_ring_(use_ring) {
  waiting_.reserve(kFiles);
}

FileReadAhead::~FileReadAhead() = default;

FileReadAhead::Room FileReadAhead::fresh_room() {
  if (!rooms_.empty()) {
    Room room = std::move(rooms_.back());
    rooms_.pop_back();
    return room;
  }
  return Room{std::make_unique_for_overwrite<char[]>(room_bytes_ + padding_), room_bytes_};
}

void FileReadAhead::give_back(Room room) {
  if (room.bytes && room.capacity == room_bytes_ && rooms_.size() < kFiles) rooms_.push_back(std::move(room));
}

void FileReadAhead::close_later(UniqueFd fd) {
  // Without a ring, or with enough waiting, it is closed now.
  if (fd && ring_ && ring_->usable && to_close_.size() < 2 * kFiles) to_close_.push_back(std::move(fd));
}

void FileReadAhead::drop(Waiting& w) {
  close_later(std::move(w.opened.fd));
  give_back(std::move(w.opened.room));
}

void FileReadAhead::drop_untaken() {
  for (; next_ < waiting_.size(); ++next_) drop(waiting_[next_]);
  waiting_.clear();
  next_ = 0;
}

void FileReadAhead::drop_waiting() {
  drop_untaken();
  to_close_.clear();
}

void FileReadAhead::start(std::span<const std::string* const> paths) {
  // Files started before and never taken are closed with these opens.
  drop_untaken();
  if (use_ring_ && !ring_) ring_ = std::make_unique<Ring>();
  if (!ring_ || !ring_->usable) {
    to_close_.clear();
    return;
  }
  io_uring& ring = ring_->ring;
  for (const std::string* path : paths)
    if (path && waiting_.size() < kFiles) waiting_.push_back({path, {}, false});

  // The closes and the opens go in one call.
  unsigned closes = 0;
  for (const UniqueFd& fd : to_close_) {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring);
    if (!sqe) break;
    io_uring_prep_close(sqe, fd.get());
    io_uring_sqe_set_data64(sqe, kCloseTag);
    ++closes;
  }
  unsigned queued = closes;
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    io_uring_sqe* sqe = io_uring_get_sqe(&ring);
    if (!sqe) break;
    // The walk hands on regular files only; one swapped for a FIFO since is
    // not waited on, and a link (to a device, say) is left to the reader's
    // own open, which looks at what it leads to. O_NONBLOCK stays: reads of
    // a regular file do not heed it.
    io_uring_prep_openat(sqe, AT_FDCWD, waiting_[i].path->c_str(),
                         O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY, 0);
    io_uring_sqe_set_data64(sqe, i);
    ++queued;
  }
  const unsigned in = ring_->run(queued, [&](std::uint64_t tag, int result) {
    if (tag != kCloseTag && result >= 0) waiting_[tag].opened.fd.reset(result);
  });
  // A close that went in is the kernel's to finish, whatever it answered;
  // the rest are closed here.
  for (unsigned i = 0; i < std::min(in, closes); ++i) (void)to_close_[i].release();
  to_close_.clear();
  if (!ring_->usable) return;

  unsigned reads = 0;
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    Opened& o = waiting_[i].opened;
    if (!o.fd) continue;
    io_uring_sqe* sqe = io_uring_get_sqe(&ring);
    if (!sqe) break;
    o.room = fresh_room();
    o.asked = room_bytes_;
    // From the file's own place, which the read moves on.
    io_uring_prep_read(sqe, o.fd.get(), o.room.bytes.get(), static_cast<unsigned>(o.asked),
                       static_cast<std::uint64_t>(-1));
    io_uring_sqe_set_data64(sqe, i);
    ++reads;
  }
  ring_->run(reads, [&](std::uint64_t tag, int result) {
    Waiting& w = waiting_[tag];
    w.opened.first_read = result;
    w.ready = true;
  });
}

std::optional<FileReadAhead::Opened> FileReadAhead::take(const std::string& path) {
  for (std::size_t i = next_; i < waiting_.size(); ++i) {
    if (*waiting_[i].path != path) continue;
    // The ones before it were passed over by the reader.
    for (; next_ < i; ++next_) drop(waiting_[next_]);
    Waiting& w = waiting_[next_++];
    // A read that would have waited (a FIFO, or a file system that will not
    // read without blocking) is the reader's to do.
    if (!w.ready || w.opened.first_read == -EAGAIN) {
      // Not opened or not read ahead: the reader opens it itself.
      drop(w);
      return std::nullopt;
    }
    return std::move(w.opened);
  }
  return std::nullopt;
}

}  // namespace quarrow::history
