#include "platform/answer_once.hpp"

#include <atomic>
#include <optional>

#include "platform/utf8_text.hpp"

namespace quarrow {

struct AnswerOnce::State {
  Deliver deliver;
  std::optional<std::string> dropped_text;
  std::atomic<bool> answered{false};
  ~State() {
    if (dropped_text && deliver && !answered.exchange(true)) {
      try {
        deliver(CallAnswer{false, std::move(*dropped_text)});
      } catch (...) {
        // Nobody is left to hear a failing sink.
      }
    }
  }
};

AnswerOnce::AnswerOnce(Deliver deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

AnswerOnce::AnswerOnce(Deliver deliver, std::string dropped_text) : AnswerOnce(std::move(deliver)) {
  state_->dropped_text = std::move(dropped_text);
}

void AnswerOnce::answer(CallAnswer a) const {
  if (!state_ || state_->answered.exchange(true)) return;
  // An error text may quote a program's or a server's bytes; a result is
  // JSON the record writer made, UTF-8 already.
  if (!a.resolved && !is_valid_utf8(a.text)) a.text = decode_utf8_lossy(a.text);
  if (state_->deliver) state_->deliver(std::move(a));
}

bool AnswerOnce::answered() const { return state_ && state_->answered.load(); }

}  // namespace quarrow
