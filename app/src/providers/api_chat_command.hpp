#pragma once
// The page's direct chat with a configured provider: the provider is copied
// under the settings lock, and the whole exchange runs on the blocking pool
// with nothing locked while the reply streams in.

#include <chrono>

#include "core/app_store.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "providers/api_chat_records.hpp"

namespace quarrow::providers {

Expected<ApiChatReply> send_api_chat_message(EventSinkPtr app, core::AppStore& store, ApiChatRequest request,
                                             BlockingPool& pool);
// The same with the client's wait limit given.
Expected<ApiChatReply> send_api_chat_message_within(EventSinkPtr app, core::AppStore& store,
                                                    ApiChatRequest request, BlockingPool& pool,
                                                    std::chrono::milliseconds wait);

}  // namespace quarrow::providers
