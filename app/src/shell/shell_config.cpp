#include "shell/shell_config.hpp"

#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quarrow::shell {

namespace fs = std::filesystem;

ShellContext generated_context() { return ShellContext{ShellConfig{}, embedded_page_assets()}; }

Expected<fs::path> generated_images_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (xdg && *xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return make_error("Unable to resolve local data directory.");
    base = fs::path(home) / ".local" / "share";
  }
  return base / "quarrow" / "generated-images";
}

Expected<std::string> new_launch_secret() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(std::string("cannot read random bytes: ") + std::strerror(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::uint16_t remembered_port(const fs::path& data_dir) {
  std::ifstream in(data_dir / "shell-port");
  std::string text;
  if (!(in >> text)) return 0;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return 0;
  return static_cast<std::uint16_t>(value);
}

void remember_port(const fs::path& data_dir, std::uint16_t port) {
  std::error_code ec;
  fs::path target = data_dir / "shell-port";
  fs::path tmp = data_dir / ".shell-port.tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << port << "\n";
    if (!out.flush()) return;  // only a convenience: the next launch picks another port
  }
  fs::rename(tmp, target, ec);
  if (ec) fs::remove(tmp, ec);
}

}  // namespace quarrow::shell
