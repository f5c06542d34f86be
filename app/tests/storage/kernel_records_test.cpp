/*
 * Checks the lower layer that the task kernel rests on: how table rows become records, and the
 * small functions that shorten text, build keys and ids, and encode JSON columns. The row tests
 * insert by raw SQL and read back through the declared rows, so stored values that the store
 * itself might not write, such as damaged JSON or a blob in a text column, can be tried. The
 * helper tests need no database. Ids matter most here, since two statements that share an id share
 * a row.
 */
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "platform/ids.hpp"
#include "platform/time_text.hpp"
#include "storage/internal/connection.hpp"
#include "storage/internal/tables.hpp"
#include "storage/kernel_records.hpp"
#include "storage_test_support.hpp"

namespace qs = quarrow::storage;
namespace qr = quarrow::records;
using storage_test::RawDb;
using storage_test::TempDir;

namespace {

// Every row of the table through its declared row, in the order `order` gives.
template <class T>
std::vector<T> read_rows(const qs::TerminalStorage& storage, const std::string& order = "") {
  auto db = qs::open_store_connection(storage);
  // An ASSERT cannot be used in a function that returns a value, so a failed open is recorded and
  // the function goes on.
  EXPECT_TRUE(db.ok());
  // The order text is appended as it stands, so it must begin with a space. Without it SQLite
  // promises no order, which is why callers that expect several rows pass ORDER BY.
  qs::Statement stmt(db->get(), qs::select_from<T>() + order);
  return qs::read_rows<T>(stmt);
}

TEST(KernelRows, RowsRoundTripThroughTheReaders) {
  TempDir dir;
  auto storage = qs::open_terminal_storage(dir.file("t.db"));
  ASSERT_TRUE(storage.ok());
  RawDb db(storage->db_path);
  // Inserts without a column list depend on the number and order of the table's columns, so a
  // schema change has to be carried over here. The values include NULLs, unreadable JSON and the
  // flag value 2.
  db.exec(R"sql(
    INSERT INTO kernel_session_refs VALUES ('k1', 'task', 'tab', 'codex', NULL, NULL, NULL, NULL, NULL, 2, 'stale', 't1');
    INSERT INTO kernel_session_refs VALUES ('k2', 'task', 'tab', 'claude', 'claude-cli', 's', 'u', 'm', 'p', 0, 'active', 't2');
    INSERT INTO kernel_facts (id, task_id, kind, subject, polarity, origin, statement, status, source_evidence_ids_json,
      supersedes_fact_ids_json, owner_cli, confidence, updated_at)
      VALUES ('f1', 'task', 'runtime', 'npm_test', 'positive', 'command', 'Command succeeded: npm test', 'verified',
      '["e1","e2"]', 'not json', 'codex', 'high', 'u1');
    INSERT INTO kernel_evidence VALUES ('e1', 'task', 'm1', 'tab', 'codex', 'status', 'Status info: ok', NULL, 'ts');
    INSERT INTO kernel_work_items VALUES ('w1', 'task', NULL, 'codex', 'Title', NULL, NULL, 'planned', 'u');
    INSERT INTO kernel_memory_entries (id, scope, scope_ref, kind, priority, pin_state, content, source_fact_id,
      source_evidence_ids_json, last_used_at, use_count, tags_json, decay_eligible, updated_at)
      VALUES ('mem1', 'task', 'task', 'risk', 'low', 'auto', 'c', NULL, '["e1"]', NULL, 3, '{bad', 0, 'u');
    INSERT INTO kernel_memory_entries (id, scope, scope_ref, kind, priority, pin_state, content, source_fact_id,
      source_evidence_ids_json, last_used_at, use_count, tags_json, decay_eligible, updated_at)
      VALUES ('mem2', 'task', 'task', 'risk', 'low', 'auto', 'c', 'f1', '[]', 'used', 0, '["risk"]', 2, 'u');
  )sql");

  auto refs = read_rows<qs::KernelSessionRef>(*storage, " ORDER BY id");
  ASSERT_EQ(refs.size(), 2u);
  // Comparing the full JSON fixes field names and their order, and shows that unset values are
  // written as null instead of being left out. The stored flag 2 comes out as true.
  EXPECT_EQ(
      qr::to_json_compact(refs[0]),
      R"({"id":"k1","taskId":"task","terminalTabId":"tab","cliId":"codex","transportKind":null,)"
      R"("nativeSessionId":null,"nativeTurnId":null,"model":null,"permissionMode":null,"resumeCapable":true,)"
      R"("state":"stale","lastSyncAt":"t1"})");
  EXPECT_FALSE(refs[1].resume_capable);
  EXPECT_EQ(refs[1].permission_mode, "p");

  // The table's column order differs from the record's field order.
  auto facts = read_rows<qs::KernelFact>(*storage);
  ASSERT_EQ(facts.size(), 1u);
  // The supersedes column holds "not json" and reads as an empty list; the rest of the row is
  // unaffected.
  EXPECT_EQ(
      qr::to_json_compact(facts[0]),
      R"({"id":"f1","taskId":"task","kind":"runtime","subject":"npm_test","polarity":"positive",)"
      R"("origin":"command","statement":"Command succeeded: npm test","status":"verified",)"
      R"("sourceEvidenceIds":["e1","e2"],"supersedesFactIds":[],"ownerCli":"codex","confidence":"high",)"
      R"("updatedAt":"u1"})");

  auto evidence = read_rows<qs::KernelEvidence>(*storage);
  ASSERT_EQ(evidence.size(), 1u);
  EXPECT_FALSE(evidence[0].payload_ref);

  auto items = read_rows<qs::KernelWorkItem>(*storage);
  ASSERT_EQ(items.size(), 1u);
  // The condition is false only if all three optionals are unset, so one check covers the three
  // NULL columns.
  EXPECT_FALSE(items[0].step_id || items[0].summary || items[0].result);

  auto memory = read_rows<qs::KernelMemoryEntry>(*storage, " ORDER BY id");
  ASSERT_EQ(memory.size(), 2u);
  EXPECT_TRUE(memory[0].tags.empty());  // unreadable JSON
  EXPECT_EQ(memory[0].source_evidence_ids, std::vector<std::string>{"e1"});
  EXPECT_EQ(memory[0].use_count, 3u);
  EXPECT_FALSE(memory[0].decay_eligible);
  EXPECT_FALSE(memory[0].source_fact_id || memory[0].last_used_at);
  EXPECT_TRUE(memory[1].decay_eligible);  // 2 reads true
  // An optional compares unequal to a text when it is unset, so this also checks that the value is
  // present.
  EXPECT_EQ(memory[1].source_fact_id, "f1");

  auto none = read_rows<qs::KernelPlan>(*storage);
  EXPECT_TRUE(none.empty());
}

// A text stored as a blob reads as the text it holds; a row without its id is left out.
TEST(KernelRows, AValueOfTheWrongClassReadsAsWhatItHolds) {
  TempDir dir;
  auto storage = qs::open_terminal_storage(dir.file("t.db"));
  ASSERT_TRUE(storage.ok());
  // X'41' is a blob holding the single byte of "A". The second row differs in having a NULL id and
  // must be dropped without failing the read or losing the first row.
  RawDb(storage->db_path)
      .exec(
          "INSERT INTO kernel_evidence VALUES ('e1', 'task', 'm1', 'tab', 'codex', 'status', X'41', NULL, "
          "'ts'), (NULL, 'task', 'm2', 'tab', 'codex', 'status', 'B', NULL, 'ts')");
  auto db = qs::open_store_connection(*storage);
  ASSERT_TRUE(db.ok());
  // Wrapping the read in guarded gives a result, so a failed read shows up as an error text below.
  auto result = qs::guarded([&] {
    qs::Statement stmt(db->get(), qs::select_from<qs::KernelEvidence>());
    return qs::read_rows<qs::KernelEvidence>(stmt);
  });
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ(result->at(0).summary, "A");
}

TEST(KernelHelpers, SingleLineExcerpt) {
  // The limit counts characters, not bytes: five three-byte characters with limit 2 keep the first
  // two whole. The ellipsis comes on top of the limit, so "abcdef" at 3 becomes four characters,
  // while "abc" at 3 stays as it is. A line feed becomes a space, but a carriage return is kept.
  struct Case {
    const char* text;
    std::size_t limit;
    const char* want;
  } cases[] = {
      {"  ab\ncd  ", 10, "ab cd"},
      {"abcdef", 3, "abc\xE2\x80\xA6"},
      {"abc", 3, "abc"},
      {"\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B\xE4\xBA\x94", 2,
       "\xE4\xB8\x80\xE4\xBA\x8C\xE2\x80\xA6"},
      {"   ", 5, ""},
      {"", 5, ""},
      {"a\r\nb", 10, "a\r b"},
  };
  for (const auto& c : cases) EXPECT_EQ(qs::single_line_excerpt(c.text, c.limit), c.want) << c.text;
}

TEST(KernelHelpers, MergeUniqueNonblankStrings) {
  // The first list passes through untouched, repeats and blanks included. From the second, only
  // texts that are neither blank nor already present are added, so "n" comes in once and " x"
  // keeps its leading space.
  auto merged = qs::merge_unique_nonblank_strings({"a", "a", " "}, {"a", "n", "n", "", "  ", " x"});
  EXPECT_EQ(merged, (std::vector<std::string>{"a", "a", " ", "n", " x"}));
}

TEST(KernelHelpers, KeysAndIdentifiers) {
  EXPECT_EQ(qs::normalize_kernel_key("Lib/Parser.py"), "lib_parser_py");
  EXPECT_EQ(qs::normalize_kernel_key("A-B"), qs::normalize_kernel_key("a b"));
  // A text without ASCII letters or digits gives an empty key, so a key alone cannot serve as an
  // id.
  EXPECT_EQ(qs::normalize_kernel_key("\xE6\xB5\x8B\xE8\xAF\x95"), "");
  std::string words;
  for (int i = 0; i < 25; ++i) words += "w" + std::to_string(i) + " ";
  // Long keys are cut, here after w17 at 61 characters; a further "_w18" would have made 65. The
  // cut leaves no half word and no trailing underscore.
  EXPECT_EQ(qs::normalize_kernel_key(words), "w0_w1_w2_w3_w4_w5_w6_w7_w8_w9_w10_w11_w12_w13_w14_w15_w16_w17");

  EXPECT_EQ(qs::kernel_fact_id("T", "output", "s", "Build OK"),
            qs::kernel_fact_id("T", "output", "s", "  build ok "));
  // Both statements have the readable key build_ok; the part after it has to tell them apart.
  EXPECT_NE(qs::kernel_fact_id("T", "output", "s", "Build OK"),
            qs::kernel_fact_id("T", "output", "s", "Build OK!"));
  std::string id = qs::kernel_fact_id("T", "output", "s", "Build OK");
  EXPECT_EQ(id.rfind("fact::T::output::s::build_ok::", 0), 0u) << id;
  // The readable prefix is followed by 16 characters that separate statements with equal keys.
  EXPECT_EQ(id.size(), std::string("fact::T::output::s::build_ok::").size() + 16);

  // A plain ASCII statement gets an id without such an ending; the full stop is simply lost in the
  // key.
  EXPECT_EQ(qs::memory_entry_id("task", "T", "risk", "Tests fail on CI."),
            "memory::task::T::risk::tests_fail_on_ci");
  // Statements without ASCII letters must not collapse onto one id.
  std::string a =
      qs::memory_entry_id("task", "T", "output", "\xE6\xB5\x8B\xE8\xAF\x95\xE9\x80\x9A\xE8\xBF\x87");
  std::string b =
      qs::memory_entry_id("task", "T", "output", "\xE6\x9E\x84\xE5\xBB\xBA\xE5\xA4\xB1\xE8\xB4\xA5");
  EXPECT_NE(a, b);
  // Four colons in a row show the empty key between two separators; what follows them makes the id
  // distinct.
  EXPECT_EQ(a.rfind("memory::task::T::output::::", 0), 0u) << a;
  // Mixed text needs the same care, since both statements reduce to the key login_bug.
  EXPECT_NE(qs::memory_entry_id("task", "T", "output", "修复 login bug"),
            qs::memory_entry_id("task", "T", "output", "测试 login bug"));
}

TEST(StoreHelpers, JsonColumnCodecs) {
  // Anything but a whole JSON array of strings reads as empty: a wrong element type, an object, or
  // text after the array. Trailing blanks are accepted.
  const std::pair<const char*, std::vector<std::string>> lists[] = {
      {"", {}}, {"null", {}}, {"[1]", {}}, {"[\"a\"] ", {"a"}}, {"[\"a\"] x", {}}, {"{}", {}}};
  for (const auto& [text, want] : lists) EXPECT_EQ(qs::decode_json_string_list(text), want) << text;
  // One value that is not a string empties the whole map; there is no partial result.
  EXPECT_TRUE(qs::decode_json_string_map(R"({"a":1})").empty());
  EXPECT_EQ(qs::decode_json_string_map(R"({"b":"1","a":"2"})").size(), 2u);
  // Keys are written in sorted order, so equal maps give equal column text.
  EXPECT_EQ(qs::encode_json_string_map({{"b", "1"}, {"a", "2"}}), R"({"a":"2","b":"1"})");
  EXPECT_EQ(qs::encode_json_column({"x", "y"}), R"(["x","y"])");
  EXPECT_EQ(qs::encode_json_column({}), "[]");
}

TEST(StoreHelpers, IdentifiersAndTimestamps) {
  std::string id = quarrow::make_id("event");
  // Six characters of "event-" plus the 36 of a UUID.
  ASSERT_EQ(id.size(), 42u);
  EXPECT_EQ(id.substr(0, 6), "event-");
  std::string uuid = id.substr(6);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // The hyphens of the 8-4-4-4-12 grouping.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(uuid[i], '-');
    } else {
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[i])) &&
                  !std::isupper(static_cast<unsigned char>(uuid[i])));
    }
  }
  // The first digit of the third group is the UUID version; 4 marks a random one.
  EXPECT_EQ(uuid[14], '4');

  const char* old_tz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string saved = old_tz ? old_tz : "";
  // Fixes the local zone for the whole process, so the offset is the same on any machine. It takes
  // effect for the C time functions with tzset and is put back before the checks.
  setenv("TZ", "UTC", 1);
  tzset();
  std::string stamp = quarrow::now_rfc3339_local_nanos();
  if (old_tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    // An unset TZ and an empty one mean different things, so a variable that was absent is removed
    // again instead of being set to "".
    unsetenv("TZ");
  }
  tzset();
  // A zero offset is written in full as +00:00 and not as Z.
  EXPECT_EQ(stamp.substr(stamp.size() - 6), "+00:00") << stamp;
  EXPECT_EQ(stamp[10], 'T');
}

}  // namespace
