// One event to several sinks: each hears it, and the slowest sets the pace of a source that waits.
#include "platform/event_fan_out.hpp"

#include <gtest/gtest.h>

#include "platform/recording_event_sink.hpp"

namespace quarrow {
namespace {

class Behind final : public RecordingEventSink {
 public:
  explicit Behind(std::size_t bytes) : bytes_(bytes) {}
  std::size_t unsent_bytes(std::string_view source) const override { return source == "t" ? bytes_ : 0; }

 private:
  std::size_t bytes_;
};

TEST(EventFanOut, EverySinkHearsAndTheSlowestSetsThePace) {
  auto pages = std::make_shared<Behind>(3u << 20);
  auto clients = std::make_shared<Behind>(5);
  EventFanOut out(pages);
  out.add(clients);
  out.emit_from("t", "pty-output", R"({"data":"x"})");
  EXPECT_EQ(pages->events_named("pty-output").size(), 1u);
  EXPECT_EQ(clients->events_named("pty-output").size(), 1u);
  EXPECT_EQ(out.unsent_bytes("t"), 3u << 20);
  EXPECT_EQ(out.unsent_bytes("u"), 0u);
}

}  // namespace
}  // namespace quarrow
