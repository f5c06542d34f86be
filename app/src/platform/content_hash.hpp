#pragma once
// SHA-256 of a file's bytes: the version a page names when it saves over a
// file it read, so a save over a file that changed since is refused. Python's
// hashlib gives the same digest on the SSH hosts.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarrow {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // Lower-case hexadecimal; the object is spent.
  std::string hex_digest();

 private:
  void block(const unsigned char* p);
  std::array<std::uint32_t, 8> h_;
  std::array<unsigned char, 64> buf_{};
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

// The version of a file's content as the pages carry it: "sha256:" and the digest.
std::string content_version(std::string_view bytes);

// The version of the file open at `fd`, read from its start in pieces; the
// system's text when it cannot be read.
Expected<std::string> file_version(int fd);

}  // namespace quarrow
