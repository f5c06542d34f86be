#include "storage/kernel_records.hpp"

#include <fmt/format.h>

#include "records/record_helpers.hpp"
#include "storage/sql.hpp"
#include "storage/store_connection.hpp"

namespace quarrow::storage {

TaskPacket task_packet_from_row(const Statement& r) {
  TaskPacket p;
  p.id = r.text(0);
  p.terminal_tab_id = r.text(1);
  p.workspace_id = r.text(2);
  p.project_root = r.text(3);
  p.project_name = r.text(4);
  p.title = r.text(5);
  p.goal = r.text(6);
  p.status = r.text(7);
  p.current_owner_cli = r.text(8);
  p.latest_conclusion = r.optional_text(9);
  p.open_questions = decode_json_string_list(r.text(10));
  p.risks = decode_json_string_list(r.text(11));
  p.next_step = r.optional_text(12);
  p.relevant_files = decode_json_string_list(r.text(13));
  p.relevant_commands = decode_json_string_list(r.text(14));
  p.linked_session_ids = decode_json_string_list(r.text(15));
  p.latest_snapshot_id = r.optional_text(16);
  p.updated_at = r.text(17);
  p.created_at = r.text(18);
  return p;
}

ContextSnapshot read_context_snapshot_row(const Statement& r) {
  ContextSnapshot s;
  s.id = r.text(0);
  s.task_id = r.text(1);
  s.trigger_reason = r.text(2);
  s.summary = r.text(3);
  s.facts_confirmed = decode_json_string_list(r.text(4));
  s.work_completed = decode_json_string_list(r.text(5));
  s.files_touched = decode_json_string_list(r.text(6));
  s.commands_run = decode_json_string_list(r.text(7));
  s.failures = decode_json_string_list(r.text(8));
  s.open_questions = decode_json_string_list(r.text(9));
  s.next_step = r.optional_text(10);
  s.source_user_prompt = r.optional_text(11);
  s.source_assistant_summary = r.optional_text(12);
  s.created_at = r.text(13);
  return s;
}

CompactBoundary read_compact_boundary_row(const Statement& r) {
  return CompactBoundary{r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), r.text(6)};
}

KernelSessionRef read_kernel_session_ref_row(const Statement& r) {
  KernelSessionRef s;
  s.id = r.text(0);
  s.task_id = r.text(1);
  s.terminal_tab_id = r.text(2);
  s.cli_id = r.text(3);
  s.transport_kind = r.optional_text(4);
  s.native_session_id = r.optional_text(5);
  s.native_turn_id = r.optional_text(6);
  s.model = r.optional_text(7);
  s.permission_mode = r.optional_text(8);
  s.resume_capable = r.flag(9);
  s.state = r.text(10);
  s.last_sync_at = r.text(11);
  return s;
}

KernelFact read_kernel_fact_row(const Statement& r) {
  KernelFact f;
  f.id = r.text(0);
  f.task_id = r.text(1);
  f.kind = r.text(2);
  f.statement = r.text(3);
  f.status = r.text(4);
  f.source_evidence_ids = decode_json_string_list(r.text(5));
  f.subject = r.text(6);
  f.polarity = r.text(7);
  f.origin = r.text(8);
  f.owner_cli = r.text(9);
  f.confidence = r.text(10);
  f.updated_at = r.text(11);
  f.supersedes_fact_ids = decode_json_string_list(r.text(12));
  return f;
}

KernelFactMatch read_kernel_fact_match_row(const Statement& r) {
  return KernelFactMatch{r.text(0), r.text(1), r.text(2),
                         r.text(3), r.text(4), decode_json_string_list(r.text(5))};
}

KernelEvidence read_kernel_evidence_row(const Statement& r) {
  KernelEvidence e;
  e.id = r.text(0);
  e.task_id = r.text(1);
  e.message_id = r.text(2);
  e.terminal_tab_id = r.text(3);
  e.cli_id = r.text(4);
  e.evidence_type = r.text(5);
  e.summary = r.text(6);
  e.payload_ref = r.optional_text(7);
  e.timestamp = r.text(8);
  return e;
}

KernelPlan read_kernel_plan_row(const Statement& r) {
  return KernelPlan{r.text(0), r.text(1), r.text(2), r.text(3), r.optional_text(4), r.text(5), r.text(6)};
}

