// The Gemini CLI's chat sessions below tmp/ and history/ of its folder:
// <project>/chats/session-*.json (one JSON document) and session-*.jsonl (a
// header line, "$set" patches and message lines, a repeated message id
// replacing that message). Loading a session copies it into a new file with
// the same session id, so each id gives one session: its latest copy.

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "history/internal/log_reading.hpp"
#include "history/internal/reading_jobs.hpp"
#include "history/internal/usage_readers.hpp"
#include "platform/ascii_text.hpp"
#include "platform/present_pages.hpp"
#include "platform/saturating_sum.hpp"
#include "process/utf8_text.hpp"
#include "records/prompt_frame.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::history {

namespace {

constexpr std::size_t kMessageTextChars = 512;
constexpr int kMessageTextDepth = 7;
// The CLI's preamble, sent as the first user message; it is no summary.
constexpr std::string_view kSessionContextLead = "<session_context>";

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string clip_text_512(std::string text) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == kMessageTextChars) return text.substr(0, i);
    ++chars;
  }
  return text;
}

std::optional<std::string> extract_message_text(JsonElement value, int depth) {
  if (depth >= kMessageTextDepth) return std::nullopt;
  switch (value.type()) {
    case simdjson::dom::element_type::STRING: {
      std::string trimmed = records::trim_unicode_whitespace(value.get_string().value_unsafe());
      if (trimmed.empty()) return std::nullopt;
      return clip_text_512(std::move(trimmed));
    }
    case simdjson::dom::element_type::ARRAY: {
      std::string joined;
      std::size_t total = 0;
      bool any = false;
      const simdjson::dom::array array = value.get_array().value_unsafe();
      for (JsonElement element : array) {
        if (total >= kMessageTextChars) break;
        auto part = extract_message_text(element, depth + 1);
        if (!part) continue;
        if (any) joined += '\n';
        joined += *part;
        total += char_count(*part);
        any = true;
      }
      if (!any) return std::nullopt;
      return clip_text_512(std::move(joined));
    }
    case simdjson::dom::element_type::OBJECT: {
      JsonObject object = value.get_object().value_unsafe();
      for (std::string_view key :
           {"displayContent", "display_content", "text", "message", "content", "output", "result", "response",
            "data", "payload", "parts", "part", "item", "items"}) {
        JsonElement inner;
        if (object.at_key(key).get(inner) != simdjson::SUCCESS) continue;
        if (auto text = extract_message_text(inner, depth + 1)) return text;
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Where the words of a user message of a line session can be read again: its
// line, which is the message or holds it as an element of a patch's list. The
// lines are kept one after the other in the session's `kept_lines`. Only
// messages that may give the summary are ever read for their words.
struct TextSource {
  static constexpr std::size_t kWholeLine = static_cast<std::size_t>(-1);
  static constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
  std::size_t start = kNoLine, length = 0;
  std::size_t element = kWholeLine;
};

// The members a message or a line is read by, each at its first occurrence:
// one pass over the object instead of a search per key.
struct MessageFields {
  std::optional<JsonElement> id, type, model, model_id, model_name, tokens, timestamp, set, session_id;
};

MessageFields message_fields(JsonObject m) {
  MessageFields f;
  for (const simdjson::dom::key_value_pair field : m) {
    const std::string_view key = field.key;
    std::optional<JsonElement>* slot = nullptr;
    // By length first: most keys are none of these.
    switch (key.size()) {
      case 2:
        if (key == "id") slot = &f.id;
        break;
      case 4:
        if (key == "type") {
          slot = &f.type;
        } else if (key == "$set") {
          slot = &f.set;
        }
        break;
      case 5:
        if (key == "model") slot = &f.model;
        break;
      case 6:
        if (key == "tokens") slot = &f.tokens;
        break;
      case 7:
        if (key == "modelId") slot = &f.model_id;
        break;
      case 9:
        if (key == "modelName") {
          slot = &f.model_name;
        } else if (key == "timestamp") {
          slot = &f.timestamp;
        } else if (key == "sessionId") {
          slot = &f.session_id;
        }
        break;
      default:
        break;
    }
    if (slot && !*slot) *slot = field.value;
  }
  return f;
}

std::optional<std::string_view> as_text(const std::optional<JsonElement>& value) {
  std::string_view text;
  if (!value || value->get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

// What the reader keeps of one message; the parsed line is gone after it.
struct GeminiMessage {
  std::string id;
  bool user = false;
  std::optional<std::string> model;  // from a model message with a usable model text
  std::optional<std::string> text;   // the words of a user message of a whole-file session
  TextSource text_source;            // where they are in a line session
  std::int64_t input = 0, output = 0, cached = 0;
  std::int64_t time = 0;
};

// The words of a line session's message are left where they are (`source`);
// without a source they are read now.
GeminiMessage read_message(JsonElement element, const MessageFields& m, const TextSource* source) {
  GeminiMessage out;
  out.id = std::string(as_text(m.id).value_or(""));
  if (auto type = as_text(m.type)) {
    auto is = [&](std::string_view word) { return ascii_iequal(*type, word); };
    if (is("user")) {
      out.user = true;
      if (source) {
        out.text_source = *source;
      } else {
        out.text = extract_message_text(element, 0);
      }
    } else if (is("model") || is("gemini") || is("assistant")) {
      for (const std::optional<JsonElement>* value : {&m.model, &m.model_id, &m.model_name}) {
        if (!*value) continue;
        std::string_view text;
        if ((*value)->get_string().get(text) == simdjson::SUCCESS) {
          std::string trimmed = records::trim_unicode_whitespace(text);
          if (!trimmed.empty()) out.model = std::move(trimmed);
        }
        break;
      }
    }
  }
  if (auto tokens = m.tokens ? as_object(*m.tokens) : std::nullopt) {
    out.input = json_count_by_keys(*tokens, {"input"});
    out.output = json_count_by_keys(*tokens, {"output"});
    out.cached = json_count_by_keys(*tokens, {"cached"});
  }
  if (auto stamp = as_text(m.timestamp))
    if (auto ms = rfc3339_millis(*stamp)) out.time = *ms;
  return out;
}

struct GeminiSession {
  std::optional<std::string> session_id;
  std::optional<std::string> last_updated;
  std::optional<std::string> start_time;
  std::vector<GeminiMessage> messages;
  std::string kept_lines;  // what the messages' text sources point into

  // Empty again, with the room of the lists kept.
  void clear() {
    session_id.reset();
    last_updated.reset();
    start_time.reset();
    messages.clear();
    kept_lines.clear();
  }
};

void set_text(std::optional<std::string>& to, std::string_view text) {
  if (to) {
    to->assign(text);
  } else {
    to.emplace(text);
  }
}

void read_header(GeminiSession& s, JsonObject object) {
  if (auto v = text_member(object, "sessionId")) set_text(s.session_id, *v);
  if (auto v = text_member(object, "lastUpdated")) set_text(s.last_updated, *v);
  if (auto v = text_member(object, "startTime")) set_text(s.start_time, *v);
}

// `patch_line`: the line of the patch that holds the list, if any.
void read_message_list(GeminiSession& s, JsonElement list, const TextSource* patch_line) {
  s.messages.clear();
  simdjson::dom::array array;
  if (list.get_array().get(array) != simdjson::SUCCESS) return;
  TextSource source;
  if (patch_line) source = *patch_line;
  source.element = 0;
  for (JsonElement element : array) {
    if (auto m = as_object(element))
      s.messages.push_back(read_message(element, message_fields(*m), patch_line ? &source : nullptr));
    ++source.element;
  }
}

// The words of a user message, read from its line when they were left there.
std::optional<std::string> message_words(const GeminiMessage& m, std::string_view kept_lines,
                                         simdjson::dom::parser& parser) {
  const TextSource& source = m.text_source;
  if (source.start == TextSource::kNoLine) return m.text;
  JsonElement doc;
  if (!parse_log_json(parser, kept_lines.substr(source.start, source.length), false, doc))
    return std::nullopt;
  if (source.element == TextSource::kWholeLine) return extract_message_text(doc, 0);
  JsonElement element;
  if (doc.at_key("$set").at_key("messages").at(source.element).get(element) != simdjson::SUCCESS)
    return std::nullopt;
  return extract_message_text(element, 0);
}

std::optional<GeminiSession> read_whole_session(const std::string& path, simdjson::dom::parser& parser) {
  auto text = load_log_document(path);
  if (!text) return std::nullopt;
  JsonElement doc;
  if (!parse_log_json(parser, *text, true, doc)) return std::nullopt;
  GeminiSession s;
  auto object = as_object(doc);
  if (!object) return s;
  read_header(s, *object);
  JsonElement messages;
  if (object->at_key("messages").get(messages) == simdjson::SUCCESS) read_message_list(s, messages, nullptr);
  return s;
}

// Where each message id of a session stands among its messages: open
// addressing over the messages' own ids, so that no id is copied or given a
// node of its own.
class MessagePlaces {
 public:
  explicit MessagePlaces(const std::vector<GeminiMessage>& messages) : messages_(messages) {}

  void clear() {
    std::fill(slots_.begin(), slots_.end(), 0);
    used_ = 0;
  }
  // The place of the message with `id`, if one was noted.
  std::optional<std::size_t> find(std::string_view id) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t slot = slot_of(id);
    if (slots_[slot] == 0) return std::nullopt;
    return slots_[slot] - 1;
  }
  // Notes `place` for its message's id, over a place noted before.
  void note(std::size_t place) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    std::uint32_t& slot = slots_[slot_of(messages_[place].id)];
    if (slot == 0) ++used_;
    slot = static_cast<std::uint32_t>(place + 1);
  }

 private:
  // The slot that holds `id`, or the empty one where it would go.
  std::size_t slot_of(std::string_view id) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>{}(id)&mask;; slot = (slot + 1) & mask)
      if (slots_[slot] == 0 || messages_[slots_[slot] - 1].id == id) return slot;
  }
  void grow() {
    std::vector<std::uint32_t> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, 2 * old.size()), 0);
    used_ = 0;
    for (const std::uint32_t held : old)
      if (held != 0) {
        slots_[slot_of(messages_[held - 1].id)] = held;
        ++used_;
      }
  }

  const std::vector<GeminiMessage>& messages_;
  std::vector<std::uint32_t> slots_;  // a place + 1; 0 is empty
  std::size_t used_ = 0;
};

