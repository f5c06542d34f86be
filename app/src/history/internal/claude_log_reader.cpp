// The Claude CLI's project logs: ~/.claude/projects/<project>/<session>.jsonl,
// one session per file, the usage of its assistant replies summed.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <memory_resource>
#include <set>
#include <span>
#include <type_traits>

#include "history/internal/log_reading.hpp"
#include "history/internal/reading_jobs.hpp"
#include "history/internal/usage_readers.hpp"
#include "platform/present_pages.hpp"
#include "platform/saturating_sum.hpp"
#include "process/utf8_text.hpp"
#include "records/case_mapping.hpp"

namespace quarrow::history {

namespace {

struct ClaudePrices {
  double input, output, cache_write, cache_read;
};

// Opus, Haiku and every other model; a reply keeps the number of its row.
constexpr ClaudePrices kClaudePrices[] = {
    {15.0, 75.0, 18.75, 1.5}, {0.8, 4.0, 1.0, 0.08}, {3.0, 15.0, 3.75, 0.3}};

std::uint8_t claude_price_row(std::string_view model) {
  const std::string lower = records::to_unicode_case(model, records::UnicodeCase::Lower);
  if (lower.find("opus-4") != std::string::npos) return 0;
  if (lower.find("haiku-4") != std::string::npos) return 1;
  return 2;
}

// The first block of a thread's room for the files it keeps; later ones grow.
constexpr std::size_t kKeptBlockBytes = 256 * 1024;

struct ReplyCounts {
  UsageTokenCounts tokens;
  double cost = 0.0;
};

ReplyCounts priced(const UsageTokenCounts& t, std::uint8_t row) {
  const ClaudePrices& p = kClaudePrices[row];
  ReplyCounts reply{t, static_cast<double>(t.input_tokens) / 1e6 * p.input +
                           static_cast<double>(t.output_tokens) / 1e6 * p.output +
                           static_cast<double>(t.cache_write_tokens) / 1e6 * p.cache_write +
                           static_cast<double>(t.cache_read_tokens) / 1e6 * p.cache_read};
  return reply;
}

// A keyed reply as kept until the repeat check is done, small because a
// large history holds very many: counts that fit 32 bits (as nearly all do)
// here, wider ones in the file's `wide` list, in order. The cost is worked
// out again from the counts and the price row when the reply counts.
struct KeptReply {
  std::int32_t input, output, cache_write, cache_read;
  std::uint8_t price_row;
  bool wide;
};

// One file as read, before replies already counted elsewhere are taken out:
// resumed and forked sessions copy earlier lines, which must not count again.
struct ClaudeFile {
  std::string model = "unknown";
  std::optional<std::string> summary;
  std::int64_t time = 0;
  ReplyCounts unkeyed;
  // Replies by message and request id, in reading order: the keys one after
  // the other in key_text (key r ends at key_ends[r]), their hashes on their
  // own (the only part every shard of the check looks at), and the replies.
  std::string key_text;
  std::vector<std::size_t> key_ends;
  std::vector<std::uint64_t> key_hashes;
  std::vector<KeptReply> keyed;
  std::vector<UsageTokenCounts> wide;
  std::optional<std::uint64_t> size;  // taken once the lines were read

  // As made, with the room of the lists kept.
  void clear() {
    model = "unknown";
    summary.reset();
    time = 0;
    unkeyed = {};
    key_text.clear();
    key_ends.clear();
    key_hashes.clear();
    keyed.clear();
    wide.clear();
    size.reset();
  }
};

// A file as kept until the repeat check is done: its lists are copies in the
// room of the thread that read it, made in large blocks rather than a few
// small ones per file, and let go all at once after the check.
struct KeptClaudeFile {
  std::string model;
  std::optional<std::string> summary;
  std::int64_t time = 0;
  ReplyCounts unkeyed;
  std::span<const char> key_text;
  std::span<const std::size_t> key_ends;
  std::span<const std::uint64_t> key_hashes;
  std::span<const KeptReply> keyed;
  std::span<const UsageTokenCounts> wide;
  std::optional<std::uint64_t> size;

