/*
 * Makes and keeps two things per data folder: the secret behind the page credentials, and the
 * loopback address with its port. A file that cannot be read or does not have the right form
 * counts as absent. For the secret, kept_access_secret then has replace_access_secret write a new
 * one, and failing that uses one that is not saved. For the address, remembered_address returns
 * nothing; random_loopback_address makes another and remember_address stores it.
 */
#include "shell/shell_config.hpp"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/atomic_file.hpp"

namespace quarrow::shell {

namespace fs = std::filesystem;

namespace {

// getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes on
// until size is reached. On false, errno holds the cause for new_launch_secret's message.
bool random_bytes(unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = getrandom(out + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A dotted address of 127.0.0.0/8 other than 127.0.0.1.
bool is_own_loopback(std::string_view text) {
  unsigned parts[4];
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), parts[i]);
    if (ec != std::errc() || parts[i] > 255) return false;
    at = static_cast<std::size_t>(end - text.data());
    if (i < 3) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
  }
  return at == text.size() && parts[0] == 127 && parts[3] != 0 && parts[3] != 255 &&
         !(parts[1] == 0 && parts[2] == 0 && parts[3] == 1);
}

}  // namespace

ShellContext generated_context() { return ShellContext{ShellConfig{}, embedded_page_assets()}; }

Expected<std::string> new_launch_secret() {
  unsigned char bytes[32];
  if (!random_bytes(bytes, sizeof bytes))
    return make_error(std::string("cannot read random bytes: ") + std::strerror(errno));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // High half first: 0xa7 becomes "a7", so 32 bytes give the 64 digits kept_access_secret expects.
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

Expected<std::string> kept_access_secret(const fs::path& data_dir) {
  const std::string path = (data_dir / kShellSecretFile).string();
  struct stat info {};
  // lstat does not follow a symbolic link, so a link is not a regular file here. The mask 077
  // covers group and others: 0600 passes, 0640 leaves 040 and is refused.
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) == 0 &&
      info.st_uid == ::geteuid()) {
    auto text = read_file_bytes(path);
    if (text) {
      std::string_view kept = *text;
      while (!kept.empty() && kept.back() == '\n') kept.remove_suffix(1);
      const bool hex =
          kept.size() == 64 && kept.find_first_not_of("0123456789abcdef") == std::string_view::npos;
      if (hex) return std::string(kept);
    }
  }
  // Unwritten, it still serves this run; a restart then asks for a new address.
  auto made = replace_access_secret(data_dir);
  return made ? made : new_launch_secret();
}

Expected<std::string> replace_access_secret(const fs::path& data_dir) {
  const std::string path = (data_dir / kShellSecretFile).string();
  auto secret = new_launch_secret();
  if (!secret) return secret;
  // The first launch serves pages before the core made its folder.
  std::error_code ec;
  // True only when the folder was made just now, so one that existed keeps its permissions. An
  // error here is not reported; a folder that is still absent makes the write below fail.
  if (fs::create_directories(data_dir, ec)) fs::permissions(data_dir, fs::perms::owner_all, ec);
  // Without the file a restart asks for a new address, as every launch did.
  if (auto written = write_file_atomically(path, *secret + "\n"); !written)
    return make_error("cannot write " + path + ": " + written.error());
  return secret;
}

std::string random_loopback_address() {
  unsigned char b[3] = {0, 0, 1};
  // Without random bytes the common address has to do; is_own_loopback refuses it, so
  // remembered_address does not bring it back on a later launch.
  if (!random_bytes(b, sizeof b)) return "127.0.0.1";
  unsigned last = 1 + b[2] % 254;  // 1..254
  if (b[0] == 0 && b[1] == 0 && last == 1) last = 2;
  return "127." + std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(last);
}

std::optional<LoopbackAddress> remembered_address(const fs::path& data_dir) {
  auto text = read_file_bytes((data_dir / kShellAddressFile).string());
  if (!text) return std::nullopt;
  std::string_view t = *text;
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.remove_suffix(1);
  auto colon = t.rfind(':');
  if (colon == std::string_view::npos || !is_own_loopback(t.substr(0, colon))) return std::nullopt;
  unsigned port = 0;
  auto digits = t.substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // Checked before the cast, which would turn 70000 into 4464; the end test refuses trailing
  // characters, as in "80x".
  if (ec != std::errc() || end != digits.data() + digits.size() || port > 65535) return std::nullopt;
  return LoopbackAddress{std::string(t.substr(0, colon)), static_cast<std::uint16_t>(port)};
}

void remember_address(const fs::path& data_dir, const LoopbackAddress& where) {
  // Only a convenience: without it the next launch picks another origin.
  (void)write_file_atomically((data_dir / kShellAddressFile).string(),
                              where.address + ":" + std::to_string(where.port) + "\n");
}

}  // namespace quarrow::shell
