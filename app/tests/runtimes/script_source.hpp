#pragma once
// A peer's scripted output for the exchange tests: the given text, then the
// end of the stream.

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "platform/expected.hpp"
#include "process/jsonrpc.hpp"

namespace quarrow::runtimes::testing {

class ScriptSource : public process::ByteSource {
 public:
  explicit ScriptSource(std::string text) : text_(std::move(text)) {}
  Expected<std::size_t> read_some(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size() - pos_);
    std::copy_n(text_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

}  // namespace quarrow::runtimes::testing
