#include "shell/connection_admission.hpp"

#include <algorithm>

#include "platform/open_file_limit.hpp"

namespace quarrow::shell {

std::size_t connections_for(std::size_t open_files) {
  // Terminals take three descriptors each, a git or CLI run a few pipes, the
  // stores and watchers some more: a quarter of the limit, 256 at the least.
  const std::size_t reserve = std::max<std::size_t>(256, open_files / 4);
  return open_files > reserve + 64 ? open_files - reserve : 64;
}

ConnectionAdmission::ConnectionAdmission(std::size_t stranger_limit, std::size_t connection_limit)
    : stranger_limit_(std::max<std::size_t>(1, stranger_limit)),
      connection_limit_(connection_limit ? connection_limit : connections_for(open_file_limit())) {}

std::optional<ConnectionAdmission::Place> ConnectionAdmission::enter() {
  if (count_->load() >= connection_limit_) return std::nullopt;
  ++*count_;
  return Place(count_);
}

void ConnectionAdmission::add_stranger(std::weak_ptr<AdmittedConnection> connection) {
  std::erase_if(strangers_, [](const std::weak_ptr<AdmittedConnection>& weak) {
    auto held = weak.lock();
    return !held || held->shown_access();
  });
  while (strangers_.size() >= stranger_limit_) {
    auto oldest = strangers_.front().lock();
    strangers_.pop_front();
    if (oldest) oldest->close_for_room();
  }
  strangers_.push_back(std::move(connection));
}

}  // namespace quarrow::shell
