/*
 * Runs one chat exchange with a configured provider: it looks the provider up, registers the chat
 * so that it can be stopped, and streams the reply inside the blocking pool.
 */
#include "providers/api_chat_command.hpp"

#include "providers/chat_stops.hpp"
#include "providers/provider_chat.hpp"
#include "providers/provider_http.hpp"
#include "providers/provider_lookup.hpp"

namespace quarrow::providers {

Expected<ApiChatReply> send_api_chat_message(EventSinkPtr app, core::AppStore& store, ApiChatRequest request,
                                             BlockingPool& pool) {
  return send_api_chat_message_within(std::move(app), store, std::move(request), pool, kChatWait);
}

Expected<ApiChatReply> send_api_chat_message_within(EventSinkPtr app, core::AppStore& store,
                                                    ApiChatRequest request, BlockingPool& pool,
                                                    std::chrono::milliseconds wait) {
  records::ModelProviderConfig provider;
  {
    auto guard = store.settings->lock();
    if (!guard) return Error{guard.error()};
    auto found = find_model_provider(**guard, request.selection.service_type, request.selection.provider_id);
    if (!found) return std::move(found).take_error();
    provider = std::move(found).value();
  }
  const ApiChatSelection selection = request.selection;
  // Declared before the pool call because the lambda uses its stop flag and references to the
  // locals here, so run must not return before the lambda has ended.
  const RunningChat running(request);
  auto ran = pool.run(
      [&] { return stream_provider_chat_within(app.get(), provider, request, wait, &running.stop()); });
  // Two layers can fail: the outer result is the pool's own, the inner one the chat's.
  if (!ran) return std::move(ran).take_error();
  if (!*ran) return std::move(*ran).take_error();
  return ApiChatReply{selection, std::move(*ran).value()};
}

}  // namespace quarrow::providers
