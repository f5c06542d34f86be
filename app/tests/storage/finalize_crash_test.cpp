// kill -9 while finalising, over and over, on a small store.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "storage/message_store.hpp"
#include "storage/task_kernel.hpp"
#include "storage_test_support.hpp"

namespace qs = quarrow::storage;
namespace qr = quarrow::records;
using storage_test::RawDb;
using storage_test::TempDir;

namespace {

// The cycle loop ends early once this many replies are finalised, so a much smaller number could
// leave fewer killed children than the final check asks for.
constexpr int kReplies = 1500;
constexpr int kCycles = 120;

// The id matches the seeded reply "a" + i, and the same i gives the same request, so a reply whose
// finalise was cut short can be sent again unchanged by a later child.
qs::MessageFinalizeRequest finish(int i) {
  qs::MessageFinalizeRequest r;
  r.terminal_tab_id = "tab";
  r.message_id = "a" + std::to_string(i);
  r.raw_content = r.content = "Reply " + std::to_string(i) + ": the build passes.";
  auto blocks = qr::read_json_text<qs::BlockList>(
      R"([{"kind":"command","label":"build","command":"make","exitCode":0},)"
      R"({"kind":"fileChange","path":"src/a.c","diff":"","changeType":"modified"}])");
  r.blocks = *blocks;
  r.exit_code = 0;
  r.updated_at = "2026-12-15T10:00:45Z";
  return r;
}

// Everything a finalise writes, counted per finalised reply: each one whole, none in part.
void expect_whole_finalises(const std::string& db_path, int cycle) {
  RawDb db(db_path);
  ASSERT_EQ(db.one("PRAGMA integrity_check"), "ok") << "cycle " << cycle;
  const std::string finalised =
      db.one("SELECT count(*) FROM chat_messages WHERE role = 'assistant' AND is_streaming = 0");
  EXPECT_EQ(db.one("SELECT count(*) FROM message_events WHERE event_type = 'finalize'"), finalised)
      << "cycle " << cycle;
  EXPECT_EQ(db.one("SELECT count(*) FROM context_snapshots"), finalised) << "cycle " << cycle;
  // Counted by distinct message, since one reply may leave several evidence rows.
  EXPECT_EQ(db.one("SELECT count(DISTINCT message_id) FROM kernel_evidence"), finalised) << "cycle " << cycle;
  EXPECT_EQ(db.one("SELECT count(DISTINCT message_id) FROM semantic_memory_fts"), finalised)
      << "cycle " << cycle;
  // Equal totals could still hide a row that belongs to the wrong reply, so this looks from the
  // other side: a reply still streaming must have neither evidence nor a finalize event.
  EXPECT_EQ(db.one("SELECT count(*) FROM chat_messages m WHERE is_streaming = 1 AND (EXISTS (SELECT 1 FROM "
                   "kernel_evidence e WHERE e.message_id = m.id) OR EXISTS (SELECT 1 FROM message_events v "
                   "WHERE v.message_id = m.id AND v.event_type = 'finalize'))"),
            "0")
      << "cycle " << cycle;
}

TEST(FinalizeCrash, KilledMidFinaliseTheStoreOpensWholeAndHoldsEachFinaliseWholeOrNotAtAll) {
  TempDir dir;
  const std::string path = dir.file("terminal-state.db");
  {
    // This scope ends the parent's handle before the first fork, because an SQLite connection must
    // not be carried into a child.
    auto storage = qs::open_terminal_storage(path);
    ASSERT_TRUE(storage.ok());
    qs::MessageSessionSeed seed;
    seed.terminal_tab_id = "tab";
    seed.session = {"session", "tab", "w1", "/srv/demo", "demo", {}, {}, {}, "c", "u"};
    for (int i = 0; i < kReplies; ++i) {
      qs::PersistedChatMessage user;
      user.id = "u" + std::to_string(i);
      user.role = "user";
      user.timestamp = "2026-12-15T10:00:00Z";
      user.content = "build it " + std::to_string(i);
      qs::PersistedChatMessage reply;
      reply.id = "a" + std::to_string(i);
      reply.role = "assistant";
      reply.cli_id = "codex";
      reply.timestamp = "2026-12-15T10:00:30Z";
      // Streaming marks a reply as not yet finalised; the counts below rest on this flag.
      reply.is_streaming = true;
      seed.messages.push_back(user);
      seed.messages.push_back(reply);
    }
    ASSERT_TRUE(qs::append_message_seeds(*storage, {seed}).ok());
  }

  std::mt19937 rng(21);
  int next = 0;
  int cut_short = 0;
  // A cycle that finalised nothing lets the next child run longer: on a
  // loaded machine a child can be killed before its first write every time.
  int extra_us = 0;
  for (int cycle = 0; cycle < kCycles && next < kReplies; ++cycle) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto storage = qs::open_terminal_storage(path);
      if (!storage.ok()) ::_exit(2);
      // Replies are finalised in index order, so the stored count is also the first index left:
      // with a0 to a36 done, next is 37.
      for (int i = next; i < kReplies; ++i) {
        if (!qs::finalize_chat_message(*storage, finish(i)).ok()) ::_exit(3);
      }
      ::_exit(0);
    }
    ::usleep(1000 + rng() % 12000 + extra_us);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Exit codes 2 and 3 mean opening or finalising failed. A child that finished all its replies
    // before the kill exits with 0, which passes but does not count as cut short.
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the child failed on its own";
    if (WIFSIGNALED(status)) ++cut_short;

    ASSERT_TRUE(qs::open_terminal_storage(path).ok()) << "cycle " << cycle;
    expect_whole_finalises(path, cycle);
    // A failed ASSERT in the helper returns only from the helper, so the test has to stop itself
    // here.
    if (HasFailure()) return;
    const int before = next;
    next = std::stoi(
        RawDb(path).one("SELECT count(*) FROM chat_messages WHERE role = 'assistant' AND is_streaming = 0"));
    // Without progress the extra wait grows 0, 2000, 6000, 14000 microseconds, up to 256000; a
    // cycle with progress halves it, so kills go back to landing early.
    extra_us = next > before ? extra_us / 2 : std::min(extra_us * 2 + 2000, 256000);
  }
  RecordProperty("finalised", next);
  EXPECT_GE(cut_short, 100);
  EXPECT_GT(next, 0);
}

}  // namespace
