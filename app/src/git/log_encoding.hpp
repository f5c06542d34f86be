#pragma once
// The encoding git writes a log in, and a commit's stored bytes as the log
// writes them: a search that reads commits as stored must see what the log
// would show, also where a setting has git convert every message.

#include <string>
#include <string_view>

namespace quarrow::git {

class LogEncoding {
 public:
  // From what `git config --get-regexp ^i18n\.` prints: i18n.logOutputEncoding,
  // else i18n.commitEncoding, else UTF-8; the last value of a name holds.
  static LogEncoding from_config(std::string_view lines);

  // Whether a commit without its own encoding is written as stored.
  bool verbatim() const { return verbatim_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool verbatim_ = true;
};

// Converts as git's log does, the whole commit at once, from UTF-8 (a commit
// without an encoding header) to the log's encoding; a commit that does not
// convert stays as stored, as git leaves it. One per thread.
class LogReencoder {
 public:
  explicit LogReencoder(const LogEncoding& encoding);
  ~LogReencoder();
  LogReencoder(const LogReencoder&) = delete;
  LogReencoder& operator=(const LogReencoder&) = delete;

  // Whether the conversion is one this reencoder can tell: false for an
  // encoding git adds a byte-order mark to itself.
  bool known() const { return known_; }
  // The object's bytes as the log writes them; `buffer` holds them when they
  // differ from `object`. Only for an object without its own encoding.
  std::string_view as_logged(std::string_view object, std::string& buffer);

 private:
  void* conv_ = nullptr;  // iconv_t, or null where git keeps every commit as stored
  bool known_ = true;
  bool ascii_kept_ = false;  // ASCII converts to itself
};

}  // namespace quarrow::git
