#include "platform/outside_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/beneath_root.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8_text.hpp"

namespace quarrow {

namespace {

// Room for a file whose size says nothing (an empty size, or one that grew).
constexpr std::size_t kFirstRoom = 4096;

// Up to `most` bytes; fewer only at the end of the file.
Expected<std::string> read_up_to(int fd, std::size_t most, std::size_t size_hint) {
  std::string out;
  out.resize(std::min(most, std::max(size_hint, kFirstRoom)));
  std::size_t got = 0;
  while (got < most) {
    if (got == out.size()) out.resize(std::min(most, out.size() * 2));
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{os_error_text(errno)};
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

// Without O_NONBLOCK the open of a FIFO waits for a writer.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

Expected<OutsideFile> regular_file(UniqueFd fd) {
  if (!fd) return Error{os_error_text(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error{os_error_text(errno)};
  if (S_ISDIR(st.st_mode)) return Error{os_error_text(EISDIR)};
  if (!S_ISREG(st.st_mode)) return Error{"Not a regular file."};
  // O_NONBLOCK has no effect on a regular file's reads, so it stays: two
  // calls fewer for each of the many files a search opens.
  return OutsideFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace

Expected<OutsideFile> open_outside_file(const std::string& path, FinalLink link) {
  return regular_file(
      UniqueFd(::open(path.c_str(), kReadFlags | (link == FinalLink::refuse ? O_NOFOLLOW : 0))));
}

Expected<OutsideFile> open_outside_file_at(int folder, const std::string& name) {
  if (name.find('\0') != std::string::npos) return Error{os_error_text(EINVAL)};
  return regular_file(UniqueFd(::openat(folder, name.c_str(), kReadFlags | O_NOFOLLOW)));
}

Expected<OutsideFile> open_canonical_file(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos || cut + 1 == path.size()) return Error{os_error_text(EINVAL)};
  auto folder = open_canonical_folder(cut == 0 ? std::string("/") : path.substr(0, cut));
  if (!folder) return std::move(folder).take_error();
  return open_outside_file_at(folder->get(), path.substr(cut + 1));
}

Expected<OutsideBytes> read_outside_prefix(const std::string& path, std::size_t limit, FinalLink link) {
  auto opened = open_outside_file(path, link);
  if (!opened) return std::move(opened).take_error();
  return read_outside_prefix(*opened, limit);
}

Expected<OutsideBytes> read_outside_prefix(OutsideFile& opened, std::size_t limit) {
  // One byte past the limit tells a longer file, whatever its size said.
  auto bytes = read_up_to(opened.fd.get(), limit + 1,
                          static_cast<std::size_t>(std::min<std::uint64_t>(opened.size, limit)) + 1);
  if (!bytes) return std::move(bytes).take_error();
  OutsideBytes out{std::move(*bytes), false};
  if (out.bytes.size() > limit) {
    out.bytes.resize(limit);
    out.cut = true;
  }
  return out;
}

Expected<std::string> read_outside_file(const std::string& path, std::size_t limit, FinalLink link) {
  auto opened = open_outside_file(path, link);
  if (!opened) return std::move(opened).take_error();
  return read_outside_file(*opened, limit);
}

Expected<std::string> read_outside_file(OutsideFile& opened, std::size_t limit) {
  const std::string too_large = "File is larger than " + std::to_string(limit) + " bytes.";
  if (opened.size > limit) return Error{too_large};
  auto bytes = read_up_to(opened.fd.get(), limit + 1, static_cast<std::size_t>(opened.size) + 1);
  if (!bytes) return bytes;
  if (bytes->size() > limit) return Error{too_large};
  return bytes;
}

Expected<std::string> read_outside_utf8(const std::string& path, std::size_t limit, FinalLink link) {
  auto text = read_outside_file(path, limit, link);
  if (text && !is_valid_utf8(*text)) return Error{kNotUtf8Message};
  return text;
}

}  // namespace quarrow
