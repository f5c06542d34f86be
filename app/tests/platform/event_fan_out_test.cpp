// One event to several sinks: each hears it, and the slowest sets the pace of a source that waits.
#include "platform/event_fan_out.hpp"

#include <gtest/gtest.h>

#include "platform/recording_event_sink.hpp"

namespace quarrow {
namespace {

class Behind final : public RecordingEventSink {
 public:
  explicit Behind(std::size_t bytes) : bytes_(bytes) {}
  std::size_t unsent_bytes() const override { return bytes_; }

 private:
  std::size_t bytes_;
};

TEST(EventFanOut, EverySinkHearsAndTheSlowestSetsThePace) {
  auto pages = std::make_shared<Behind>(3u << 20);
  auto clients = std::make_shared<Behind>(5);
  EventFanOut out(pages);
  out.add(clients);
  out.emit("pty-output", R"({"data":"x"})");
  EXPECT_EQ(pages->events_named("pty-output").size(), 1u);
  EXPECT_EQ(clients->events_named("pty-output").size(), 1u);
  EXPECT_EQ(out.unsent_bytes(), 3u << 20);
}

}  // namespace
}  // namespace quarrow
