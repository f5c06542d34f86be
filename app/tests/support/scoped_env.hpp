#pragma once
// A variable of the environment set (or removed) for one scope, and whether
// the tests run inside the private keyring session of scripts/test.

#include <cstdlib>
#include <optional>
#include <string>

namespace quarrow_test {

// Sets (or with nullopt unsets) a variable for the scope; restores it after.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = std::string(old);
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// True inside a private session bus (dbus-run-session). A desktop login's own
// bus (under /run/user/) is left alone: saving settings sweeps the store.
inline bool secret_service_expected() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus && *bus && std::string(bus).find("/run/user/") == std::string::npos;
}

}  // namespace quarrow_test
