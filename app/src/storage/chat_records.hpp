#pragma once
// Records of other areas that the store carries whole, under the names the
// store's own records use.

#include "chat/chat_message_block.hpp"
#include "chat/chat_requests.hpp"
#include "chat/compacted_summary.hpp"
#include "records/settings_records.hpp"
#include "records/transport_session.hpp"

namespace quarrow::storage {

using chat::ChatContextTurn;
using chat::ChatMessageBlock;
using chat::CompactedSummary;
using records::AgentTransportSession;
using records::SelectedCustomAgent;

}  // namespace quarrow::storage
