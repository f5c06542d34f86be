#include "platform/save_turns.hpp"

#include <map>

namespace quarrow {

SaveTurn take_save_turn(const std::string& key) {
  static std::mutex guard;
  static std::map<std::string, std::weak_ptr<std::mutex>> files;
  std::shared_ptr<std::mutex> file;
  {
    std::lock_guard lock(guard);
    // Files no save holds any more are forgotten, so the map keeps only those in a save.
    for (auto it = files.begin(); it != files.end();)
      it = it->second.expired() ? files.erase(it) : std::next(it);
    auto& slot = files[key];
    file = slot.lock();
    if (!file) {
      file = std::make_shared<std::mutex>();
      slot = file;
    }
  }
  return SaveTurn(std::move(file));
}

}  // namespace quarrow