// What one worker reads line sessions into, kept from file to file so that
// its room is made once rather than for every file.
struct GeminiLineScratch {
  GeminiSession session;
  MessagePlaces places{session.messages};
  GeminiLineScratch() = default;
  GeminiLineScratch(const GeminiLineScratch&) = delete;
  GeminiLineScratch& operator=(const GeminiLineScratch&) = delete;
};

// The session is read into the scratch's; false when the file cannot be opened.
bool read_session_lines(const std::string& path, JsonLines& lines, GeminiLineScratch& scratch) {
  if (!lines.open(path)) return false;
  GeminiSession& s = scratch.session;
  s.clear();
  MessagePlaces& places = scratch.places;
  places.clear();
  auto index_all = [&] {
    places.clear();
    for (std::size_t i = 0; i < s.messages.size(); ++i)
      if (!s.messages[i].id.empty()) places.note(i);
  };
  auto keep_line = [&] {
    TextSource kept{s.kept_lines.size(), lines.line().size()};
    s.kept_lines += lines.line();
    return kept;
  };
  lines.for_each([&](JsonElement value) {
    auto object = as_object(value);
    if (!object) return true;
    const MessageFields fields = message_fields(*object);
    if (auto patch = fields.set ? as_object(*fields.set) : std::nullopt) {
      read_header(s, *patch);
      JsonElement messages;
      if (patch->at_key("messages").get(messages) == simdjson::SUCCESS) {
        const TextSource line = keep_line();
        read_message_list(s, messages, &line);
        index_all();
      }
      return true;
    }
    if (fields.session_id) {
      read_header(s, *object);
      return true;
    }
    const TextSource whole_line;
    GeminiMessage m = read_message(value, fields, &whole_line);
    if (m.user) m.text_source = keep_line();
    if (!m.id.empty()) {
      if (const auto at = places.find(m.id)) {
        s.messages[*at] = std::move(m);
        return true;
      }
      s.messages.push_back(std::move(m));
      places.note(s.messages.size() - 1);
      return true;
    }
    s.messages.push_back(std::move(m));
    return true;
  });
  return true;
}

