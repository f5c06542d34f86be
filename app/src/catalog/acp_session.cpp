/*
 * Reads and changes the shared command choices by passing small functions to `with` on the session
 * part, so that a change and the reading of its result happen in one locked step. Errors from
 * `with` are passed on to the caller.
 */
#include "catalog/acp_session.hpp"

namespace quarrow::catalog {

namespace {

// Drops the empty value that a change without a result yields and keeps only its error.
Status done(const Expected<std::monostate>& changed) {
  if (!changed) return Error{changed.error()};
  return {};
}

}  // namespace

SharedPart<AcpSession> acp_session_part(const core::AppStore& store) { return store.acp_session; }

Expected<AcpSession> get_acp_session(core::AppStore& store) {
  return acp_session_part(store)->with([](AcpSession& session) { return session; });
}

Status set_session_model(AcpSessionPart& part, const std::string& cli_id, const std::string& model) {
  return done(part.with([&](AcpSession& session) { session.model[cli_id] = model; }));
}

Status set_session_permission_mode(AcpSessionPart& part, const std::string& cli_id, const std::string& mode) {
  return done(part.with([&](AcpSession& session) { session.permission_mode[cli_id] = mode; }));
}

Status set_session_effort_level(AcpSessionPart& part, const std::string& level) {
  return done(part.with([&](AcpSession& session) { session.effort_level = level; }));
}

Expected<bool> toggle_session_plan_mode(AcpSessionPart& part) {
  // The assignment yields the new value, so false becomes true and true is returned.
  return part.with([](AcpSession& session) { return session.plan_mode = !session.plan_mode; });
}

Expected<bool> toggle_session_fast_mode(AcpSessionPart& part) {
  return part.with([](AcpSession& session) { return session.fast_mode = !session.fast_mode; });
}

}  // namespace quarrow::catalog
