#pragma once
// Which connections the page server keeps. Anyone on the machine may connect,
// so a connection that has not shown the cookie or the launch key (a stranger)
// is one of a few: the oldest stranger makes room for a new one. All connections
// together leave a reserve of descriptors for Quarrow's own terminals, files and
// child pipes. Used on the server's socket thread only.

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>

namespace quarrow::shell {

// A connection the admission may close to make room.
class AdmittedConnection {
 public:
  virtual ~AdmittedConnection() = default;
  // True once it showed the cookie or the launch key.
  virtual bool shown_access() const = 0;
  virtual void close_for_room() = 0;
};

class ConnectionAdmission {
 public:
  // `connection_limit` 0: derived from the open-file limit in force.
  ConnectionAdmission(std::size_t stranger_limit, std::size_t connection_limit);

  // One connection's share of the limit, given back when it goes; it may
  // outlive the admission.
  class Place {
   public:
    explicit Place(std::shared_ptr<std::atomic<std::size_t>> count) : count_(std::move(count)) {}
    Place(Place&&) noexcept = default;
    Place& operator=(Place&&) = delete;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() {
      if (count_) --*count_;
    }

   private:
    std::shared_ptr<std::atomic<std::size_t>> count_;
  };

  // Room for one more connection; nothing when every place is taken.
  std::optional<Place> enter();
  // A new connection is a stranger until it shows access; beyond the stranger
  // limit the oldest stranger is closed.
  void add_stranger(std::weak_ptr<AdmittedConnection> connection);

  std::size_t connection_limit() const { return connection_limit_; }

 private:
  std::size_t stranger_limit_;
  std::size_t connection_limit_;
  std::shared_ptr<std::atomic<std::size_t>> count_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::deque<std::weak_ptr<AdmittedConnection>> strangers_;
};

// How many connections a limit of `open_files` descriptors leaves room for,
// keeping the rest for Quarrow's own work.
std::size_t connections_for(std::size_t open_files);

}  // namespace quarrow::shell
