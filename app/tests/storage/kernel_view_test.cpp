/*
 * Tests what users see of a stored task: the kernel view, compaction of old turns, manual
 * checkpoints, pinning and marking of facts, and loading of damaged rows. A test records a task
 * for a tab, appends finished turns in bulk, then calls a store operation and compares the
 * returned view with the tables. Compaction moves a boundary message forward, and the turns from
 * that message on are the hot ones that later calls still see. Raw SQL is used where a state must
 * be exact, such as chosen times or broken bytes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/startup_notices.hpp"

#include "storage/internal/connection.hpp"
#include "storage/internal/kernel_ops.hpp"
#include "storage/message_store.hpp"
#include "storage/task_kernel.hpp"
#include "storage/terminal_state_store.hpp"
#include "storage_test_support.hpp"

namespace qs = quarrow::storage;
namespace qr = quarrow::records;
using storage_test::RawDb;
using storage_test::TempDir;

namespace {

// The fixture's storage can be replaced, and the helpers follow it; the threshold test uses this
// to run each case on a fresh database.
class Kernel : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = qs::open_terminal_storage(dir.file("terminal-state.db"));
    ASSERT_TRUE(opened.ok());
    storage = *opened;
  }

  // `count` finished turns in one append; each prompt and reply `size` bytes long.
  void turns(const std::string& tab, int count, std::size_t size = 20, int first = 1) {
    // Message ids contain the tab and the turn number, as in "t1-u6". To add turns to a tab that
    // has some, pass first as the next free number so that ids do not repeat.
    qs::MessageSessionSeed seed;
    seed.terminal_tab_id = tab;
    seed.session = {"session-" + tab, tab, "w1", "/srv/demo", "demo", {}, {}, {}, "c", "u"};
    for (int i = first; i < first + count; ++i) {
      qs::PersistedChatMessage user;
      user.id = tab + "-u" + std::to_string(i);
      user.role = "user";
      user.timestamp = "t" + std::to_string(i);
      user.content = std::string(size, 'p');
      // The reply starts as a copy of the prompt and so shares its timestamp. No cli_id is set on
      // either message.
      qs::PersistedChatMessage reply = user;
      reply.id = tab + "-a" + std::to_string(i);
      reply.role = "assistant";
      reply.content = std::string(size, 'r');
      seed.messages.push_back(user);
      seed.messages.push_back(reply);
    }
    ASSERT_TRUE(qs::append_message_seeds(storage, {seed}).ok());
  }

  void task_for(const std::string& tab) {
    // Filled by position, so it depends on the field order of TaskSnapshotInput. "Ship it" becomes
    // the task's title and goal, "started" its latest conclusion and a.txt its relevant file;
    // later expectations rely on these values.
    qs::TaskSnapshotInput input{tab,       "w1",      "/srv/demo", "demo", "codex",
                                "Ship it", "started", {"a.txt"},   {},     0};
    auto made = qs::record_task_snapshot(storage, input);
    ASSERT_TRUE(made.ok()) << made.error();
  }

  std::string q(const std::string& sql) const { return RawDb(storage.db_path).one(sql); }

  TempDir dir;
  qs::TerminalStorage storage;
};

TEST_F(Kernel, BudgetCompactionOfNineTurnsKeepsTheNewestFourHot) {
  task_for("t1");
  turns("t1", 9);
  auto outcome = qs::compact_tab_context_for_budget(storage, "t1");
  ASSERT_TRUE(outcome.ok() && *outcome) << outcome.error();
  // Nine turns split into five compacted and four hot. The boundary is the first message that
  // stays hot, the prompt of turn 6.
  EXPECT_EQ((*outcome)->compacted_turn_count, 5u);
  EXPECT_EQ((*outcome)->hot_turn_count, 4u);
  EXPECT_EQ((*outcome)->boundary.boundary_message_id, "t1-u6");
  EXPECT_EQ((*outcome)->snapshot.trigger_reason, "auto-budget");
  EXPECT_EQ((*outcome)->snapshot.facts_confirmed.size(), 5u);
  EXPECT_EQ((*outcome)->snapshot.source_user_prompt, std::string(20, 'p'));

  auto hot = qs::load_hot_turns_for_tab(storage, "t1", 10);
  ASSERT_TRUE(hot.ok());
  // The limit of 10 is larger than the nine turns stored, so it is the boundary that reduces the
  // result to four.
  ASSERT_EQ(hot->size(), 4u);
  EXPECT_EQ(hot->front().timestamp, "t6");

  auto view = qs::get_task_kernel(storage, "t1");
  ASSERT_TRUE(view.ok() && *view);
  ASSERT_TRUE((*view)->latest_checkpoint);
  // The packet and the view must both point at the snapshot that the compaction has just made.
  EXPECT_EQ((*view)->latest_checkpoint->id, (*outcome)->snapshot.id);
  EXPECT_EQ((*view)->task_packet.next_step, "Continue from the newest hot turns after compaction.");
  EXPECT_EQ((*view)->task_packet.latest_snapshot_id, (*outcome)->snapshot.id);

  // Four hot turns remain: neither entry point compacts again until more arrive.
  auto again = qs::compact_tab_context_for_budget(storage, "t1");
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(*again);
}

TEST_F(Kernel, CompactionThresholds) {
  // Without force, 8 small turns are left alone and 9 are compacted. Size is the other trigger:
  // five turns are ten messages, and 1200 bytes each, 12000 in total, do not reach it while 12010
  // do. Force skips these limits but still keeps four hot turns, so a tab with four has nothing to
  // compact.
  struct Case {
    int turns;
    std::size_t size;
    bool force;
    int compacted;  // -1: no outcome
  } cases[] = {{4, 10, true, -1}, {5, 10, true, 1},    {8, 10, false, -1},
               {9, 10, false, 5}, {5, 1201, false, 1}, {5, 1200, false, -1}};
  for (const auto& c : cases) {
    TempDir case_dir;
    auto store = qs::open_terminal_storage(case_dir.file("t.db"));
    ASSERT_TRUE(store.ok());
    // turns and task_for write to the fixture's storage, so it has to point at this case's
    // database.
    storage = *store;
    task_for("t");
    turns("t", c.turns, c.size);
    auto db = qs::open_store_connection(storage);
    auto outcome = qs::guarded([&] {
      // compact_tab_context works on the connection it is given, so the test supplies the write
      // transaction around it.
      return qs::write_transaction(db->get(),
                                   [&] { return qs::compact_tab_context(db->get(), "t", "x", c.force); });
    });
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_EQ(*outcome ? static_cast<int>((*outcome)->compacted_turn_count) : -1, c.compacted)
        << c.turns << " turns of " << c.size << " bytes, force " << c.force;
  }
}

TEST_F(Kernel, ManualCompactionUsesTheActiveTabAndNestsThePreviousSummary) {
  // With no active tab saved there is nothing to compact; that is an empty result and not an
  // error.
  auto none = qs::compact_active_tab_context(storage);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  task_for("t1");
  turns("t1", 5);
  qs::PersistedTerminalState state;
  // Manual compaction takes its tab from the saved terminal state, so this has to be stored before
  // the call can find t1.
  state.active_terminal_tab_id = "t1";
  ASSERT_TRUE(qs::save_terminal_state(storage, state).ok());
  auto first = qs::compact_active_tab_context(storage);
  ASSERT_TRUE(first.ok() && *first) << first.error();
  // Five short turns stay below the automatic limits, so this one compacted turn shows that the
  // manual call forces compaction.
  EXPECT_EQ((*first)->compacted_turn_count, 1u);
  EXPECT_EQ((*first)->boundary.boundary_message_id, "t1-u2");
  const std::string& summary = (*first)->snapshot.summary;
  // No compaction has run on this tab before, yet there is an earlier summary to nest: the one
  // recorded by task_for.
  EXPECT_EQ(summary.rfind("Task goal: Ship it\nPreviously compacted context:\nTask goal: Ship it\n", 0), 0u)
      << summary;
  EXPECT_NE(summary.find("\nNewly compacted turns:\n- [codex at t1] User: "), std::string::npos) << summary;
  EXPECT_NE(summary.find("\nRelevant files: a.txt\nNext step: Continue the active task"), std::string::npos);

  // Turns 2 to 5 were hot, and turn 6 makes five, so the next call compacts just turn 2 and the
  // boundary moves from u2 to u3.
  turns("t1", 1, 20, 6);
  auto second = qs::compact_active_tab_context(storage);
  ASSERT_TRUE(second.ok() && *second);
  EXPECT_EQ((*second)->boundary.boundary_message_id, "t1-u3");
}

TEST_F(Kernel, NewestIsDecidedByTheInstant) {
  task_for("t1");
  // The year 2099 places both snapshots after the one that task_for leaves, so the choice is
  // between these two.
  RawDb db(storage.db_path);
  auto task = db.one("SELECT id FROM task_packets");
  // 10:00+01:00 is earlier than 09:30Z although its text sorts later.
  db.exec("INSERT INTO context_snapshots VALUES ('early', '" + task +
          "', 'x', 's', '[]', '[]', '[]', '[]', '[]', '[]', NULL, NULL, NULL, '2099-01-01T10:00:00+01:00')");
  db.exec("INSERT INTO context_snapshots VALUES ('late', '" + task +
          "', 'x', 's', '[]', '[]', '[]', '[]', '[]', '[]', NULL, NULL, NULL, '2099-01-01T09:30:00Z')");
  // The same pair of instants, with the earlier one again sorting later as text: 10:00+01:00 is
  // 09:00 UTC, half an hour before w2.
  db.exec("INSERT INTO kernel_work_items VALUES ('w1', '" + task +
          "', NULL, 'codex', 'A', NULL, NULL, 'running', '2099-01-01T10:00:00+01:00'), ('w2', '" + task +
          "', NULL, 'codex', 'B', NULL, NULL, 'running', '2099-01-01T09:30:00+00:00')");
  auto view = qs::get_task_kernel(storage, "t1");
  ASSERT_TRUE(view.ok() && *view);
  EXPECT_EQ((*view)->latest_checkpoint->id, "late");
  EXPECT_EQ((*view)->current_work_item->id, "w2");
}

TEST(KernelSelection, CurrentWorkItem) {
  // The id also serves as the title; the cases differ only in id, status and time.
  auto item = [](const char* id, const char* status, const char* at) {
    return qs::KernelWorkItem{id, "T", std::nullopt, "codex", id, std::nullopt, std::nullopt, status, at};
  };
  // Status ranks before time, so an old pending item wins over a newer completed one. Among
  // running items the later wins, and on equal times the first in the list. Status is compared
  // with its case: "Running" ranks below completed, otherwise a would have won that tie.
  struct Case {
    std::vector<qs::KernelWorkItem> items;
    const char* want;
  } cases[] = {
      {{}, ""},
      {{item("new", "completed", "2026-01-02T00:00:00Z"), item("old", "pending", "2026-01-01T00:00:00Z")},
       "old"},
      {{item("a", "running", "2026-01-01T00:00:00Z"), item("b", "running", "2026-01-03T00:00:00Z")}, "b"},
      {{item("a", "running", "2026-01-01T00:00:00Z"), item("b", "running", "2026-01-01T00:00:00Z")}, "a"},
      {{item("a", "Running", "2026-01-01T00:00:00Z"), item("b", "completed", "2026-01-01T00:00:00Z")}, "b"},
  };
  for (const auto& c : cases) {
    auto chosen = qs::select_current_work_item(c.items);
    // An empty text stands for no choice, which is expected only for the empty list.
    EXPECT_EQ(chosen ? chosen->id : "", c.want);
  }
}

TEST_F(Kernel, FactStatusAndPinnedMemory) {
  task_for("t1");
  RawDb db(storage.db_path);
  auto task = db.one("SELECT id FROM task_packets");
  // f-orphan names a task that does not exist, for the error path at the end.
  db.exec(
      "INSERT INTO kernel_facts (id, task_id, kind, subject, polarity, origin, statement, status, "
      "source_evidence_ids_json, owner_cli, confidence, updated_at) VALUES "
      "('f-run', '" +
      task +
      "', 'runtime', 's', 'positive', 'command', 'Tests pass.', 'verified', '[\"e1\"]', "
      "'codex', 'high', '2026-01-01T00:00:00Z'), "
      "('f-dec', '" +
      task +
      "', 'decision', 's', 'neutral', 'tool', 'Use SQLite', 'inferred', '[]', 'codex', "
      "'medium', '2026-01-01T00:00:00Z'), "
      "('f-orphan', 'no-task', 'risk', 's', 'neutral', 'tool', 'x', 'pending', '[]', 'codex', 'low', 'u')");

  auto pinned = qs::pin_kernel_memory(storage, "f-run");
  ASSERT_TRUE(pinned.ok() && *pinned) << pinned.error();
  // Pinning the runtime fact stores two memory entries.
  EXPECT_EQ((*pinned)->memory_entries.size(), 2u);
  ASSERT_TRUE(qs::pin_kernel_memory(storage, "f-dec").ok());
  ASSERT_TRUE(qs::pin_kernel_memory(storage, "f-dec").ok());
  // The decision adds three entries to the two, one of them in the global scope; pinning it a
  // second time adds none.
  EXPECT_EQ(db.one("SELECT count(*) FROM kernel_memory_entries"), "5");
  // Four columns joined without separators: priority medium, the tag list, pin state manual and
  // decay_eligible 0.
  EXPECT_EQ(db.one("SELECT priority || tags_json || pin_state || decay_eligible FROM kernel_memory_entries "
                   "WHERE scope = 'global'"),
            "medium[\"decision\",\"workflow\"]manual0");

  auto hidden = qs::mark_kernel_fact_status(storage, "f-run", "invalidated");
  ASSERT_TRUE(hidden.ok() && *hidden);
  EXPECT_EQ((*hidden)->memory_entries.size(), 3u);  // the runtime fact's two entries are hidden
  // The invalidated fact itself is still listed; what disappears from the view is the memory drawn
  // from it.
  EXPECT_EQ((*hidden)->facts.front().id, "f-run");
  auto shown = qs::mark_kernel_fact_status(storage, "f-run", "verified");
  ASSERT_TRUE(shown.ok() && *shown);
  // The count returns to five without pinning again, so the entries were hidden and not deleted.
  EXPECT_EQ((*shown)->memory_entries.size(), 5u);

  // An unknown fact gives an empty result, while a fact whose task is missing gives an error.
  auto missing = qs::mark_kernel_fact_status(storage, "nope", "verified");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
  auto orphan = qs::mark_kernel_fact_status(storage, "f-orphan", "verified");
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error(), "Task kernel not found.");
  // The status change must be undone when the view cannot be built, so the old value is still
  // there.
  EXPECT_EQ(db.one("SELECT status FROM kernel_facts WHERE id = 'f-orphan'"), "pending");
  EXPECT_EQ(qs::pin_kernel_memory(storage, "f-orphan").error(), "Task kernel not found.");
}

TEST_F(Kernel, ViewOfATabWithoutATaskAndAManualCheckpoint) {
  auto none = qs::get_task_kernel(storage, "t1");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  // A checkpoint needs an existing task; asking for one does not create it.
  auto no_checkpoint = qs::create_manual_kernel_checkpoint(storage, "t1");
  ASSERT_TRUE(no_checkpoint.ok());
  EXPECT_FALSE(*no_checkpoint);

  task_for("t1");
  auto view = qs::create_manual_kernel_checkpoint(storage, "t1");
  ASSERT_TRUE(view.ok() && *view) << view.error();
  ASSERT_TRUE((*view)->latest_checkpoint);
  EXPECT_EQ((*view)->latest_checkpoint->trigger_reason, "turn_complete");
  EXPECT_EQ((*view)->latest_checkpoint->source_assistant_summary, "started");  // the latest conclusion
  EXPECT_FALSE((*view)->active_plan || (*view)->current_work_item);
  std::string json = qr::to_json_compact(**view);
  // Absent parts are written as null or an empty list, so a reader of the JSON finds the keys in
  // either case.
  EXPECT_NE(json.find(R"("activePlan":null,"workItems":[],"currentWorkItem":null,"memoryEntries":[])"),
            std::string::npos)
      << json;

  auto context = qs::load_task_context_for_tab(storage, "t1");
  ASSERT_TRUE(context.ok() && *context);
  EXPECT_EQ((*context)->latest_snapshot->id, (*view)->latest_checkpoint->id);
  // A checkpoint adds a snapshot but moves no boundary; no turns have been compacted here.
  EXPECT_FALSE((*context)->latest_boundary);
}

// One damaged row of any table loads (U+FFFD for bad bytes, the empty value
// for damaged JSON), everything else with it, and the user is told which
// record it was.
TEST_F(Kernel, ADamagedRowOfAnyTableLoadsAndIsNamed) {
  task_for("t1");
  turns("t1", 2);
  const std::string packet = q("SELECT id FROM task_packets");
  // Loads the view and returns its packet. On failure the error is recorded and an empty packet
  // returned, so the checks that follow fail normally instead of dereferencing nothing.
  auto kernel = [&] {
    auto view = qs::get_task_kernel(storage, "t1");
    EXPECT_TRUE(view.ok() && *view) << view.error();
    return view.ok() && *view ? (*view)->task_packet : qs::TaskPacket{};
  };
  // Returns the message contents in order, so a check covers the damaged message together with its
  // sound neighbours.
  auto messages = [&] {
    auto session = qs::load_terminal_session(storage, "t1");
    EXPECT_TRUE(session.ok() && *session) << session.error();
    std::vector<std::string> contents;
    if (session.ok() && *session)
      for (const auto& m : (*session)->messages) contents.push_back(m.content);
    return contents;
  };
  const std::string rep = "\xEF\xBF\xBD", p(20, 'p'), r(20, 'r');
  struct Case {
    const char* what;
    // damage is run before the check and undo after it, so a case starts from a sound store and
    // its notice can only come from its own damage.
    std::string damage, undo;
    std::function<void()> check;
    // The start of the expected notice; the rest of the text is left free.
    std::string named;
  } cases[] = {
      {"a task's title", "UPDATE task_packets SET title = CAST(X'41ff42' AS TEXT)",
       "UPDATE task_packets SET title = 'Ship it'",
       [&] {
         const auto got = kernel();
         // The byte ff is invalid in UTF-8, and casting a blob to text stores it unchecked. Just
         // that byte is replaced; the letters around it survive.
         EXPECT_EQ(got.title, "A" + rep + "B");
         EXPECT_EQ(got.latest_conclusion, "started");
       },
       "存储表 task_packets 的记录「" + packet + "」"},
      {"a task's JSON column", "UPDATE task_packets SET relevant_files_json = '{bad'",
       "UPDATE task_packets SET relevant_files_json = '[]'",
       [&] {
         const auto got = kernel();
         // The unreadable list becomes empty while the other columns of the row keep their values.
         EXPECT_TRUE(got.relevant_files.empty());
         EXPECT_EQ(got.title, "Ship it");
       },
       "存储表 task_packets 的记录「" + packet + "」"},
      // Read outside any declared row: the table is named.
      {"a value read alone", "UPDATE task_packets SET goal = CAST(X'ff' AS TEXT)",
       "UPDATE task_packets SET goal = 'Ship it'",
       [&] {
         auto db = qs::open_store_connection(storage);
         ASSERT_TRUE(db.ok());
         // The statement is run directly on a connection, without the code that knows which record
         // a row belongs to, so the notice can name only the table.
         qs::Statement stmt(db->get(), "SELECT goal FROM task_packets");
         ASSERT_TRUE(stmt.step());
         EXPECT_EQ(stmt.text(0), rep);
       },
       "存储表「task_packets」"},
      {"a message of a session loaded alone",
       "UPDATE chat_messages SET content = CAST(X'ff' AS TEXT) WHERE id = 't1-a1'",
       "UPDATE chat_messages SET content = '" + r + "' WHERE id = 't1-a1'",
       [&] {
         // Only the first reply is replaced; the other three messages load unchanged.
         EXPECT_EQ(messages(), (std::vector<std::string>{p, rep, p, r}));
       },
       "标签页「t1」"},
  };
  (void)quarrow::take_startup_notices();
  // Taking the notices also clears them, so the call before the loop drops leftovers from earlier
  // work and each case sees just its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawDb(storage.db_path).exec(c.damage);
    c.check();
    const auto notices = quarrow::take_startup_notices();
    // Exactly one notice is expected, even where a check reads the damaged row through a whole
    // view.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].starts_with(c.named)) << notices[0];
    RawDb(storage.db_path).exec(c.undo);
  }
  // A sound store tells nothing.
  EXPECT_EQ(kernel().title, "Ship it");
  // Also confirms that the undo statements restored the contents, so the empty list of notices
  // below speaks for a sound store.
  EXPECT_EQ(messages(), (std::vector<std::string>{p, r, p, r}));
  EXPECT_TRUE(quarrow::take_startup_notices().empty());
}

}  // namespace