  std::string_view key(std::size_t r) const {
    const std::size_t at = r == 0 ? 0 : key_ends[r - 1];
    return std::string_view(key_text.data() + at, key_ends[r] - at);
  }
};

template <class T>
std::span<const T> copy_into(std::pmr::memory_resource& room, const T* items, std::size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (count == 0) return {};
  T* copy = static_cast<T*>(room.allocate(count * sizeof(T), alignof(T)));
  std::memcpy(copy, items, count * sizeof(T));
  return {copy, count};
}

KeptClaudeFile keep(const ClaudeFile& f, std::pmr::memory_resource& room) {
  KeptClaudeFile kept;
  kept.model = f.model;
  kept.summary = f.summary;
  kept.time = f.time;
  kept.unkeyed = f.unkeyed;
  kept.key_text = copy_into(room, f.key_text.data(), f.key_text.size());
  kept.key_ends = copy_into(room, f.key_ends.data(), f.key_ends.size());
  kept.key_hashes = copy_into(room, f.key_hashes.data(), f.key_hashes.size());
  kept.keyed = copy_into(room, f.keyed.data(), f.keyed.size());
  kept.wide = copy_into(room, f.wide.data(), f.wide.size());
  kept.size = f.size;
  return kept;
}

void add(ReplyCounts& sum, const ReplyCounts& reply) {
  add_saturating(sum.tokens.input_tokens, reply.tokens.input_tokens);
  add_saturating(sum.tokens.output_tokens, reply.tokens.output_tokens);
  add_saturating(sum.tokens.cache_write_tokens, reply.tokens.cache_write_tokens);
  add_saturating(sum.tokens.cache_read_tokens, reply.tokens.cache_read_tokens);
  sum.cost += reply.cost;
}

// What one worker reads a file into, kept from file to file so that its lists
// grow once, not in steps for every file, and the room the files it read are
// kept in.
struct ClaudeScratch {
  ClaudeFile file;
  std::map<std::string, std::uint8_t, std::less<>> price_rows;  // by model, of this file
  std::unique_ptr<std::pmr::monotonic_buffer_resource> kept;
};

void read_claude_line(ClaudeScratch& scratch, JsonObject line) {
  ClaudeFile& f = scratch.file;
  if (f.time == 0)
    if (auto stamp = text_member(line, "timestamp"))
      if (auto ms = rfc3339_millis(*stamp)) f.time = *ms;
  auto type = text_member(line, "type");
  if (type == std::optional<std::string_view>("summary")) {
    if (!f.summary)
      if (auto text = text_member(line, "summary")) f.summary = summarize_session_text(*text);
    return;
  }
  if (type != std::optional<std::string_view>("assistant")) return;
  auto message = object_member(line, "message");
  if (!message) return;
  auto model = text_member(*message, "model");
  if (model && f.model == "unknown") f.model = std::string(*model);
  auto usage = object_member(*message, "usage");
  if (!usage) return;
  UsageTokenCounts t;
  t.input_tokens = json_count_by_keys(*usage, {"input_tokens"});
  t.output_tokens = json_count_by_keys(*usage, {"output_tokens"});
  t.cache_write_tokens = json_count_by_keys(*usage, {"cache_creation_input_tokens"});
  t.cache_read_tokens = json_count_by_keys(*usage, {"cache_read_input_tokens"});
  if (t.input_tokens == 0 && t.output_tokens == 0 && t.cache_write_tokens == 0 && t.cache_read_tokens == 0)
    return;
  const std::string_view priced_by = model ? *model : std::string_view(f.model);
  auto row = scratch.price_rows.find(priced_by);
  if (row == scratch.price_rows.end())
    row = scratch.price_rows.emplace(std::string(priced_by), claude_price_row(priced_by)).first;
  if (auto id = text_member(*message, "id"); id && !id->empty()) {
    auto request = text_member(line, "requestId");
    if (!request) request = text_member(line, "requestRef");
    const std::size_t at = f.key_text.size();
    f.key_text += *id;
    f.key_text += '\n';
    f.key_text += request.value_or("");
    f.key_ends.push_back(f.key_text.size());
    f.key_hashes.push_back(std::hash<std::string_view>{}(std::string_view(f.key_text).substr(at)));
    auto narrow = [](std::int64_t v) {
      return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
    };
    if (narrow(t.input_tokens) && narrow(t.output_tokens) && narrow(t.cache_write_tokens) &&
        narrow(t.cache_read_tokens)) {
      f.keyed.push_back({static_cast<std::int32_t>(t.input_tokens),
                         static_cast<std::int32_t>(t.output_tokens),
                         static_cast<std::int32_t>(t.cache_write_tokens),
                         static_cast<std::int32_t>(t.cache_read_tokens), row->second, false});
    } else {
      f.keyed.push_back({0, 0, 0, 0, row->second, true});
      f.wide.push_back(t);
    }
  } else {
    add(f.unkeyed, priced(t, row->second));
  }
}

// The log files of one project folder, in name order.
void collect_claude_project_folder(const std::string& folder, std::vector<std::string>& files) {
  auto entries = folder_entries(folder);
  if (!entries) return;
  for (const FolderEntry& entry : *entries) {
    const std::string& name = entry.name;
    if (!process::is_valid_utf8(name) || name.size() < 6 || name.compare(name.size() - 6, 6, ".jsonl") != 0 ||
        name.rfind("agent-", 0) == 0)
      continue;
    std::string path = folder + "/" + name;
    if (entry_kind(entry, path) == FolderEntry::file) files.push_back(std::move(path));
  }
}

std::optional<KeptClaudeFile> read_claude_file(const std::string& path, JsonLines& lines,
                                               ClaudeScratch& scratch) {
  if (!lines.open(path)) return std::nullopt;
  ClaudeFile& f = scratch.file;
  f.clear();
  scratch.price_rows.clear();
  lines.for_each(
      [&](JsonElement value) {
        if (auto line = as_object(value)) read_claude_line(scratch, *line);
        return true;
      },
      // Once the time is known, only replies and summaries count: told by
      // the line's type where its first members show it, else by a screen.
      [&](std::string_view line) {
        static const WordScreen kCounted('"', {"\"assistant\"", "\"summary\""});
        if (f.time == 0) return LineVerdict{};
        if (const auto type = leading_text_member(line, "type"))
          return *type == "assistant" || *type == "summary" ? LineVerdict{} : LineVerdict{LineVerdict::skip};
        if (kCounted.mentioned_in(line)) return LineVerdict{};
        return LineVerdict{LineVerdict::skip};
      });
  f.size = lines.file_size();
  return keep(f, *scratch.kept);
}

// Which replies count, one flag per reply of every file in reading order: a
// reply counts in the first file, in reading order, that holds it. The keys
// are split by hash into shards, each checked in reading order on its own
// thread against an open-addressed table, so a large history is not held up
// by one thread's lookups. The files are first dealt out in runs, one per
// thread, each run's keys sorted into the shards in order: every key is
// looked at once to find its shard, not once per shard.
std::vector<std::uint8_t> first_copies(const std::vector<std::optional<KeptClaudeFile>>& parsed) {
  // Where each file's replies start among all of them.
  std::vector<std::size_t> first(parsed.size() + 1);
  for (std::size_t i = 0; i < parsed.size(); ++i)
    first[i + 1] = first[i] + (parsed[i] ? parsed[i]->keyed.size() : 0);
  const std::size_t total = first.back();
  // Bytes, not bits: the shards' threads write their own elements side by side.
  std::vector<std::uint8_t> counted;
  reserve_present(counted, total);
  counted.resize(total);
  if (total == 0) return counted;
  constexpr std::size_t kKeysPerShard = 16384;
  const std::size_t shards = reader_workers((total + kKeysPerShard - 1) / kKeysPerShard);
  // A key's shard from the high bits of its hash (no division), its slot from the low bits.
  auto shard_of = [shards](std::uint64_t hash) {
    return static_cast<std::size_t>(((hash >> 32) * shards) >> 32);
  };
  // Run r holds the files from run_start[r], about as many keys in each run.
  std::vector<std::size_t> run_start(shards + 1, parsed.size());
  for (std::size_t r = 0, i = 0; r < shards; ++r) {
    while (i < parsed.size() && first[i] < total / shards * r) ++i;
    run_start[r] = i;
  }
  run_start[0] = 0;
  // Every key's hash in one row, and per run and shard the places of that
  // shard's keys, in reading order.
  std::vector<std::uint64_t> hashes;
  reserve_present(hashes, total);
  hashes.resize(total);
  std::vector<std::vector<std::uint32_t>> places(shards * shards);
  for_each_file_index(shards, [&](std::size_t run, std::size_t) {
    std::vector<std::uint32_t>* mine = &places[run * shards];
    for (std::size_t i = run_start[run]; i < run_start[run + 1]; ++i) {
      if (!parsed[i]) continue;
      const std::span<const std::uint64_t> file_hashes = parsed[i]->key_hashes;
      std::copy(file_hashes.begin(), file_hashes.end(),
                hashes.begin() + static_cast<std::ptrdiff_t>(first[i]));
      for (std::size_t r = 0; r < file_hashes.size(); ++r)
        mine[shard_of(file_hashes[r])].push_back(static_cast<std::uint32_t>(first[i] + r));
    }
  });
  auto key_at = [&](std::size_t at) {
    const std::size_t file =
        static_cast<std::size_t>(std::upper_bound(first.begin(), first.end(), at) - first.begin()) - 1;
    return parsed[file]->key(at - first[file]);
  };
  for_each_file_index(shards, [&](std::size_t shard, std::size_t) {
    std::size_t mine = 0;
    for (std::size_t run = 0; run < shards; ++run) mine += places[run * shards + shard].size();
    std::size_t capacity = 16;
    while (capacity < 2 * mine) capacity *= 2;
    // A held key: the low half of its hash, which rules most others out
    // unread, and its place among all replies.
    struct Held {
      std::uint32_t tag;
      std::uint32_t at;
    };
    constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
    std::vector<Held> table;
    reserve_present(table, capacity);
    table.assign(capacity, Held{0, kEmpty});
    for (std::size_t run = 0; run < shards; ++run) {
      for (const std::uint32_t at : places[run * shards + shard]) {
        const std::uint64_t hash = hashes[at];
        const auto tag = static_cast<std::uint32_t>(hash);
        for (std::size_t slot = hash & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
          Held& held = table[slot];
          if (held.at == kEmpty) {
            held = {tag, at};
            counted[at] = 1;
            break;
          }
          if (held.tag == tag && hashes[held.at] == hash && key_at(held.at) == key_at(at)) break;
        }
      }
    }
  });
  return counted;
}

}  // namespace

std::string claude_project_folder_name(std::string_view path) {
  std::string name;
  name.reserve(path.size());
  // The CLI's hash of the path's UTF-16 units: h * 31 + unit, in 32 bits.
  std::uint32_t hash = 0;
  const auto take = [&](char32_t unit) {
    hash = hash * 31 + static_cast<std::uint32_t>(unit);
    const bool kept =
        (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || (unit >= '0' && unit <= '9');
    name += kept ? static_cast<char>(unit) : '-';
  };
  for (std::size_t i = 0; i < path.size();) {
    const int step = utf8_step(path, i);
    if (step < 0) {
      take(0xFFFD);  // what the CLI reads an invalid piece as
      i += static_cast<std::size_t>(-step);
      continue;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(path.data() + i);
    char32_t c = step == 1 ? bytes[0] : bytes[0] & (0x7F >> step);
    for (int k = 1; k < step; ++k) c = (c << 6) | (bytes[k] & 0x3F);
    i += static_cast<std::size_t>(step);
    if (c < 0x10000) {
      take(c);
    } else {
      take(0xD800 + ((c - 0x10000) >> 10));
      take(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  if (name.size() <= kClaudeProjectNameKept) return name;
  // A long name is cut and told apart by the hash's magnitude in base 36.
  const auto signed_hash = static_cast<std::int32_t>(hash);
  std::uint64_t magnitude =
      signed_hash < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(signed_hash))
                      : static_cast<std::uint64_t>(signed_hash);
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % 36]);
    magnitude /= 36;
  } while (magnitude > 0);
  name.resize(kClaudeProjectNameKept);
  return name + "-" + digits;
}

std::string claude_project_folder_of(const std::string& workspace) {
  if (auto real = real_path_of(workspace)) return claude_project_folder_name(*real);
  std::string_view path = workspace;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return claude_project_folder_name(path);
}

namespace {

// The sessions of files read: replies already counted in an earlier file are
// taken out, and each file's kept replies are let go on the way.
std::vector<LocalUsageSession> claude_sessions(const std::vector<std::string>& files,
                                               std::vector<std::optional<KeptClaudeFile>>& parsed) {
  std::vector<LocalUsageSession> sessions;
  const std::vector<std::uint8_t> counted = first_copies(parsed);
  // Where each file's replies start among the flags.
  std::vector<std::size_t> first_key(files.size() + 1);
  for (std::size_t i = 0; i < files.size(); ++i)
    first_key[i + 1] = first_key[i] + (parsed[i] ? parsed[i]->keyed.size() : 0);
  // One slot per file, filled (and the file's kept replies let go) on the
  // reading threads.
  reserve_present(sessions, files.size());
  sessions.resize(files.size());
  std::vector<std::uint8_t> found(files.size());
  for_each_file_index(files.size(), [&](std::size_t i, std::size_t) {
    if (!parsed[i]) return;
    KeptClaudeFile f = std::move(*parsed[i]);
    parsed[i].reset();
    ReplyCounts sums = f.unkeyed;
    std::size_t next_key = first_key[i];
    std::size_t next_wide = 0;
    for (const KeptReply& k : f.keyed) {
      const bool counts = counted[next_key++];
      if (k.wide) {
        if (counts) add(sums, priced(f.wide[next_wide], k.price_row));
        ++next_wide;
      } else if (counts) {
        add(sums, priced({k.input, k.output, k.cache_write, k.cache_read, 0}, k.price_row));
      }
    }
    UsageTokenCounts& t = sums.tokens;
    t.total_tokens = saturating_add(saturating_add(t.input_tokens, t.output_tokens),
                                    saturating_add(t.cache_write_tokens, t.cache_read_tokens));
    if (t.total_tokens == 0) return;
    const std::string& path = files[i];
    LocalUsageSession& session = sessions[i];
    session.session_id = std::string(file_stem(path.substr(path.find_last_of('/') + 1)));
    session.timestamp = f.time > 0 ? f.time : clock_millis();
    session.model = std::move(f.model);
    session.usage = t;
    session.cost = sums.cost;
    session.summary = std::move(f.summary);
    session.source = "claude";
    session.provider = "anthropic";
    session.source_path = process::decode_utf8_lossy(path);
    session.file_size_bytes = f.size;
    found[i] = 1;
  });
  keep_found(sessions, found);
  sort_newest_first(sessions);
  return sessions;
}

}  // namespace

ReadingJob claude_reading_job(const std::optional<std::string>& workspace,
                              std::vector<LocalUsageSession>& out) {
  struct State {
    std::vector<std::string> files;
    std::vector<std::optional<KeptClaudeFile>> parsed;
    std::vector<ClaudeScratch> scratch;  // one per worker
  };
  auto st = std::make_shared<State>();
  ReadingJob job;
  job.walk = [st, workspace] {
    std::vector<std::string>& files = st->files;
    auto home = profile_folder();
    const std::string projects = home ? *home + "/.claude/projects" : std::string();
    if (home && is_folder(projects)) {
      if (workspace) {
        const std::string folder = projects + "/" + claude_project_folder_of(*workspace);
        if (is_folder(folder)) collect_claude_project_folder(folder, files);
      } else if (auto entries = folder_entries(projects)) {
        for (const FolderEntry& entry : *entries) {
          const std::string folder = projects + "/" + entry.name;
          if (is_folder(entry, folder)) collect_claude_project_folder(folder, files);
        }
      }
    }
    // Made on the thread that walked the folders, so that the readers' slots
    // are made side by side.
    reserve_present(st->parsed, files.size());
    st->parsed.resize(files.size());
    return files.size();
  };
  job.prepare = [st](std::size_t workers) {
    st->scratch.resize(workers);
    for (ClaudeScratch& scratch : st->scratch)
      scratch.kept =
          std::make_unique<std::pmr::monotonic_buffer_resource>(kKeptBlockBytes, present_pages_resource());
  };
  job.line_file = [st](std::size_t i) { return &st->files[i]; };
  job.read = [st](std::size_t i, std::size_t worker, JsonLines& lines) {
    st->parsed[i] = read_claude_file(st->files[i], lines, st->scratch[worker]);
  };
  job.finish = [st, &out] {
    for (ClaudeScratch& scratch : st->scratch) {
      scratch.file = {};
      scratch.price_rows.clear();
    }
    out = claude_sessions(st->files, st->parsed);
    // The kept files' room goes only now.
    st->scratch.clear();
    st->scratch.shrink_to_fit();
  };
  return job;
}

std::vector<LocalUsageSession> read_claude_usage_sessions(const std::optional<std::string>& workspace) {
  return read_alone([&](std::vector<LocalUsageSession>& out) { return claude_reading_job(workspace, out); });
}

}  // namespace quarrow::history
