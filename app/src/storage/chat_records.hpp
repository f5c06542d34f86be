#pragma once
// Records of other areas that the store carries whole, under the names the
// store's own records use.

#include "chat/chat_message_block.hpp"
#include "chat/chat_requests.hpp"
#include "chat/compacted_summary.hpp"
#include "chat/stored_message.hpp"
#include "records/settings_records.hpp"
#include "records/transport_session.hpp"

namespace quarrow::storage {

using chat::AttachmentKinds;
using chat::BuildStatuses;
using chat::ChatContextTurn;
using chat::ChatMessageBlock;
using chat::ChatRoles;
using chat::CompactedSummary;
using chat::PersistedChatAttachment;
using chat::PersistedChatMessage;
using chat::PersistedCliContextBoundary;
using chat::PersistedWorkingMemorySnapshot;
using records::AgentTransportSession;
using records::SelectedCustomAgent;

}  // namespace quarrow::storage