std::optional<std::string> expand_home_prefix(std::string_view text) {
  auto home = profile_folder();
  if (!home) return std::nullopt;
  if (text == "~") return *home;
  if (text.size() > 2 && text.substr(0, 2) == "~/") return *home + "/" + std::string(text.substr(2));
  return std::nullopt;
}

std::string gemini_folder() {
  if (const char* value = std::getenv("GEMINI_CLI_HOME"); value && *value) {
    std::string text = process::decode_utf8_lossy(value);
    if (auto expanded = expand_home_prefix(text)) return *expanded;
    return text;
  }
  if (auto home = profile_folder()) return *home + "/.gemini";
  return ".gemini";
}

std::optional<std::string> read_project_root_file(const std::string& path) {
  auto text = load_log_document(path);
  if (!text) return std::nullopt;
  const std::string_view raw(text->data(), text->size());
  if (!process::is_valid_utf8(raw)) return std::nullopt;
  std::string trimmed = records::trim_unicode_whitespace(raw);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

void push_unique_path(std::vector<std::string>& list, std::set<std::string>& seen, const std::string& path) {
  if (path.empty() || !seen.insert(path).second) return;
  list.push_back(path);
}

// Which projects' sessions a workspace sees: by name, the recorded root.
class GeminiWorkspaceFilter {
 public:
  GeminiWorkspaceFilter(std::string folder, const std::string& workspace, simdjson::dom::parser& parser)
      : folder_(std::move(folder)) {
    std::set<std::string> seen;
    push_unique_path(workspace_, seen, workspace);
    if (auto canonical = real_path_of(workspace)) push_unique_path(workspace_, seen, *canonical);
    auto text = load_log_document(folder_ + "/projects.json");
    JsonElement doc;
    if (!text || !parse_log_json(parser, *text, true, doc)) return;
    auto object = as_object(doc);
    if (!object) return;
    auto projects = object_member(*object, "projects");
    if (!projects) return;
    // Visited in byte order of the paths: of two paths with one name, the later wins.
    std::map<std::string, std::string> by_path;
    for (auto [key, value] : *projects) {
      std::string_view name;
      if (value.get_string().get(name) != simdjson::SUCCESS) continue;
      std::string trimmed = records::trim_unicode_whitespace(name);
      if (!trimmed.empty()) by_path[std::string(key)] = std::move(trimmed);
    }
    for (auto& [path, name] : by_path) names_[name] = path;
  }

  bool passes(const std::string& session_path) const {
    // The project is the folder that holds "chats".
    const std::size_t chats = session_path.find_last_of('/');
    if (chats == std::string::npos || chats == 0) return false;
    const std::size_t project_end = session_path.find_last_of('/', chats - 1);
    if (project_end == std::string::npos || project_end == 0) return false;
    const std::size_t project_start = session_path.find_last_of('/', project_end - 1);
    const std::string name =
        session_path.substr(project_start == std::string::npos ? 0 : project_start + 1,
                            project_end - (project_start == std::string::npos ? 0 : project_start + 1));
    if (name.empty() || !process::is_valid_utf8(name)) return false;
    std::optional<std::string> root = read_project_root_file(folder_ + "/tmp/" + name + "/.project_root");
    if (!root) root = read_project_root_file(folder_ + "/history/" + name + "/.project_root");
    if (!root)
      if (auto it = names_.find(name); it != names_.end()) root = it->second;
    if (!root) return false;
    const std::string trimmed = records::trim_unicode_whitespace(*root);
    std::vector<std::string> roots;
    std::set<std::string> seen;
    if (!trimmed.empty()) {
      push_unique_path(roots, seen, trimmed);
      if (auto expanded = expand_home_prefix(trimmed)) push_unique_path(roots, seen, *expanded);
      if (auto canonical = real_path_of(trimmed)) push_unique_path(roots, seen, *canonical);
    }
    for (const std::string& r : roots)
      for (const std::string& w : workspace_)
        if (path_is_same_or_inside(r, w) || path_is_same_or_inside(w, r)) return true;
    return false;
  }

 private:
  std::string folder_;
  std::vector<std::string> workspace_;
  std::map<std::string, std::string> names_;
};

LocalUsageSession build_record(const std::string& path, GeminiSession& s, std::string session_id,
                               std::optional<std::uint64_t> size, simdjson::dom::parser& parser) {
  LocalUsageSession session;
  session.session_id = std::move(session_id);
  session.model = "gemini";
  std::int64_t latest = 0;
  for (GeminiMessage& m : s.messages) {
    if (m.user && !session.summary)
      if (auto text = message_words(m, s.kept_lines, parser);
          text && text->rfind(kSessionContextLead, 0) != 0)
        session.summary = summarize_session_text(records::user_request_of(*text));
    if (m.model) session.model = *m.model;
    add_saturating(session.usage.input_tokens, m.input);
    add_saturating(session.usage.output_tokens, m.output);
    add_saturating(session.usage.cache_read_tokens, m.cached);
    latest = std::max(latest, m.time);
  }
  // The prompt count the CLI logs already holds the cached tokens.
  session.usage.total_tokens = saturating_add(session.usage.input_tokens, session.usage.output_tokens);
  std::optional<std::int64_t> time;
  if (s.last_updated) time = rfc3339_millis(*s.last_updated);
  if (!time && s.start_time) time = rfc3339_millis(*s.start_time);
  if (!time && latest > 0) time = latest;
  session.timestamp = time.value_or(clock_millis());
  session.cost = 0.0;
  session.source = "gemini";
  session.provider = "google";
  session.source_path = process::decode_utf8_lossy(path);
  session.file_size_bytes = size;
  return session;
}

// A session file of the JSON-lines form (the walk keeps only session files).
bool is_line_session(std::string_view path) {
  return file_extension(path.substr(path.find_last_of('/') + 1)) == "jsonl";
}

}  // namespace

