// JSON-RPC messages read from a child's output as it arrives, in pieces of
// any size: newline-delimited lines and Content-Length frames. Each call
// consumes input or ends, so a stream never yields more messages than bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "process/jsonrpc.hpp"

namespace qp = quarrow::process;

namespace {

// The input after its first byte, handed out in pieces whose sizes that byte picks.
class PieceSource : public qp::ByteSource {
 public:
  PieceSource(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  quarrow::Expected<std::size_t> read_some(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, piece_, bytes_.size()});
    std::copy_n(bytes_.data(), n, buffer);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  qp::MessageReader reader(std::make_unique<PieceSource>(bytes, 1 + data[0] % 64));
  for (std::size_t messages = 0;; ++messages) {
    if (messages > bytes.size()) std::abort();
    auto next = qp::read_jsonrpc_message(reader);
    if (!next || !*next) break;
    (void)qp::json_value_text(**next);
  }
  return 0;
}
