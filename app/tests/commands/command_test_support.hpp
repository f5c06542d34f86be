#pragma once
// A dispatcher over an empty AppStore, with the data folders of the process
// moved into a private temporary folder so no real body writes outside it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
#include "core/app_store.hpp"
#include "platform/recording_event_sink.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::commands::testing {

inline std::filesystem::path private_home() {
  static const quarrow_test::TempDir folder("quarrow-commands");
  static const std::filesystem::path home = [] {
    std::filesystem::path dir = folder.path();
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
    ::setenv("QUARROW_DATA_DIR", (dir / "data").c_str(), 1);
    return dir;
  }();
  return home;
}

// Sends one call and waits for its answer; none when the name is no command.
inline std::optional<CallAnswer> call_raw(CommandDispatcher& d, const std::string& name,
                                          std::optional<Json> payload) {
  auto answer = std::make_shared<std::promise<CallAnswer>>();
  auto answered = answer->get_future();
  PageCall call{name, std::move(payload),
                AnswerOnce([answer](CallAnswer a) { answer->set_value(std::move(a)); })};
  if (!d.dispatch_command(std::move(call))) return std::nullopt;
  return answered.get();
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { private_home(); }

  CommandDispatcher& dispatcher() {
    if (!dispatcher_)
      dispatcher_ = std::make_unique<CommandDispatcher>(store_, AppHandle{events_}, std::move(options_));
    return *dispatcher_;
  }
  // Call before the first dispatcher() use.
  void override_body(const std::string& name, Body body) { options_.body_overrides[name] = std::move(body); }

  CallAnswer call(const std::string& name, Json args) {
    auto answer = dispatcher().invoke(name, std::move(args));
    if (!answer) {
      ADD_FAILURE() << name << " is not a command";
      return {};
    }
    return *answer;
  }

  std::shared_ptr<core::AppStore> store_ = std::make_shared<core::AppStore>();
  std::shared_ptr<RecordingEventSink> events_ = std::make_shared<RecordingEventSink>();
  DispatcherOptions options_{2, 2, {}};
  std::unique_ptr<CommandDispatcher> dispatcher_;
};

}  // namespace quarrow::commands::testing