KernelWorkItem read_kernel_work_item_row(const Statement& r) {
  KernelWorkItem w;
  w.id = r.text(0);
  w.task_id = r.text(1);
  w.step_id = r.optional_text(2);
  w.owner_cli = r.text(3);
  w.title = r.text(4);
  w.summary = r.optional_text(5);
  w.result = r.optional_text(6);
  w.status = r.text(7);
  w.updated_at = r.text(8);
  return w;
}

KernelMemoryEntry read_kernel_memory_entry_row(const Statement& r) {
  KernelMemoryEntry m;
  m.id = r.text(0);
  m.scope = r.text(1);
  m.scope_ref = r.text(2);
  m.kind = r.text(3);
  m.content = r.text(4);
  m.source_fact_id = r.optional_text(5);
  m.source_evidence_ids = decode_json_string_list(r.text(6));
  m.updated_at = r.text(7);
  m.priority = r.text(8);
  m.pin_state = r.text(9);
  m.last_used_at = r.optional_text(10);
  m.use_count = static_cast<std::uint64_t>(r.integer(11));
  m.tags = decode_json_string_list(r.text(12));
  m.decay_eligible = r.flag(13);
  return m;
}

// ---- helpers ----

std::string single_line_excerpt(std::string_view text, std::size_t limit) {
  std::string flat(text);
  for (char& c : flat) {
    if (c == '\n') c = ' ';
  }
  std::string trimmed = records::trim_unicode_whitespace(flat);
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < trimmed.size() && chars < limit) {
    auto c = static_cast<unsigned char>(trimmed[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i += len;
    ++chars;
  }
  if (i >= trimmed.size()) return trimmed;
  return trimmed.substr(0, i) + "\xE2\x80\xA6";
}

bool is_blank(std::string_view text) { return records::trim_unicode_whitespace(text).empty(); }

std::vector<std::string> merge_unique_nonblank_strings(std::vector<std::string> first,
                                                       const std::vector<std::string>& second) {
  for (const auto& item : second) {
    if (is_blank(item)) continue;
    bool present = false;
    for (const auto& have : first) {
      if (have == item) {
        present = true;
        break;
      }
    }
    if (!present) first.push_back(item);
  }
  return first;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string normalize_kernel_key(std::string_view text) {
  std::string key;
  std::size_t pieces = 0;
  bool in_piece = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) {
      in_piece = false;
      // A non-ASCII character is one separator, not one per byte; separators merge anyway.
      continue;
    }
    if (!in_piece) {
      if (pieces == 18) break;
      if (pieces > 0) key.push_back('_');
      ++pieces;
      in_piece = true;
    }
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
  }
  return key;
}

std::string kernel_key_hash(std::initializer_list<std::string_view> pieces) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  auto feed = [&](unsigned char byte) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  };
  for (auto piece : pieces) {
    for (char c : ascii_lower(records::trim_unicode_whitespace(piece))) feed(static_cast<unsigned char>(c));
    feed(0x1F);
  }
  return fmt::format("{:016x}", hash);
}

std::string kernel_fact_id(std::string_view task_id, std::string_view kind, std::string_view subject,
                           std::string_view text) {
  return "fact::" + std::string(task_id) + "::" + normalize_kernel_key(kind) +
         "::" + normalize_kernel_key(subject) + "::" + normalize_kernel_key(text) +
         "::" + kernel_key_hash({task_id, kind, subject, text});
}

std::string memory_entry_id(std::string_view scope, std::string_view scope_ref, std::string_view kind,
                            std::string_view statement) {
  std::string key = normalize_kernel_key(statement);
  std::string id = "memory::" + normalize_kernel_key(scope) + "::" + std::string(scope_ref) +
                   "::" + normalize_kernel_key(kind) + "::" + key;
  bool non_ascii = false;
  for (char c : statement) {
    if (static_cast<unsigned char>(c) >= 0x80) non_ascii = true;
  }
  // Statements in other scripts would all share one id; the hash keeps them apart.
  if (key.empty() || non_ascii) id += "::" + kernel_key_hash({statement});
  return id;
}

}  // namespace quarrow::storage
