#pragma once
// The one answer of a call from the page: resolved with the result's compact
// JSON text (sent verbatim, so records keep their key order) or rejected with
// an error text. The shell hands one to the dispatcher with every call.

#include <functional>
#include <memory>
#include <string>

namespace quarrow {

struct CallAnswer {
  bool resolved = false;
  std::string text;
};

// Copies share one answer; the first answer wins and later ones are ignored,
// from any thread. With `dropped_text`, a call whose last copy goes away
// unanswered is rejected with it, so no caller waits forever.
class AnswerOnce {
 public:
  using Deliver = std::function<void(CallAnswer)>;
  AnswerOnce() = default;  // answers nobody
  explicit AnswerOnce(Deliver deliver);
  AnswerOnce(Deliver deliver, std::string dropped_text);

  void answer(CallAnswer a) const;
  void resolve(std::string json_text) const { answer(CallAnswer{true, std::move(json_text)}); }
  void reject(std::string error_text) const { answer(CallAnswer{false, std::move(error_text)}); }
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quarrow
