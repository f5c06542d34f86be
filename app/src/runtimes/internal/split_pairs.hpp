#pragma once
// The pieces of a reply a CLI streams, with a character it cut between two
// pieces put back together: JavaScript writes each UTF-16 half of such a
// character as an escape of its own, which the reader gives as U+FFFD. A
// high half that ends a piece is held back until the next piece shows
// whether its low half starts it, so no U+FFFD is ever shown for a
// character that arrives whole.

#include <cstdint>
#include <optional>
#include <string>

#include "records/json_text.hpp"

namespace quarrow::runtimes {

class SplitPairs {
 public:
  // What the piece adds to the reply: the held half's character joined to
  // its start (or U+FFFD for a half that found no partner), without a high
  // half that ends it. `edges` are the halves at the edges of the strings of
  // the line the piece came in.
  std::string take(std::string piece, const records::EdgeHalves& edges);
  // The half still held, as U+FFFD: the reply ended without its partner.
  std::string flush();
  // A reply that starts over drops what was held with it.
  void reset() { held_high_.reset(); }

 private:
  std::optional<std::uint32_t> held_high_;
};

}  // namespace quarrow::runtimes
