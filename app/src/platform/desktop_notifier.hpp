#pragma once
// Where desktop notifications go. The shell implements it over the session's
// notification service; lower layers receive it like the event sink.

#include <memory>
#include <string>

namespace quarrow {

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // `tone` is "success", "warning" or "error". Never blocks for long and
  // never fails: a missing service drops the notification.
  virtual void notify(const std::string& title, const std::string& body, const std::string& tone) = 0;
};

using DesktopNotifierPtr = std::shared_ptr<DesktopNotifier>;

}  // namespace quarrow