ReadingJob gemini_reading_job(const std::optional<std::string>& workspace,
                              std::vector<LocalUsageSession>& out) {
  struct Parsed {
    LocalUsageSession record;
    std::int64_t updated = 0;
  };
  struct State {
    std::vector<std::string> files;
    std::optional<GeminiWorkspaceFilter> filter;
    std::vector<std::optional<Parsed>> parsed;
    std::vector<simdjson::dom::parser> parsers;
    std::vector<std::unique_ptr<GeminiLineScratch>> scratches;
  };
  auto st = std::make_shared<State>();
  ReadingJob job;
  job.walk = [st, workspace] {
    const std::string folder = gemini_folder();
    if (is_folder(folder)) {
      // One walk for both folders, so no path comes twice.
      FolderWalk walk;
      for (const char* part : {"/tmp", "/history"}) {
        walk.walk(folder + part,
                  [&](const std::string& path, std::string_view name, std::string_view parent) {
                    const std::string_view ext = file_extension(name);
                    if ((ext != "json" && ext != "jsonl") || parent != "chats" ||
                        name.rfind("session-", 0) != 0 || !process::is_valid_utf8(name))
                      return;
                    st->files.push_back(path);
                  });
      }
      if (workspace) {
        simdjson::dom::parser parser;
        st->filter.emplace(folder, *workspace, parser);
      }
    }
    // Made on the thread that walked the folders, so that the readers' slots
    // are made side by side.
    reserve_present(st->parsed, st->files.size());
    st->parsed.resize(st->files.size());
    return st->files.size();
  };
  job.prepare = [st](std::size_t workers) {
    st->parsers = std::vector<simdjson::dom::parser>(workers);
    st->scratches = std::vector<std::unique_ptr<GeminiLineScratch>>(workers);
    for (auto& scratch : st->scratches) scratch = std::make_unique<GeminiLineScratch>();
  };
  job.line_file = [st](std::size_t i) -> const std::string* {
    return is_line_session(st->files[i]) ? &st->files[i] : nullptr;
  };
  job.read = [st](std::size_t i, std::size_t worker, JsonLines& lines) {
    const std::string& path = st->files[i];
    if (st->filter && !st->filter->passes(path)) return;
    const std::string_view name = std::string_view(path).substr(path.find_last_of('/') + 1);
    const bool line_session = is_line_session(path);
    std::optional<GeminiSession> whole;
    GeminiSession* s = nullptr;
    if (line_session) {
      if (read_session_lines(path, lines, *st->scratches[worker])) s = &st->scratches[worker]->session;
    } else if ((whole = read_whole_session(path, st->parsers[worker]))) {
      s = &*whole;
    }
    if (!s) return;
    const std::optional<std::uint64_t> size = line_session ? lines.file_size() : file_size_of(path);
    std::string id = s->session_id ? records::trim_unicode_whitespace(*s->session_id) : std::string();
    if (id.empty()) id = std::string(file_stem(name));
    Parsed parsed;
    parsed.record = build_record(path, *s, std::move(id), size, st->parsers[worker]);
    parsed.updated = s->last_updated ? rfc3339_millis(*s->last_updated).value_or(parsed.record.timestamp)
                                     : parsed.record.timestamp;
    st->parsed[i] = std::move(parsed);
  };
  job.finish = [st, &out] {
    st->parsers.clear();
    st->scratches.clear();
    // One record per session id: the copy updated last (the first on a tie).
    std::vector<LocalUsageSession> sessions;
    std::map<std::string, std::pair<std::size_t, std::int64_t>> by_id;
    sessions.reserve(st->files.size());
    for (auto& p : st->parsed) {
      if (!p) continue;
      auto [at, added] = by_id.emplace(p->record.session_id, std::make_pair(sessions.size(), p->updated));
      if (added) {
        sessions.push_back(std::move(p->record));
      } else if (p->updated > at->second.second) {
        sessions[at->second.first] = std::move(p->record);
        at->second.second = p->updated;
      }
    }
    sort_newest_first(sessions);
    out = std::move(sessions);
  };
  return job;
}

std::vector<LocalUsageSession> read_gemini_usage_sessions(const std::optional<std::string>& workspace) {
  return read_alone([&](std::vector<LocalUsageSession>& out) { return gemini_reading_job(workspace, out); });
}

}  // namespace quarrow::history
