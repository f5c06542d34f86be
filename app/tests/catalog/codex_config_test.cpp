/*
 * Tests two readings of the MCP server tables in Codex's config.toml: a header scan that yields
 * bare names, and a subset reader that yields whole entries with the keys below each header. Both
 * take text line by line and do not follow full TOML, so the expectations here fix where they
 * differ from it. The last test goes through the file-reading entry point, which turns an
 * unreadable file into an empty list.
 */
#include "catalog/codex_config.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarrow::catalog {
namespace {

// The last field is the source label, fixed here because the entries compared in these tests come
// from the same reader and carry the same label.
McpServerEntry entry(std::string name, bool enabled, std::optional<std::string> transport,
                     std::optional<std::string> command, std::optional<std::string> url, std::uint64_t args) {
  return McpServerEntry{std::move(name), enabled, std::move(transport), std::move(command),
                        std::move(url),  args,    "brisgel_config"};
}

// The brackets keep neighbours apart: one server "ab" gives [ab], while "a" and "b" give [a][b].
std::string names_of(const std::vector<McpServerEntry>& entries) {
  std::string out;
  for (const auto& e : entries) out += "[" + e.name + "]";
  return out;
}

TEST(CodexConfigHeaderScan, KeepsPlainServerHeadersOnceAndSorted) {
  // A header counts only if the trimmed line ends in its bracket and the name holds no dot. So
  // a.env, the line with a trailing comment and "dotted.name" drop out, quotes or not, while
  // "quoted" stays with its quotes as part of the name. The quote character sorts before the
  // letters, and the second b adds nothing.
  EXPECT_EQ(scan_codex_mcp_server_names("[mcp_servers.b]\n"
                                        "  [mcp_servers.a]  \r\n"
                                        "[mcp_servers.a.env]\n"
                                        "enabled = false\n"
                                        "[mcp_servers.b]\n"
                                        "[mcp_servers.c] # comment\n"
                                        "[mcp_servers.\"dotted.name\"]\n"
                                        "[mcp_servers.\"quoted\"]\n"
                                        "[mcp_servers.]\n"
                                        "[mcp_servers.\n"
                                        "[mcp_servers.last]"),
            (std::vector<std::string>{"", "\"quoted\"", "a", "b", "last"}));
}

TEST(CodexConfigSubsetReader, ServersWithTheirKeys) {
  // web, docs with its env sub-table, as a user writes them.
  EXPECT_EQ(parse_codex_mcp_servers("[mcp_servers.web]\n"
                                    "url = 'https://example.test/mcp'\n"
                                    "[mcp_servers.docs]\n"
                                    "command = \"npx\"\n"
                                    "args = [\"-y\", \"docs-mcp\"]\n"
                                    "enabled = false\n"
                                    "[mcp_servers.docs.env]\n"
                                    "command = \"ignored\"\n"),
            (std::vector{entry("docs", false, std::nullopt, "npx", std::nullopt, 2),
                         entry("web", true, std::nullopt, std::nullopt, "https://example.test/mcp", 0)}));
}

struct SubsetCase {
  const char* what;
  const char* text;
  std::vector<McpServerEntry> expected;
};

TEST(CodexConfigSubsetReader, LineGrammarCases) {
  const std::optional<std::string> none;
  // Values lose quote characters at their two ends only: "'u'" becomes u, but "npx" # local ends
  // in a letter, so just its first quote goes. Headers differ in effect too: [mcp_servers.x.y] and
  // the unclosed [mcp_servers. detach the keys that follow from any server, whereas
  // [profiles.fast] is passed over and its url lands on server a.
  const SubsetCase cases[] = {
      {"args over several lines, a comment among them",
       "[mcp_servers.a]\nargs = [\n  \"one\",\n  # \"not\", \"counted\"\n  \"two\"\n]\ncommand = \"x\"\n",
       {entry("a", true, none, "x", none, 2)}},
      {"false in quotes leaves the server enabled",
       "[mcp_servers.a]\nenabled = \"false\"\n",
       {entry("a", true, none, none, none, 0)}},
      {"FALSE and false, disable it",
       "[mcp_servers.a]\nenabled = FALSE\n[mcp_servers.b]\nenabled = false,,\n",
       {entry("a", false, none, none, none, 0), entry("b", false, none, none, none, 0)}},
      {"a comment after a value stays part of it",
       "[mcp_servers.a]\ncommand = \"npx\" # local\n",
       {entry("a", true, none, "npx\" # local", none, 0)}},
      {"an empty value keeps the earlier one",
       "[mcp_servers.a]\ncommand = \"npx\"\ncommand = \"\"\n",
       {entry("a", true, none, "npx", none, 0)}},
      {"keys before the first header, and under a dotted name, are no server's",
       "url = \"u0\"\n[mcp_servers.x.y]\nurl = \"u1\"\n[mcp_servers.b]\ntransport = \"http\"\n",
       {entry("b", true, "http", none, none, 0)}},
      {"another table's header does not end a server",
       "[mcp_servers.a]\n[profiles.fast]\nurl = \"u\"\n",
       {entry("a", true, none, none, "u", 0)}},
      {"two tables of one name give two entries",
       "[mcp_servers.z]\n[mcp_servers.a]\nurl = \"1\"\n[mcp_servers.a]\n",
       {entry("a", true, none, none, "1", 0), entry("a", true, none, none, none, 0),
        entry("z", true, none, none, none, 0)}},
      {"a line without = and the bare prefix",
       "[mcp_servers.a]\njust words\n[mcp_servers.\nurl = \"u\"\n",
       {entry("a", true, none, none, none, 0)}},
      {"an args line that holds the whole array, and quotes of both kinds",
       "[mcp_servers.a]\nargs = [\"--x\", \"it's\"],\nurl = \"'u'\"\n",
       {entry("a", true, none, none, "u", 2)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The names in the message show at once whether an entry is missing or merely out of order.
    EXPECT_EQ(parse_codex_mcp_servers(c.text), c.expected) << names_of(parse_codex_mcp_servers(c.text));
  }
}

TEST(CodexConfigSubsetReader, AFileThatCannotBeReadHasNoServers) {
  quarrow_test::TempDir tmp;
  EXPECT_TRUE(read_codex_mcp_servers(tmp.file("missing.toml")).empty());
  // The byte E9 announces a multi-byte UTF-8 sequence, and the bracket after it cannot continue
  // one, so the text is not valid UTF-8.
  quarrow_test::write_file(tmp.file("latin1.toml"), "[mcp_servers.caf\xe9]\n");
  EXPECT_TRUE(read_codex_mcp_servers(tmp.file("latin1.toml")).empty());
  // A readable file through the same call shows that the empty lists above come from the files'
  // state.
  quarrow_test::write_file(tmp.file("ok.toml"), "[mcp_servers.ok]");
  EXPECT_EQ(names_of(read_codex_mcp_servers(tmp.file("ok.toml"))), "[ok]");
}

}  // namespace
}  // namespace quarrow::catalog
