// The plan a CLI writes back, any bytes: it reads or fails with a message;
// a plan that reads runs at most its first four steps, each with an owner of
// the three CLIs and no blank id or title.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chat/auto_plan.hpp"

namespace qc = quarrow::chat;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto plan = qc::read_auto_plan(text);
  if (!plan) return 0;
  const auto steps = qc::normalize_auto_plan_steps(plan->steps, "the request");
  if (steps.size() > qc::kMaxAutoPlanSteps || steps.size() > plan->steps.size()) std::abort();
  for (const auto& step : steps) {
    if (step.owner != "codex" && step.owner != "claude" && step.owner != "gemini") std::abort();
    if (step.id.empty() || step.title.empty()) std::abort();
  }
  return 0;
}
