// Command bodies of the terminal state store and task kernel.

#include "commands/command_bodies.hpp"
#include "core/app_store.hpp"
#include "storage/message_store.hpp"
#include "storage/semantic_memory.hpp"
#include "storage/task_kernel.hpp"
#include "storage/terminal_state_store.hpp"

namespace quarrow::commands {

// Every request type that with_request is used with below has a line here. A new body with another
// record type needs its own line as well.
QUARROW_RECORD_ARGUMENT(storage::PersistedTerminalState);
QUARROW_RECORD_ARGUMENT(storage::MessageEventsAppendRequest);
QUARROW_RECORD_ARGUMENT(storage::MessageStreamUpdateRequest);
QUARROW_RECORD_ARGUMENT(storage::MessageFinalizeRequest);
QUARROW_RECORD_ARGUMENT(storage::MessageDeleteRequest);
QUARROW_RECORD_ARGUMENT(storage::MessageBlocksUpdateRequest);
QUARROW_RECORD_ARGUMENT(storage::SemanticRecallRequest);

namespace {

// Returns a reference, so no storage is copied. It is const even for the bodies that write, so a
// storage function used here has to accept a const TerminalStorage.
const storage::TerminalStorage& store_of(CommandContext& ctx) { return ctx.store->storage; }

// Bodies that take one text argument and answer with their result.
template <class Body>
Reply with_text(CommandContext& ctx, CommandArgs& args, std::string_view key, Body body) {
  // On failure the storage function is not called and the reader's error text is the whole answer.
  auto value = read_arg<std::string>(args, key);
  if (!value) return Error{value.error()};
  // `body` is a storage function given by name. Such a function must not be overloaded, because
  // Body could then not be deduced from the bare name.
  return reply_from(body(store_of(ctx), *value));
}

// Request stands first because it appears in no parameter and cannot be deduced. Callers write it
// out, as in with_request<storage::SemanticRecallRequest>, and Body follows from the function
// passed.
template <class Request, class Body>
Reply with_request(CommandContext& ctx, CommandArgs& args, std::string_view key, Body body) {
  auto request = read_arg<Request>(args, key);
  if (!request) return Error{request.error()};
  // The request is passed on as an lvalue, so a storage function that takes an rvalue reference
  // would not fit here.
  return reply_from(body(store_of(ctx), *request));
}

}  // namespace

Reply body_get_task_kernel(CommandContext& ctx, CommandArgs& args) {
  // A call with `terminalTabId` set to `t1` becomes storage::get_task_kernel(storage, "t1"), and
  // its result goes through reply_from.
  return with_text(ctx, args, "terminalTabId", storage::get_task_kernel);
}

// Two text arguments fit neither helper, so the steps are written out. Both are read before the
// storage call, so an unreadable `status` leaves the fact untouched.
Reply body_mark_kernel_fact_status(CommandContext& ctx, CommandArgs& args) {
  auto fact_id = read_arg<std::string>(args, "factId");
  if (!fact_id) return Error{fact_id.error()};
  auto status = read_arg<std::string>(args, "status");
  if (!status) return Error{status.error()};
  return reply_from(storage::mark_kernel_fact_status(store_of(ctx), *fact_id, *status));
}

Reply body_pin_kernel_memory(CommandContext& ctx, CommandArgs& args) {
  return with_text(ctx, args, "factId", storage::pin_kernel_memory);
}

Reply body_create_manual_kernel_checkpoint(CommandContext& ctx, CommandArgs& args) {
  return with_text(ctx, args, "terminalTabId", storage::create_manual_kernel_checkpoint);
}

Reply body_load_terminal_state(CommandContext& ctx, CommandArgs&) {
  // With no argument to read, the only failure left is the one that the storage call itself
  // reports.
  return reply_from(storage::load_terminal_state(store_of(ctx)));
}

Reply body_load_terminal_session(CommandContext& ctx, CommandArgs& args) {
  return with_text(ctx, args, "terminalTabId", storage::load_terminal_session);
}

Reply body_save_terminal_state(CommandContext& ctx, CommandArgs& args) {
  // The one record in this file that is read from `state`; the other record bodies read `request`.
  return with_request<storage::PersistedTerminalState>(ctx, args, "state", storage::save_terminal_state);
}

Reply body_append_chat_messages(CommandContext& ctx, CommandArgs& args) {
  return with_request<storage::MessageEventsAppendRequest>(ctx, args, "request",
                                                           storage::append_chat_messages);
}

Reply body_update_chat_message_stream(CommandContext& ctx, CommandArgs& args) {
  // The request type written here must be the one that the storage function takes, or the call
  // inside with_request does not compile.
  return with_request<storage::MessageStreamUpdateRequest>(ctx, args, "request",
                                                           storage::update_chat_message_stream);
}

Reply body_finalize_chat_message(CommandContext& ctx, CommandArgs& args) {
  return with_request<storage::MessageFinalizeRequest>(ctx, args, "request", storage::finalize_chat_message);
}

Reply body_delete_chat_message_record(CommandContext& ctx, CommandArgs& args) {
  return with_request<storage::MessageDeleteRequest>(ctx, args, "request",
                                                     storage::delete_chat_message_record);
}

Reply body_delete_chat_session_by_tab(CommandContext& ctx, CommandArgs& args) {
  // Deletes by tab and so needs just the id, while deleting a single message above takes a request
  // record.
  return with_text(ctx, args, "terminalTabId", storage::delete_chat_session_by_tab);
}

Reply body_update_chat_message_blocks(CommandContext& ctx, CommandArgs& args) {
  return with_request<storage::MessageBlocksUpdateRequest>(ctx, args, "request",
                                                           storage::update_chat_message_blocks);
}

Reply body_semantic_recall(CommandContext& ctx, CommandArgs& args) {
  return with_request<storage::SemanticRecallRequest>(ctx, args, "request", storage::semantic_recall);
}

}  // namespace quarrow::commands
