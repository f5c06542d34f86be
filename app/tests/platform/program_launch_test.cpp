#include "platform/program_launch.hpp"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/unique_fd.hpp"
#include "support/temp_dir.hpp"

namespace quarrow {
namespace {

using quarrow_test::TempDir;

// A program opened for the user outlives this one: a socket of the page server
// left in it would keep the server's address taken after Quarrow ends.
TEST(ProgramLaunch, TheProgramGetsOnlyTheStandardStreams) {
  TempDir tmp;
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));  // without close-on-exec
  ASSERT_TRUE(socket);
  const std::string listing = tmp.file("fds");
  const auto launch = launch_program("sh", {"-c", "exec >\"$0\"; ls /proc/$$/fd", listing});
  ASSERT_TRUE(launch.ok()) << launch.start_error << launch.status_text();
  EXPECT_EQ(quarrow_test::read_file(listing), "0\n1\n2\n");
}

// The system would cut each text at its NUL and start something else.
TEST(ProgramLaunch, RefusesTextHoldingNul) {
  TempDir tmp;
  const std::string made = tmp.file("made");
  const std::string nul(1, '\0');
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::optional<std::vector<std::string>> env;
  };
  const Case cases[] = {
      {"touch" + nul + "x", {made}, std::nullopt},
      {"touch", {made + nul + ".other"}, std::nullopt},
      {"touch", {made}, std::vector<std::string>{"PATH=/usr/bin" + nul + ":/elsewhere"}},
  };
  for (const auto& c : cases) {
    const auto launch = launch_program(c.program, c.args, c.env);
    EXPECT_FALSE(launch.started());
    EXPECT_EQ(launch.start_error, "Path must not contain NUL characters.");
  }
  EXPECT_FALSE(std::filesystem::exists(made));
}

}  // namespace
}  // namespace quarrow
