// A streaming reply's progress writes at 1 KB and at 100 KB, in the same
// run, in a store holding 50,000 other messages: each write adds a line of
// 100 characters, as the turn's recorder writes it (from the turn's kept
// stream: what changed of the raw and the shown text) and as the page's
// whole update sends it (the whole text, a command the page keeps for its
// own writes). The replies at 100 KB were streamed there in 1,000 such
// writes. Rounds take turns between the sizes, so a change of the machine's
// load falls on both; each round writes once to each of its replies, and the
// medians of the rounds are compared: time, the bytes the program wrote
// (write_bytes of /proc/self/io) and the bytes it handed to write calls
// (wchar). The log is copied back before each round and, counted with it,
// after it, so a round's bytes are its own writes to the log and to the
// database file, whichever round the store's checkpointer would have run in.
// Goal, for the recorder's writes: at 100 KB at most 2 times the cost at 1 KB.
// Arguments: the number of rounds (21).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sqlite3.h>

#include "bench_temp_dir.hpp"
#include "storage/message_store.hpp"
#include "turns/reply_progress.hpp"

namespace qs = quarrow::storage;

namespace {

constexpr int kOtherMessages = 50000;
constexpr int kReplies = 10;  // written to in each round, per size and path
constexpr std::size_t kLine = 100;
const char* const kTab = "tab-7";

struct Io {
  double wchar = 0;
  double write_bytes = 0;
};

Io read_io() {
  std::ifstream in("/proc/self/io");
  Io io;
  std::string key;
  double value = 0;
  while (in >> key >> value) {
    if (key == "wchar:") io.wchar = value;
    if (key == "write_bytes:") io.write_bytes = value;
  }
  return io;
}

// Line n of a reply: 99 characters and a line break.
std::string line(std::size_t n) {
  std::string text = "Line " + std::to_string(n) + " of the reply, with a few words of the answer in it";
  text.append(kLine - 1 - text.size(), '.');
  return text + '\n';
}

// A streaming reply: the turn's kept stream and what its recorder wrote of it.
struct Reply {
  std::string id;
  quarrow::process::TurnStream stream;
  quarrow::turns::ReplyProgress progress;
  std::size_t lines = 0;
};

// One progress write after a line streamed, as the recorder writes it.
bool record_line(const qs::TerminalStorage& storage, Reply& reply) {
  reply.stream.text += line(reply.lines++);
  reply.progress.take(reply.stream);
  return reply.progress.write(storage, "2026-12-15T10:00:01Z").ok();
}

// The same as the page's whole update sends it.
bool update_line(const qs::TerminalStorage& storage, Reply& reply) {
  reply.stream.text += line(reply.lines++);
  qs::MessageStreamUpdateRequest request;
  request.terminal_tab_id = kTab;
  request.message_id = reply.id;
  request.raw_content = reply.stream.text;
  request.content = reply.stream.text.substr(0, reply.stream.text.size() - 1);
  request.content_format = "plain";
  request.updated_at = "2026-12-15T10:00:01Z";
  return qs::update_chat_message_stream(storage, request).ok();
}

qs::PersistedChatMessage streaming_reply(const std::string& id) {
  qs::PersistedChatMessage m;
  m.id = id;
  m.role = "assistant";
  m.cli_id = "codex";
  m.timestamp = "2026-12-15T10:00:00Z";
  m.raw_content = "";
  m.is_streaming = true;
  return m;
}

struct Sample {
  double us = 0;  // per write
  Io io;          // per write
};

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs.empty() ? 0 : xs[xs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  auto dir = quarrow::bench::BenchTempDir::make();
  if (!dir) return 1;
  const std::string path = dir->path() + "/terminal-state.db";
  auto storage = qs::open_terminal_storage(path);
  if (!storage.ok()) return 1;
  sqlite3* raw = nullptr;
  if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) return 1;
  sqlite3_busy_timeout(raw, 5000);
  // The connection reads the file once, so it knows the file keeps a log.
  if (sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
    return 1;
  // The whole log copied back into the database, and the log emptied. The
  // store's own checkpointer may be copying it meanwhile (it then refuses):
  // that is waited for.
  const auto checkpoint = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      int log = -1;
      const int rc = sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, nullptr);
      if (rc == SQLITE_OK && log >= 0) return true;
      if (rc != SQLITE_BUSY) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::fprintf(stderr, "the log was not copied back: %s\n", sqlite3_errmsg(raw));
    return false;
  };

  // The other messages, and one set of replies per size and path.
  std::vector<qs::MessageSessionSeed> seeds;
  for (int tab = 0; tab < 50; ++tab) {
    qs::MessageSessionSeed seed;
    seed.terminal_tab_id = "tab-" + std::to_string(tab);
    seed.session = {
        "session-" + std::to_string(tab), seed.terminal_tab_id, "w", "/srv", "srv", {}, {}, {}, "c", "u"};
    for (int i = 0; i < kOtherMessages / 50; ++i) {
      qs::PersistedChatMessage m;
      m.id = seed.terminal_tab_id + "-m" + std::to_string(i);
      m.role = i % 2 ? "assistant" : "user";
      m.timestamp = "2026-12-15T10:00:00Z";
      m.content = "message body " + std::to_string(i) + " with a few words of text in it";
      seed.messages.push_back(std::move(m));
    }
    seeds.push_back(std::move(seed));
  }
  // Replies at 1 KB are each written to in one round only, so they stay near 1 KB.
  struct Set {
    const char* name;
    std::size_t lines;
    bool whole;
    std::vector<std::unique_ptr<Reply>> replies;
    std::vector<Sample> samples;
  };
  std::vector<Set> sets;
  for (const auto& [name, lines, whole] : {std::tuple{"recorded progress at 1 KB", 10, false},
                                           {"recorded progress at 100 KB", 1000, false},
                                           {"whole update at 1 KB", 10, true},
                                           {"whole update at 100 KB", 1000, true}})
    sets.push_back({name, static_cast<std::size_t>(lines), whole, {}, {}});
  for (auto& set : sets) {
    const int count = set.lines < 100 ? kReplies * (rounds + 1) : kReplies;
    for (int i = 0; i < count; ++i) {
      std::string id = std::string(set.name) + "-" + std::to_string(i);
      std::replace(id.begin(), id.end(), ' ', '-');
      seeds[7].messages.push_back(streaming_reply(id));
      set.replies.push_back(std::make_unique<Reply>(Reply{id, {}, {kTab, id}, 0}));
    }
  }
  if (!qs::append_message_seeds(*storage, seeds).ok()) return 1;
  for (auto& set : sets)
    for (auto& reply : set.replies)
      while (reply->lines < set.lines)
        if (!record_line(*storage, *reply)) return 1;

  // Round 0 warms up.
  for (int round = 0; round <= rounds; ++round) {
    for (std::size_t k = 0; k < sets.size(); ++k) {
      // Every other round the other size goes first.
      Set& set = sets[round % 2 ? k : k ^ 1];
      const std::size_t first = set.lines < 100 ? static_cast<std::size_t>(round) * kReplies : 0;
      if (!checkpoint()) return 1;
      const Io io = read_io();
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t i = first; i < first + kReplies; ++i)
        if (!(set.whole ? update_line(*storage, *set.replies[i]) : record_line(*storage, *set.replies[i])))
          return 1;
      const auto end = std::chrono::steady_clock::now();
      if (!checkpoint()) return 1;
      const Io after = read_io();

      if (round == 0) continue;
      set.samples.push_back(
          {std::chrono::duration<double, std::micro>(end - start).count() / kReplies,
           {(after.wchar - io.wchar) / kReplies, (after.write_bytes - io.write_bytes) / kReplies}});
    }
  }

  for (std::size_t k = 0; k < sets.size(); k += 2) {
    auto of = [&](const Set& set, const std::function<double(const Sample&)>& f) {
      std::vector<double> xs;
      for (const auto& s : set.samples) xs.push_back(f(s));
      return median(xs);
    };
    // Means over the rounds for the bytes: one round's split of a page is every round's cost.
    auto mean = [&](const Set& set, const std::function<double(const Sample&)>& f) {
      double sum = 0;
      for (const auto& s : set.samples) sum += f(s);
      return sum / static_cast<double>(set.samples.size());
    };
    const Set& small = sets[k];
    const Set& large = sets[k + 1];
    const auto us = [](const Sample& s) { return s.us; };
    const auto wchar = [](const Sample& s) { return s.io.wchar; };
    const auto disk = [](const Sample& s) { return s.io.write_bytes; };
    const double time_ratio = of(large, us) / of(small, us);
    const double wchar_ratio = mean(large, wchar) / std::max(1.0, mean(small, wchar));
    const double disk_ratio = mean(large, disk) / std::max(1.0, mean(small, disk));
    // The whole update reads its whole text and the stored one to find what changed.
    const char* verdict = large.whole                                              ? "(no goal)"
                          : time_ratio <= 2 && wchar_ratio <= 2 && disk_ratio <= 2 ? "(goal <= 2) MET"
                                                                                   : "(goal <= 2) MISSED";
    std::printf(
        "%s / %s: time %.3f (%.1f us / %.1f us, medians of %d), write_bytes %.3f (%.0f B / %.0f B a write), "
        "wchar %.3f (%.0f B / %.0f B a write) %s\n",
        large.name, small.name, time_ratio, of(large, us), of(small, us), rounds, disk_ratio,
        mean(large, disk), mean(small, disk), wchar_ratio, mean(large, wchar), mean(small, wchar), verdict);
  }
  sqlite3_close(raw);
  return 0;
}
