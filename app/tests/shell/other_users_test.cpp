// The real program against another local user's connections: every address
// of the loopback server answers them only why it will not, so a relay of
// theirs (a server on the page's origin passing the page's bytes on to
// Quarrow) carries a page's proof to nothing it can use.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "shell/headless_quarrow.hpp"
#include "shell/loopback_client.hpp"
#include "support/python.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace fs = std::filesystem;
using namespace quarrow_test::loopback;

namespace {

constexpr uid_t kOther = 65534;
constexpr std::string_view kRefusal = "这个 Quarrow 只接受运行它的用户自己的连接";

// Sends `request` to `host` from a socket another user owns and answers all it heard.
std::string heard_by_other_user(const std::string& host, const std::string& request) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  const tcp::endpoint at = endpoint_of(host);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string heard = "setuid failed";
    if (::setgid(kOther) == 0 && ::setuid(kOther) == 0) {
      heard.clear();
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(at.port());
      addr.sin_addr.s_addr = htonl(at.address().to_v4().to_uint());
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) heard.append(buffer, got);
      } else {
        heard = "no connection";
      }
    }
    (void)!::write(pipe_fds[1], heard.data(), heard.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string heard;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) heard.append(buffer, got);
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return heard;
}

// Forwards one connection to `target` byte for byte, as another user: prints its port.
constexpr const char* kRelay = R"(
import os, socket, sys, threading
os.setgid(65534); os.setuid(65534)
host, port = sys.argv[1].rsplit(':', 1)
listener = socket.socket(); listener.bind(('127.0.0.1', 0)); listener.listen(1)
print(listener.getsockname()[1], flush=True)
page, _ = listener.accept()
quarrow = socket.create_connection((host, int(port)))
def pump(a, b):
    while True:
        data = a.recv(65536)
        if not data:
            break
        b.sendall(data)
    b.shutdown(socket.SHUT_WR)
threading.Thread(target=pump, args=(quarrow, page), daemon=True).start()
pump(page, quarrow)
)";

}  // namespace

TEST(OtherUsers, EveryAddressAnswersAnotherUsersConnectionOnlyWithWhyNot) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's socket needs root to make";
  quarrow_test::TempDir root("quarrow-other-users");
  for (const char* dir : {"home", "xdg", "data"}) fs::create_directories(root.file(dir));
  quarrow_test::HeadlessQuarrow quarrow(root.path());
  ASSERT_TRUE(quarrow.started());
  const std::string host = quarrow.host();
  const std::string key = quarrow.url().substr(quarrow.url().find("?key=") + 5);

  const std::string upgrade = "GET /__quarrow/ipc HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  const std::string get = "HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  for (const std::string& request :
       {"GET /?key=" + key + " " + get, "GET /__quarrow/bridge.js " + get,
        "GET /__quarrow/asset/etc/passwd " + get, "GET /assets/nothing.js " + get, upgrade}) {
    const std::string heard = heard_by_other_user(host, request);
    EXPECT_EQ(heard.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << request << "\n" << heard;
    EXPECT_NE(heard.find(kRefusal), std::string::npos) << request << "\n" << heard;
    EXPECT_EQ(heard.find("101"), std::string::npos) << request << "\n" << heard;
  }

  // A page whose origin another user's relay took does its whole handshake through it.
  quarrow_test::TempDir scratch("quarrow-relay");
  const std::string port_file = scratch.file("port");
  quarrow_test::BackgroundChild relay(
      {"/bin/sh", "-c", quarrow_test::python3() + " -c \"$RELAY\" " + host + " > " + port_file},
      {{"RELAY", kRelay}});
  ASSERT_TRUE(relay.started());
  ASSERT_TRUE(quarrow_test::wait_until(
      [&] { return quarrow_test::read_file(port_file).find('\n') != std::string::npos; }));
  const std::string relayed = "127.0.0.1:" + quarrow_test::read_file(port_file).substr(
                                                 0, quarrow_test::read_file(port_file).find('\n'));
  net::io_context ioc;
  EXPECT_EQ(open_ws(ioc, relayed, {{"Origin", "http://" + relayed}}), nullptr)
      << "another user's relay reached the page socket";

  // The launch key the page sent nowhere is still the user's own to redeem.
  EXPECT_NE(open_launched_page(ioc, host, quarrow.url()), nullptr);
}
