#pragma once
// A peer's standard input for fuzz targets: counts the lines written to it so
// a target can check how many answers one message drew.

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/expected.hpp"
#include "process/jsonrpc.hpp"

namespace quarrow::fuzz {

class LineCountingSink : public process::ByteSink {
 public:
  explicit LineCountingSink(std::shared_ptr<std::size_t> lines) : lines_(std::move(lines)) {}
  Status write_all(std::string_view bytes) override {
    for (char c : bytes) *lines_ += c == '\n';
    return {};
  }

 private:
  std::shared_ptr<std::size_t> lines_;
};

}  // namespace quarrow::fuzz
