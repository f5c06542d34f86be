/*
 * Creates a small HTML file that forwards to a URL and ties its life on disk to a LaunchFile
 * object. A non-empty path_ means the object owns the file: the destructor and move assignment
 * unlink it, and a move empties the source so that one owner remains. remove_leftovers() matches
 * by name alone, live files included, so it belongs before create() in the same folder.
 */
#include "shell/launch_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow::shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "launch-";
constexpr std::string_view kSuffix = ".html";

// The page forwards at once; the link is there for a browser that does not.
std::string launch_page(const std::string& url) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         url + "\"><title>Quarrow</title></head><body><a href=\"" + url +
         "\">Open Quarrow</a></body></html>\n";
}

}  // namespace

Expected<LaunchFile> LaunchFile::create(const fs::path& folder, const std::string& url) {
  // The address is Quarrow's own (digits, dots, a hex key): nothing in it needs escaping.
  std::string pattern = (folder / (std::string(kPrefix) + "XXXXXX" + std::string(kSuffix))).string();
  // mkostemps swaps the six X's for a unique name inside pattern itself; the suffix length, 5,
  // tells it where they end.
  UniqueFd fd(::mkostemps(pattern.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC));  // 0600
  if (!fd) return Error{os_error_text(errno)};
  // Owned before the first write, so an error return below also unlinks the partly written file.
  LaunchFile file{fs::path(pattern)};
  const std::string text = launch_page(url);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{os_error_text(errno)};
    done += static_cast<std::size_t>(n);
  }
  return file;
}

void LaunchFile::remove_leftovers(const fs::path& folder) {
  std::error_code ec;
  // increment() sets ec afresh, so one file that cannot be removed does not end the sweep.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // 7 + 6 + 5 = 18 characters, as in launch-a1B2c3.html; checking the length first keeps the
    // substr() offset from wrapping below zero.
    if (name.size() == kPrefix.size() + 6 + kSuffix.size() && name.rfind(kPrefix, 0) == 0 &&
        name.substr(name.size() - kSuffix.size()) == kSuffix && it->is_regular_file(ec))
      fs::remove(it->path(), ec);
  }
}

LaunchFile& LaunchFile::operator=(LaunchFile&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

LaunchFile::~LaunchFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace quarrow::shell
